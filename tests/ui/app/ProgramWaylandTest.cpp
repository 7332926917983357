// The real program on a Wayland desktop without Xwayland.

#include "tests/ui/support/ProgramFixture.h"

#include "tests/support/IcecastServer.h"
#include "tests/support/WaylandCompositor.h"

#include <QDirIterator>

#include <csignal>

using namespace testing_support;

namespace
{

// Starts the program straight on a Wayland compositor, with helpers to start a process in a given
// environment and to wait for a window title as the compositor reports it for that process.
class ProgramWaylandTest : public ui_testing::ProgramTest
{
protected:
    // The program's environment on that desktop, with its real fades.
    QProcessEnvironment WaylandEnvironment(const WaylandCompositor& desktop) const
    {
        QProcessEnvironment environment = Environment();
        // Without DISPLAY there is no X server to reach, so only the Wayland connection can carry
        // the window.
        environment.remove("DISPLAY");
        environment.remove("KAVRILUNE_FADE_MS");
        environment.insert("QT_QPA_PLATFORM", "wayland");
        environment.insert("WAYLAND_DISPLAY", desktop.SocketPath());
        return environment;
    }
    void Start(QProcess& process, const QStringList& arguments, const QProcessEnvironment& environment)
    {
        process.setProcessEnvironment(environment);
        // Merging the channels puts stderr into readAll(), which the opacity check reads at the
        // end of the test.
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(Program("kavrilune"), arguments);
        ASSERT_TRUE(process.waitForStarted(5000));
    }
    bool WaitForTitle(const WaylandCompositor& desktop, const QProcess& process, const QString& title, int ms)
    {
        // Only titles the compositor holds for this process id count, so another process's window
        // with the same title does not.
        return PumpUntil([&] { return desktop.WindowTitles(process.processId()).contains(title); }, ms);
    }
};

// The first process autoplays /live; a second start with /reuse hands its line over and ends with
// code 0 without a window, and the first switches to Harbour FM; SIGTERM then ends it normally
// with code 0, having saved the station and the window's place.
TEST_F(ProgramWaylandTest, ItShowsPlaysTakesAHandOverAndEndsOnSigtermWithoutOpacityWarnings)
{
    WaylandCompositor desktop;
    ASSERT_FALSE(desktop.SocketPath().isEmpty()) << "weston could not be started";
    IcecastServer server;
    ASSERT_TRUE(server.IsRunning()) << server.Error().toStdString();
    ASSERT_TRUE(server.StartSource("/live"));
    // A second mount gives the handed-over line its own stream, so the switch to another station
    // is visible.
    ASSERT_TRUE(server.StartSource("/other"));
    WriteSettings("<Autoplay>1</Autoplay><Station_URL>" + server.Url("/live")
        + "</Station_URL><Station_Title>Loopback FM</Station_Title>");
    // The two processes share this environment, so the second start finds the first on the same
    // desktop.
    const QProcessEnvironment environment = WaylandEnvironment(desktop);

    Start(program, {}, environment);
    ASSERT_TRUE(WaitForTitle(desktop, program, "Loopback FM", 20000)) << "no window names the station";
    ASSERT_TRUE(server.SetTitle("/live", "Neon Harbour - Nightdrive"));
    EXPECT_TRUE(WaitForTitle(desktop, program, "Neon Harbour - Nightdrive", 20000)) << "the song never showed";

    Start(second, { "/reuse", "/play", "/source=" + server.Url("/other"), "/station=Harbour FM" }, environment);
    bool secondShown = false;
    ASSERT_TRUE(PumpUntil(
        [&] {
            // Any window seen during polling is remembered, since the process could show one and
            // close it before it exits.
            secondShown = secondShown || !desktop.WindowTitles(second.processId()).isEmpty();
            return second.state() == QProcess::NotRunning;
        },
        15000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_FALSE(secondShown) << "the start that handed over showed a window";
    EXPECT_TRUE(WaitForTitle(desktop, program, "Harbour FM", 20000)) << "the running player did not take the line";

    // The signal, not a message, ends the process here, so this checks that SIGTERM also leads to
    // a normal exit and a save.
    ASSERT_EQ(::kill(pid_t(program.processId()), SIGTERM), 0);
    ASSERT_TRUE(PumpUntil([&] { return program.state() == QProcess::NotRunning; }, 10000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    const QString settings = QString::fromUtf8(ReadBytes(Program("Kavrilune.xml")));
    EXPECT_TRUE(settings.contains("<Station_Title>Harbour FM</Station_Title>")) << settings.toStdString();
    EXPECT_TRUE(settings.contains("<Window_x>")) << "a shown window saves its place";

    // Both outputs are read only after both processes have ended, so all they wrote is there.
    const QString output = QString::fromUtf8(program.readAll() + second.readAll());
    // Any text containing "opacity" from either process fails the test.
    EXPECT_FALSE(output.contains("opacity")) << output.toStdString();
    EXPECT_TRUE(QDir(Program("Log")).entryList(QDir::Files).isEmpty()) << "nothing was logged";
}

// A compositor that dies takes the program's connection with it: Qt ends the process from its Wayland
// thread, and the program still closes its recording.
TEST_F(ProgramWaylandTest, ACompositorThatDiesEndsARecordingProgramWithTheRecordingClosed)
{
    // With Autoplay 0, /record alone must start the station and write to a file; killing the
    // compositor then ends the process with code 1, but the recording still gets its closing tag
    // and the settings are saved.
    WaylandCompositor desktop;
    ASSERT_FALSE(desktop.SocketPath().isEmpty()) << "weston could not be started";
    IcecastServer server;
    ASSERT_TRUE(server.IsRunning()) << server.Error().toStdString();
    ASSERT_TRUE(server.StartSource("/live"));
    // The recordings folder sits under the temporary home, so only this run's files can be found.
    const QString recordings = home.path() + "/recordings";
    ASSERT_TRUE(skin_test::WriteSkinFile(Program("Kavrilune.xml"),
        "<General><Check_updates>0</Check_updates><Autoplay>0</Autoplay><Station_URL>" + server.Url("/live")
            + "</Station_URL><Station_Title>Loopback FM</Station_Title></General><Recordings><Folder>" + recordings
            + "</Folder></Recordings>"));
    Start(program, { "/record" }, WaylandEnvironment(desktop));
    ASSERT_TRUE(WaitForTitle(desktop, program, "Loopback FM", 20000));
    QString recording;
    ASSERT_TRUE(PumpUntil(
        [&] {
            // The first file found at any depth is taken; a size above zero shows that stream data
            // has reached it.
            QDirIterator it(recordings, QDir::Files, QDirIterator::Subdirectories);
            recording = it.hasNext() ? it.next() : QString();
            return !recording.isEmpty() && QFileInfo(recording).size() > 0;
        },
        10000))
        << "the recording runs";

    desktop.Kill();
    ASSERT_TRUE(PumpUntil([&] { return program.state() == QProcess::NotRunning; }, 15000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    // A normal exit with code 1 means the process ended itself after losing the connection; a
    // signal would give CrashExit.
    EXPECT_EQ(program.exitCode(), 1);
    const QByteArray bytes = ReadBytes(recording);
    // The last 128 bytes starting with "TAG" is the ID3v1 tag that ends a closed MP3 file; a file
    // cut off by the kill would lack it.
    EXPECT_TRUE(bytes.size() > 128 && bytes.right(128).startsWith("TAG")) << "the recording was closed\n"
                                                                          << program.readAll().toStdString();
    EXPECT_TRUE(QString::fromUtf8(ReadBytes(Program("Kavrilune.xml"))).contains("<Window_x>"))
        << "the settings were saved";
}

} // namespace
