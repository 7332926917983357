// The player's stream metadata: tag items, titles, history, bitrates, on generated tag bytes.

#include "audio/RadioPlayer.h"
#include "audio/TagFile.h"
#include "tests/audio/PlayerStatusLog.h"
#include "tests/support/TestPaths.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>

namespace
{

// Raw tag bytes as the library hands them out: null-terminated items ended by an empty one.
QByteArray Tag(std::initializer_list<QByteArray> items)
{
    // Each item is followed by '\0' and one more '\0' ends the list; e.g. Tag({"a", "b"}) gives
    // "a\0b\0\0".
    QByteArray bytes;
    for (const QByteArray& item : items) {
        bytes += item;
        bytes += '\0';
    }
    bytes += '\0';
    return bytes;
}

// One metadata block: the text with a single closing '\0'.
QByteArray Meta(const QByteArray& text)
{
    QByteArray bytes = text;
    bytes += '\0';
    return bytes;
}

// A 4-byte MPEG audio frame header: version bits (3 = MPEG-1, 2 = MPEG-2), layer bits (1 = Layer III,
// 2 = Layer II), bitrate index.
QByteArray FrameHeader(int versionBits, int layerBits, int index)
{
    // 0xFFE00000 sets the 11 sync bits, 1 << 16 sets the protection bit (no CRC) and 0x0400 sets
    // the sampling-rate bits to 01; e.g. FrameHeader(3, 1, 9) gives 0xFFFB9400.
    const uint32_t word = 0xFFE00000u | uint32_t(versionBits) << 19 | uint32_t(layerBits) << 17 | 1u << 16
        | uint32_t(index) << 12 | 0x0400u;
    QByteArray bytes;
    // Most significant byte first, as the header appears in a stream: FF FB 94 00.
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes += char((word >> shift) & 0xFF);
    return bytes;
}

int Mp3Bitrate(const QByteArray& block)
{
    // Scans the block for the first frame header and returns its bitrate in kbps, or -1.
    return RadioPlayer::Mp3BitrateOf(reinterpret_cast<const uint8_t*>(block.constData()), int(block.size()));
}

class PlayerMetadataTest : public ::testing::Test
{
protected:
    // Delivers posted events first, so codes still waiting in the queue are counted.
    std::vector<int> Codes()
    {
        QCoreApplication::sendPostedEvents();
        return log.CodesOf(&player);
    }

    int CountOf(int code)
    {
        const std::vector<int> codes = Codes();
        return int(std::count(codes.begin(), codes.end(), code));
    }

    // Declared before app because members are built in declaration order and QCoreApplication
    // keeps a reference to argc for its whole life.
    int argc = 0;
    QCoreApplication app { argc, nullptr };
    PlayerStatusLog log;
    // Built directly with a path to no file, so tests call its parsing methods and read its state
    // with no stream; "Station One" is the first history entry.
    RadioPlayer player { QStringLiteral("Station One"), QStringLiteral("/nonexistent.mp3"), 0, 0, 50, false, &log, 4000,
        0, false };
};

// Making a player costs the window's thread nothing of the engine's: the decoders' libraries (and the
// check of the WMA and AAC decoders) come on the player's own thread, while its station connects.
TEST(PlayerConstructionDeathTest, MakingAPlayerOpensNoneOfTheDecodersLibraries)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // a fresh process, which has opened nothing yet
    // The child exits 0 only if libavcodec is mapped neither before nor after the player is built;
    // std::_Exit ends it at once, without running the player's or the application's destructors.
    EXPECT_EXIT(
        {
            int argc = 0;
            QCoreApplication app(argc, nullptr);
            PlayerStatusLog log;
            auto mapped = [] {
                // /proc/self/maps lists every file mapped into the process, shared libraries
                // included.
                QFile maps(QStringLiteral("/proc/self/maps"));
                return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libavcodec.so");
            };
            const bool before = mapped();
            RadioPlayer player(QStringLiteral("Station"), QStringLiteral("http://127.0.0.1:9/"), 0, 0, 50, false, &log,
                4000, 0, false);
            std::_Exit(before || mapped() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(TagItemTest, ItemsDecodeAsStrictUtf8ElseAsTheCodePage)
{
    // Valid UTF-8 is taken as UTF-8.
    EXPECT_EQ(RadioPlayer::DecodeTagText("Caf\xc3\xa9", 5), QStringLiteral("Caf\u00e9"));
    // Invalid UTF-8 (a lone continuation byte, an overlong form, an encoded surrogate) is Windows-1252.
    EXPECT_EQ(RadioPlayer::DecodeTagText("Caf\xe9", 4), QStringLiteral("Caf\u00e9"));
    EXPECT_EQ(RadioPlayer::DecodeTagText("\x80 \x9f", 3), QStringLiteral("\u20ac \u0178"));
    EXPECT_EQ(RadioPlayer::DecodeTagText("\xc0\xaf", 2), QStringLiteral("\u00c0\u00af"));
    EXPECT_EQ(RadioPlayer::DecodeTagText("\xed\xa0\x80", 3), QStringLiteral("\u00ed\u00a0\u20ac"));
    // The five bytes the code page leaves open stand for the control characters of the same number.
    EXPECT_EQ(RadioPlayer::DecodeTagText("\x81\x8d", 2), QString(QChar(0x81)) + QChar(0x8d));
}

TEST(TagItemTest, PercentEscapesAreDecodedAndBrokenOnesKept)
{
    // %20 and %26 decode to a space and '&'.
    EXPECT_EQ(RadioPlayer::UrlDecodeTagText(QStringLiteral("Rock%20%26%20Roll")), QStringLiteral("Rock & Roll"));
    // Decoded escapes are then read as UTF-8.
    EXPECT_EQ(RadioPlayer::UrlDecodeTagText(QStringLiteral("Caf%C3%A9")), QStringLiteral("Caf\u00e9"));
    // Escaped bytes that are not valid UTF-8 fall back to the code page, as raw bytes do.
    EXPECT_EQ(RadioPlayer::UrlDecodeTagText(QStringLiteral("Caf%E9 ok")), QStringLiteral("Caf\u00e9 ok"));
    // A '%' with fewer than two hex digits after it, or with non-hex digits, is kept as written.
    EXPECT_EQ(RadioPlayer::UrlDecodeTagText(QStringLiteral("100%")), QStringLiteral("100%"));
    EXPECT_EQ(RadioPlayer::UrlDecodeTagText(QStringLiteral("end %4")), QStringLiteral("end %4"));
    EXPECT_EQ(RadioPlayer::UrlDecodeTagText(QStringLiteral("%zz%2")), QStringLiteral("%zz%2"));
    // '?' and '#' are plain text here, not parts of a URL.
    EXPECT_EQ(RadioPlayer::UrlDecodeTagText(QStringLiteral("what?#now")), QStringLiteral("what?#now"));
    // An escaped null byte ends the text.
    EXPECT_EQ(RadioPlayer::UrlDecodeTagText(QStringLiteral("cut%00here")), QStringLiteral("cut"));
}

TEST(TagItemTest, ReadingStopsAtAnEmptyItemOrOneOf256Bytes)
{
    const QByteArray tag = Tag({ "first", "second" });
    QString item;
    // Returns a pointer just past the item's '\0', ready for the next call.
    const char* next = RadioPlayer::ReadTagItem(tag.constData(), item);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(item, QStringLiteral("first"));
    next = RadioPlayer::ReadTagItem(next, item);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(item, QStringLiteral("second"));
    // The empty item ends reading with nullptr and leaves item as it was.
    EXPECT_EQ(RadioPlayer::ReadTagItem(next, item), nullptr);
    EXPECT_EQ(item, QStringLiteral("second"));
    // A null pointer gives nullptr.
    EXPECT_EQ(RadioPlayer::ReadTagItem(nullptr, item), nullptr);

    const QByteArray item255(255, 'a');
    const QByteArray item256(256, 'b');
    // 255 bytes is the longest item accepted.
    EXPECT_NE(RadioPlayer::ReadTagItem(Tag({ item255 }).constData(), item), nullptr);
    EXPECT_EQ(item.size(), 255);
    item.clear();
    // A 256-byte item ends reading at once: item stays empty and "after" is never reached.
    EXPECT_EQ(RadioPlayer::ReadTagItem(Tag({ item256, "after" }).constData(), item), nullptr);
    EXPECT_TRUE(item.isEmpty());
}

TEST(TagItemTest, KeyIsTheFirstTokenAndValueTheTrimmedRest)
{
    QString key;
    QString value;
    // The key is upper-cased and split off at the first ':' or '='.
    EXPECT_TRUE(RadioPlayer::SplitKeyValue(QStringLiteral("icy-br:128"), key, value));
    EXPECT_EQ(key, QStringLiteral("ICY-BR"));
    EXPECT_EQ(value, QStringLiteral("128"));
    // Leading blanks and ';' before the key are skipped; the value is trimmed but keeps a later
    // '='.
    EXPECT_TRUE(RadioPlayer::SplitKeyValue(QStringLiteral(" ;title=  A = B  "), key, value));
    EXPECT_EQ(key, QStringLiteral("TITLE"));
    EXPECT_EQ(value, QStringLiteral("A = B"));
    EXPECT_TRUE(RadioPlayer::SplitKeyValue(QStringLiteral("icy-name: Radio: One"), key, value));
    EXPECT_EQ(value, QStringLiteral("Radio: One"));
    // An empty or blank value makes the pair invalid, as does a missing separator or an empty
    // line.
    EXPECT_FALSE(RadioPlayer::SplitKeyValue(QStringLiteral("artist="), key, value));
    EXPECT_FALSE(RadioPlayer::SplitKeyValue(QStringLiteral("artist=   "), key, value));
    EXPECT_FALSE(RadioPlayer::SplitKeyValue(QStringLiteral("lonely"), key, value));
    EXPECT_FALSE(RadioPlayer::SplitKeyValue(QString(), key, value));
}

TEST(TitleTest, ComposedTitlesSplitIntoArtistAndTitle)
{
    // Quotes, dots, underscores and blanks are trimmed from both parts, and the trimmed parts are
    // written back.
    QString title = QStringLiteral(" 'Song.' ");
    QString artist = QStringLiteral("_Artist_");
    EXPECT_EQ(RadioPlayer::ComposeTitle(title, artist), QStringLiteral("Artist - Song"));
    EXPECT_EQ(artist, QStringLiteral("Artist"));
    EXPECT_EQ(title, QStringLiteral("Song"));

    // With no artist given, a dash in the title splits it into artist and title.
    title = QStringLiteral("Artist-Song");
    artist.clear();
    EXPECT_EQ(RadioPlayer::ComposeTitle(title, artist), QStringLiteral("Artist - Song"));
    EXPECT_EQ(artist, QStringLiteral("Artist"));

    title = QStringLiteral("Only a title");
    artist.clear();
    EXPECT_EQ(RadioPlayer::ComposeTitle(title, artist), QStringLiteral("Only a title"));
    EXPECT_TRUE(artist.isEmpty());
    EXPECT_EQ(title, QStringLiteral("Only a title"));

    title.clear();
    artist = QStringLiteral("Only an artist");
    // An artist alone becomes the title and the artist is cleared.
    EXPECT_EQ(RadioPlayer::ComposeTitle(title, artist), QStringLiteral("Only an artist"));
    EXPECT_TRUE(artist.isEmpty());

    title = QStringLiteral(":',.-_ ");
    artist = QStringLiteral("--");
    // Parts made only of punctuation give an empty title.
    EXPECT_TRUE(RadioPlayer::ComposeTitle(title, artist).isEmpty());
}

TEST(TitleTest, ComparisonIgnoresCaseBlanksAndPunctuation)
{
    // Case, blanks and the punctuation . _ * , are ignored.
    EXPECT_TRUE(RadioPlayer::TitlesEqual(QStringLiteral("Artist - Song."), QStringLiteral("artist - song")));
    EXPECT_TRUE(RadioPlayer::TitlesEqual(QStringLiteral("A_B*C,D"), QStringLiteral("abcd")));
    EXPECT_FALSE(RadioPlayer::TitlesEqual(QStringLiteral("Song 1"), QStringLiteral("Song 2")));
    // Apostrophes count, so these two differ.
    EXPECT_FALSE(RadioPlayer::TitlesEqual(QStringLiteral("Rock'n'Roll"), QStringLiteral("RocknRoll")));
}

TEST(BitrateParserTest, Mp3FrameHeadersGiveTheLayerThreeColumn)
{
    // MPEG-1 Layer III indexes 9, 14, 1 and 13 give 128, 320, 32 and 256 kbps.
    EXPECT_EQ(Mp3Bitrate(FrameHeader(3, 1, 9) + QByteArray(8, 0)), 128);
    EXPECT_EQ(Mp3Bitrate(FrameHeader(3, 1, 14) + QByteArray(8, 0)), 320);
    EXPECT_EQ(Mp3Bitrate(FrameHeader(3, 1, 1) + QByteArray(8, 0)), 32);
    EXPECT_EQ(Mp3Bitrate(FrameHeader(3, 1, 13) + QByteArray(8, 0)), 256);
    // MPEG-2 Layer III uses its own column: index 8 gives 64 and 14 gives 160.
    EXPECT_EQ(Mp3Bitrate(FrameHeader(2, 1, 8) + QByteArray(8, 0)), 64);
    EXPECT_EQ(Mp3Bitrate(FrameHeader(2, 1, 14) + QByteArray(8, 0)), 160);
    // The sync word is found after leading garbage.
    EXPECT_EQ(Mp3Bitrate(QByteArray("\x12\x34\x56", 3) + FrameHeader(3, 1, 9) + QByteArray(8, 0)), 128);
    // The first sync word decides: a Layer II header ends the scan, as does MPEG 2.5.
    EXPECT_EQ(Mp3Bitrate(FrameHeader(3, 2, 9) + FrameHeader(3, 1, 9) + QByteArray(8, 0)), -1);
    EXPECT_EQ(Mp3Bitrate(FrameHeader(0, 1, 9) + FrameHeader(3, 1, 9) + QByteArray(8, 0)), -1);
    // The scan leaves six bytes at the end; short blocks give nothing.
    EXPECT_EQ(Mp3Bitrate(FrameHeader(3, 1, 9) + QByteArray(2, 0)), -1);
    // A header and three more bytes, seven in all, is the shortest block that gives a bitrate.
    EXPECT_EQ(Mp3Bitrate(FrameHeader(3, 1, 9) + QByteArray(3, 0)), 128);
    // A lone sync pair with no full header gives -1.
    EXPECT_EQ(Mp3Bitrate(QByteArray("\xff\xfb", 2)), -1);
    // A null block gives -1 whatever its size.
    EXPECT_EQ(RadioPlayer::Mp3BitrateOf(nullptr, 100), -1);
}

TEST(BitrateParserTest, VorbisIdentificationHeaderGivesItsNominalBitrate)
{
    // One Ogg page with one segment: 27-byte header, segment table, then the packet "\x01vorbis".
    QByteArray page(80, 0);
    page.replace(0, 4, "OggS");
    // The page holds one segment; the segment table byte at 27 is left as zero.
    page[26] = 1;
    // Packet type 1 and "vorbis" fill bytes 28 to 34, followed by version, channels, sample rate
    // and maximum bitrate.
    page.replace(28, 7, "\x01vorbis");
    const uint32_t nominal = 131000;
    // The nominal bitrate is stored little-endian at bytes 48 to 51.
    for (int i = 0; i < 4; ++i)
        page[48 + i] = char((nominal >> (8 * i)) & 0xFF);
    auto parse = [](const QByteArray& bytes) {
        return RadioPlayer::VorbisBitrateOf(reinterpret_cast<const uint8_t*>(bytes.constData()), int(bytes.size()));
    };
    // 131000 bits a second is read as 128.
    EXPECT_EQ(parse(page), 128);
    // 57 bytes is the shortest page accepted; one byte less gives -1.
    EXPECT_EQ(parse(page.left(57)), 128);
    EXPECT_EQ(parse(page.left(56)), -1);
    QByteArray other = page;
    // Changing 'v' of "vorbis" means the packet is no identification header.
    other[29] = 'V';
    EXPECT_EQ(parse(other), -1);
}

TEST(CodecNameTest, StreamTypesHaveTheirNames)
{
    EXPECT_EQ(RadioPlayer::CodecName(0x10005), QStringLiteral("MP3"));
    EXPECT_EQ(RadioPlayer::CodecName(0x10002), QStringLiteral("OGG"));
    EXPECT_EQ(RadioPlayer::CodecName(0x10301), QStringLiteral("WMA"));
    EXPECT_EQ(RadioPlayer::CodecName(0x10B00), QStringLiteral("AAC"));
    EXPECT_EQ(RadioPlayer::CodecName(0x10B01), QStringLiteral("MP4"));
    EXPECT_EQ(RadioPlayer::CodecName(0x50003), QStringLiteral("WAV"));
    // Types without a listed name give an empty string.
    EXPECT_EQ(RadioPlayer::CodecName(0x10006), QString());
    EXPECT_EQ(RadioPlayer::CodecName(0), QString());
}

TEST_F(PlayerMetadataTest, MetaStreamTitleSetsTitleArtistAndHistoryAndAnnouncesIt)
{
    // A StreamTitle sets name, artist and title, adds the title after the station in the history
    // and posts one new-title event.
    player.ReadMetaTag(Meta("StreamTitle='Artist - Song';StreamUrl='';").constData());
    EXPECT_EQ(player.GetStreamName(), QStringLiteral("Artist - Song"));
    EXPECT_EQ(player.GetArtist(), QStringLiteral("Artist"));
    EXPECT_EQ(player.GetSongTitle(), QStringLiteral("Song"));
    EXPECT_EQ(
        player.GetTitleHistory(), QStringList({ QStringLiteral("Station One"), QStringLiteral("Artist - Song") }));
    EXPECT_EQ(Codes(), std::vector<int> { PlayerStatusNewStreamTitle });

    // The same title in other dress is no new title.
    player.ReadMetaTag(Meta("StreamTitle='artist-song.';").constData());
    EXPECT_EQ(CountOf(PlayerStatusNewStreamTitle), 1);
    EXPECT_EQ(player.GetStreamName(), QStringLiteral("Artist - Song"));

    // A ';' ends the value even inside the quotes, so 'A;B' gives "A", which counts as a new
    // title.
    player.ReadMetaTag(Meta("StreamTitle='A;B';").constData());
    EXPECT_EQ(player.GetStreamName(), QStringLiteral("A"));
    EXPECT_EQ(CountOf(PlayerStatusNewStreamTitle), 2);
}

TEST_F(PlayerMetadataTest, EmptyAndDegenerateTitlesChangeNothing)
{
    player.ReadMetaTag(Meta("StreamTitle='Before';").constData());
    const QStringList history = player.GetTitleHistory();
    // Empty, punctuation-only, unterminated or missing titles, other keys, an empty block and a
    // lone '%' all leave name, history and event count as they were.
    for (const char* text : { "StreamTitle='';", "StreamTitle=';;;';", "StreamTitle=' .,:';", "StreamTitle=' - _';",
             "StreamTitle=';", "StreamTitle", "StreamTitle=", "StreamUrl='http://x';", "", ";;;", "%" }) {
        player.ReadMetaTag(Meta(text).constData());
    }
    // A null block is also ignored.
    player.ReadMetaTag(nullptr);
    EXPECT_EQ(player.GetStreamName(), QStringLiteral("Before"));
    EXPECT_EQ(player.GetTitleHistory(), history);
    EXPECT_EQ(CountOf(PlayerStatusNewStreamTitle), 1);
}

TEST_F(PlayerMetadataTest, InvalidUtf8TitleIsReadInTheCodePageAndPercentEscapesDecoded)
{
    // The byte E9 is not valid UTF-8, so the title is read in the code page.
    player.ReadMetaTag(Meta("StreamTitle='Beyonc\xe9 - Halo';").constData());
    EXPECT_EQ(player.GetStreamName(), QStringLiteral("Beyonc\u00e9 - Halo"));
    // Escapes are decoded and the broken trailing '%' is kept.
    player.ReadMetaTag(Meta("StreamTitle='AC%2FDC - Back%20in%20Black%';").constData());
    EXPECT_EQ(player.GetStreamName(), QStringLiteral("AC/DC - Back in Black%"));
}

TEST_F(PlayerMetadataTest, OggCommentsComposeInTheOrderTheyCome)
{
    // Items are read in order: the title arrives before any artist and is used alone, the later
    // artist only goes into the history, and the album is added as "Album - Record".
    player.ReadOggTags(Tag({ "TITLE=Song", "ARTIST=Band", "ALBUM=Record" }).constData());
    EXPECT_EQ(player.GetStreamName(), QStringLiteral("Song"));
    EXPECT_TRUE(player.GetArtist().isEmpty());
    EXPECT_EQ(player.GetAlbum(), QStringLiteral("Record"));
    EXPECT_TRUE(player.GetTitleHistory().contains(QStringLiteral("Album - Record")));
    EXPECT_TRUE(player.GetTitleHistory().contains(QStringLiteral("Band")));

    // Keys match in any case; with the artist first, the title is composed as "Band - Other Song".
    player.ReadOggTags(Tag({ "artist=Band", "title=Other Song" }).constData());
    EXPECT_EQ(player.GetStreamName(), QStringLiteral("Band - Other Song"));
    EXPECT_EQ(player.GetArtist(), QStringLiteral("Band"));
    EXPECT_EQ(player.GetSongTitle(), QStringLiteral("Other Song"));
    EXPECT_EQ(CountOf(PlayerStatusNewStreamTitle), 2);
}

TEST_F(PlayerMetadataTest, IcyHeadersFillNameHistoryAndTheFirstBitrate)
{
    // "ICY 200 OK" has no separator and is skipped; the name is trimmed of the tab, the genre gets
    // a "Genre - " prefix, icy-pub adds nothing and icy-br sets the first bitrate.
    player.ReadIcyHeaders(Tag({ "ICY 200 OK", "icy-name: My Radio \t", "icy-genre:Jazz", "icy-br:128",
                                  "icy-description:Best: music", "icy-url:http://example.invalid", "icy-pub:1" })
                              .constData());
    EXPECT_EQ(player.GetOwnStreamName(), QStringLiteral("My Radio"));
    EXPECT_EQ(player.GetBitrate(), 128);
    EXPECT_EQ(player.GetTitleHistory(),
        QStringList({ QStringLiteral("Station One"), QStringLiteral("My Radio"), QStringLiteral("Genre - Jazz"),
            QStringLiteral("Best: music"), QStringLiteral("http://example.invalid") }));
    EXPECT_EQ(CountOf(PlayerStatusBitrateChanged), 1);

    // A known bitrate stays; HTTP headers use the same rules.
    player.ReadIcyHeaders(Tag({ "icy-br:64", "CurrentBitrate: 256000" }).constData());
    EXPECT_EQ(player.GetBitrate(), 128);
    EXPECT_EQ(CountOf(PlayerStatusBitrateChanged), 1);
    // The title comparison keeps the history free of doubles.
    player.ReadIcyHeaders(Tag({ "icy-name:my radio." }).constData());
    EXPECT_EQ(player.GetTitleHistory().size(), 5);
}

TEST_F(PlayerMetadataTest, HeaderFloodsLeaveTheHistoryBoundedWithStationAndTitleFirst)
{
    // 1,500 header lines, each a new text, read again with every metadata block.
    std::vector<QByteArray> lines;
    for (int i = 0; i < 500; ++i) {
        lines.push_back("icy-description: Description " + QByteArray::number(i));
        lines.push_back("icy-url: http://example.invalid/" + QByteArray::number(i));
        lines.push_back("author: Author " + QByteArray::number(i));
    }
    QByteArray flood;
    for (const QByteArray& line : lines)
        flood += line + '\0';
    flood += '\0';

    player.ReadMetaTag(Meta("StreamTitle='Band - Song';").constData());
    for (int pass = 0; pass < 3; ++pass)
        player.ReadIcyHeaders(flood.constData());
    QStringList history = player.GetTitleHistory();
    // The history stops growing at kMaxHistoryEntries.
    EXPECT_EQ(history.size(), RadioPlayer::kMaxHistoryEntries);
    // Once full, later lines are dropped rather than pushing out earlier ones, so station, title
    // and the first description stay at the front.
    EXPECT_EQ(history.mid(0, 3),
        QStringList({ QStringLiteral("Station One"), QStringLiteral("Band - Song"), QStringLiteral("Description 0") }));
    // Passes two and three add no duplicates.
    EXPECT_EQ(history.removeDuplicates(), 0);

    // A new title starts the history over, and the flood fills it to the same bound again.
    player.ReadMetaTag(Meta("StreamTitle='Band - Next';").constData());
    // A new title cuts the history back to station and title.
    EXPECT_EQ(player.GetTitleHistory(), QStringList({ QStringLiteral("Station One"), QStringLiteral("Band - Next") }));
    player.ReadIcyHeaders(flood.constData());
    EXPECT_EQ(player.GetTitleHistory().size(), RadioPlayer::kMaxHistoryEntries);

    // A pass reads a bounded number of lines: a bitrate behind the flood is never reached.
    player.ReadIcyHeaders((flood.chopped(1) + "icy-br:192" + '\0' + '\0').constData());
    EXPECT_EQ(player.GetBitrate(), 0);
}

TEST_F(PlayerMetadataTest, TitlesNeverHoldControlCharacters)
{
    // True when no character is a control character.
    const auto clean = [](const QString& text) {
        return std::none_of(text.begin(), text.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
    };
    // Raw control bytes, escaped line breaks, an escape sequence and a UTF-8 C1 code (NEL).
    player.ReadMetaTag(Meta("StreamTitle='Band\x01\x02 - So\tng\x1b[0m\x7f';").constData());
    EXPECT_TRUE(clean(player.GetStreamName())) << player.GetStreamName().toStdString();
    EXPECT_TRUE(player.GetStreamName().startsWith(QStringLiteral("Band")));
    player.ReadMetaTag(Meta("StreamTitle='Line%0D%0ABreak';").constData());
    // An escaped CR LF becomes one space.
    EXPECT_EQ(player.GetStreamName(), QStringLiteral("Line Break"));
    player.ReadMetaTag(Meta("StreamTitle='Next\xc2\x85Line';").constData());
    // The UTF-8 NEL character becomes a space too.
    EXPECT_EQ(player.GetStreamName(), QStringLiteral("Next Line"));

    player.ReadIcyHeaders(Tag({ "icy-name: Radio\r\x07One" }).constData());
    // A CR followed by a BEL becomes one space.
    EXPECT_EQ(player.GetOwnStreamName(), QStringLiteral("Radio One"));
    player.ReadOggTags(Tag({ "ARTIST=Art\x1bist", "TITLE=Ti\x0ctle", "ALBUM=Disc\x0bOne" }).constData());
    // ESC and form feed in Ogg items become spaces before the title is composed.
    EXPECT_EQ(player.GetStreamName(), QStringLiteral("Art ist - Ti tle"));
    EXPECT_EQ(player.GetAlbum(), QStringLiteral("Disc One"));

    // An ID3v1 tag of a local file is just as untrusted.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("song.mp3"));
    ASSERT_TRUE(testing_support::WriteBytes(path, QByteArray(1000, '\x55')));
    {
        CTagFile tag;
        ASSERT_EQ(tag.Open(path), 0);
        tag.SetTitle(QStringLiteral("Local\nSong"));
        tag.SetArtist(QStringLiteral("Local\aBand"));
        tag.SetAlbum(QStringLiteral("Local\rDisc"));
        tag.WriteTag();
    }
    player.ReadLocalFileTag(path);
    EXPECT_EQ(player.GetStreamName(), QStringLiteral("Local Band - Local Song"));
    // A local file's title also names the station.
    EXPECT_EQ(player.GetStationName(), QStringLiteral("Local Song"));
    EXPECT_EQ(player.GetAlbum(), QStringLiteral("Local Disc"));

    for (const QString& entry : player.GetTitleHistory())
        EXPECT_TRUE(clean(entry)) << entry.toStdString();
    EXPECT_TRUE(clean(player.GetArtist()));
    EXPECT_TRUE(clean(player.GetSongTitle()));
}

TEST_F(PlayerMetadataTest, CurrentBitrateHeaderIsBitsPerSecondRoundedDownToFour)
{
    player.ReadIcyHeaders(Tag({ "CurrentBitrate: 130000" }).constData());
    // 130000 bits a second is 130 kbps, rounded down to a multiple of four: 128.
    EXPECT_EQ(player.GetBitrate(), 128);
}

TEST_F(PlayerMetadataTest, WmaDataPairsAreReadToTheLastOne)
{
    // Only the DATA item is read: its '&'-separated pairs are taken to the last one, empty pairs
    // are skipped and mmss goes into the history as "Duration - 03:15".
    player.ReadWmaTags(Tag({ "DATA=artist=Band&&title=Song&album=Disc&mmss=03:15&&", "ignored=1" }).constData());
    EXPECT_EQ(player.GetStreamName(), QStringLiteral("Band - Song"));
    EXPECT_EQ(player.GetAlbum(), QStringLiteral("Disc"));
    const QStringList history = player.GetTitleHistory();
    EXPECT_TRUE(history.contains(QStringLiteral("Album - Disc")));
    EXPECT_TRUE(history.contains(QStringLiteral("Duration - 03:15")));

    // Items other than DATA and a DATA item holding only empty pairs leave the title as it was.
    player.ReadWmaTags(Tag({ "OTHER=title=Nope" }).constData());
    player.ReadWmaTags(Tag({ "DATA=&&&" }).constData());
    EXPECT_EQ(player.GetStreamName(), QStringLiteral("Band - Song"));
}

TEST_F(PlayerMetadataTest, HistoryRotatesAndSurvivesShrinking)
{
    // With only the station in the history, every call returns it.
    EXPECT_EQ(player.GetNextTitle(), QStringLiteral("Station One"));
    EXPECT_EQ(player.GetNextTitle(), QStringLiteral("Station One"));

    player.ReadIcyHeaders(Tag({ "icy-name:A", "icy-description:B", "icy-url:C", "icy-genre:D" }).constData());
    QStringList seen;
    // Five calls over a five-entry history return each entry once, which the sorted comparison
    // checks.
    for (int i = 0; i < 5; ++i)
        seen << player.GetNextTitle();
    QStringList history = player.GetTitleHistory();
    EXPECT_EQ(history.size(), 5);
    seen.sort();
    history.sort();
    EXPECT_EQ(seen, history);

    // A new title leaves two entries while the cursor stood further on.
    player.ReadMetaTag(Meta("StreamTitle='New';").constData());
    const QString next = player.GetNextTitle();
    // After the history shrinks, the cursor still lands on one of the two remaining entries, and
    // the next call gives the other.
    EXPECT_TRUE(next == QStringLiteral("Station One") || next == QStringLiteral("New"));
    EXPECT_NE(player.GetNextTitle(), next);
}

TEST_F(PlayerMetadataTest, BitrateChangesAreAnnouncedOnlyWhenTheyDiffer)
{
    const QByteArray frame = FrameHeader(3, 1, 9) + QByteArray(16, 0);
    player.ParseMp3Bitrate(frame.constData(), int(frame.size()));
    // The same bitrate parsed twice is announced once.
    player.ParseMp3Bitrate(frame.constData(), int(frame.size()));
    EXPECT_EQ(player.GetBitrate(), 128);
    EXPECT_EQ(CountOf(PlayerStatusBitrateChanged), 1);
    const QByteArray layer2 = FrameHeader(3, 2, 9) + QByteArray(16, 0);
    // A Layer II frame gives no bitrate, so the known one stays.
    player.ParseMp3Bitrate(layer2.constData(), int(layer2.size()));
    EXPECT_EQ(player.GetBitrate(), 128);
    // A negative bitrate is stored as 0, and that change is announced.
    player.SetBitrate(-5);
    EXPECT_EQ(player.GetBitrate(), 0);
    EXPECT_EQ(CountOf(PlayerStatusBitrateChanged), 2);
}

TEST_F(PlayerMetadataTest, LocalFileTagNamesTheStation)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("song.mp3"));
    ASSERT_TRUE(testing_support::WriteBytes(path, QByteArray(1000, '\x55')));
    {
        CTagFile tag;
        ASSERT_EQ(tag.Open(path), 0);
        tag.SetTitle(QStringLiteral("Caf\u00e9 Song"));
        tag.SetArtist(QStringLiteral("Band"));
        tag.SetAlbum(QStringLiteral("Disc"));
        tag.WriteTag();
    }
    // The tag sets title, artist and album; the history holds the title, the composed name and the
    // album without any prefix, with two new-title events.
    player.ReadLocalFileTag(path);
    EXPECT_EQ(player.GetStreamName(), QStringLiteral("Band - Caf\u00e9 Song"));
    EXPECT_EQ(player.GetStationName(), QStringLiteral("Caf\u00e9 Song"));
    EXPECT_EQ(player.GetOwnStreamName(), QStringLiteral("Caf\u00e9 Song"));
    EXPECT_EQ(player.GetAlbum(), QStringLiteral("Disc"));
    EXPECT_EQ(player.GetTitleHistory(),
        QStringList(
            { QStringLiteral("Caf\u00e9 Song"), QStringLiteral("Band - Caf\u00e9 Song"), QStringLiteral("Disc") }));
    EXPECT_EQ(CountOf(PlayerStatusNewStreamTitle), 2);

    // A file that cannot be read changes nothing.
    player.ReadLocalFileTag(dir.filePath(QStringLiteral("missing.mp3")));
    EXPECT_EQ(player.GetStationName(), QStringLiteral("Caf\u00e9 Song"));
}

TEST_F(PlayerMetadataTest, StreamNameIsTrimmedAndNeverEmptied)
{
    // Blanks and line breaks are trimmed from both ends.
    player.SetStreamName(QStringLiteral("\r\n Name \t"));
    EXPECT_EQ(player.GetOwnStreamName(), QStringLiteral("Name"));
    // A name that is blank after trimming leaves the old name in place.
    player.SetStreamName(QStringLiteral(" \t\r\n"));
    EXPECT_EQ(player.GetOwnStreamName(), QStringLiteral("Name"));
}

} // namespace
