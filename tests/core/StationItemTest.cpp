/*
 * Tests CStationItem, a station record held as numbered text slots. Eleven fixed slots hold title,
 * web page, genre, country, language and further fields, and up to nineteen source addresses
 * follow them, for at most thirty slots. ParseLine fills a record from one tab-separated line and
 * FormatLine writes it back. ReadStationsFile, WriteUserStationsFile and FindStationsDatabaseFile
 * handle whole files of such lines. The tests cover slot counts, duplicate and overflowing
 * sources, trimming, hostile input, the cached search key, the user marker and writes that fail on
 * a full disk.
 */
#include "core/StationItem.h"
#include "core/StdioFileUTF8.h"
#include "tests/support/ScratchMount.h"
#include "tests/support/TestPaths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

using testing_support::ReadBytes;
using testing_support::SourceDir;
using testing_support::WriteBytes;

namespace
{

CStationItem Parse(const QString& line)
{
    CStationItem item;
    item.ParseLine(line);
    return item;
}

TEST(StationItemTest, NewAndResetRecordsHoldElevenEmptySlots)
{
    CStationItem item;
    // A new record already has its eleven fixed slots, all empty.
    EXPECT_EQ(item.GetSize(), 11);
    item.SetTitle("x");
    item.AddSource("http://a");
    item.SetCurrentSource(3);
    // Reset drops the added source slot and sets the current source index back to 0.
    item.Reset();
    EXPECT_EQ(item.GetSize(), 11);
    EXPECT_EQ(item.GetCurrentSource(), 0);
    EXPECT_TRUE(item.GetTitle().isEmpty());
    EXPECT_TRUE(item.GetSource(0).isEmpty()); // no such slot
}

TEST(StationItemTest, AddSourceFillsFreeSlotsKeepsUniqueAndStopsAtNineteen)
{
    CStationItem item;
    EXPECT_EQ(item.AddSource("http://a"), 11);
    EXPECT_EQ(item.AddSource("http://a"), 11); // exact duplicate: nothing stored
    EXPECT_EQ(item.AddSource("HTTP://A"), 12); // letter case counts
    EXPECT_EQ(item.AddSource(""), 13); // empty values are stored too...
    EXPECT_EQ(item.AddSource("x"), 13); // ...and a slot under 2 characters counts as free
    EXPECT_EQ(item.AddSource("http://b"), 13);
    // Sixteen more sources fill slots 14 to 29, the last of the nineteen source slots.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(item.AddSource(QString("http://s%1").arg(i)), 14 + i);
    // With slots 11 to 29 taken, a twentieth distinct source is not stored and 30, the size, comes
    // back.
    EXPECT_EQ(item.AddSource("http://one-too-many"), 30);
    EXPECT_EQ(item.GetSize(), 30);
    QStringList sources;
    item.GetSources(sources);
    // GetSources yields the nineteen source slots in order, starting with the first one stored.
    EXPECT_EQ(sources.size(), 19);
    EXPECT_EQ(sources.first(), "http://a");
}

TEST(StationItemTest, CopyTakesEverySlotButNotTheCurrentSource)
{
    CStationItem item = Parse("A\tw\tg\tc\tl\tS1\tS2\t");
    // Filling the search-key cache and moving the current source before copying shows which of the
    // two the copy takes along.
    item.GetSearchKey();
    item.SetCurrentSource(1);
    CStationItem copy(item);
    // The copy starts at source 0, whatever the original had selected.
    EXPECT_EQ(copy.GetCurrentSource(), 0);
    EXPECT_EQ(copy.GetAt(10), item.GetAt(10));
    EXPECT_EQ(copy.GetSource(1), "S2");
    copy.SetCurrentSource(1);
    EXPECT_EQ(copy.GetCurrentSourceUrl(), "S2");
}

TEST(StationItemTest, ParseLineFollowsTheFieldRules)
{
    // A double TAB is one separator, so an empty field cannot be written as two TABs.
    CStationItem a = Parse("Title\t\tgenre");
    // Because the double TAB counts once, "genre" lands in the second field, the web page.
    EXPECT_EQ(a.GetTitle(), "Title");
    EXPECT_EQ(a.GetWebPage(), "genre");
    EXPECT_TRUE(a.GetGenre().isEmpty());
    EXPECT_EQ(a.GetSize(), 11);

    // A lone space between two TABs is a field. One source plus the free empty slot after it gives
    // 13 slots: eleven fixed, S1, and an empty one.
    CStationItem b = Parse("A\t \tPop\tDE\tde\tS1\t");
    EXPECT_EQ(b.GetTitle(), "A");
    EXPECT_EQ(b.GetWebPage(), " "); // the web page is kept as read
    EXPECT_EQ(b.GetGenre(), "Pop");
    EXPECT_EQ(b.GetCountry(), "DE");
    EXPECT_EQ(b.GetLanguage(), "de");
    EXPECT_EQ(b.GetSize(), 13);
    EXPECT_EQ(b.GetSource(0), "S1");
    EXPECT_TRUE(b.GetSource(1).isEmpty());

    // A line with no TAB becomes the title alone.
    CStationItem c = Parse("Only a title");
    EXPECT_EQ(c.GetTitle(), "Only a title");
    EXPECT_EQ(c.GetSize(), 11);

    CStationItem d
        = Parse("\t\t  Trimmed \u3000\t w \t\vGenre\f\tCountry\r\t lang \t  http://x  \thttp://x\tHTTP://X\t");
    EXPECT_EQ(d.GetTitle(), "Trimmed");
    EXPECT_EQ(d.GetWebPage(), " w ");
    EXPECT_EQ(d.GetGenre(), "Genre");
    EXPECT_EQ(d.GetCountry(), "Country");
    EXPECT_EQ(d.GetLanguage(), "lang");
    EXPECT_EQ(d.GetSource(0), "http://x");
    EXPECT_EQ(d.GetSource(1), "HTTP://X");
    EXPECT_TRUE(d.GetSource(2).isEmpty());
    EXPECT_EQ(d.GetSize(), 14);

    // A no-break space is not white space to the C library, so it stays.
    EXPECT_EQ(Parse(QString::fromUtf8("\xC2\xA0x ")).GetTitle(), QString::fromUtf8("\xC2\xA0x"));
}

// The six sources past the nineteenth are dropped, so the size stops at 30 and source index 19 is
// empty.
TEST(StationItemTest, ParseLineKeepsTheFirstNineteenOfTwentyFiveSources)
{
    QString line = "T\tw\tg\tc\tl\t";
    for (int i = 0; i < 25; ++i)
        line += QString("http://s%1\t").arg(i);
    CStationItem item = Parse(line);
    EXPECT_EQ(item.GetSize(), 30);
    EXPECT_EQ(item.GetSource(18), "http://s18");
    EXPECT_TRUE(item.GetSource(19).isEmpty());
}

TEST(StationItemTest, ParseLineSurvivesHostileLines)
{
    // A line of only TABs and an empty line both give the bare eleven slots.
    EXPECT_EQ(Parse(QString(5000, QLatin1Char('\t'))).GetSize(), 11);
    EXPECT_EQ(Parse(QString()).GetSize(), 11);
    // Fields of 100 Ki characters are kept whole: there is no length cap on a title or a source.
    const QString huge(100 * 1024, QLatin1Char('x'));
    CStationItem item = Parse(huge + "\tw\tg\tc\tl\t" + huge + "\t");
    EXPECT_EQ(item.GetTitle().size(), huge.size());
    EXPECT_EQ(item.GetSource(0).size(), huge.size());
}

TEST(StationItemTest, FormatLineWritesBlanksForEmptyFieldsAndNeverTheLanguage)
{
    CStationItem user = Parse("Radio\thttp://web\tJazz\tFrance\tfr\thttp://a\thttp://b\t");
    user.MarkAsUser();
    // The language is written as a single space even when it is set. Empty fields become a space
    // too, so no two TABs ever meet and the line reads back into the same fields.
    EXPECT_EQ(user.FormatLine(), "Radio\thttp://web\tJazz\tFrance\t \thttp://a\thttp://b\t");

    CStationItem empty;
    EXPECT_EQ(empty.FormatLine(), " \t \t \t \t \t");
    empty.SetAtGrow(11, "x"); // one character is written, an empty source is not
    empty.SetAtGrow(12, "");
    EXPECT_EQ(empty.FormatLine(), " \t \t \t \t \tx\t");
}

TEST(StationItemTest, SearchKeyJoinsFieldsUpperCasedAndIsCached)
{
    CStationItem item;
    item.SetTitle("Rock FM");
    item.SetGenre("Rock");
    item.SetCountry("Germany");
    item.SetLanguage("German");
    // The key joins title, genre, country and language upper-cased, with nothing between them; the
    // web page is not part of it.
    EXPECT_EQ(item.GetSearchKey(), "ROCK FMROCKGERMANYGERMAN");
    item.SetTitle("changed");
    EXPECT_EQ(item.GetSearchKey(), "ROCK FMROCKGERMANYGERMAN"); // setters keep the cache
    // ParseLine, unlike the setters, brings the cached key up to date with the new fields.
    item.ParseLine("Straße\t \tÉté\tö\t \tu\t");
    EXPECT_EQ(item.GetSearchKey(), QString::fromUtf8("STRAßEÉTÉÖ ")); // one-to-one upper-casing
}

TEST(StationItemTest, UserMarker)
{
    CStationItem item;
    EXPECT_FALSE(item.IsUserStation());
    // Flags that contain "<u>" anywhere mark a user station.
    item.SetFlags("x<u>y");
    EXPECT_TRUE(item.IsUserStation());
    item.Reset();
    // On a reset record, MarkAsUser leaves the flags as exactly "<u>".
    item.MarkAsUser();
    EXPECT_EQ(item.GetFlags(), "<u>");
}

class StationsFileTest : public ::testing::Test
{
protected:
    // Each test gets its own temporary folder, and Path names a file inside it.
    QString Path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    QTemporaryDir dir;
};

TEST_F(StationsFileTest, ShippedCatalogueReadsCompletely)
{
    const QString path = SourceDir() + "/res/Stations/stations.kvd";
    const QByteArray bytes = ReadBytes(path);
    ASSERT_FALSE(bytes.isEmpty());
    // The first line of the file is a header, so the station count is the number of CRLF line ends
    // minus one.
    const qsizetype stationLines = bytes.count("\r\n") - 1;

    const std::vector<CStationItem> stations = ReadStationsFile(path, false);
    EXPECT_EQ(qsizetype(stations.size()), stationLines);
    int refused = 0;
    for (const CStationItem& station : stations) {
        const QString title = station.GetTitle();
        ASSERT_FALSE(title.isEmpty());
        ASSERT_FALSE(station.GetCountry().isEmpty()) << title.toStdString();
        ASSERT_FALSE(station.GetSource(0).isEmpty()) << title.toStdString();
        ASSERT_FALSE(station.IsUserStation());
        EXPECT_FALSE(title.contains(QStringLiteral("://"))) << title.toStdString();
        QStringList sources;
        station.GetSources(sources);
        sources.removeAll(QString()); // the free slot after the last source
        for (const QString& source : sources) {
            // Only http and https, and no segment lists of live streaming or XML playlists: the player
            // refuses them.
            const QUrl url(source);
            // Lower-casing the path makes the extension checks ignore letter case.
            const QString path = url.path().toLower();
            const bool played = url.isValid() && (url.scheme() == "http" || url.scheme() == "https")
                && !url.host().isEmpty() && !path.endsWith(".m3u8") && !path.endsWith(".xspf");
            EXPECT_TRUE(played) << title.toStdString() << ": " << source.toStdString();
            // The part of the address after the scheme must not appear in the title.
            EXPECT_FALSE(title.contains(source.section(QStringLiteral("://"), 1), Qt::CaseInsensitive))
                << title.toStdString();
            refused += played ? 0 : 1;
        }
        // The count runs over all stations, so the test stops once ten sources are refused instead
        // of listing every one.
        ASSERT_LT(refused, 10) << "and more";
    }
}

TEST_F(StationsFileTest, UserStationsWriteBackByteForByte)
{
    const QString in = Path("mystations.kvd");
    // The input mixes LF and CRLF line ends, a final line with only four fields and a source with
    // non-ASCII bytes, after a header that is skipped unread.
    ASSERT_TRUE(WriteBytes(in,
        "header is not looked at\n"
        "Radio Eins\thttp://radioeins.example\tPop\tGermany\tGerman\thttp://a.example/live\thttp://b.example/live\t\r\n"
        "\xC3\x84rger FM\t \t \tAustria\t \thttp://c.example/\xC3\xA4\t\n"
        "No Sources\t \tTalk\tFrance\r\n"));
    std::vector<CStationItem> stations = ReadStationsFile(in, true);
    ASSERT_EQ(stations.size(), 3u);
    CStationItem database = Parse("Not mine\t \t \tItaly\t \thttp://d.example\t");
    // All three stations read with true are written back, while this record without the user
    // marker is left out of the output.
    stations.insert(stations.begin() + 1, database);

    const QString out = Path("written.kvd");
    WriteUserStationsFile(out, stations);
    // The writer puts in its own header and ends every line in CRLF. It writes the language as one
    // space and adds the empty fields that a short line lacked.
    EXPECT_EQ(ReadBytes(out),
        QByteArray(
            "N \t title \t web \t Country \t genre \t Language \t Source \t\r\n"
            "Radio Eins\thttp://radioeins.example\tPop\tGermany\t \thttp://a.example/live\thttp://b.example/live\t\r\n"
            "\xC3\x84rger FM\t \t \tAustria\t \thttp://c.example/\xC3\xA4\t\r\n"
            "No Sources\t \tTalk\tFrance\t \t\r\n"));
}

TEST_F(StationsFileTest, BadFilesReadWithoutACrash)
{
    const QString path = Path("stations-bad.kvd");
    // No header: the first station is taken for the header.
    ASSERT_TRUE(WriteBytes(path, "First\t \t \tX\t \thttp://1\t\r\nSecond\t \t \tY\t \thttp://2"));
    auto stations = ReadStationsFile(path, false);
    ASSERT_EQ(stations.size(), 1u);
    EXPECT_EQ(stations[0].GetTitle(), "Second"); // last line without a line end still counts

    ASSERT_TRUE(WriteBytes(path,
        "h\r\n\xFF\xFE\tw\t\xC3\tc\t \thttp://\xF0\x28\t\r\n" + QByteArray(100 * 1024, 'z') + "\r\n"
            + QByteArray(300, '\t') + "\r\nafter tabs\r\n\r\nnever read\r\n"));
    stations = ReadStationsFile(path, false);
    ASSERT_EQ(stations.size(), 4u); // the empty line ends the reading
    // Invalid bytes become replacement characters instead of stopping the read.
    EXPECT_TRUE(stations[0].GetTitle().contains(QChar(QChar::ReplacementCharacter)));
    EXPECT_EQ(stations[1].GetTitle().size(), 100 * 1024);
    // The all-TAB line still yields a station, one with an empty title.
    EXPECT_TRUE(stations[2].GetTitle().isEmpty());
    EXPECT_EQ(stations[3].GetTitle(), "after tabs");

    // A missing file throws CFileException instead of returning an empty list.
    EXPECT_THROW(ReadStationsFile(Path("missing.kvd"), false), CFileException);
}

TEST_F(StationsFileTest, DatabaseFileIsTheFirstMatchInTheStationsFolder)
{
    const QString app = dir.path() + "/";
    // Without a Stations folder nothing matches and the result is an empty string.
    EXPECT_TRUE(FindStationsDatabaseFile(app).isEmpty());
    ASSERT_TRUE(QDir(dir.path()).mkpath("Stations"));
    ASSERT_TRUE(WriteBytes(app + "Stations/other.kvd", "x"));
    ASSERT_TRUE(WriteBytes(app + "Stations/stations2.kvd", "x"));
    ASSERT_TRUE(WriteBytes(app + "Stations/stations1.kvd", "x"));
    // stations1.kvd is chosen although it was written last, so the order of creation does not
    // decide; other.kvd does not match at all.
    EXPECT_EQ(FindStationsDatabaseFile(app), app + "Stations/stations1.kvd");
}

TEST_F(StationsFileTest, AWriteThatFailsPartWayKeepsTheOldUserStations)
{
    // A 64 KiB scratch file system of its own, so filling it cannot touch the real disk.
    testing_support::ScratchMount disk(Path("disk"), 64 << 10);
    if (!disk.IsMounted())
        GTEST_SKIP() << "needs root to mount a scratch file system";
    const QString path = disk.Folder() + "/mystations.kvd";
    std::vector<CStationItem> stations;
    stations.push_back(Parse("Mine\t \tPop\tGermany\t \thttp://mine.example/live\t"));
    stations.back().MarkAsUser();
    WriteUserStationsFile(path, stations);
    const QByteArray before = ReadBytes(path);
    ASSERT_FALSE(before.isEmpty());

    // Fill the disk, then ask for a file a little larger, and for one larger than the room left.
    ASSERT_TRUE(disk.Fill());
    stations.push_back(Parse("Second\t \tJazz\tItaly\t \thttp://second.example/live\t"));
    stations.back().MarkAsUser();
    // Even a file only one station larger fails on the full disk and throws, and the old file
    // stays byte for byte.
    EXPECT_THROW(WriteUserStationsFile(path, stations), CFileException);
    EXPECT_EQ(ReadBytes(path), before);
    for (int i = 0; i < 500; ++i) {
        stations.push_back(Parse(QString("Station %1\t \tRock\tFrance\t \thttp://s%1.example/stream\t").arg(i)));
        stations.back().MarkAsUser();
    }
    EXPECT_THROW(WriteUserStationsFile(path, stations), CFileException);
    EXPECT_EQ(ReadBytes(path), before);
    // No temporary file is left beside the two.
    EXPECT_EQ(QDir(disk.Folder()).entryList(QDir::Files | QDir::Hidden), (QStringList { "filler", "mystations.kvd" }));

    // The same write goes through once there is room again.
    ASSERT_TRUE(QFile::remove(disk.Folder() + "/filler"));
    WriteUserStationsFile(path, stations);
    // With room again, the same 502 stations are written and read back with the same count.
    EXPECT_EQ(ReadStationsFile(path, true).size(), stations.size());
}

} // namespace
