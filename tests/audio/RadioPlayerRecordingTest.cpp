// Recording what a player plays: raw MP3 and AAC streams byte for byte, Ogg re-encoded to MP3 with its
// tag, pre-recording from the last title change, a full disk, and the recording wish through the watchdog.

#include "audio/TagFile.h"
#include "tests/audio/PlayerStreamFixture.h"
#include "tests/support/FfmpegTools.h"
#include "tests/support/ScratchMount.h"
#include "tests/support/TestPaths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

namespace
{

// The recorded bytes without an ID3v1 tag at the end.
QByteArray WithoutTag(QByteArray bytes)
{
    // An ID3v1 tag is the last 128 bytes starting with "TAG"; a file shorter than that is returned
    // as it is.
    if (bytes.size() >= 128 && bytes.mid(bytes.size() - 128, 3) == "TAG")
        bytes.chop(128);
    return bytes;
}

// Where recorded lies inside sent as one piece, or -1.
qsizetype SliceOffset(const QByteArray& sent, const QByteArray& recorded)
{
    // An empty recording returns -1 instead of matching at 0.
    if (recorded.isEmpty())
        return -1;
    // The first 512 bytes find candidate starts cheaply, and each one is checked against the whole
    // recording, since the prefix may occur more than once; e.g. with the prefix at 100 and 9000
    // but a full match only at 9000, the result is 9000. A recording that runs past the end of
    // sent never matches, because mid returns fewer bytes.
    for (qsizetype at = sent.indexOf(recorded.left(512)); at >= 0; at = sent.indexOf(recorded.left(512), at + 1)) {
        if (sent.mid(at, recorded.size()) == recorded)
            return at;
    }
    return -1;
}

// Serves stream.audio from the fixture's loopback HTTP server, with the recording folder under the
// fixture's temporary folder.
class PlayerRecordingTest : public PlayerStreamFixture
{
protected:
    // Searches the log from its start, so it assumes nothing was played earlier in the test. A
    // player that appears but never reaches playing is still returned, with the failure recorded
    // by EXPECT_TRUE.
    RadioPlayer* PlayLoopback(const QString& title)
    {
        stream.Install(server, "/radio");
        manager.PlayStation(Station(title, server.Url(QStringLiteral("/radio"))), false, false);
        RadioPlayer* player = NewPlayerAfter(0, 5000);
        EXPECT_NE(player, nullptr);
        EXPECT_TRUE(player && WaitForCode(player, PlayerStatusPlaying, 15000));
        return player;
    }

    QString RecordingPath(const QString& station, const QString& name) const
    {
        return folder.FilePath(QStringLiteral("Recordings/%1/%2").arg(station, name));
    }

    // Runs events until the recording being written holds more than the given bytes (a loaded machine
    // may take longer than the stream's pace).
    static bool PumpUntilRecorded(const QString& path, qint64 bytes)
    {
        // Polls the file's size on disk while events run, for up to 30 s.
        return PlayerStatusLog::PumpUntil([&] { return QFileInfo(path).size() > bytes; }, 30000);
    }
};

TEST_F(PlayerRecordingTest, RawMp3RecordingIsOneSliceOfTheSentBytes)
{
    // 40 s of noise as 128 kbps MP3, that is 16000 bytes a second.
    stream.audio
        = GenerateMedia(NoiseInput(40) + QStringList { "-c:a", "libmp3lame", "-b:a", "128k" }, QStringLiteral("mp3"));
    ASSERT_FALSE(stream.audio.isEmpty());
    // One title, sent from byte 0, which names the recording's file.
    stream.titles = { { 0, "Band - Song" } };
    ASSERT_NE(PlayLoopback(QStringLiteral("Loop: MP3")), nullptr);
    // Waits for the title so the recording is named after it and not after the placeholder
    // "Untitled".
    ASSERT_TRUE(PlayerStatusLog::PumpUntil([&] { return !manager.GetStreamName().isEmpty(); }, 5000));

    // The station "Loop: MP3" is expected in a folder named "Loop- MP3".
    const QString path = RecordingPath(QStringLiteral("Loop- MP3"), QStringLiteral("Band - Song.mp3"));
    ASSERT_TRUE(manager.StartRecording(QStringLiteral("Recordings"), QStringLiteral("Untitled"), 0, false));
    // More than three seconds of 128 kbps audio.
    EXPECT_TRUE(PumpUntilRecorded(path, 3 * 16000));
    ASSERT_TRUE(manager.StopRecording(true, false));
    EXPECT_FALSE(manager.IsRecording());

    const QByteArray file = testing_support::ReadBytes(path);
    const QByteArray body = WithoutTag(file);
    EXPECT_GT(body.size(), 3 * 16000) << path.toStdString();
    // A raw recording is an exact copy of one contiguous piece of what the server sent.
    EXPECT_GE(SliceOffset(stream.audio, body), 0);

    CTagFile tag;
    ASSERT_EQ(tag.Open(path), 0);
    EXPECT_EQ(tag.GetTitle(), QStringLiteral("Song"));
    EXPECT_EQ(tag.GetArtist(), QStringLiteral("Band"));
    // With no album in the stream, the album tag is expected to hold the stream's own name.
    EXPECT_EQ(tag.GetAlbum(), QStringLiteral("Loopback Radio")); // the stream's own name stands in
}

TEST_F(PlayerRecordingTest, RawAacRecordingIsOneSliceOfTheSentBytesWithoutTag)
{
    stream.audio = GenerateMedia(NoiseInput(40) + QStringList { "-c:a", "aac", "-b:a", "96k" }, QStringLiteral("adts"));
    ASSERT_FALSE(stream.audio.isEmpty());
    // This content type and 12000 bytes a second (96 kbps) make the server send the ADTS bytes as
    // an AAC stream.
    stream.contentType = "audio/aacp";
    stream.bytesPerSecond = 12000;
    stream.titles = { { 0, "Band - Song" } };
    ASSERT_NE(PlayLoopback(QStringLiteral("Loop AAC")), nullptr);
    ASSERT_EQ(manager.GetStreamInfo(), QStringLiteral("AAC"));
    ASSERT_TRUE(PlayerStatusLog::PumpUntil([&] { return !manager.GetStreamName().isEmpty(); }, 5000));

    const QString path = RecordingPath(QStringLiteral("Loop AAC"), QStringLiteral("Band - Song.aac"));
    ASSERT_TRUE(manager.StartRecording(QStringLiteral("Recordings"), QStringLiteral("Untitled"), 0, false));
    EXPECT_TRUE(PumpUntilRecorded(path, 3 * 12000));
    ASSERT_TRUE(manager.StopRecording(true, false));

    const QByteArray file = testing_support::ReadBytes(path);
    EXPECT_GT(file.size(), 3 * 12000);
    // AAC files get no ID3v1 tag, so the file's last 128 bytes must not start with "TAG".
    EXPECT_NE(file.right(128).left(3), QByteArray("TAG"));
    // The whole file, with nothing stripped, must be one slice of the sent bytes.
    EXPECT_GE(SliceOffset(stream.audio, file), 0);
}

// A station that drops its listener and is found further on by the next connection (no burst repeats
// what came before): the recording holds the whole frames before the break and goes on with the next
// whole frame, with no frame cut off at the join.
TEST_F(PlayerRecordingTest, ARawRecordingAcrossABreakInTheStreamHoldsWholeFramesOnly)
{
    stream.audio
        = GenerateMedia(NoiseInput(30) + QStringList { "-c:a", "libmp3lame", "-b:a", "128k" }, QStringLiteral("mp3"));
    const QString source = folder.FilePath(QStringLiteral("source.mp3"));
    ASSERT_TRUE(testing_support::WriteBytes(source, stream.audio));
    // Start offsets of each MP3 frame in the source.
    const std::vector<qint64> frames = testing_support::FrameOffsets(source);
    ASSERT_GT(frames.size(), 400u);
    // 150 bytes into frame 200, so the first connection ends inside a frame.
    const qint64 cut = frames[200] + 150; // about 5 s in
    // 90 bytes before frame 300, so the second connection starts inside a frame.
    const qint64 resume = frames[300] - 90;
    // Connection 1 gets bytes 0 up to cut; every later connection gets resume to the end, with -1
    // as the open end.
    stream.span = [=](int connection) { return connection == 1 ? std::pair(0LL, cut) : std::pair(resume, -1LL); };
    ASSERT_NE(PlayLoopback(QStringLiteral("Gap")), nullptr);
    ASSERT_TRUE(manager.StartRecording(QStringLiteral("Recordings"), QStringLiteral("Untitled"), 0, false));
    // A second connection means the player has reconnected after the cut.
    ASSERT_TRUE(PlayerStatusLog::PumpUntil([&] { return stream.Connections() >= 2; }, 15000));
    PlayerStatusLog::Pump(2000);
    ASSERT_TRUE(manager.StopRecording(true, false));

    const QByteArray body = WithoutTag(
        testing_support::ReadBytes(RecordingPath(QStringLiteral("Gap"), QStringLiteral("Loopback - First.mp3"))));
    const qsizetype at = stream.audio.indexOf(body.left(4096));
    ASSERT_GE(at, 0);
    // The recording began before the cut, so the join lies inside it.
    ASSERT_LT(at, frames[200]);
    // Bytes up to the start of frame 200; the 150 bytes of the cut frame must not be in the file.
    const qsizetype before = frames[200] - at;
    EXPECT_TRUE(body.left(before) == stream.audio.mid(at, before));
    // More than one second of audio must follow the join.
    EXPECT_GT(body.size() - before, 16000);
    // After the join the file continues at frames[300] exactly, so the 90 bytes of the partial
    // frame are skipped.
    EXPECT_TRUE(body.mid(before) == stream.audio.mid(frames[300], body.size() - before));
}

TEST_F(PlayerRecordingTest, PreRecordingStartsTheFileAtTheLastTitleChange)
{
    // Options are set before playing, so the player made below is created with them.
    manager.SetPlayerOptions(0, false, 0, 2000, true, false);
    stream.audio
        = GenerateMedia(NoiseInput(40) + QStringList { "-c:a", "libmp3lame", "-b:a", "128k" }, QStringLiteral("mp3"));
    ASSERT_FALSE(stream.audio.isEmpty());
    // The second title is sent at byte 81920 of the audio.
    stream.titles = { { 0, "Band - Intro" }, { 8192 * 10, "Band - Main" } };
    ASSERT_NE(PlayLoopback(QStringLiteral("Pre")), nullptr);
    ASSERT_TRUE(
        PlayerStatusLog::PumpUntil([&] { return manager.GetStreamName() == QStringLiteral("Band - Main"); }, 15000));
    // 1.5 s more pass after the change, so recording starts well after it.
    PlayerStatusLog::Pump(1500);

    ASSERT_TRUE(manager.StartRecording(QStringLiteral("Recordings"), QStringLiteral("Untitled"), 0, false));
    PlayerStatusLog::Pump(1500);
    ASSERT_TRUE(manager.StopRecording(true, false));

    const QByteArray body = WithoutTag(
        testing_support::ReadBytes(RecordingPath(QStringLiteral("Pre"), QStringLiteral("Band - Main.mp3"))));
    // The byte offset at which the second title was sent.
    const qint64 change = stream.TitleSentAt(1);
    ASSERT_GT(change, 0);
    // The file must start exactly at that offset, reaching back before StartRecording was called.
    EXPECT_EQ(SliceOffset(stream.audio, body), change);
}

TEST_F(PlayerRecordingTest, OggStationIsRecordedAsTaggedMp3AtItsSampleRate)
{
    // 48 kHz Vorbis carrying artist, title and album as comments.
    stream.audio = GenerateMedia(NoiseInput(40, 48000)
            + QStringList { "-c:a", "libvorbis", "-q:a", "3", "-metadata", "artist=Band", "-metadata", "title=Song",
                "-metadata", "album=Disc" },
        QStringLiteral("ogg"));
    ASSERT_FALSE(stream.audio.isEmpty());
    stream.contentType = "application/ogg";
    // Without ICY metadata, titles can only come from the Vorbis comments.
    stream.icyMetadata = false;
    stream.bytesPerSecond = 14000;
    RadioPlayer* player = PlayLoopback(QStringLiteral("Ogg"));
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(manager.GetStreamInfo(), QStringLiteral("OGG"));
    EXPECT_EQ(manager.GetStreamName(), QStringLiteral("Band - Song"));
    EXPECT_GT(manager.GetBitrate(), 0); // from the Vorbis identification header

    CTagFile tag;
    RecordEncodedAndCheck(player, QStringLiteral("Ogg"), QStringLiteral("Band - Song.mp3"), QStringLiteral("Song"),
        QStringLiteral("Band"), tag);
    // The album comment is carried over into the MP3's tag.
    EXPECT_EQ(tag.GetAlbum(), QStringLiteral("Disc"));
}

TEST_F(PlayerRecordingTest, ARecordingOntoAFullDiskFailsOnceLeavesNoFileAndIsNotStartedAgain)
{
    // A 1 MiB file system mounted over the recording folder; the test is skipped where it cannot
    // be mounted.
    testing_support::ScratchMount disk(folder.FilePath(QStringLiteral("Recordings")), 1024 * 1024);
    if (!disk.IsMounted())
        GTEST_SKIP() << "cannot mount a scratch file system";
    stream.audio
        = GenerateMedia(NoiseInput(30) + QStringList { "-c:a", "libmp3lame", "-b:a", "128k" }, QStringLiteral("mp3"));
    ASSERT_FALSE(stream.audio.isEmpty());
    RadioPlayer* player = PlayLoopback(QStringLiteral("Full"));
    ASSERT_NE(player, nullptr);
    // The station folder is made before the disk is filled, so the later listing of it has a
    // folder to look in.
    ASSERT_TRUE(QDir().mkpath(RecordingPath(QStringLiteral("Full"), QString())));
    ASSERT_TRUE(disk.Fill());

    ASSERT_TRUE(manager.StartRecording(QStringLiteral("Recordings"), QStringLiteral("Untitled"), 0, false));
    // The failure must be reported as PlayerStatusRecordingError.
    ASSERT_TRUE(WaitForCode(player, PlayerStatusRecordingError, 10000));
    // Twenty seconds of watchdog ticks start nothing again.
    for (int tick = 0; tick < 5; ++tick) {
        manager.OnWatchdogTick();
        PlayerStatusLog::Pump(200);
    }
    // After the ticks, still exactly one error event.
    EXPECT_EQ(Only(log.CodesOf(player), { PlayerStatusRecordingError }).size(), 1u);
    EXPECT_FALSE(manager.IsRecording());
    EXPECT_FALSE(player->IsRecording());
    // The failed attempt leaves no partial file behind.
    EXPECT_EQ(QDir(RecordingPath(QStringLiteral("Full"), QString())).entryList(QDir::Files), QStringList());

    // Asked for again, it is tried again (once).
    EXPECT_TRUE(manager.StartRecording(QStringLiteral("Recordings"), QStringLiteral("Untitled"), 0, false));
    // A second request gives exactly one more error event.
    EXPECT_TRUE(PlayerStatusLog::PumpUntil(
        [&] { return Only(log.CodesOf(player), { PlayerStatusRecordingError }).size() == 2; }, 10000));
    // Stops playback and waits for the player to go before the scratch disk is unmounted.
    manager.Stop(false, false);
    PlayerStatusLog::PumpUntil([this] { return manager.GetPlayerCount() == 0; }, 10000);
}

TEST_F(PlayerRecordingTest, RecordingWishStartsOnTheNextTickOnceThePlayerHasAStream)
{
    stream.audio
        = GenerateMedia(NoiseInput(30) + QStringList { "-c:a", "libmp3lame", "-b:a", "128k" }, QStringLiteral("mp3"));
    ASSERT_FALSE(stream.audio.isEmpty());
    stream.titles = { { 0, "Band - Song" } };

    // Wanted before anything plays: kept until a player can carry it.
    ASSERT_TRUE(manager.StartRecording(QStringLiteral("Recordings"), QStringLiteral("Untitled"), 0, false));
    RadioPlayer* player = PlayLoopback(QStringLiteral("Wish"));
    ASSERT_NE(player, nullptr);
    // The manager holds the wish while the player is not yet recording.
    EXPECT_TRUE(manager.IsRecording());
    EXPECT_FALSE(player->IsRecording());
    // One watchdog tick hands the wish to the playing player.
    manager.OnWatchdogTick();
    EXPECT_TRUE(player->IsRecording());
    // Starting the recording creates the station's folder.
    EXPECT_TRUE(QFileInfo(RecordingPath(QStringLiteral("Wish"), QString())).isDir());

    // A user stop of playback ends the wish too.
    manager.Stop(false, false);
    EXPECT_FALSE(manager.IsRecording());
    EXPECT_FALSE(player->IsRecording());
}

} // namespace
