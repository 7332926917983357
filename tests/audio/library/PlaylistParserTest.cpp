/*
 * Tests CPlaylistParser's three static calls. Detect sorts a download into a playlist kind or None
 * from its content type, its address and its first bytes. Parse turns a body of a known kind into
 * entry strings in playlist order. Resolve joins an entry to the playlist's own address. Every
 * case passes literal text and compares with an expected value. The UTF-16 helper lets the same
 * checks run on text in both byte orders.
 */
#include "audio/library/PlaylistParser.h"

#include <QStringEncoder>
#include <gtest/gtest.h>

using Kind = CPlaylistParser::Kind;
using Entries = std::vector<std::string>;

namespace
{

// Text as Windows Notepad saves it as "Unicode": UTF-16 with a byte-order mark.
std::string Utf16(const char* text, QStringConverter::Encoding encoding)
{
    // WriteBom puts a byte-order mark in front, so the result starts with the mark in the chosen
    // byte order, as the Notepad case needs.
    QStringEncoder encoder(encoding, QStringConverter::Flag::WriteBom);
    // Returns the raw encoded bytes, two per character plus the mark, not readable text.
    return QByteArray(encoder(QString::fromUtf8(text))).toStdString();
}

} // namespace

TEST(PlaylistParserTest, RecognisesPlaylistsByContentTypeAndContent)
{
    EXPECT_EQ(CPlaylistParser::Detect("audio/x-scpls", "http://h/a", "[playlist]\nFile1=http://x/\n"), Kind::Pls);
    // The body decides here despite text/html: leading bytes, spaces and the header's letter case
    // do not stop the match.
    EXPECT_EQ(CPlaylistParser::Detect("text/html", "http://h/a", "\xEF\xBB\xBF  [Playlist]\r\n"), Kind::Pls);
    EXPECT_EQ(CPlaylistParser::Detect("", "http://h/a", "#EXTM3U\n#EXTINF:-1,X\nhttp://x/\n"), Kind::M3u);
    EXPECT_EQ(CPlaylistParser::Detect("audio/x-mpegurl", "http://h/a", "http://x/stream\n"), Kind::M3u);
    EXPECT_EQ(CPlaylistParser::Detect("text/plain", "http://h/list.m3u8?x=1", "http://x/stream\n"), Kind::M3u);
    EXPECT_EQ(
        CPlaylistParser::Detect("video/x-ms-asf", "http://h/a", "<ASX version=\"3.0\"><Entry><Ref href=\"http://x\"/>"),
        Kind::Asx);
    EXPECT_EQ(CPlaylistParser::Detect("", "http://h/a", "<asx version=\"3\">"), Kind::Asx);

    // Not playlists: audio, HTML, binary ASF, and segment lists of live streaming.
    EXPECT_EQ(CPlaylistParser::Detect("audio/mpeg", "http://h/a.m3u", "\xFF\xFB\x90\x64"), Kind::None);
    EXPECT_EQ(CPlaylistParser::Detect("text/html", "http://h/", "<!DOCTYPE html><html>"), Kind::None);
    EXPECT_EQ(CPlaylistParser::Detect("video/x-ms-asf", "http://h/a", std::string("\x30\x26\xB2\x75\x8E\x66", 6)),
        Kind::None);
    // A target-duration tag marks a segment list, so "#EXTM3U" alone is not enough.
    EXPECT_EQ(CPlaylistParser::Detect(
                  "application/vnd.apple.mpegurl", "http://h/a.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:10\nseg1.ts\n"),
        Kind::None);
    EXPECT_EQ(CPlaylistParser::Detect("text/plain", "http://h/readme.txt", "http://x/stream\n"), Kind::None);
}

TEST(PlaylistParserTest, ReadsEntriesInPlaylistOrder)
{
    // Order follows the entry number, not the text: File2 comes first yet "a" leads. Keys match in
    // any case, the spaces around values go, empty and non-numbered keys drop out, and
    // NumberOfEntries does not limit the result.
    EXPECT_EQ(CPlaylistParser::Parse(Kind::Pls,
                  "[playlist]\r\nFile2=http://b/\r\nTitle1=A\r\nfile1 = http://a/ \r\n"
                  "File3=\r\nFileX=http://no/\r\nNumberOfEntries=2\r\n"),
        (std::vector<std::string> { "http://a/", "http://b/" }));
    // Blank and "#" lines are skipped, each line is trimmed including the CR, and relative entries
    // stay unresolved.
    EXPECT_EQ(
        CPlaylistParser::Parse(Kind::M3u, "\xEF\xBB\xBF#EXTM3U\n#EXTINF:-1,Radio\nhttp://a/\n\n  relative.mp3  \r\n"),
        (std::vector<std::string> { "http://a/", "relative.mp3" }));
    // Tags and attributes match in any case, "&amp;" is decoded, entryref counts but reference
    // does not, and an unquoted value ends at whitespace.
    EXPECT_EQ(CPlaylistParser::Parse(Kind::Asx,
                  "<asx version=\"3.0\"><entry><REF HREF = 'http://a/x?b=1&amp;c=2' />"
                  "</entry><entryref href=\"http://b/list.asx\"/><reference href=\"no\"/>"
                  "<ref href=http://c/ /></asx>"),
        (std::vector<std::string> { "http://a/x?b=1&c=2", "http://b/list.asx", "http://c/" }));
    // A cut-off attribute yields no entry at all, not a partial one.
    EXPECT_TRUE(CPlaylistParser::Parse(Kind::Asx, "<asx><ref href=").empty());
}

TEST(PlaylistParserTest, ResolvesRelativeEntries)
{
    // The query and the last path segment are dropped while the port stays, giving "dir/stream".
    EXPECT_EQ(CPlaylistParser::Resolve("http://h:8000/dir/list.pls?x=1", "stream"), "http://h:8000/dir/stream");
    EXPECT_EQ(CPlaylistParser::Resolve("http://h:8000/dir/list.pls", "/live"), "http://h:8000/live");
    EXPECT_EQ(CPlaylistParser::Resolve("https://h/dir/list.pls", "//other/x"), "https://other/x");
    EXPECT_EQ(CPlaylistParser::Resolve("http://h", "x"), "http://h/x");
    EXPECT_EQ(CPlaylistParser::Resolve("http://h/a", "http://elsewhere/"), "http://elsewhere/");
    // Local paths are joined without folding "..".
    EXPECT_EQ(CPlaylistParser::Resolve("/music/lists/a.m3u", "../b.mp3"), "/music/lists/../b.mp3");
    EXPECT_EQ(CPlaylistParser::Resolve("/music/a.m3u", "/abs/b.mp3"), "/abs/b.mp3");
}

TEST(PlaylistParserTest, FormsThatStationsAndEditorsWriteAreRead)
{
    // Relative entries without "#EXTM3U", by content type or by name; markup is no such list.
    EXPECT_EQ(CPlaylistParser::Detect("audio/x-mpegurl", "http://h/a", "stream.mp3\r\n"), Kind::M3u);
    EXPECT_EQ(CPlaylistParser::Detect("", "/music/list.m3u", "../Songs/A b.mp3\n"), Kind::M3u);
    // Markup is refused even under a .m3u name.
    EXPECT_EQ(CPlaylistParser::Detect("text/plain", "http://h/list.m3u", "<html><body>Not found"), Kind::None);

    // What Windows Media servers send to HTTP clients.
    EXPECT_EQ(
        CPlaylistParser::Detect("video/x-ms-asf", "http://h/a", "[Reference]\r\nRef1=http://a/\r\n"), Kind::Reference);
    // Ref keys are ordered by number, like PLS File keys.
    EXPECT_EQ(
        CPlaylistParser::Parse(Kind::Reference, "[Reference]\r\nRef2=http://b/\r\nref1=http://a/?MSWMExt=.asf\r\n"),
        (Entries { "http://a/?MSWMExt=.asf", "http://b/" }));

    // ASX after an XML declaration, and entries that carry their address themselves.
    EXPECT_EQ(CPlaylistParser::Detect("video/x-ms-asf", "http://h/a",
                  "<?xml version=\"1.0\"?>\r\n<ASX version=\"3.0\"><Entry href=\"http://a/\"/></ASX>"),
        Kind::Asx);
    // Attribute names must match whole: entrytitle and xhref give nothing, and text inside title
    // is not read.
    EXPECT_EQ(CPlaylistParser::Parse(Kind::Asx,
                  "<asx><Entry\r\nHREF=\"http://a/\"><title>href=no</title></Entry>"
                  "<entry><ref href='http://b/'/></entry><entrytitle href=\"no\"/><entry xhref=\"no\"/></asx>"),
        (Entries { "http://a/", "http://b/" }));

    // Values in quotes.
    EXPECT_EQ(CPlaylistParser::Parse(Kind::Pls, "[playlist]\nFile1=\"http://a/\"\nFile2= 'http://b/' \nFile3=\"\"\n"),
        (Entries { "http://a/", "http://b/" }));

    // UTF-16 in both byte orders, also when the first bytes of a download end inside a character.
    const std::string pls = Utf16("[playlist]\r\nFile1=http://a/\u00e4\r\n", QStringConverter::Utf16LE);
    EXPECT_EQ(CPlaylistParser::Detect("text/plain", "http://h/a", pls), Kind::Pls);
    EXPECT_EQ(CPlaylistParser::Parse(Kind::Pls, pls), (Entries { "http://a/\u00e4" }));
    const std::string m3u = Utf16("http://a/\r\nb.mp3\r\n", QStringConverter::Utf16BE);
    // The first nine bytes are a two-byte mark plus three and a half characters, so the cut ends
    // inside a character and Detect must still match.
    EXPECT_EQ(CPlaylistParser::Detect("audio/x-mpegurl", "http://h/a", std::string_view(m3u).substr(0, 9)), Kind::M3u);
    EXPECT_EQ(CPlaylistParser::Parse(Kind::M3u, m3u), (Entries { "http://a/", "b.mp3" }));
}
