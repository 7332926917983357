// The real program, started from a temporary program folder on a virtual X display.

#include "tests/ui/support/ProgramFixture.h"

#include "tests/support/IcecastServer.h"

#include <QDir>

using namespace testing_support;

namespace
{

using ui_testing::ProgramTest;
using ui_testing::SlotHolder;

// The whole round trip: the autoplayed station's name is the caption until the stream sends a song
// title, a terminate message ends the process with code 0, the station is still in the saved
// settings and the Log folder stays empty.
TEST_F(ProgramTest, ARealStartPlaysALoopbackStationShowsItsTitlesAndEndsWhenAskedTo)
{
    IcecastServer server;
    ASSERT_TRUE(server.IsRunning()) << server.Error().toStdString();
    // The source must be running before the program starts, so the autoplayed URL has a stream to
    // connect to.
    ASSERT_TRUE(server.StartSource("/live"));
    WriteSettings("<Autoplay>1</Autoplay><Station_URL>" + server.Url("/live")
        + "</Station_URL><Station_Title>Loopback FM</Station_Title>");
    StartProgram();

    // The first wait is for the station name, which shows because no song title has been sent yet;
    // only then is the title set, so the second wait sees the caption change.
    EXPECT_TRUE(WaitForTitle("Loopback FM", 20000)) << "the caption names the station while no song title is known";
    ASSERT_TRUE(server.SetTitle("/live", "Neon Harbour - Nightdrive"));
    EXPECT_TRUE(WaitForTitle("Neon Harbour - Nightdrive", 20000)) << "the caption shows the song";

    // An empty optional means no reply came back, which fails the test before waiting on the
    // process; a reply of 1 is what the running program sends.
    const auto answer
        = CInstanceMessenger::SendInstanceMessage(program.processId(), "WM_KAVRILUNE_TERMINATE", 0, 1, 5000);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, 1);
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    // Saving on exit must keep the station title that came from the written settings.
    const QString settings = QString::fromUtf8(ReadBytes(Program("Kavrilune.xml")));
    EXPECT_TRUE(settings.contains("<Station_Title>Loopback FM</Station_Title>"));
    EXPECT_TRUE(QDir(Program("Log")).entryList(QDir::Files).isEmpty()) << "nothing was logged";
}

// The loader opens none of the libraries the program plays or connects with before it runs (FFmpeg above
// all, whose codecs bring in a hundred more): they are opened in the background, once the window is up
// or a station is to play.
TEST_F(ProgramTest, TheLoaderOpensNoneOfTheLibrariesOfPlayingBeforeTheProgramRuns)
{
    // readelf lists each library the executable names in NEEDED entries, so none of these names
    // means the loader opens none of them at start.
    const QString dynamic = RunTool("readelf", { "--dynamic", Program("kavrilune") });
    // If readelf failed or printed nothing, the loop below would pass for nothing; this check
    // stops that.
    ASSERT_TRUE(dynamic.contains("(NEEDED)")) << "readelf could not read the program";
    for (const char* library :
        { "libavcodec", "libavformat", "libavutil", "libswresample", "libSDL2", "libpulse", "libcurl" })
        EXPECT_FALSE(dynamic.contains(QLatin1String(library))) << library;
}

// Both slots are taken by SlotHolders first, so the program's start finds no free slot, must end
// with code 0 without any window for its process id, and must leave the holders' records as they
// were.
TEST_F(ProgramTest, AThirdStartWithBothSlotsHeldEndsWithoutShowingAWindow)
{
    SlotHolder first(shm.Name(), locks.path());
    SlotHolder second(shm.Name(), locks.path());
    ASSERT_TRUE(first.Acquire());
    ASSERT_TRUE(second.Acquire());
    WriteSettings("<Autoplay>0</Autoplay>");
    StartProgram();

    bool shown = false;
    // Both conditions are polled in one loop, so a window shown only briefly before the exit is
    // still caught.
    const bool ended = PumpUntil(
        [&] {
            if (!Windows({ "--pid", QString::number(program.processId()) }).isEmpty())
                shown = true;
            return program.state() == QProcess::NotRunning;
        },
        15000);
    ASSERT_TRUE(ended);
    EXPECT_FALSE(shown);
    EXPECT_EQ(program.exitCode(), 0);
    CInstanceLock reader;
    // The lock reports the second holder's pid as the running instance.
    EXPECT_EQ(qint64(reader.GetRunningInstanceWindow()), second.Pid()) << "the holders' records are untouched";
    const QByteArray block = ReadBytes("/dev/shm" + shm.Name());
    // Fourteen bytes are the least that holds the field at offset 10, which spans bytes 10 to 13.
    ASSERT_GE(block.size(), 14);
    // Reads four bytes as a little-endian number; for example, bytes 0x39 0x30 0x00 0x00 give
    // 0x3039, which is 12345.
    auto field = [&block](int offset) {
        return qint64(uint8_t(block[offset])) | qint64(uint8_t(block[offset + 1])) << 8
            | qint64(uint8_t(block[offset + 2])) << 16 | qint64(uint8_t(block[offset + 3])) << 24;
    };
    EXPECT_EQ(field(6), first.Pid());
    EXPECT_EQ(field(10), second.Pid());
    // No <Window_x> key means no window position was written.
    EXPECT_FALSE(ReadBytes(Program("Kavrilune.xml")).contains("<Window_x>")) << "the unseen start saved nothing";
}

// For a blank file and for one with an unclosed root, a start with /play /source /station must
// still come up; after it ends, a plain second start must keep the new station title, and the
// unclosed bytes are moved to Kavrilune.xml.broken.
TEST_F(ProgramTest, AnEmptyOrMalformedSettingsFileGivesWayAndLaterChangesAreKept)
{
    const QByteArray malformed = "<General><Volume>12</Volume>";
    for (const QByteArray& bytes : { QByteArray(" \n"), malformed }) {
        ASSERT_TRUE(WriteBytes(Program("Kavrilune.xml"), bytes));
        // Each case gets its own station name, so the check after the second start proves that
        // this case's change was saved.
        const QString title = bytes == malformed ? "After Malformed" : "After Empty";
        StartProgram({ "/play", "/source=http://127.0.0.1:9/s", "/station=" + title });
        ASSERT_FALSE(WaitForWindow(program, 20000).isEmpty());
        CInstanceMessenger::SendInstanceMessage(program.processId(), "WM_KAVRILUNE_TERMINATE", 0, 1, 5000);
        ASSERT_TRUE(program.waitForFinished(10000));

        // A new start reads the change and keeps it.
        StartProgram();
        ASSERT_FALSE(WaitForWindow(program, 20000).isEmpty());
        CInstanceMessenger::SendInstanceMessage(program.processId(), "WM_KAVRILUNE_TERMINATE", 0, 1, 5000);
        ASSERT_TRUE(program.waitForFinished(10000));
        // The second start is plain, so the title found here can only come from the settings the
        // first start saved.
        EXPECT_TRUE(ReadBytes(Program("Kavrilune.xml")).contains("<Station_Title>" + title.toUtf8() + "</"))
            << title.toStdString();
    }
    EXPECT_EQ(ReadBytes(Program("Kavrilune.xml.broken")), malformed) << "the malformed bytes are kept aside";
}

} // namespace
