/*
 * Tests CStationCatalogue through its public calls, with records built from one fixed
 * tab-separated line holding a title and an optional source. Helpers read titles back in stored
 * order, so list comparisons check order as well as content. The tests cover sorted insertion,
 * where new titles that compare equal go after the existing ones. They also cover lookups by
 * source and title that ignore case and give up while another thread holds the lock. The file
 * tests also cover which files Load reads and what a failed save on a full disk leaves behind.
 */
#include "stations/StationCatalogue.h"

#include "stations/StationFilter.h"
#include "tests/support/ScratchMount.h"
#include "tests/support/TempProgramFolder.h"
#include "tests/support/TestPaths.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <random>
#include <thread>

namespace
{

// The source goes into the sixth tab-separated field; own marks the record as the user's, and only
// such records are written by SaveUserStations.
CStationItem Station(const QString& title, const QString& source = QString(), bool own = false)
{
    CStationItem item;
    item.ParseLine(title + "\t \tPop\tAustria\t \t" + source + "\t");
    if (own)
        item.MarkAsUser();
    return item;
}

QStringList Titles(CStationCatalogue& catalogue)
{
    QStringList titles;
    for (size_t i = 0; i < catalogue.Stations().Size(); ++i)
        titles.append(catalogue.Stations().Title(i));
    return titles;
}

void ExpectInTitleOrder(CStationCatalogue& catalogue)
{
    const CStationStore& stations = catalogue.Stations();
    // An ASSERT failure here returns from this helper only, not from the calling test.
    for (size_t i = 1; i < stations.Size(); ++i)
        ASSERT_LE(CompareStationText(stations.Title(i - 1), stations.Title(i)), 0)
            << "at " << i << ": " << stations.Title(i - 1).toStdString() << " / " << stations.Title(i).toStdString();
}

TEST(StationCatalogueTest, InsertionKeepsTitleOrderAndPutsEqualTitlesRightAfter)
{
    CStationCatalogue catalogue;
    catalogue.MergeStation(Station("Alpha", "http://db"));
    catalogue.MergeStation(Station("Beta"));
    // "alpha" and "ALPHA" compare equal to "Alpha", and each goes after the equal titles already
    // there, so their order of merging is kept.
    catalogue.MergeStation(Station("alpha", "http://own", true));
    catalogue.MergeStation(Station("ALPHA", "http://own2", true));
    EXPECT_EQ(Titles(catalogue), QStringList({ "Alpha", "alpha", "ALPHA", "Beta" }));
    // Index 0 is the merged database record, index 1 the first own one.
    EXPECT_FALSE(catalogue.Stations().IsUserStation(0));
    EXPECT_TRUE(catalogue.Stations().IsUserStation(1));

    // Many titles in random order, with case variants and repeats, always stay in order.
    std::mt19937 random(7);
    // Pairs of these words give many titles that differ only in case or repeat exactly.
    const QStringList words { "x", "X", "radio", "Radio", "RÄDIO", "rädio", "zeta", "", "a b", "A", "ß", "SS" };
    for (int i = 0; i < 3000; ++i) {
        const QString title = words[random() % words.size()] + words[random() % words.size()];
        catalogue.MergeStation(Station(title));
    }
    // 3000 random titles plus the four above: repeats are all kept, none are merged.
    EXPECT_EQ(catalogue.Stations().Size(), 3004u);
    ExpectInTitleOrder(catalogue);
    // Found ignoring case; "radio radio" cannot be formed, because no word starts or ends next to
    // a space that would join two "radio"s.
    EXPECT_GE(catalogue.FindTitleIndex("RADIORADIO"), 0);
    EXPECT_EQ(catalogue.FindTitleIndex("radio radio"), -1);

    // A record inserted is the catalogue's own: no search key, first source current.
    CStationItem keyed = Station("Keyed", "http://k");
    // The caller's copy is asked for its key first; the stored record must still show an empty key
    // slot.
    keyed.GetSearchKey();
    catalogue.MergeStation(keyed);
    const CStationItem inserted = catalogue.Stations().Get(size_t(catalogue.FindTitleIndex("keyed")));
    EXPECT_TRUE(inserted.GetAt(CStationItem::SlotSearchKey).isEmpty());

    // After SetClosing, MergeStation refuses records and returns false.
    catalogue.SetClosing();
    EXPECT_FALSE(catalogue.MergeStation(Station("Late")));
}

TEST(StationCatalogueTest, LookupsBySourceAndTitle)
{
    CStationCatalogue catalogue;
    catalogue.MergeStation(Station("Zulu", "http://shared"));
    CStationItem two = Station("Mike", "http://first");
    // All three records hold the same source; Mike holds it second and in upper case.
    two.AddSource("http://SHARED");
    catalogue.MergeStation(two);
    catalogue.MergeStation(Station("Alpha", "http://shared"));

    CStationItem out;
    ASSERT_TRUE(catalogue.FindStationBySource(out, "http://Shared"));
    // Of the three matches, the last in title order wins: Zulu after Mike and Alpha.
    EXPECT_EQ(out.GetTitle(), "Zulu"); // the last one in title order
    EXPECT_EQ(out.GetCurrentSource(), 0);
    ASSERT_TRUE(catalogue.FindStationBySource(out, "http://first"));
    EXPECT_EQ(out.GetTitle(), "Mike");
    // With Zulu gone, Mike is last among the matches, and its current source becomes 1, the slot
    // that matched.
    catalogue.RemoveAt(catalogue.FindTitleIndex("zulu"));
    ASSERT_TRUE(catalogue.FindStationBySource(out, "http://shared"));
    EXPECT_EQ(out.GetTitle(), "Mike");
    EXPECT_EQ(out.GetCurrentSource(), 1); // the matching slot's source number
    EXPECT_FALSE(catalogue.FindStationBySource(out, ""));

    catalogue.FindOrAddStation(out, "mike", "http://unknown"); // by title, case ignored
    EXPECT_EQ(out.GetTitle(), "Mike");
    catalogue.FindOrAddStation(out, "Nobody", "http://nowhere");
    EXPECT_EQ(out.GetTitle(), "Nobody");
    QStringList sources;
    out.GetSources(sources);
    EXPECT_EQ(sources, QStringList({ "http://nowhere" }));
    // Only Alpha and Mike remain, so the record made for an unknown title comes back through out
    // without being stored.
    EXPECT_EQ(catalogue.Stations().Size(), 2u);

    // While another thread holds the lock, a lookup gives up after its wait and finds nothing.
    std::atomic<bool> held { false };
    std::atomic<bool> release { false };
    std::thread holder([&] {
        // The holder keeps this lock until release is set; the main thread waits for held so both
        // lookups run while it is taken.
        CStationCatalogue::Lock lock = catalogue.LockUnbounded();
        held = true;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    while (!held)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Mike exists, yet both lookups return false: they give up after a bounded wait instead of
    // blocking.
    EXPECT_FALSE(catalogue.FindStationByTitle(out, "Mike"));
    EXPECT_FALSE(catalogue.FindStationBySource(out, "http://first"));
    release = true;
    holder.join();
}

TEST(StationCatalogueTest, WithoutFilesTheFirstSaveCreatesTheUserFile)
{
    testing_support::TempProgramFolder folder;
    CStationCatalogue catalogue;
    // The first argument is a pattern for catalogue files, the second the user's own file.
    catalogue.SetFiles(folder.FilePath("Stations/stations*.kvd"), folder.FilePath("mystations.kvd"));
    catalogue.Load(); // neither file: an empty catalogue and no message
    EXPECT_TRUE(catalogue.Stations().Empty());
    catalogue.MergeStation(Station("Mine", "http://m", true));
    catalogue.MergeStation(Station("Theirs", "http://t"));
    ASSERT_TRUE(catalogue.SaveUserStations());
    // The save wrote only the own station; reloading reads just the user file, so Theirs is gone.
    catalogue.Load();
    ASSERT_EQ(catalogue.Stations().Size(), 1u);
    EXPECT_TRUE(catalogue.Stations().IsUserStation(0));
}

TEST(StationCatalogueTest, TheUpdatedCatalogueIsReadFirstAndTheShippedOneWithoutIt)
{
    testing_support::TempProgramFolder shipped;
    testing_support::TempProgramFolder data;
    ASSERT_TRUE(QDir().mkpath(shipped.FilePath("Stations")));
    // A header line, then one record, with CRLF line ends.
    ASSERT_TRUE(testing_support::WriteBytes(
        shipped.FilePath("Stations/stations.kvd"), "h\r\nShipped\t \t \tAT\t \thttp://s\t\r\n"));
    CStationCatalogue catalogue;
    // The third pattern, for the shipped files, is read when the first finds no file.
    catalogue.SetFiles(data.FilePath("Stations/stations*.kvd"), data.FilePath("mystations.kvd"),
        shipped.FilePath("Stations/stations*.kvd"));
    catalogue.Load();
    EXPECT_EQ(Titles(catalogue), QStringList { "Shipped" }) << "no folder of updates yet";
    ASSERT_TRUE(QDir().mkpath(data.FilePath("Stations")));
    catalogue.Load();
    EXPECT_EQ(Titles(catalogue), QStringList { "Shipped" }) << "an empty folder of updates";

    ASSERT_TRUE(testing_support::WriteBytes(
        data.FilePath("Stations/stations-2.kvd"), "h\r\nUpdated\t \t \tAT\t \thttp://u\t\r\n"));
    catalogue.Load();
    EXPECT_EQ(Titles(catalogue), QStringList { "Updated" });
}

TEST(StationCatalogueTest, OnAFullDiskTheOwnStationsFileStaysAndTheCatalogueKeepsTheChange)
{
    testing_support::TempProgramFolder folder;
    // A 256 KiB file system mounted on data; the test is skipped when it cannot be mounted.
    testing_support::ScratchMount disk(folder.FilePath("data"), 256 << 10);
    if (!disk.IsMounted())
        GTEST_SKIP() << "needs root to mount a scratch file system";
    CStationCatalogue catalogue;
    const QString own = disk.Folder() + "/mystations.kvd";
    catalogue.SetFiles(folder.FilePath("Stations/stations*.kvd"), own);
    catalogue.MergeStation(Station("Mine", "http://m", true));
    ASSERT_TRUE(catalogue.SaveUserStations());
    const QByteArray before = testing_support::ReadBytes(own);

    ASSERT_TRUE(disk.Fill());
    catalogue.MergeStation(Station("Also mine", "http://a", true));
    // The failed save leaves the earlier file byte for byte.
    EXPECT_FALSE(catalogue.SaveUserStations());
    EXPECT_EQ(testing_support::ReadBytes(own), before);
    // The merged record stays in memory, in title order.
    EXPECT_EQ(Titles(catalogue), (QStringList { "Also mine", "Mine" }));

    // Deleting filler frees the space; the next save writes all three own stations, and reloading
    // reads them back.
    ASSERT_TRUE(QFile::remove(disk.Folder() + "/filler"));
    catalogue.MergeStation(Station("Third", "http://t", true));
    EXPECT_TRUE(catalogue.SaveUserStations());
    catalogue.Load();
    EXPECT_EQ(Titles(catalogue), (QStringList { "Also mine", "Mine", "Third" }));
}

} // namespace
