/*
 * Tests the library's file entry points against a null output whose clock is off, so streams play
 * as fast as they decode. Each test writes short sine files into the fixture's temporary folder,
 * opens them with BASS_StreamCreateFile, and checks the reported channel info, tags, file
 * positions, error codes and end syncs. The playlist tests write .m3u and .pls files next to the
 * generated tones. They set AUDIO_CONFIG_NET_PLAYLIST before opening a list, because that setting
 * decides whether a local list is followed at all. A Turkish-locale fixture reruns key parsing
 * where the C library's case mapping differs from ASCII.
 */
#include "tests/audio/library/AudioTestHelpers.h"

#include "tests/support/ScopedLocale.h"
#include "tests/support/TestMedia.h"
#include "tests/support/TestPaths.h"

#include <QFileInfo>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <atomic>
#include <cmath>
#include <mutex>
#include <vector>

using namespace audio_test;
using namespace testing_support;

namespace
{

// Fixture with a clockless null output. Generate names its files tone0, tone1 and so on, so
// repeated calls in one test never overwrite each other.
class FastLibraryTest : public LibraryTest
{
protected:
    NullOutputKnobs Knobs() const override
    {
        NullOutputKnobs knobs;
        knobs.noClock = true;
        return knobs;
    }
    QString Generate(MediaFormat format, const SineOptions& options = {})
    {
        // m_count++ gives each call a fresh name: the first MP3 becomes tone0.mp3 and the next
        // tone1.mp3, inside m_folder, which QTemporaryDir removes with the fixture.
        const QString path = m_folder.filePath(QStringLiteral("tone%1.").arg(m_count++) + MediaExtension(format));
        // EXPECT rather than ASSERT: a failed generation is reported but the path is still
        // returned, and the open that follows then fails with its own error.
        EXPECT_TRUE(GenerateSine(path, format, options)) << path.toStdString();
        return path;
    }
    QTemporaryDir m_folder;
    int m_count = 0;
};

// The same under a Turkish locale, where the C library's toupper('i') is not 'I'.
class TurkishLibraryTest : public FastLibraryTest
{
protected:
    void SetUp() override
    {
        // Fails rather than skips when the locale is missing, so a host without it cannot pass
        // unnoticed. The check runs before the base SetUp, so nothing of the library is set up
        // under the wrong locale.
        ASSERT_TRUE(m_locale.Available()) << "tr_TR.UTF-8 could be neither set nor compiled (package locales)";
        FastLibraryTest::SetUp();
    }
    // Set before the library starts any thread, and reset only after the test has freed it.
    ScopedLocale m_locale { "tr_TR.UTF-8" };
};

// Counts end syncs. The count is atomic because Proc runs on a library thread while the test
// thread polls ends.
struct EndCounter {
    std::atomic<int> ends { 0 };
    static void Proc(AudioSync, uint32_t, uint32_t, void* user) { ++static_cast<EndCounter*>(user)->ends; }
};

} // namespace

TEST_F(FastLibraryTest, FileStreamsReportTypeRateAndChannelsAndPlayToTheirEnd)
{
    struct Case {
        MediaFormat format;
        int rate;
        int channels;
        uint32_t ctype;
    };
    const Case cases[] = {
        { MediaFormat::Mp3, 44100, 2, AUDIO_CTYPE_MP3 },
        { MediaFormat::Mp2, 32000, 1, AUDIO_CTYPE_MP2 },
        { MediaFormat::AacAdts, 22050, 2, AUDIO_CTYPE_AAC },
        { MediaFormat::M4a, 44100, 2, AUDIO_CTYPE_MP4 },
        { MediaFormat::OggVorbis, 44100, 2, AUDIO_CTYPE_OGG },
        { MediaFormat::OggOpus, 48000, 2, AUDIO_CTYPE_OPUS },
        { MediaFormat::WavPcm, 11025, 1, AUDIO_CTYPE_WAV_PCM },
        { MediaFormat::WavFloat, 44100, 2, AUDIO_CTYPE_WAV_FLOAT },
        { MediaFormat::Wma, 44100, 2, AUDIO_CTYPE_WMA },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(MediaExtension(c.format).toStdString() + " " + std::to_string(c.rate));
        SineOptions options;
        options.seconds = 1.0;
        // Opus is always generated at 48000 Hz, which is also the rate its table row expects.
        options.sampleRate = c.format == MediaFormat::OggOpus ? 48000 : c.rate;
        options.channels = c.channels;
        options.bitrateKbps = c.format == MediaFormat::Mp2 ? 64 : 128;
        const QString path = Generate(c.format, options);
        const AudioStream stream = BASS_StreamCreateFile(false, path.toUtf8().constData(), 0, 0, 0x940000);
        ASSERT_NE(stream, 0u) << BASS_ErrorGetCode();
        AudioChannelInfo info {};
        ASSERT_TRUE(BASS_ChannelGetInfo(stream, &info));
        EXPECT_EQ(info.ctype, c.ctype);
        EXPECT_EQ(int(info.freq), c.rate);
        EXPECT_EQ(int(info.chans), c.channels);
        // A freshly created stream reports stopped until BASS_ChannelPlay is called.
        EXPECT_EQ(BASS_ChannelIsActive(stream), AUDIO_ACTIVE_STOPPED);

        // Taken from Keep rather than from the loop's stack, because the sync proc holds the
        // counter's address for as long as the stream runs.
        EndCounter& counter = Keep<EndCounter>();
        ASSERT_NE(BASS_ChannelSetSync(stream, AUDIO_SYNC_END | AUDIO_SYNC_MIXTIME, 0, &EndCounter::Proc, &counter), 0u);
        ASSERT_TRUE(BASS_ChannelPlay(stream, false));
        EXPECT_EQ(BASS_ChannelIsActive(stream), AUDIO_ACTIVE_PLAYING);
        // Exactly one end sync per stream is expected; a second call would make the count 2 and
        // fail the wait.
        EXPECT_TRUE(WaitFor([&] { return counter.ends == 1; }, 10000));
        // Auto-free: the handle is gone once the stream has ended.
        EXPECT_TRUE(WaitFor([&] { return !BASS_ChannelGetInfo(stream, &info); }, 2000));
        // The failed ChannelGetInfo must leave AUDIO_ERROR_HANDLE as the error, not some other
        // failure.
        EXPECT_EQ(BASS_ErrorGetCode(), AUDIO_ERROR_HANDLE);
    }
}

TEST_F(FastLibraryTest, InitialisationAndHandleErrorsAreReported)
{
    // The fixture has already initialised the no-sound device, so a second Init fails with
    // ALREADY.
    EXPECT_FALSE(BASS_Init(AUDIO_DEVICE_NO_SOUND, 44100, 0));
    EXPECT_EQ(BASS_ErrorGetCode(), AUDIO_ERROR_ALREADY);
    // 12345 is a handle the library never issued, so calls on it fail with HANDLE.
    EXPECT_FALSE(BASS_ChannelPlay(12345, false));
    EXPECT_EQ(BASS_ErrorGetCode(), AUDIO_ERROR_HANDLE);
    // IsActive has no error return: an unknown handle simply reads as stopped.
    EXPECT_EQ(BASS_ChannelIsActive(12345), AUDIO_ACTIVE_STOPPED);
    EXPECT_FALSE(BASS_ChannelLock(12345, true));
    EXPECT_FALSE(BASS_SetConfig(9999, 1));
    EXPECT_EQ(BASS_ErrorGetCode(), AUDIO_ERROR_PARAMETER);
    // Only the high 16 bits of each version word are compared; the low bits may differ.
    EXPECT_EQ(BASS_GetVersion() >> 16, 0x0204u);
    EXPECT_EQ(BASS_FX_GetVersion() >> 16, 0x0204u);

    AudioDeviceInfo info {};
    ASSERT_TRUE(BASS_GetDeviceInfo(0, &info));
    EXPECT_STREQ(info.name, "No sound");
    EXPECT_TRUE(info.flags & AUDIO_DEVICE_INIT);

    // Freeing here leaves the library uninitialised for the checks that follow. The final Init
    // brings back the initialised state the test began with.
    ASSERT_TRUE(BASS_Free());
    EXPECT_FALSE(BASS_Free());
    EXPECT_EQ(BASS_ErrorGetCode(), AUDIO_ERROR_NOT_INIT);
    const QString path = Generate(MediaFormat::Mp3);
    EXPECT_EQ(BASS_StreamCreateFile(false, path.toUtf8().constData(), 0, 0, 0), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), AUDIO_ERROR_NOT_INIT);
    // -7 is no valid device, so Init fails with DEVICE rather than succeeding.
    EXPECT_FALSE(BASS_Init(-7, 44100, 0));
    EXPECT_EQ(BASS_ErrorGetCode(), AUDIO_ERROR_DEVICE);
    ASSERT_TRUE(BASS_Init(AUDIO_DEVICE_NO_SOUND, 44100, 0));
}

TEST_F(FastLibraryTest, FilesThatAreNoAudioOrNotThereAreRefused)
{
    EXPECT_EQ(BASS_StreamCreateFile(false, "/nonexistent/folder/tone.mp3", 0, 0, 0), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), AUDIO_ERROR_FILE_OPEN);

    const QString html = m_folder.filePath(QStringLiteral("page.mp3"));
    ASSERT_TRUE(WriteBytes(html, "<!DOCTYPE html><html><body>Not a stream</body></html>\n"));
    EXPECT_EQ(BASS_StreamCreateFile(false, html.toUtf8().constData(), 0, 0, 0), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), AUDIO_ERROR_FILE_FORMAT);

    // 200000 pseudo-random bytes from a fixed-seed linear congruential generator, taking the top
    // byte of each state, so every run writes the same noise.
    QByteArray noise(200000, '\0');
    uint32_t state = 12345;
    for (char& c : noise) {
        state = state * 1103515245u + 12345u;
        c = char(state >> 24);
    }
    const QString garbage = m_folder.filePath(QStringLiteral("noise.aac"));
    ASSERT_TRUE(WriteBytes(garbage, noise));
    EXPECT_EQ(BASS_StreamCreateFile(false, garbage.toUtf8().constData(), 0, 0, 0), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), AUDIO_ERROR_FILE_FORMAT);

    // Formats the library does not offer are refused even though FFmpeg could decode them.
    const QString flac = Generate(MediaFormat::Flac);
    EXPECT_EQ(BASS_StreamCreateFile(false, flac.toUtf8().constData(), 0, 0, 0), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), AUDIO_ERROR_FILE_FORMAT);

    // A zero-byte file is reported as a format error, like the other files that exist but hold no
    // audio.
    const QString empty = m_folder.filePath(QStringLiteral("empty.ogg"));
    ASSERT_TRUE(WriteBytes(empty, QByteArray()));
    EXPECT_EQ(BASS_StreamCreateFile(false, empty.toUtf8().constData(), 0, 0, 0), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), AUDIO_ERROR_FILE_FORMAT);

    EXPECT_EQ(BASS_StreamCreateFile(true, "x", 0, 0, 0), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), AUDIO_ERROR_PARAMETER);
}

TEST_F(FastLibraryTest, PathsInWindows1252AndUtf8BothOpen)
{
    SineOptions options;
    options.seconds = 0.3;
    const QString path = m_folder.filePath(QStringLiteral("Caf\u00e9 M\u00fcller.mp3"));
    ASSERT_TRUE(GenerateSine(path, MediaFormat::Mp3, options));
    const AudioStream utf8 = BASS_StreamCreateFile(false, path.toUtf8().constData(), 0, 0, 0);
    EXPECT_NE(utf8, 0u) << BASS_ErrorGetCode();
    QByteArray ansi = path.toLatin1(); // é and ü are the same bytes in Windows-1252
    const AudioStream windows = BASS_StreamCreateFile(false, ansi.constData(), 0, 0, 0);
    EXPECT_NE(windows, 0u) << BASS_ErrorGetCode();
}

TEST_F(FastLibraryTest, OggCommentsAndFilePositions)
{
    SineOptions options;
    options.title = QStringLiteral("Song");
    options.artist = QStringLiteral("Band");
    const QString path = Generate(MediaFormat::OggVorbis, options);
    const AudioStream stream = BASS_StreamCreateFile(false, path.toUtf8().constData(), 0, 0, AUDIO_STREAM_AUTOFREE);
    ASSERT_NE(stream, 0u);
    const std::vector<std::string> comments = TagItems(BASS_ChannelGetTags(stream, AUDIO_TAG_OGG));
    EXPECT_NE(std::find(comments.begin(), comments.end(), "TITLE=Song"), comments.end());
    EXPECT_NE(std::find(comments.begin(), comments.end(), "ARTIST=Band"), comments.end());
    // A local file has neither HTTP headers nor stream metadata, so both tag queries return null.
    EXPECT_EQ(BASS_ChannelGetTags(stream, AUDIO_TAG_HTTP), nullptr);
    EXPECT_EQ(BASS_ChannelGetTags(stream, AUDIO_TAG_META), nullptr);

    const uint64_t size = uint64_t(QFileInfo(path).size());
    // For a local file, the end and downloaded positions both equal the file size. The current
    // read position lies between 0 and that size once probing has read some of the file.
    EXPECT_EQ(BASS_StreamGetFilePosition(stream, AUDIO_FILEPOS_END), size);
    EXPECT_EQ(BASS_StreamGetFilePosition(stream, AUDIO_FILEPOS_DOWNLOAD), size);
    EXPECT_GT(BASS_StreamGetFilePosition(stream, AUDIO_FILEPOS_CURRENT), 0u);
    EXPECT_LE(BASS_StreamGetFilePosition(stream, AUDIO_FILEPOS_CURRENT), size);
    // Asked of a non-WMA stream, the WMA buffer position comes back with all bits set.
    EXPECT_EQ(BASS_StreamGetFilePosition(stream, AUDIO_FILEPOS_WMA_BUFFER), uint64_t(-1));
    EXPECT_EQ(BASS_WMA_GetWMObject(stream), nullptr);
}

TEST_F(FastLibraryTest, WmaStreamsAnswerTheirBitrate)
{
    const QString path = Generate(MediaFormat::Wma);
    const AudioStream stream = BASS_StreamCreateFile(false, path.toUtf8().constData(), 0, 0, 0);
    ASSERT_NE(stream, 0u);
    CWmaMediaObject* object = BASS_WMA_GetWMObject(stream);
    ASSERT_NE(object, nullptr);
    uint32_t bitrate = 0;
    // The attribute is filled into bitrate. A file encoded at 128 kbps must report within 8000 of
    // 128000.
    ASSERT_TRUE(object->QueryHeaderInfo()->GetAttributeByName(0, "CurrentBitrate", bitrate));
    EXPECT_NEAR(double(bitrate), 128000.0, 8000.0);
    // For a WMA stream the buffer position answers 100.
    EXPECT_EQ(BASS_StreamGetFilePosition(stream, AUDIO_FILEPOS_WMA_BUFFER), 100u);
}

TEST_F(FastLibraryTest, PluginNamesStandForBuiltInDecoders)
{
    // Loading is decided by the file name alone. None of these paths exist, yet names mentioning
    // wma or AAC, in any case, succeed, while flac fails with FILE_OPEN.
    EXPECT_NE(BASS_PluginLoad("/nowhere/wma-decoder.so", 0), 0u);
    EXPECT_NE(BASS_PluginLoad("/nowhere/AAC-plugin.so", 0), 0u);
    EXPECT_EQ(BASS_PluginLoad("/nowhere/flac-plugin.so", 0), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), AUDIO_ERROR_FILE_OPEN);
}

TEST_F(FastLibraryTest, PlaylistFilesAreFollowedOnlyWhenAllowed)
{
    SineOptions options;
    options.seconds = 0.5;
    const QString tone = Generate(MediaFormat::Mp3, options);
    const QString list = m_folder.filePath(QStringLiteral("list.m3u"));
    // The list names a missing file first, so following it means skipping to the second entry, the
    // tone.
    ASSERT_TRUE(
        WriteBytes(list, "#EXTM3U\n#EXTINF:-1,Missing\nmissing.mp3\n" + QFileInfo(tone).fileName().toUtf8() + "\n"));

    // At setting 1 a local list is not followed and is refused as a format error; at 2 it is
    // followed.
    BASS_SetConfig(AUDIO_CONFIG_NET_PLAYLIST, 1);
    EXPECT_EQ(BASS_StreamCreateFile(false, list.toUtf8().constData(), 0, 0, 0), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), AUDIO_ERROR_FILE_FORMAT);

    BASS_SetConfig(AUDIO_CONFIG_NET_PLAYLIST, 2);
    const AudioStream stream = BASS_StreamCreateFile(false, list.toUtf8().constData(), 0, 0, 0);
    ASSERT_NE(stream, 0u) << BASS_ErrorGetCode();
    AudioChannelInfo info {};
    ASSERT_TRUE(BASS_ChannelGetInfo(stream, &info));
    // info.filename reports the resolved entry, not the list that led to it.
    EXPECT_EQ(QString::fromUtf8(info.filename), tone);

    const QString loop = m_folder.filePath(QStringLiteral("loop.pls"));
    // A .pls naming itself is a loop and fails with PLAYLIST rather than FILE_FORMAT.
    ASSERT_TRUE(WriteBytes(loop, "[playlist]\nNumberOfEntries=1\nFile1=loop.pls\n"));
    EXPECT_EQ(BASS_StreamCreateFile(false, loop.toUtf8().constData(), 0, 0, 0), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), AUDIO_ERROR_PLAYLIST);
}

TEST_F(FastLibraryTest, LocalListsAsTheyAreSavedPlayTheirFirstWorkingEntryAndOnlyLoopsAreRefused)
{
    SineOptions options;
    options.seconds = 0.3;
    const QString tone = Generate(MediaFormat::Mp3, options);
    const QString name = QFileInfo(tone).fileName();
    BASS_SetConfig(AUDIO_CONFIG_NET_PLAYLIST, 2);
    // Returns the file name of the stream a list resolved to, or an empty string when creation or
    // the info query failed.
    const auto played = [](const QString& list) {
        const AudioStream stream = BASS_StreamCreateFile(false, list.toUtf8().constData(), 0, 0, 0);
        AudioChannelInfo info {};
        return stream && BASS_ChannelGetInfo(stream, &info) ? QString::fromUtf8(info.filename) : QString();
    };
    // Writes the bytes under the given name in m_folder; returns the path, or an empty string when
    // writing failed.
    const auto write = [this](const char* name, const QByteArray& bytes) {
        const QString path = m_folder.filePath(QString::fromLatin1(name));
        return WriteBytes(path, bytes) ? path : QString();
    };

    // Relative paths without a first line, saved by a text editor as UTF-16, a missing file named twice.
    QStringEncoder utf16(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    // Both missing entries must be skipped despite the byte-order mark and CRLF line ends, landing
    // on the tone.
    EXPECT_EQ(played(write("notepad.m3u", utf16("missing.mp3\r\nmissing.mp3\r\n" + name + "\r\n"))), tone);
    // A list that fails, named twice before the working entry.
    write("failing.m3u", "missing.mp3\n");
    // failing.m3u is named twice, and the second mention must be skipped as a failure, not treated
    // as a loop, for the tone to be reached.
    EXPECT_EQ(played(write("twice.m3u", "failing.m3u\nfailing.m3u\n" + name.toUtf8() + "\n")), tone)
        << BASS_ErrorGetCode();
    // A list that leads back to itself through another.
    write("there.pls", "[playlist]\nFile1=back.m3u\n");
    // back.m3u leads to there.pls, which leads back to back.m3u. Although the tone follows in the
    // list, the loop refuses the whole list.
    EXPECT_TRUE(played(write("back.m3u", "there.pls\n" + name.toUtf8() + "\n")).isEmpty());
    EXPECT_EQ(BASS_ErrorGetCode(), AUDIO_ERROR_PLAYLIST);
}

TEST_F(TurkishLibraryTest, CommentKeysAndListKeysAreReadInAsciiWhateverTheLocale)
{
    SineOptions options;
    options.seconds = 0.3;
    options.title = QStringLiteral("Song");
    const QString ogg = Generate(MediaFormat::OggVorbis, options);
    // Upper-case file name, section and key. Under this locale the C library's case mapping of 'i'
    // and 'I' differs from ASCII, so only an ASCII comparison matches FILE1 and [PLAYLIST].
    const QString list = m_folder.filePath(QStringLiteral("LIST.PLS"));
    ASSERT_TRUE(WriteBytes(list, "[PLAYLIST]\r\nFILE1=" + QFileInfo(ogg).fileName().toUtf8() + "\r\n"));
    BASS_SetConfig(AUDIO_CONFIG_NET_PLAYLIST, 2);
    const AudioStream stream = BASS_StreamCreateFile(false, list.toUtf8().constData(), 0, 0, 0);
    ASSERT_NE(stream, 0u) << BASS_ErrorGetCode();
    // The Ogg stream reached through the list must still expose its comments, with the TITLE key
    // matched.
    const std::vector<std::string> comments = TagItems(BASS_ChannelGetTags(stream, AUDIO_TAG_OGG));
    EXPECT_NE(std::find(comments.begin(), comments.end(), "TITLE=Song"), comments.end());
}
