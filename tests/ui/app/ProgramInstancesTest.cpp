// Several real instances on one virtual display: the hand-over of a command line, ending them all, from
// starts with and without a runtime folder or a display, the duration limit, the global hot keys and the
// desktop's media controls.

#include "tests/ui/support/ProgramOnBus.h"

#include "tests/support/IcecastServer.h"
#include "tests/support/LoopbackHttpServer.h"

#include <QImage>

#include <sys/stat.h>

using namespace testing_support;

namespace
{

using ui_testing::ProgramOnBusTest;

const QString kIdleTitle = QStringLiteral("Kavri? Lune!");

class ProgramInstancesTest : public ProgramOnBusTest
{
protected:
    void EndProgram(QProcess& process)
    {
        CInstanceMessenger::SendInstanceMessage(process.processId(), "WM_KAVRILUNE_TERMINATE", 0, 1, 5000);
        EXPECT_TRUE(WaitForEnd(process, 10000));
    }

    // Where a user's starts look for the instances' folder: below root, which stands for "/".
    QString root() const { return home.path() + "/root"; }
    QProcessEnvironment UserEnvironment() const
    {
        QProcessEnvironment environment = Environment();
        environment.remove("KAVRILUNE_LOCK_FOLDER");
        environment.remove("KAVRILUNE_SOCKET_FOLDER");
        environment.insert("KAVRILUNE_RUNTIME_ROOT", root());
        return environment;
    }
    static QProcessEnvironment WithoutDisplay(QProcessEnvironment environment)
    {
        for (const char* name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" })
            environment.remove(name);
        return environment;
    }

    // Runs a start to its end; its exit code, and what it wrote in output. It must never show a window.
    int RunToEnd(const QStringList& arguments, const QProcessEnvironment& environment, QString* output = nullptr)
    {
        QProcess start;
        start.setProcessEnvironment(environment);
        start.setProcessChannelMode(QProcess::MergedChannels);
        start.start(Program("kavrilune"), arguments);
        EXPECT_TRUE(start.waitForStarted(5000));
        bool shown = false;
        EXPECT_TRUE(WaitForEnd(start, 20000, &shown)) << arguments.join(' ').toStdString();
        EXPECT_FALSE(shown) << arguments.join(' ').toStdString();
        if (output)
            *output = QString::fromLocal8Bit(start.readAll());
        return start.exitStatus() == QProcess::NormalExit ? start.exitCode() : -1;
    }
};

// A crontab, su or sudo gives no XDG_RUNTIME_DIR, and a crontab or an ssh session no display either:
// their starts still find the player the desktop session started.
TEST_F(ProgramInstancesTest, StartsWithoutARuntimeVariableOrADisplayReachThePlayerOfTheSession)
{
    IcecastServer server;
    ASSERT_TRUE(server.IsRunning()) << server.Error().toStdString();
    ASSERT_TRUE(server.StartSource("/x"));
    const QString session = root() + QStringLiteral("/run/user/%1").arg(geteuid());
    ASSERT_TRUE(QDir().mkpath(session));
    ASSERT_EQ(chmod(QFile::encodeName(session).constData(), 0700), 0);
    QProcessEnvironment desktop = UserEnvironment();
    desktop.insert("XDG_RUNTIME_DIR", session);
    QProcessEnvironment cron = desktop;
    cron.remove("XDG_RUNTIME_DIR");
    const QProcessEnvironment noDisplay = WithoutDisplay(cron);
    // Without a fade-out the player lets its slot go well within the rounds "/terminateall" waits.
    WriteSettings("<Autoplay>0</Autoplay><Crossfade>0</Crossfade>");

    Launch(program, {}, desktop);
    ASSERT_FALSE(WaitForWindow(program, 20000).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(session + "/kavrilune/kavrilune.org-instance-1.lock"));
    const std::pair<QProcessEnvironment, QString> starts[] = { { cron, "Cron FM" }, { noDisplay, "Ssh FM" } };
    for (const auto& [environment, title] : starts) {
        EXPECT_EQ(RunToEnd({ "/reuse", "/play", "/source=" + server.Url("/x"), "/station=" + title }, environment), 0);
        EXPECT_TRUE(WaitForTitle(title, 20000)) << "the running player did not take the line";
    }

    for (const QProcessEnvironment& environment : { cron, noDisplay }) {
        if (program.state() == QProcess::NotRunning) {
            Launch(program, {}, desktop);
            ASSERT_FALSE(WaitForWindow(program, 20000).isEmpty());
        }
        EXPECT_EQ(RunToEnd({ "/terminateall" }, environment), 0);
        ASSERT_TRUE(WaitForEnd(program, 10000)) << "the player plays on";
        EXPECT_EQ(program.exitCode(), 0);
    }

    // With no player to take the line, a start without a display would have to show the window itself.
    QString output;
    EXPECT_EQ(RunToEnd({ "/reuse", "/play" }, noDisplay, &output), 1);
    EXPECT_TRUE(output.contains("Kavrilune needs a desktop session")) << output.toStdString();
}

TEST_F(ProgramInstancesTest, AnInstancesFolderAnotherUserOwnsOrMayEnterEndsEveryStartWithTheReason)
{
    const QString folder = root() + QStringLiteral("/tmp/kavrilune-%1").arg(geteuid());
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(chmod(QFile::encodeName(folder).constData(), 0777), 0);
    WriteSettings("<Autoplay>0</Autoplay>");
    const QProcessEnvironment environment = UserEnvironment();
    auto refuseEveryStart = [&](const QString& reason) {
        const QString said = "Kavrilune cannot keep its instance locks and sockets in \"" + folder + "\": " + reason;
        for (const QStringList& arguments :
            { QStringList {}, QStringList { "/reuse", "/play" }, { "/terminateall" } }) {
            for (const QProcessEnvironment& start : { environment, WithoutDisplay(environment) }) {
                if (arguments.isEmpty() && !start.contains("DISPLAY"))
                    continue; // needs a desktop session first of all
                QString output;
                EXPECT_EQ(RunToEnd(arguments, start, &output), 1) << arguments.join(' ').toStdString();
                EXPECT_TRUE(output.contains(said)) << output.toStdString();
            }
        }
        EXPECT_TRUE(QDir(folder).isEmpty()) << "nothing was made in it";
    };
    refuseEveryStart("others may enter it (mode 0777).");

    if (geteuid() != 0)
        return; // only root can give the folder away
    ASSERT_EQ(chmod(QFile::encodeName(folder).constData(), 0700), 0);
    ASSERT_EQ(chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
    refuseEveryStart("it belongs to another user (user id 65534).");
}

TEST_F(ProgramInstancesTest, AReuseStartHandsItsLineToTheRunningInstanceAndEndsUnseen)
{
    IcecastServer server;
    ASSERT_TRUE(server.IsRunning()) << server.Error().toStdString();
    ASSERT_TRUE(server.StartSource("/x"));
    WriteSettings("<Autoplay>0</Autoplay>");
    StartProgram();
    ASSERT_FALSE(WaitForWindow(program, 20000).isEmpty());

    const QString url = server.Url("/x");
    Launch(second, { "/reuse", "/play", "/source=" + url, "/station=T t" });
    bool shown = false;
    ASSERT_TRUE(WaitForEnd(second, 40000, &shown)) << "the second start ends once the first took its line";
    EXPECT_FALSE(shown);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(WaitForTitle("T t", 20000)) << "the running instance plays the station under its title";
    CInstanceLock reader;
    EXPECT_EQ(reader.GetCommandText(), Program("kavrilune") + " /play /source=" + url + " /station=\"T t\"");

    // A line ending in "/reuse" arrives without it.
    Launch(third, { "/play", "/reuse" });
    ASSERT_TRUE(WaitForEnd(third, 15000));
    EXPECT_EQ(reader.GetCommandText(), Program("kavrilune") + " /play ");
    EndProgram(program);
}

TEST_F(ProgramInstancesTest, AfterTheSecondInstanceIsKilledTheLineGoesToTheFirstAndValuesStayWhole)
{
    IcecastServer server;
    ASSERT_TRUE(server.IsRunning()) << server.Error().toStdString();
    ASSERT_TRUE(server.StartSource("/x"));
    const QString url = server.Url("/x");
    WriteSettings("<Autoplay>0</Autoplay>");
    StartProgram({ "/play", "/source=" + url, "/station=Own \"Quoted\" Title" });
    ASSERT_FALSE(WaitForWindow(program, 20000).isEmpty());
    EXPECT_TRUE(WaitForTitle("Own \"Quoted\" Title", 20000)) << "the own value is read whole";
    Launch(second);
    ASSERT_FALSE(WaitForWindow(second, 20000).isEmpty()) << "the second instance holds slot 2";
    second.kill();
    ASSERT_TRUE(second.waitForFinished(5000));

    Launch(third, { "/reuse", "/play", "/source=" + url, "/station=Radio \"Blue\" Night" });
    bool shown = false;
    ASSERT_TRUE(WaitForEnd(third, 15000, &shown));
    EXPECT_FALSE(shown) << "the start handed its line over";
    EXPECT_EQ(third.exitCode(), 0);
    EXPECT_TRUE(WaitForTitle("Radio \"Blue\" Night", 20000)) << "the first instance plays the handed-over station";
    EndProgram(program);
}

TEST_F(ProgramInstancesTest, HandOversFourAtATimeLoseNoStationAndAForeignMessageCrashesNothing)
{
    WriteSettings("<Autoplay>0</Autoplay>");
    StartProgram();
    ASSERT_FALSE(WaitForWindow(program, 20000).isEmpty());

    // A drop message from outside would be a pointer into the program: it is refused.
    EXPECT_EQ(
        CInstanceMessenger::SendInstanceMessage(program.processId(), "WM_KAVRILUNE_DROP_TEXT", 0, 0x41414141, 5000),
        std::nullopt);
    PumpFor(500);
    ASSERT_EQ(program.state(), QProcess::Running);

    // Twenty hand-overs, four at a time, as a file manager opens several links.
    constexpr int kStations = 20;
    auto source = [](int n) { return QStringLiteral("http://127.0.0.1:9/station-%1-end").arg(n); };
    for (int batch = 0; batch < kStations / 4; ++batch) {
        QProcess starts[4];
        for (int i = 0; i < 4; ++i) {
            const int n = batch * 4 + i;
            Launch(starts[i], { "/reuse", "/play", "/source=" + source(n), QStringLiteral("/station=S %1").arg(n) });
        }
        for (QProcess& start : starts) {
            bool shown = false;
            ASSERT_TRUE(WaitForEnd(start, 20000, &shown));
            EXPECT_FALSE(shown) << "every line was taken";
        }
    }
    EndProgram(program);
    const QString saved = QString::fromUtf8(ReadBytes(Program("Kavrilune.xml")));
    for (int n = 0; n < kStations; ++n)
        EXPECT_TRUE(saved.contains(">" + source(n) + "<")) << "station " << n << " is in the saved history";
}

TEST_F(ProgramInstancesTest, TerminateAllEndsEveryInstanceAndThenItself)
{
    WriteSettings("<Autoplay>0</Autoplay>");
    StartProgram();
    ASSERT_FALSE(WaitForWindow(program, 20000).isEmpty());
    Launch(second);
    ASSERT_FALSE(WaitForWindow(second, 20000).isEmpty()) << "the second instance holds the other slot";

    Launch(third, { "/TerminateAll" });
    bool shown = false;
    ASSERT_TRUE(WaitForEnd(third, 20000, &shown));
    EXPECT_FALSE(shown);
    EXPECT_EQ(third.exitCode(), 0) << "both slots were taken";
    ASSERT_TRUE(WaitForEnd(program, 10000));
    ASSERT_TRUE(WaitForEnd(second, 10000));
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_EQ(second.exitCode(), 0);
}

TEST_F(ProgramInstancesTest, TheDurationEndsTheProgramAtTheFirstTickPastIt)
{
    WriteSettings("<Autoplay>0</Autoplay>");
    QProcessEnvironment environment = Environment();
    // Ten program seconds to the second: one minute has passed after six, so the tick at eight ends it.
    environment.insert("KAVRILUNE_CLOCK_SCALE", "10");
    Launch(program, { "/duration=1" }, environment);
    ASSERT_FALSE(WaitForWindow(program, 20000).isEmpty());
    PumpFor(5000);
    EXPECT_EQ(program.state(), QProcess::Running) << "the first tick comes before the minute is over";
    ASSERT_TRUE(WaitForEnd(program, 20000));
    EXPECT_EQ(program.exitCode(), 0);
}

TEST_F(ProgramInstancesTest, GlobalHotKeysReachTheProgramThroughItsKeyGrabs)
{
    // A station that keeps connecting: the program plays it until told otherwise.
    LoopbackHttpServer server;
    server.Route("/hot", [](HttpConnection& connection) { connection.Sleep(60000); });
    WriteSettings("<Autoplay>0</Autoplay><GlobalHotkeys>1</GlobalHotkeys><Station_URL>" + server.Url("/hot")
        + "</Station_URL><Station_Title>Hot Keys</Station_Title>");
    StartProgram();
    const QString window = WaitForWindow(program, 20000);
    ASSERT_FALSE(window.isEmpty());
    RunTool("xdotool", { "mousemove", "0", "0" });
    PumpFor(500);

    // The Mute button of the built-in skin changes its look while muted. Its first look is taken once
    // it holds still: on a loaded machine the first paint, or the hover the pointer took away, may lag.
    const QRect mute(48, 274, 30, 30);
    QImage before;
    ASSERT_TRUE(PumpUntil(
        [&] {
            const QImage now = Grab(window).copy(mute);
            const bool settled = !now.isNull() && now == before;
            before = now;
            return settled;
        },
        20000));
    RunTool("xdotool", { "key", "alt+shift+m" });
    EXPECT_TRUE(PumpUntil([&] { return Grab(window).copy(mute) != before; }, 5000)) << "muted";
    RunTool("xdotool", { "key", "alt+shift+m" });
    EXPECT_TRUE(PumpUntil([&] { return Grab(window).copy(mute) == before; }, 5000)) << "unmuted";

    // The Play button shows its stop look while playing.
    const QRect play(175, 269, 40, 40);
    const QImage idle = Grab(window).copy(play);
    RunTool("xdotool", { "key", "alt+shift+p" });
    EXPECT_TRUE(PumpUntil([&] { return Grab(window).copy(play) != idle; }, 5000)) << "playing";
    EndProgram(program);
}

TEST_F(ProgramInstancesTest, TheDesktopsMediaControlsPlayAndStopThroughTheSessionBus)
{
    ASSERT_NO_FATAL_FAILURE(StartStationAndBus());
    const QProcessEnvironment environment = busEnvironment;
    ASSERT_NO_FATAL_FAILURE(StartPlaying("Bus FM", environment));

    const QStringList call { "--session", "--print-reply", "--dest=org.mpris.MediaPlayer2.Kavrilune",
        "/org/mpris/MediaPlayer2" };
    auto property = [&](const QString& interface, const QString& name) {
        return RunTool("dbus-send",
            call + QStringList { "org.freedesktop.DBus.Properties.Get", "string:" + interface, "string:" + name },
            environment);
    };
    // The program takes its name on the bus once its window has shown, which may be after the title.
    EXPECT_TRUE(
        PumpUntil([&] { return property("org.mpris.MediaPlayer2", "Identity").contains("\"Kavrilune\""); }, 10000));
    EXPECT_TRUE(property("org.mpris.MediaPlayer2.Player", "PlaybackStatus").contains("\"Playing\""));

    RunTool("dbus-send", call + QStringList { "org.mpris.MediaPlayer2.Player.PlayPause" }, environment);
    EXPECT_TRUE(WaitForTitle(kIdleTitle, 10000)) << "stopped";
    EXPECT_TRUE(property("org.mpris.MediaPlayer2.Player", "PlaybackStatus").contains("\"Stopped\""));
    RunTool("dbus-send", call + QStringList { "org.mpris.MediaPlayer2.Player.PlayPause" }, environment);
    EXPECT_TRUE(WaitForTitle("Bus FM", 20000)) << "playing again";

    EndProgram(program);
}

} // namespace
