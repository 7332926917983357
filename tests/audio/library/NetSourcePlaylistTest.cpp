// Stations as their servers hand them out: the playlist forms they use, served over loopback with the
// content types they send, and header names and keywords written in any case under any locale.

#include "tests/audio/library/AudioTestHelpers.h"

#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/ScopedLocale.h"
#include "tests/support/TestMedia.h"

#include <QStringEncoder>

#include <chrono>

using namespace audio_test;
using namespace testing_support;

namespace
{

// Collects the body bytes handed to a download callback and ignores zero-length calls. The mutex
// keeps the callback's thread from appending while the test copies the bytes.
struct Bytes {
    std::mutex mutex;
    QByteArray bytes;
    static void Proc(const void* buffer, uint32_t length, void* user)
    {
        auto* received = static_cast<Bytes*>(user);
        std::lock_guard lock(received->mutex);
        if (length > 0)
            received->bytes.append(static_cast<const char*>(buffer), qsizetype(length));
    }
    QByteArray Get()
    {
        std::lock_guard lock(mutex);
        return bytes;
    }
};

// Encodes text with a leading byte-order mark, as a text editor saving in UTF-16 would.
QByteArray Utf16(const QString& text, QStringConverter::Encoding encoding)
{
    QStringEncoder encoder(encoding, QStringConverter::Flag::WriteBom);
    return encoder(text);
}

class NetSourcePlaylistTest : public LibraryTest
{
protected:
    NullOutputKnobs Knobs() const override
    {
        NullOutputKnobs knobs;
        knobs.noClock = true; // play as fast as the data comes
        return knobs;
    }

    // One MP3 is generated per test and served at /station.mp3; every list in these tests leads
    // there.
    void SetUp() override
    {
        LibraryTest::SetUp();
        SineOptions options;
        options.seconds = 0.5;
        m_audio = GenerateSineBytes(MediaFormat::Mp3, options);
        ASSERT_FALSE(m_audio.isEmpty());
        m_server.RouteFixed("/station.mp3", 200, "audio/mpeg", m_audio);
    }

    AudioStream Open(const QString& path, Bytes* received = nullptr)
    {
        const QByteArray url = m_server.Url(path).toUtf8();
        // The download callback is passed only when a collector is given, and that collector is
        // then its user pointer.
        return BASS_StreamCreateURL(url.constData(), 0, 0x940000, received ? &Bytes::Proc : nullptr, received);
    }

    // Plays the stream to its end; whether it got there.
    bool PlaysToItsEnd(AudioStream stream)
    {
        SyncLog& end = Keep<SyncLog>();
        // The sync is set before play so that a quick end is not missed. The result is false if
        // the sync, the play or the 10 s wait fails.
        return BASS_ChannelSetSync(stream, AUDIO_SYNC_END | AUDIO_SYNC_MIXTIME, 0, &SyncLog::Proc, &end) != 0
            && BASS_ChannelPlay(stream, false) && WaitFor([&] { return !end.Data().empty(); }, 10000);
    }

    // Counts the requests the loopback server recorded for one path. The tests use it to prove how
    // often a list entry was fetched.
    int RequestsFor(const QByteArray& path) const
    {
        const std::vector<HttpRequest> requests = m_server.Requests();
        return int(std::count_if(
            requests.begin(), requests.end(), [&](const HttpRequest& request) { return request.path == path; }));
    }

    QByteArray m_audio;
    LoopbackHttpServer m_server;
};

// The same under a Turkish locale, where the C library's tolower('I') is not 'i'.
class TurkishNetSourceTest : public NetSourcePlaylistTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_locale.Available()) << "tr_TR.UTF-8 could be neither set nor compiled (package locales)";
        NetSourcePlaylistTest::SetUp();
    }

    // Set before the library starts any thread, and reset only after the test has freed it.
    ScopedLocale m_locale { "tr_TR.UTF-8" };
};

} // namespace

TEST_F(NetSourcePlaylistTest, EveryFormOfListThatStationsServePlaysItsFirstWorkingEntry)
{
    const QByteArray station = m_server.Url("/station.mp3").toUtf8();
    // /busy answers 503, so every entry pointing there must be skipped.
    m_server.RouteFixed("/busy", 503, "text/html", "busy");
    const struct {
        QByteArray path;
        QByteArray contentType;
        QByteArray body;
    } lists[] = {
        { "/relative.m3u", "audio/x-mpegurl", "missing.mp3\r\nstation.mp3\r\n" },
        { "/reference", "video/x-ms-asf",
            "[Reference]\r\nRef1=" + station + "?MSWMExt=.asf\r\nRef2=http://127.0.0.1:9/other\r\n" },
        { "/entry.asx", "video/x-ms-asf",
            "<?xml version=\"1.0\"?>\r\n<ASX version=\"3.0\">\r\n<Entry HREF=\"/station.mp3\">\r\n"
            "<Title>Station</Title>\r\n</Entry>\r\n</ASX>\r\n" },
        { "/notepad.pls", "audio/x-scpls",
            Utf16(
                "[playlist]\r\nFile1=" + QString::fromUtf8(station) + "\r\nTitle1=R\u00e4dio\r\nNumberOfEntries=1\r\n",
                QStringConverter::Utf16LE) },
        { "/notepad.m3u", "audio/x-mpegurl",
            Utf16("#EXTM3U\r\n#EXTINF:-1,R\u00e4dio\r\n" + QString::fromUtf8(station) + "\r\n",
                QStringConverter::Utf16BE) },
        { "/quoted.pls", "audio/x-scpls", "[playlist]\nNumberOfEntries=1\nFile1=\"" + station + "\"\n" },
        { "/twice.pls", "audio/x-scpls",
            "[playlist]\nFile1=/busy\nFile2=/busy\nFile3=/station.mp3\nFile4=/busy\nNumberOfEntries=4\n" },
    };
    for (const auto& list : lists)
        m_server.RouteFixed(list.path, 200, list.contentType, list.body);

    for (const auto& list : lists) {
        SCOPED_TRACE(list.path.toStdString());
        // Counting station requests before and after each list shows that each list fetched the
        // station exactly once.
        const int before = RequestsFor("/station.mp3");
        const AudioStream stream = Open(QString::fromLatin1(list.path));
        ASSERT_NE(stream, 0u) << BASS_ErrorGetCode();
        // The end position equals the MP3's size, which shows the stream is the station and not
        // the list body.
        EXPECT_EQ(BASS_StreamGetFilePosition(stream, AUDIO_FILEPOS_END), uint64_t(m_audio.size()));
        EXPECT_TRUE(PlaysToItsEnd(stream));
        EXPECT_EQ(RequestsFor("/station.mp3"), before + 1);
    }
    // Only /twice.pls names /busy: twice before the station and once after it. The duplicate is
    // skipped, and the entry after the station is never reached, so /busy is asked exactly once.
    EXPECT_EQ(RequestsFor("/busy"), 1) << "a server named twice is asked once";
}

TEST_F(NetSourcePlaylistTest, ListsThatLeadBackToThemselvesAndEmptyListsAreRefusedAtOnce)
{
    // a.pls leads to b.m3u, then to c.asx, then back to a.pls. The loop fails the whole list, so
    // /station.mp3 after it in a.pls is never fetched.
    m_server.RouteFixed("/a.pls", 200, "audio/x-scpls", "[playlist]\nFile1=/b.m3u\nFile2=/station.mp3\n");
    m_server.RouteFixed("/b.m3u", 200, "audio/x-mpegurl", "/c.asx\n");
    m_server.RouteFixed(
        "/c.asx", 200, "video/x-ms-asf", "<asx version=\"3.0\"><entry><ref href=\"/a.pls\"/></entry></asx>");
    m_server.RouteFixed("/empty.pls", 200, "audio/x-scpls", "[playlist]\nNumberOfEntries=0\n");
    m_server.RouteFixed("/empty.m3u", 200, "audio/x-mpegurl", "#EXTM3U\n");
    // Two lists naming the same third one are no loop.
    m_server.RouteFixed("/top.m3u", 200, "audio/x-mpegurl", "/left.m3u\n/right.m3u\n");
    // Tracing top.m3u: left leads to shared, whose /busy fails. Left's own /busy was already asked
    // and is skipped. Right's shared.m3u was already read, so it is skipped too, and /station.mp3
    // plays. This gives one request each for shared and busy.
    m_server.RouteFixed("/left.m3u", 200, "audio/x-mpegurl", "/shared.m3u\n/busy\n");
    m_server.RouteFixed("/right.m3u", 200, "audio/x-mpegurl", "/shared.m3u\n/station.mp3\n");
    m_server.RouteFixed("/shared.m3u", 200, "audio/x-mpegurl", "/busy\n");
    m_server.RouteFixed("/busy", 503, "text/html", "busy");

    // The loop and both empty lists must be refused within 2 s in all, without waiting on any
    // time-out.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Open("/a.pls"), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), AUDIO_ERROR_PLAYLIST);
    EXPECT_EQ(RequestsFor("/station.mp3"), 0) << "the whole list is refused";
    for (const char* path : { "/empty.pls", "/empty.m3u" }) {
        EXPECT_EQ(Open(QString::fromLatin1(path)), 0u) << path;
        EXPECT_EQ(BASS_ErrorGetCode(), AUDIO_ERROR_FILE_FORMAT) << path;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));

    const AudioStream stream = Open("/top.m3u");
    ASSERT_NE(stream, 0u) << BASS_ErrorGetCode();
    EXPECT_TRUE(PlaysToItsEnd(stream));
    EXPECT_EQ(RequestsFor("/shared.m3u"), 1);
    EXPECT_EQ(RequestsFor("/busy"), 1);
}

TEST_F(TurkishNetSourceTest, HeaderNamesAndListKeysInCapitalsStillCount)
{
    // A list in capitals leads to a station whose server writes its header names in title case.
    constexpr int kInterval = 4096;
    // The title is 28 bytes, padded with 4 zeros to 32, so its length byte is 2 (2 × 16 bytes).
    const QByteArray title = "StreamTitle='Artist - Song';";
    QByteArray wire;
    // A metadata block follows each full 4096-byte interval, but not a trailing partial one.
    for (qsizetype i = 0; i < m_audio.size(); i += kInterval) {
        wire += m_audio.mid(i, kInterval);
        if (i + kInterval <= m_audio.size())
            wire += char(2) + title + QByteArray(32 - title.size(), '\0');
    }
    m_server.Route("/live", [wire](HttpConnection& connection) {
        // Header names are in title case, and Content-Length is the size of the whole wire,
        // metadata included.
        connection.Send("HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\nIcy-Metaint: 4096\r\nIcy-Name: Istanbul\r\n"
                        "Content-Length: "
            + QByteArray::number(wire.size()) + "\r\n\r\n" + wire);
    });
    // Everything is in capitals, even the content type, and all of it must still be recognised.
    m_server.RouteFixed("/LIST.PLS", 200, "AUDIO/X-SCPLS", "[PLAYLIST]\r\nFILE1=/live\r\nNUMBEROFENTRIES=1\r\n");

    for (const char* path : { "/live", "/LIST.PLS" }) {
        SCOPED_TRACE(path);
        Bytes& received = Keep<Bytes>();
        const AudioStream stream = Open(QString::fromLatin1(path), &received);
        ASSERT_NE(stream, 0u) << BASS_ErrorGetCode();
        // Waits until the callback has as many bytes as the MP3. The comparison below then shows
        // that no metadata byte got into them.
        ASSERT_TRUE(WaitFor([&] { return received.Get().size() >= m_audio.size(); }, 10000));
        EXPECT_EQ(received.Get(), m_audio) << "the metadata blocks were taken out of the sound";
        // The tag holds the title text without its length byte or zero padding.
        EXPECT_EQ(QByteArray(BASS_ChannelGetTags(stream, AUDIO_TAG_META)), title);
        EXPECT_TRUE(PlaysToItsEnd(stream));
    }
}
