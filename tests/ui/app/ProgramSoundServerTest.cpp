// The real program playing to a sound server of the test's own whose sink or whole self goes away while
// it plays and comes back on the same address: what the desktop sees of it meanwhile, and what is heard.

#include "tests/ui/support/ProgramOnBus.h"

#include "tests/support/SoundServer.h"
#include "tests/support/TestPaths.h"

#include <QDirIterator>
#include <QElapsedTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace testing_support;

namespace
{

using ui_testing::ProgramOnBusTest;

const QString kIdleTitle = QStringLiteral("Kavri? Lune!");
const QString kStation = QStringLiteral("Server FM");
constexpr int kRate = 44100;

class ProgramSoundServerTest : public ProgramOnBusTest
{
protected:
    void SetUp() override
    {
        if (!SoundServer::Available())
            GTEST_SKIP() << SoundServer::Missing();
        ProgramOnBusTest::SetUp();
    }
    void TearDown() override
    {
        ProgramOnBusTest::TearDown();
        unsetenv("PULSE_SERVER");
        unsetenv("PULSE_CLIENTCONFIG");
    }

    // What the program gets to play to the server: no SDL driver chosen, the server's address.
    QProcessEnvironment SoundEnvironment() const
    {
        QProcessEnvironment environment = busEnvironment;
        environment.remove("SDL_AUDIODRIVER");
        environment.insert("PULSE_SERVER", QString::fromStdString(server.Address()));
        environment.insert("PULSE_CLIENTCONFIG", QString::fromLocal8Bit(std::getenv("PULSE_CLIENTCONFIG")));
        return environment;
    }
    QString PlaybackStatus()
    {
        return RunTool("dbus-send",
            { "--session", "--print-reply", "--dest=org.mpris.MediaPlayer2.Kavrilune", "/org/mpris/MediaPlayer2",
                "org.freedesktop.DBus.Properties.Get", "string:org.mpris.MediaPlayer2.Player",
                "string:PlaybackStatus" },
            busEnvironment);
    }
    // The Play button as the window shows it.
    QImage PlayButton() { return Grab(window).copy(QRect(175, 269, 40, 40)); }
    // Whether the caption, the media controls or the Play button (in its Stop look) say that the
    // station plays.
    bool AnyViewSaysPlaying()
    {
        return PlaybackStatus().contains("\"Playing\"") || !Windows({ "--name", "^" + kStation + "$" }).isEmpty()
            || PlayButton() == stopLook;
    }
    bool EveryViewSaysPlaying()
    {
        return PlaybackStatus().contains("\"Playing\"") && !Windows({ "--name", "^" + kStation + "$" }).isEmpty()
            && Windows({ "--name", "^" + QRegularExpression::escape(kIdleTitle) + "$" }).isEmpty()
            && PlayButton() == stopLook;
    }
    // Waits until the server's monitor carries a quarter of a second of the station's tone; the time
    // that took in ms, or -1. A recording of the monitor that ends early (a server just started again
    // may drop it) is made anew.
    qint64 WaitForSound(int ms)
    {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < ms) {
            MonitorRecorder monitor(server.Address());
            size_t from = 0;
            while (monitor.Started() && waited.elapsed() < ms && monitor.WaitForFrames(from + kRate / 4, 2000)) {
                if (LoudFrames(monitor.Left(from, kRate / 4)) > size_t(kRate / 5))
                    return waited.elapsed();
                from += kRate / 4;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return -1;
    }

    SoundServer server;
    QString window;
    QImage stopLook;
};

TEST_F(ProgramSoundServerTest, WhileTheServerOrItsSinkIsAwayNoViewSaysPlayingAndOnTheirReturnTheStationIsHeard)
{
    std::string reason;
    ASSERT_TRUE(server.Start(reason)) << reason;
    ASSERT_NO_FATAL_FAILURE(StartStationAndBus());
    ASSERT_NO_FATAL_FAILURE(StartPlaying(kStation, SoundEnvironment()));
    window = WaitForWindow(program, 10000);
    ASSERT_FALSE(window.isEmpty());
    stopLook = PlayButton();
    ASSERT_FALSE(stopLook.isNull());
    ASSERT_TRUE(PumpUntil([&] { return EveryViewSaysPlaying(); }, 10000));
    ASSERT_GE(WaitForSound(10000), 0) << "the station is heard at the server";

    // The server killed for a short time and for longer than the watchdog's half minute of silence;
    // the playing sink unloaded (PipeWire moves the stream to a stand-in sink instead: it plays on).
    const auto kill = [&] { server.Kill(); };
    const auto start = [&] { ASSERT_TRUE(server.Start(reason)) << reason; };
    const auto unload = [&] { EXPECT_EQ(server.Control({ "unload-module", "module-null-sink" }), 0); };
    const auto load = [&] {
        EXPECT_EQ(
            server.Control({ "load-module", "module-null-sink", "sink_name=probe", "rate=44100", "channels=2" }), 0);
        EXPECT_EQ(server.Control({ "set-default-sink", "probe" }), 0);
    };
    struct Absence {
        const char* what;
        std::function<void()> takeAway, bringBack;
        int ms;
    };
    std::vector<Absence> absences { { "server killed", kill, start, 5000 }, { "server killed", kill, start, 40000 } };
    if (!SoundServer::PipeWire())
        absences.push_back({ "sink unloaded", unload, load, 5000 });
    for (const auto& [what, takeAway, bringBack, absenceMs] : absences) {
        SCOPED_TRACE(std::string(what) + " for " + std::to_string(absenceMs) + " ms");
        takeAway();
        QElapsedTimer away;
        away.start();
        // Nothing is heard meanwhile: within a few seconds no view may say otherwise, and none may start
        // saying it again before the sound is back. The media controls' Play, pressed meanwhile, tries
        // at once and leaves the station to come back by itself.
        qint64 seen = -1;
        bool claimed = false;
        bool pressed = false;
        PumpUntil(
            [&] {
                const bool playing = AnyViewSaysPlaying();
                if (!playing && seen < 0)
                    seen = away.elapsed();
                claimed = claimed || (playing && seen >= 0);
                if (!pressed && away.elapsed() >= absenceMs / 2) {
                    pressed = true;
                    RunTool("dbus-send",
                        { "--session", "--dest=org.mpris.MediaPlayer2.Kavrilune", "/org/mpris/MediaPlayer2",
                            "org.mpris.MediaPlayer2.Player.Play" },
                        busEnvironment);
                }
                return away.elapsed() >= absenceMs;
            },
            absenceMs + 10000);
        EXPECT_GE(seen, 0) << "the views said playing all the time the sound was away";
        EXPECT_LT(seen, 4000) << "the views followed the loss only after " << seen << " ms";
        EXPECT_FALSE(claimed) << "a view said playing again while the sound was away";

        ASSERT_NO_FATAL_FAILURE(bringBack());
        const qint64 heard = WaitForSound(15000);
        EXPECT_GE(heard, 0) << "the station is not heard after the sound's return";
        EXPECT_TRUE(PumpUntil([&] { return EveryViewSaysPlaying(); }, 10000)) << "playing again";
        std::fprintf(stderr,
            "%s for %d ms: every view stopped saying playing after %lld ms; sound %lld ms after its return\n", what,
            absenceMs, static_cast<long long>(seen), static_cast<long long>(heard));
    }

    CInstanceMessenger::SendInstanceMessage(program.processId(), "WM_KAVRILUNE_TERMINATE", 0, 1, 5000);
    EXPECT_TRUE(WaitForEnd(program, 15000));
}

// "/record /play" while the sound server is away for 10 s: the recording is one file holding the
// station without a gap (compared with a plain copy of the stream), and the sound comes back.
TEST_F(ProgramSoundServerTest, ARecordingGoesOnInOneFileWhileTheServerIsAway)
{
    std::string reason;
    ASSERT_TRUE(server.Start(reason)) << reason;
    ASSERT_NO_FATAL_FAILURE(StartStationAndBus());
    IcecastSourceOptions noise;
    noise.lavfiSource = QStringLiteral("anoisesrc=c=pink:a=0.2"); // no two frames alike
    ASSERT_TRUE(station->StartSource(kLive, noise));
    QByteArray copy;
    std::thread copier([&] { copy = station->Get(kLive, nullptr, false, 40000); });
    const QString recordings = home.path() + "/recordings";
    ASSERT_TRUE(skin_test::WriteSkinFile(Program("Kavrilune.xml"),
        "<General><Check_updates>0</Check_updates></General><Recordings><Folder>" + recordings
            + "</Folder></Recordings>"));
    Launch(
        program, { "/record", "/play", "/source=" + station->Url(kLive), "/station=" + kStation }, SoundEnvironment());
    const bool heard = WaitForTitle(kStation, 20000) && WaitForSound(10000) >= 0;
    if (heard) {
        PumpFor(2000);
        server.Kill();
        PumpFor(10000);
        EXPECT_TRUE(server.Start(reason)) << reason;
        EXPECT_GE(WaitForSound(15000), 0) << "the station is not heard after the server's return";
        PumpFor(2000);
    }
    // The exit routine closes the recording without asking.
    EXPECT_EQ(::kill(pid_t(program.processId()), SIGTERM), 0);
    EXPECT_TRUE(WaitForEnd(program, 10000));
    copier.join();
    ASSERT_TRUE(heard) << "the station was not heard at first";

    QStringList files;
    for (QDirIterator it(recordings, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        files.append(it.next());
    ASSERT_EQ(files.size(), 1) << files.join(u' ').toStdString();
    QByteArray recorded = ReadBytes(files[0]);
    if (recorded.size() > 128 && recorded.mid(recorded.size() - 128, 3) == "TAG")
        recorded.chop(128);
    const qsizetype at = copy.indexOf(recorded.left(4096));
    ASSERT_GE(at, 0) << "the recording's start is not in the copy";
    // As far as the copy goes, and at least from before the server went until after it was back.
    const qsizetype compared = std::min(recorded.size(), copy.size() - at);
    EXPECT_GT(compared, 14 * 16000);
    const auto differs = std::mismatch(recorded.begin(), recorded.begin() + compared, copy.begin() + at).first;
    EXPECT_EQ(differs - recorded.begin(), compared) << "the recording leaves the station there";

    // The error log tells what happened: the stream played on unheard, and the output came back.
    QString log;
    for (const QString& name : QDir(Program("Log")).entryList(QDir::Files))
        log += QString::fromUtf8(ReadBytes(Program("Log/" + name)));
    EXPECT_TRUE(log.contains("streams play on without sound")) << log.toStdString();
    EXPECT_TRUE(log.contains("streams are heard on it")) << log.toStdString();
    EXPECT_FALSE(log.contains("No sound device could be opened")) << log.toStdString();
}

} // namespace
