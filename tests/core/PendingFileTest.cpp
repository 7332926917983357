/*
 * Tests ReplaceFileContents, which writes new bytes to a path and returns false when it cannot. On
 * a full scratch file system the old contents and the folder listing stay as they were, errno
 * reports ENOSPC, and the failure is logged once until a save succeeds again. Through a symbolic
 * link the target file gets the bytes, and both the link and the file's 0600 mode survive. The
 * fixture supplies a temporary program folder whose log entries the tests read.
 */
#include "core/PendingFile.h"
#include "tests/support/ScratchMount.h"
#include "tests/support/TempProgramFolder.h"
#include "tests/support/TestPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>

using testing_support::ReadBytes;
using testing_support::ScratchMount;
using testing_support::WriteBytes;

namespace
{

class ReplaceFileContentsTest : public ::testing::Test
{
protected:
    QStringList Files(const QString& folder) const
    {
        // Lists plain, hidden and system files sorted by name, so a leftover temporary file of any
        // kind shows up in a comparison. Subfolders are left out.
        return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }

    testing_support::TempProgramFolder folder;
};

TEST_F(ReplaceFileContentsTest, AFullDiskKeepsTheOldFileSaysSoOnceAndTheNextSaveWithRoomSucceeds)
{
    // A 256 KiB file system of its own lets the test run out of space without touching the real
    // disk.
    ScratchMount disk(folder.FilePath("disk"), 256 << 10);
    if (!disk.IsMounted())
        GTEST_SKIP() << "needs root to mount a scratch file system";
    const QString path = disk.Folder() + "/kept.xml";
    const QByteArray old(3000, 'o');
    ASSERT_TRUE(WriteBytes(path, old));
    // Fill uses up the remaining room, so the next write of any size has to fail.
    ASSERT_TRUE(disk.Fill());

    // Small and large contents alike: nothing may reach the disk half written.
    for (const QByteArray& contents : { QByteArray("<r/>"), QByteArray(100 << 10, 'n') }) {
        // errno is cleared first, so the check below sees only the value left by this call.
        errno = 0;
        EXPECT_FALSE(ReplaceFileContents(path, contents));
        EXPECT_EQ(errno, ENOSPC);
        EXPECT_EQ(ReadBytes(path), old);
        // Only the filler and the kept file may be listed: a failed attempt must leave no
        // temporary copy behind.
        EXPECT_EQ(Files(disk.Folder()), (QStringList { "filler", "kept.xml" }));
    }
    QStringList log = folder.LogEntries();
    // Two failed saves of the same path produced a single log entry, so a repeated failure is not
    // logged again.
    ASSERT_EQ(log.size(), 1) << log.join('\n').toStdString();
    EXPECT_TRUE(log[0].startsWith("PendingFile: Cannot save " + path)) << log[0].toStdString();

    // Removing the filler frees the space for the next save.
    ASSERT_TRUE(QFile::remove(disk.Folder() + "/filler"));
    EXPECT_TRUE(ReplaceFileContents(path, "<new/>"));
    EXPECT_EQ(ReadBytes(path), "<new/>");
    EXPECT_EQ(Files(disk.Folder()), QStringList { "kept.xml" });

    // Once a save went through, the next failure is news again.
    ASSERT_TRUE(disk.Fill());
    // A successful save sits between this failure and the earlier ones, so this failure adds a
    // second entry.
    EXPECT_FALSE(ReplaceFileContents(path, QByteArray(8192, 'x')));
    log = folder.LogEntries();
    EXPECT_EQ(log.size(), 2);
}

TEST_F(ReplaceFileContentsTest, TheFileKeepsItsPermissionsAndALinkKeepsPointingAtIt)
{
    const QString real = folder.FilePath("elsewhere/settings.xml");
    ASSERT_TRUE(QDir().mkpath(folder.FilePath("elsewhere")));
    ASSERT_TRUE(WriteBytes(real, "old"));
    ASSERT_TRUE(QFile::setPermissions(real, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    const QString link = folder.FilePath("settings.xml");
    ASSERT_TRUE(QFile::link(real, link));

    // Saving through the link writes into the file it points at, rather than replacing the link
    // with a plain file.
    EXPECT_TRUE(ReplaceFileContents(link, "new"));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(ReadBytes(real), "new");
    struct stat info {
    };
    ASSERT_EQ(::stat(QFile::encodeName(real).constData(), &info), 0);
    // Only the permission bits are compared: the owner-only mode set above must survive the save.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // No temporary file is left beside the target either.
    EXPECT_EQ(Files(folder.FilePath("elsewhere")), QStringList { "settings.xml" });

    // A new file takes the usual permissions; a folder in the way is not replaced.
    EXPECT_TRUE(ReplaceFileContents(folder.FilePath("fresh.txt"), QByteArray()));
    EXPECT_TRUE(QFileInfo(folder.FilePath("fresh.txt")).isFile());
    ASSERT_TRUE(QDir().mkpath(folder.FilePath("taken")));
    // A path that names a folder makes the call fail, and the folder stays.
    EXPECT_FALSE(ReplaceFileContents(folder.FilePath("taken"), "x"));
    EXPECT_TRUE(QFileInfo(folder.FilePath("taken")).isDir());
}

} // namespace
