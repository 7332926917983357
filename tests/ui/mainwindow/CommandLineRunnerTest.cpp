/*
 * Tests CCommandLineRunner with each hook replaced by a lambda that appends a word to calls or
 * returns a fixture flag, so every test compares the ordered list of requests. Lines come from
 * three places: a handed-over line passed to ParseCommandLine, the runner's own arguments when
 * that line is empty, and a line stored in the instance lock's shared block that OnCmdLine reads.
 * Flags such as autoplay, confirm, shown and closing steer the runner's choices between calls.
 */
#include "ui/mainwindow/CommandLineRunner.h"

#include "core/InstanceLock.h"

#include "tests/support/TestSharedMemory.h"

#include <QStringList>
#include <gtest/gtest.h>

#include <memory>

namespace
{

// A runner whose window is a log of what it was asked, in order.
class CommandLineRunnerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        lock = std::make_unique<CInstanceLock>();
        CCommandLineRunner::Hooks hooks;
        hooks.autoplay = [this] { return autoplay; };
        hooks.setDuration = [this](int seconds) { calls << QStringLiteral("duration %1").arg(seconds); };
        hooks.setRecordingName = [this](const QString& name) { calls << "name " + name; };
        hooks.setPendingRecord = [this](bool record) { calls << QStringLiteral("record %1").arg(record); };
        hooks.confirmStopRecording = [this] {
            calls << "confirm";
            return confirm;
        };
        hooks.play = [this](const QString& title, const QString& source) { calls << "play " + title + "|" + source; };
        hooks.mute = [this] { calls << "mute"; };
        hooks.armStart = [this](bool show) { calls << (show ? "arm show" : "arm hide"); };
        hooks.isShown = [this] { return shown; };
        hooks.bringToFront = [this] { calls << "front"; };
        hooks.endUnshown = [this] { calls << "end unshown"; };
        hooks.isClosing = [this] { return closing; };
        hooks.quit = [this] { calls << "quit"; };
        // The runner holds a reference to *lock, so the lock is built first and TearDown destroys
        // the runner before it.
        runner = std::make_unique<CCommandLineRunner>(*lock, std::move(hooks));
    }

    void TearDown() override
    {
        runner.reset();
        lock.reset();
    }

    // What the runner asked for a line handed over by another start.
    QStringList Run(const QString& line)
    {
        // Clearing first leaves only this line's requests; ParseCommandLine must return 1 for each
        // line tested.
        calls.clear();
        EXPECT_EQ(runner->ParseCommandLine(line), 1) << line.toStdString();
        return calls;
    }

    // Declared before lock, so the shared block exists before the lock is built and is destroyed
    // after it.
    testing_support::TestSharedMemory shm { "runner-test" };
    std::unique_ptr<CInstanceLock> lock;
    std::unique_ptr<CCommandLineRunner> runner;
    QStringList calls;
    bool autoplay = false;
    bool confirm = true;
    bool shown = false;
    bool closing = false;
};

TEST_F(CommandLineRunnerTest, AHandedOverLineAsksTheWindowForEachSwitchAndNeverArmsTheStart)
{
    // /duration=2 becomes 120, two times sixty; the file name's slashes become dashes, so
    // ../../etc/passwd is "..-..-etc-passwd"; recording is asked for, then confirmed before
    // playing, then muted, and the player is brought to the front.
    EXPECT_EQ(Run(R"(/opt/kavrilune /record /source=http://127.0.0.1:9/x /station="T t" /duration=2 )"
                  R"(/filename=../../etc/passwd /mute)"),
        QStringList({ "duration 120", "name ..-..-etc-passwd", "record 1", "confirm", "play T t|http://127.0.0.1:9/x",
            "mute", "front" }))
        << "a hidden player is brought to the front for whoever handed the line over";

    // A declined question about the running recording plays nothing; the wish to record stays.
    confirm = false;
    // With confirm false, play is not asked for, and the /hidden in a handed-over line arms
    // nothing.
    EXPECT_EQ(Run("/opt/kavrilune /play /hidden"), QStringList({ "record 0", "confirm" }));
    confirm = true;

    // Nothing to play and no Autoplay: no question; Autoplay plays the current station.
    shown = true;
    // /station without /source, with Autoplay off, leads to no question and no play.
    EXPECT_EQ(Run("/opt/kavrilune /station=Ignored"), QStringList({ "record 0" }));
    autoplay = true;
    // With Autoplay on, play is asked for with an empty title and source.
    EXPECT_EQ(Run("/opt/kavrilune"), QStringList({ "record 0", "confirm", "play |" }));
}

TEST_F(CommandLineRunnerTest, TheOwnLineComesFromTheArgumentsAndArmsTheShowOrTheHide)
{
    // A folder named like a switch ends nothing; a value with blanks and quotes is read whole.
    runner->SetArguments({ "/home/me/TerminateAll/kavrilune", "/hidden", "/play", "/station=Radio \"Blue\" Night" });
    EXPECT_EQ(runner->Arguments().value(1), "/hidden");
    // An empty line makes the runner use its own arguments, and /hidden arms the hidden start
    // after the play.
    EXPECT_EQ(Run(QString()), QStringList({ "record 0", "confirm", "play Radio \"Blue\" Night|", "arm hide" }));
    EXPECT_EQ(runner->HandleTerminateAll(), 1);
    // The exit code stays 0, so the path with TerminateAll in it did not end the program.
    EXPECT_EQ(runner->ExitCode(), 0);

    runner->SetArguments({ "/opt/kavrilune", "/mute" });
    // Without /hidden the start is armed to show, and nothing is played without /play or Autoplay.
    EXPECT_EQ(Run(QString()), QStringList({ "record 0", "mute", "arm show" }));
    EXPECT_FALSE(calls.contains("quit"));
}

TEST_F(CommandLineRunnerTest, ALineInTheSharedBlockIsCarriedOutOnlyWhileTheInstanceLives)
{
    // With no line stored in the shared block, OnCmdLine returns 0 and does nothing.
    EXPECT_EQ(runner->OnCmdLine(), 0) << "no line";
    ASSERT_TRUE(lock->SetCommandText("/opt/kavrilune /source=http://127.0.0.1:9/z /play /reuse"));
    // The stored line is carried out like a handed-over one, so /reuse there does not pass it on
    // again.
    EXPECT_EQ(runner->OnCmdLine(), 1);
    EXPECT_TRUE(calls.contains("play |http://127.0.0.1:9/z"));
    EXPECT_FALSE(calls.contains("end unshown")) << "a handed-over line is never handed on again";

    calls.clear();
    closing = true;
    // While closing is true, OnCmdLine returns 0 and asks nothing, leaving the line to its sender.
    EXPECT_EQ(runner->OnCmdLine(), 0) << "an ending instance leaves the line to its sender";
    EXPECT_TRUE(calls.isEmpty());
}

} // namespace
