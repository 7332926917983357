// Players on a real streaming server: Icecast on loopback with MP3, AAC and Ogg sources.

#include "audio/TagFile.h"
#include "tests/audio/PlayerStreamFixture.h"
#include "tests/support/FfmpegTools.h"
#include "tests/support/IcecastServer.h"
#include "tests/support/TestPaths.h"

#include <QDirIterator>
#include <QElapsedTimer>

#include <thread>

namespace
{

using testing_support::IcecastFormat;
using testing_support::IcecastServer;
using testing_support::IcecastSourceOptions;

// Adds a loopback Icecast server to the stream fixture; tests check IsRunning or go through
// PlayMount, so a server that did not come up shows as a reported failure with its error text
// rather than as a timeout.
class PlayerIcecastTest : public PlayerStreamFixture
{
protected:
    // Starts a source on the mount, asks the manager to play it and returns the player that
    // appeared after that request once it reports PlayerStatusPlaying; on any failure it records a
    // non-fatal failure and returns nullptr, which each caller stops on with ASSERT_NE.
    RadioPlayer* PlayMount(const QString& mount, const IcecastSourceOptions& options, const QString& title)
    {
        if (!icecast.IsRunning()) {
            ADD_FAILURE() << icecast.Error().toStdString();
            return nullptr;
        }
        if (!icecast.StartSource(mount, options)) {
            ADD_FAILURE() << "source " << mount.toStdString() << ": " << icecast.Error().toStdString();
            return nullptr;
        }
        // The log length before PlayStation bounds the search, so NewPlayerAfter only accepts a
        // player whose first entry comes after this request.
        const size_t before = log.entries.size();
        manager.PlayStation(Station(title, icecast.Url(mount)), false, false);
        RadioPlayer* player = NewPlayerAfter(before, 5000);
        // The player gets 5 s to appear and 20 s more to report playing.
        if (!player || !WaitForCode(player, PlayerStatusPlaying, 20000)) {
            ADD_FAILURE() << "no player playing " << mount.toStdString();
            return nullptr;
        }
        return player;
    }

    // Events pile up in the log over a test, so callers compare counts taken before and after a
    // step instead of testing for presence.
    int CountOf(RadioPlayer* player, int code)
    {
        const std::vector<int> codes = log.CodesOf(player);
        return int(std::count(codes.begin(), codes.end(), code));
    }

    // Shared by the fixture's helper and every test, which add sources, titles and listener drops
    // through it.
    IcecastServer icecast;
};

TEST_F(PlayerIcecastTest, Mp3StationPlaysAnnouncesTitlesAndBitrateAndStops)
{
    // Empty options must give the MP3 source at 128 kbps that the checks below expect.
    RadioPlayer* player = PlayMount(QStringLiteral("/mp3"), {}, QStringLiteral("Icecast MP3"));
    ASSERT_NE(player, nullptr);
    // Only keeps the listed codes in their logged order: of 1, 2, 3, 6, 7, 8 and 10, exactly 1, 3,
    // 6, 8, 10 must come, in that order, so 2 and 7 must never appear.
    EXPECT_EQ(Only(log.CodesOf(player), { 1, 2, 3, 6, 7, 8, 10 }), (std::vector<int> { 1, 3, 6, 8, 10 }));
    EXPECT_EQ(manager.GetBitrate(), 128); // icy-br
    // The bitrate is announced exactly once, even though the frames that follow could give it
    // again.
    EXPECT_EQ(CountOf(player, PlayerStatusBitrateChanged), 1);
    EXPECT_EQ(manager.GetStreamInfo(), QStringLiteral("MP3"));
    EXPECT_EQ(player->GetOwnStreamName(), QStringLiteral("Test Station"));

    // Counted before SetTitle, so the wait below needs a new announcement and is not satisfied by
    // the first one.
    const int titlesBefore = CountOf(player, PlayerStatusNewStreamTitle);
    ASSERT_TRUE(icecast.SetTitle(QStringLiteral("/mp3"), QStringLiteral("Band - Song")));
    ASSERT_TRUE(
        PlayerStatusLog::PumpUntil([&] { return CountOf(player, PlayerStatusNewStreamTitle) > titlesBefore; }, 15000));
    EXPECT_EQ(manager.GetStreamName(), QStringLiteral("Band - Song"));
    EXPECT_EQ(player->GetArtist(), QStringLiteral("Band"));
    EXPECT_EQ(player->GetSongTitle(), QStringLiteral("Song"));
    // The history starts with the station's title and then holds each new stream title.
    const QStringList history = player->GetTitleHistory();
    EXPECT_EQ(history.value(0), QStringLiteral("Icecast MP3"));
    EXPECT_EQ(history.value(1), QStringLiteral("Band - Song"));

    manager.Stop(false, false);
    ASSERT_TRUE(PlayerStatusLog::PumpUntil([&] { return manager.GetPlayerCount() == 0; }, 5000));
    // A tag read may still land while the stream winds down; the stop's own events end the log.
    const std::vector<int> codes = Only(log.CodesOf(player), { 4, 5, 12 });
    // Needed so that end() - 3 below stays inside the vector.
    ASSERT_GE(codes.size(), 3u);
    EXPECT_EQ(std::vector<int>(codes.end() - 3, codes.end()), (std::vector<int> { 4, 5, 12 }));
    EXPECT_FALSE(log.Has(player, PlayerStatusCannotConnect));
}

TEST_F(PlayerIcecastTest, AacStationPlaysWithItsCodecName)
{
    IcecastSourceOptions options;
    // An AAC source at 96 kbps, whose bitrate the manager must report as given.
    options.format = IcecastFormat::Aac;
    options.bitrateKbps = 96;
    RadioPlayer* player = PlayMount(QStringLiteral("/aac"), options, QStringLiteral("Icecast AAC"));
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(manager.GetStreamInfo(), QStringLiteral("AAC"));
    EXPECT_EQ(manager.GetBitrate(), 96);
}

TEST_F(PlayerIcecastTest, OggStationIsRecordedAsMp3WithTitleAndArtist)
{
    IcecastSourceOptions options;
    options.format = IcecastFormat::OggVorbis;
    options.sampleRate = 48000;
    RadioPlayer* player = PlayMount(QStringLiteral("/ogg"), options, QStringLiteral("Icecast Ogg"));
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(manager.GetStreamInfo(), QStringLiteral("OGG"));

    // Ogg titles travel as Vorbis comments inside the stream, so the wait is for a non-empty
    // artist and prints the stream name if it times out.
    ASSERT_TRUE(icecast.SetOggTags(QStringLiteral("/ogg"), QStringLiteral("Song"), QStringLiteral("Band")));
    ASSERT_TRUE(PlayerStatusLog::PumpUntil([&] { return !player->GetArtist().isEmpty(); }, 15000))
        << manager.GetStreamName().toStdString();
    EXPECT_EQ(manager.GetStreamName(), QStringLiteral("Band - Song"));

    CTagFile tag;
    // The Ogg stream is re-encoded, so the recording is checked as an MP3 with title and artist,
    // and its comment is checked below.
    RecordEncodedAndCheck(player, QStringLiteral("Icecast Ogg"), QStringLiteral("Band - Song.mp3"),
        QStringLiteral("Song"), QStringLiteral("Band"), tag);
    EXPECT_EQ(tag.GetComment(), QStringLiteral("Recorded by Kavrilune"));
}

// Icecast sends a new listener the burst it keeps. A player whose connection the server drops (as an
// admin's kick or a proxy's reset does) takes up where it was: a recording across two drops is one
// slice of a plain copy of the stream, with no frame twice and none cut at the joins.
TEST_F(PlayerIcecastTest, ARecordingAcrossDroppedConnectionsIsOneSliceOfTheStation)
{
    const QString mount = QStringLiteral("/mp3");
    ASSERT_TRUE(icecast.IsRunning()) << icecast.Error().toStdString();
    IcecastSourceOptions options;
    // Noise keeps every frame distinct, so a 4 KiB piece of the recording matches at one place in
    // the copy.
    options.lavfiSource = QStringLiteral("anoisesrc=c=pink:a=0.2"); // no two frames alike
    ASSERT_TRUE(icecast.StartSource(mount, options));
    QByteArray copy;
    // A second listener reads the mount for 20 s on its own thread while this thread pumps the
    // player's events; its bytes are the plain copy the recording is compared with.
    std::thread copier([&] { copy = icecast.Get(mount, nullptr, false, 20000); });
    const size_t before = log.entries.size();
    manager.PlayStation(Station(QStringLiteral("Dropped"), icecast.Url(mount)), false, false);
    RadioPlayer* player = NewPlayerAfter(before, 5000);
    // Results are kept as flags and only asserted after the copier is joined, so a failed start
    // does not leave the thread running at a fatal assertion.
    const bool playing = player && WaitForCode(player, PlayerStatusPlaying, 10000);
    const bool recording = playing && manager.StartRecording(QStringLiteral("Rec"), QStringLiteral("Take"), 0, false);
    // Two drops, each after 2.5 s of recording.
    for (int drop = 0; recording && drop < 2; ++drop) {
        PlayerStatusLog::Pump(2500);
        // Exactly one listener may match this text: the player, not the copier, so only the player
        // is dropped.
        const std::vector<int> ids = icecast.ListenerIds(mount, QStringLiteral("Explorer"));
        ASSERT_EQ(ids.size(), 1u);
        ASSERT_TRUE(icecast.DropListener(mount, ids[0]));
        // A single matching listener with a different id means the player has reconnected.
        EXPECT_TRUE(PlayerStatusLog::PumpUntil(
            [&] {
                const std::vector<int> now = icecast.ListenerIds(mount, QStringLiteral("Explorer"));
                return now.size() == 1 && now[0] != ids[0];
            },
            5000));
    }
    // 2.5 s more after the second drop, so both joins lie well inside the file.
    PlayerStatusLog::Pump(2500);
    manager.StopRecording(true, false);
    copier.join();
    ASSERT_TRUE(recording);

    // The one recorded file is found anywhere under Rec, whatever name it was given.
    QDirIterator files(folder.FilePath(QStringLiteral("Rec")), QDir::Files, QDirIterator::Subdirectories);
    ASSERT_TRUE(files.hasNext());
    QByteArray recorded = testing_support::ReadBytes(files.next());
    EXPECT_FALSE(files.hasNext()) << "one file";
    // A 128-byte ID3v1 tag starting with "TAG" is appended by the recorder and is not in the
    // stream.
    if (recorded.size() > 128 && recorded.mid(recorded.size() - 128, 3) == "TAG")
        recorded.chop(128);
    // The recording's first 4096 bytes locate where it starts in the copy.
    const qsizetype at = copy.indexOf(recorded.left(4096));
    ASSERT_GE(at, 0) << "the recording's start is not in the copy";
    // As far as the copy goes, and at least over both drops.
    const qsizetype compared = std::min(recorded.size(), copy.size() - at);
    // 6 × 16000 bytes is six seconds at 128 kbps, more than the 2.5 s + 2.5 s in which both drops
    // fall.
    EXPECT_GT(compared, 6 * 16000);
    // The first differing byte; reaching compared means the whole overlap is byte-for-byte the
    // same.
    const auto differs = std::mismatch(recorded.begin(), recorded.begin() + compared, copy.begin() + at).first;
    EXPECT_EQ(differs - recorded.begin(), compared) << "the recording leaves the station there";
}

} // namespace
