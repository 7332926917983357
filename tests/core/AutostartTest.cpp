/*
 * Checks that SetAutostart writes a desktop entry that launches the running program from the
 * user's autostart folder, that a second call rewrites it and RemoveAutostart deletes it, and how
 * the folder is chosen from XDG_CONFIG_HOME or HOME. The fixture points HOME and XDG_CONFIG_HOME
 * at a temporary folder before each test and restores both afterwards, so every path the calls
 * resolve lands inside that folder. Entry reads the written file back, and Program gives the
 * executable the Exec line must name. The full-disk test mounts a small file system and is skipped
 * without root.
 */
#include "core/Autostart.h"
#include "tests/support/ScratchMount.h"
#include "tests/support/TestPaths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using testing_support::ReadBytes;
using testing_support::WriteBytes;

namespace
{

class AutostartTest : public ::testing::Test
{
protected:
    // hadConfig is kept apart from savedConfig because qgetenv reads an unset variable and an
    // empty one alike; TearDown uses it to unset the variable again rather than leave it set to
    // empty.
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        savedHome = qgetenv("HOME");
        savedConfig = qgetenv("XDG_CONFIG_HOME");
        hadConfig = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        qputenv("HOME", QFile::encodeName(home.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath("config")));
    }
    void TearDown() override
    {
        qputenv("HOME", savedHome);
        if (hadConfig)
            qputenv("XDG_CONFIG_HOME", savedConfig);
        else
            qunsetenv("XDG_CONFIG_HOME");
    }

    // Reads the entry at the XDG_CONFIG_HOME path SetUp chose; tests that change that variable
    // check their files directly instead.
    QString Entry() const { return QString::fromUtf8(ReadBytes(home.filePath("config/autostart/Kavrilune.desktop"))); }
    // The resolved path of this test binary, which SetAutostart is expected to write on the Exec
    // line.
    static QString Program() { return QFile::symLinkTarget("/proc/self/exe"); }

    QTemporaryDir home;
    QByteArray savedHome, savedConfig;
    bool hadConfig = false;
};

TEST_F(AutostartTest, EntryIsWrittenRewrittenAndRemoved)
{
    // The Exec lines below compare against the bare path, which holds only while it has no space;
    // a path with one would come out of QuoteExecArgument wrapped in double quotes.
    ASSERT_FALSE(Program().contains(' '));
    EXPECT_TRUE(SetAutostart("Kavrilune", "/hidden"));
    EXPECT_EQ(AutostartEntryPath("Kavrilune"), home.filePath("config/autostart/Kavrilune.desktop"));
    const QStringList lines = Entry().split('\n');
    EXPECT_EQ(lines.value(0), "[Desktop Entry]");
    EXPECT_TRUE(lines.contains("Type=Application"));
    EXPECT_TRUE(lines.contains("Name=Kavrilune"));
    EXPECT_TRUE(lines.contains("Exec=" + Program() + " /hidden")) << Entry().toStdString();
    EXPECT_EQ(BuildRunCommand("/hidden"), Program() + " /hidden");

    // Setting again with other arguments replaces the same file; the listing shows no second entry
    // was added.
    EXPECT_TRUE(SetAutostart("Kavrilune", "/hidden /play"));
    EXPECT_TRUE(Entry().contains("\nExec=" + Program() + " /hidden /play\n"));
    EXPECT_EQ(QDir(home.filePath("config/autostart")).entryList(QDir::Files), QStringList({ "Kavrilune.desktop" }));

    EXPECT_TRUE(RemoveAutostart("Kavrilune"));
    EXPECT_FALSE(QFile::exists(home.filePath("config/autostart/Kavrilune.desktop")));
    // Removing returns false both for an entry already gone and for a name never set.
    EXPECT_FALSE(RemoveAutostart("Kavrilune")); // a missing entry
    EXPECT_FALSE(RemoveAutostart("Other"));
}

TEST_F(AutostartTest, ConfigFolderFallsBackToHomeAndBadPlacesFail)
{
    // Without XDG_CONFIG_HOME the folder is .config under HOME.
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_TRUE(SetAutostart("Kavrilune", "/hidden"));
    EXPECT_TRUE(QFile::exists(home.filePath(".config/autostart/Kavrilune.desktop")));
    qputenv("XDG_CONFIG_HOME", "relative/config"); // not absolute: ignored
    EXPECT_EQ(AutostartEntryPath("Kavrilune"), home.filePath(".config/autostart/Kavrilune.desktop"));

    // A file where the autostart folder belongs.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath("blocked")));
    ASSERT_TRUE(QDir().mkpath(home.filePath("blocked")));
    ASSERT_TRUE(WriteBytes(home.filePath("blocked/autostart"), "not a folder"));
    // A file holds the autostart folder's name, so the folder cannot be made and SetAutostart
    // reports false; a name with a path separator or an empty name is refused as well.
    EXPECT_FALSE(SetAutostart("Kavrilune", "/hidden"));
    EXPECT_FALSE(SetAutostart("../escape", "/hidden"));
    EXPECT_FALSE(SetAutostart("", "/hidden"));
}

TEST_F(AutostartTest, ReservedCharactersInTheCommandAreQuotedAndEscaped)
{
    // A path with no reserved characters goes out bare; one with a space is wrapped in double
    // quotes, and inside them each $, double quote, backtick and backslash gets a backslash of its
    // own.
    EXPECT_EQ(QuoteExecArgument("/opt/kavrilune/kavrilune"), "/opt/kavrilune/kavrilune");
    EXPECT_EQ(QuoteExecArgument("/home/a b/kavrilune"), "\"/home/a b/kavrilune\"");
    EXPECT_EQ(QuoteExecArgument("/x/$HOME\"`\\y"), "\"/x/\\$HOME\\\"\\`\\\\y\"");
    EXPECT_TRUE(SetAutostart("Kavrilune", "/station=\"50% \\ off\""));
    EXPECT_TRUE(Entry().contains("Exec=" + Program() + " /station=\"50%% \\\\ off\"\n")) << Entry().toStdString();
}

TEST_F(AutostartTest, AFullDiskKeepsTheEntryAsItWas)
{
    // A 64 KiB file system mounted on the config folder; Fill writes a file named filler into it,
    // whose removal below frees room again.
    testing_support::ScratchMount disk(home.filePath("config"), 64 << 10);
    if (!disk.IsMounted())
        GTEST_SKIP() << "needs root to mount a scratch file system";
    ASSERT_TRUE(SetAutostart("Kavrilune", "/hidden"));
    const QString before = Entry();
    ASSERT_TRUE(disk.Fill());
    // With no room the rewrite fails and the old entry reads back unchanged, so the failed write
    // did not leave it truncated or half-written.
    EXPECT_FALSE(SetAutostart("Kavrilune", "/hidden /play"));
    EXPECT_EQ(Entry(), before);
    ASSERT_TRUE(QFile::remove(home.filePath("config/filler")));
    EXPECT_TRUE(SetAutostart("Kavrilune", "/hidden /play"));
    EXPECT_TRUE(Entry().contains(" /hidden /play\n"));
}

} // namespace
