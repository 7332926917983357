/*
 * Exercises CInstanceLock, CNamedMutex and CInstanceMessenger against helper processes that each
 * hold their own lock objects and answer text commands, so slots, the shared block, lock files and
 * sockets are seen across real process boundaries. Each InstanceLockTest gets a shared-memory name
 * unique to this process and test and a temporary folder for lock files and sockets, both set
 * through the classes' static overrides in SetUp and cleared in TearDown; the block's bytes are
 * read straight from /dev/shm. NamedMutexTest clears those folder overrides instead and roots the
 * runtime paths in a scratch folder, to check how the folder for locks and sockets is chosen and
 * which folders and files are refused.
 */
#include "core/InstanceLock.h"
#include "core/InstanceMessenger.h"
#include "core/NamedMutex.h"
#include "core/RuntimeFolder.h"
#include "tests/support/InstanceHelperProcess.h"
#include "tests/support/TestPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <memory>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

using Instance = testing_support::InstanceHelperProcess;

class InstanceLockTest : public ::testing::Test
{
protected:
    // Created once if none exists and never deleted; argc and argv are static because
    // QCoreApplication needs them to outlive it.
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "kavrilune_core_tests";
        static char* argv[] = { name, nullptr };
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
    }

    void SetUp() override
    {
        // counter keeps each test's block name distinct within this process and the pid separates
        // runs: process 1234's third test uses /kavrilune-test-1234-2.
        static std::atomic<int> counter;
        ASSERT_TRUE(folder.isValid());
        shmName = QStringLiteral("/kavrilune-test-%1-%2").arg(getpid()).arg(counter++);
        // The overrides are static, so they also reach the CInstanceLock objects a test makes
        // itself; the helpers receive the same name and folder through their constructor.
        CInstanceLock::SetSharedMemoryNameOverride(shmName);
        CNamedMutex::SetFolderOverride(folder.path());
        CInstanceMessenger::SetFolderOverride(folder.path());
    }
    void TearDown() override
    {
        // Removes the block so nothing of this test stays in /dev/shm.
        shm_unlink(shmName.toUtf8().constData());
        CInstanceLock::SetSharedMemoryNameOverride({});
        CNamedMutex::SetFolderOverride({});
        CInstanceMessenger::SetFolderOverride({});
    }

    std::unique_ptr<Instance> Start()
    {
        auto instance = std::make_unique<Instance>(shmName, folder.path());
        EXPECT_GT(instance->pid(), 0);
        return instance;
    }
    // The raw bytes of the shared block.
    QByteArray Block() const { return testing_support::ReadBytes("/dev/shm" + shmName); }
    // Reads a 4-byte little-endian value at offset, building it from the highest byte down: bytes
    // 01 02 00 00 give 0x0201 = 513.
    static uint32_t Field(const QByteArray& block, int offset)
    {
        uint32_t value = 0;
        for (int i = 3; i >= 0; --i)
            value = (value << 8) | uint8_t(block[offset + i]);
        return value;
    }

    QTemporaryDir folder;
    QString shmName;
};

TEST_F(InstanceLockTest, TwoInstancesTakeSlotsOneAndTwoAndAThirdFindsNone)
{
    auto first = Start();
    auto second = Start();
    auto third = Start();
    EXPECT_TRUE(first->CommandTrue("acquire-free"));
    EXPECT_TRUE(second->CommandTrue("acquire-free"));
    EXPECT_FALSE(third->CommandTrue("acquire-free"));
    EXPECT_FALSE(third->CommandTrue("locked"));

    // The block: mark 11, slot 0 empty, the two windows, reserved bytes zero; the third's failed tries
    // cleared nothing.
    const QByteArray block = Block();
    // Offsets as the checks read them: the mark in bytes 0 and 1, one 4-byte window per slot at 2,
    // 6 and 10 for slots 0, 1 and 2, then 32 reserved bytes from 14.
    ASSERT_EQ(block.size(), CInstanceLock::kBlockSize);
    EXPECT_EQ(block.left(2), QByteArray("\x0B\x00", 2));
    EXPECT_EQ(Field(block, 2), 0u);
    EXPECT_EQ(Field(block, 6), uint32_t(first->pid()));
    EXPECT_EQ(Field(block, 10), uint32_t(second->pid()));
    EXPECT_EQ(block.mid(14, 32), QByteArray(32, '\0'));
    // running gives the window of the live holder in the highest slot: the second's here, the
    // first's once the second has released.
    EXPECT_EQ(third->Command("running"), QString::number(second->pid()));

    // Releasing clears only the releasing instance's field.
    second->Command("release");
    EXPECT_EQ(Field(Block(), 10), 0u);
    EXPECT_EQ(third->Command("running"), QString::number(first->pid()));
    // The slot the second let go is the one the third now takes.
    EXPECT_TRUE(third->CommandTrue("acquire-free"));
    EXPECT_EQ(Field(Block(), 10), uint32_t(third->pid()));
}

TEST_F(InstanceLockTest, AnInstanceKilledWhileHoldingSlotOneFreesIt)
{
    auto first = Start();
    auto second = Start();
    ASSERT_TRUE(first->CommandTrue("acquire-free"));
    ASSERT_TRUE(second->CommandTrue("acquire-free"));
    const qint64 deadPid = first->pid();
    // Kill ends the helper without a release, so its field stays; its slot's lock goes with the
    // process, which lets the next helper take slot 1 and overwrite the field.
    first->Kill();
    EXPECT_EQ(Field(Block(), 6), uint32_t(deadPid)); // the stale window stays until the slot is taken again

    auto next = Start();
    EXPECT_TRUE(next->CommandTrue("acquire-free"));
    EXPECT_EQ(Field(Block(), 6), uint32_t(next->pid()));
    EXPECT_EQ(next->Command("running"), QString::number(second->pid()));
}

TEST_F(InstanceLockTest, AKilledInstanceIsNoTargetAndItsFieldIsCleared)
{
    auto first = Start();
    auto second = Start();
    ASSERT_TRUE(first->CommandTrue("acquire-free"));
    ASSERT_TRUE(second->CommandTrue("acquire-free"));
    const qint64 deadPid = second->pid();
    second->Kill();
    EXPECT_EQ(Field(Block(), 10), uint32_t(deadPid));

    // Slot 2's lock can be taken: the hand-over goes to the instance in slot 1.
    auto next = Start();
    // Looking for the running instance finds slot 2 free, clears its stale field and falls back to
    // slot 1.
    EXPECT_EQ(next->Command("running"), QString::number(first->pid()));
    EXPECT_EQ(Field(Block(), 10), 0u) << "the dead instance's field is cleared";
    EXPECT_EQ(Field(Block(), 6), uint32_t(first->pid()));

    // With both gone there is no target at all.
    first->Kill();
    // With the first killed too, a lock in this process finds slot 1 free as well, clears its
    // field and reports no window.
    CInstanceLock lock;
    EXPECT_EQ(lock.GetRunningInstanceWindow(), 0u);
    EXPECT_EQ(Field(Block(), 6), 0u);

    // A slot held by this very process still counts as held.
    ASSERT_TRUE(lock.AcquireFreeSlot(4242));
    EXPECT_EQ(lock.GetRunningInstanceWindow(), 4242u);
}

TEST_F(InstanceLockTest, EachUserHasABlockOfItsOwn)
{
    CInstanceLock::SetSharedMemoryNameOverride({});
    // Without an override the name carries the effective user id: /Kavrilune-1000 for user 1000.
    EXPECT_EQ(CInstanceLock::SharedMemoryName(), QStringLiteral("/Kavrilune-%1").arg(geteuid()));
}

TEST_F(InstanceLockTest, OnlyTheHandOverAndTerminateMessagesCrossProcesses)
{
    auto instance = Start();
    ASSERT_TRUE(instance->CommandTrue("listen"));
    // The drop messages carry pointers within the window's process; no other message is reachable
    // either. The connection is dropped unanswered.
    for (const char* name : { "WM_KAVRILUNE_DROP_TEXT", "WM_KAVRILUNE_DROP_FILE", "WM_KAVRILUNE_LOAD_SKIN", "X" })
        EXPECT_EQ(CInstanceMessenger::SendInstanceMessage(instance->pid(), name, 0, 0x41414141, 2000), std::nullopt)
            << name;
    CInstanceLock lock;
    // The command-line message takes its text from the shared block, so the text is set before
    // sending; only that message and the terminate message get an answer, 1 here.
    ASSERT_TRUE(lock.SetCommandText("kavrilune /play"));
    EXPECT_EQ(
        CInstanceMessenger::SendInstanceMessage(instance->pid(), CInstanceMessenger::kCommandLineMessage, 0, 0, 5000),
        1);
    EXPECT_EQ(
        CInstanceMessenger::SendInstanceMessage(instance->pid(), CInstanceMessenger::kTerminateMessage, 0, 7, 5000), 1);
    // The helper records the name of the last message it took with its last argument, 7 here.
    EXPECT_EQ(instance->Command("last"), "WM_KAVRILUNE_TERMINATE 7");
}

// The folder of the lock files and sockets, below a root of the test's own standing in for "/".
class NamedMutexTest : public ::testing::Test
{
protected:
    // The folder overrides are cleared so CNamedMutex and CInstanceMessenger choose their folders
    // themselves; SetRuntimeRootOverride makes paths such as /tmp and /run/user resolve below
    // scratch.
    void SetUp() override
    {
        savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        hadRuntime = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
        CNamedMutex::SetFolderOverride({});
        CInstanceMessenger::SetFolderOverride({});
        SetRuntimeRootOverride(scratch.path());
        ASSERT_TRUE(QDir().mkpath(scratch.path() + "/tmp"));
        name = QStringLiteral("kavrilune-test-%1").arg(getpid());
    }
    void TearDown() override
    {
        SetRuntimeRootOverride({});
        CNamedMutex::SetFolderOverride({});
        CInstanceMessenger::SetFolderOverride({});
        if (hadRuntime)
            qputenv("XDG_RUNTIME_DIR", savedRuntime);
        else
            qunsetenv("XDG_RUNTIME_DIR");
    }

    // Maps an absolute path to its place below the scratch root: /tmp/x becomes the scratch path
    // followed by /tmp/x.
    QString Root(const QString& path) const { return scratch.path() + path; }
    // An ASSERT inside a void helper only returns from the helper, so a failed chmod marks the
    // test failed without stopping it.
    static void SetMode(const QString& path, mode_t mode) { ASSERT_EQ(chmod(QFile::encodeName(path), mode), 0); }

    QByteArray savedRuntime;
    bool hadRuntime = false;
    QString name;
    QTemporaryDir scratch;
};

TEST_F(NamedMutexTest, EveryStartOfTheUserFindsTheSameFolderWhateverItsEnvironment)
{
    // No session: a folder of the user's in /tmp, made private.
    const QString fallback = Root(QStringLiteral("/tmp/kavrilune-%1").arg(geteuid()));
    // No runtime variable and no session folder: asking for a lock path creates
    // /tmp/kavrilune-<euid> below the scratch root, owned by the user with mode 0700, as lstat
    // confirms.
    qunsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(CNamedMutex::LockFilePath(name), fallback + "/" + name + ".lock");
    struct stat info;
    ASSERT_EQ(lstat(QFile::encodeName(fallback).constData(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, geteuid());
    // The environment's runtime folder, private or not, changes nothing: cron and su have none.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(scratch.path()));
    SetMode(scratch.path(), 0700);
    EXPECT_EQ(CNamedMutex::LockFilePath(name), fallback + "/" + name + ".lock");
    EXPECT_EQ(CInstanceMessenger::SocketFolder(), fallback);

    // The session's runtime folder, once it is there and private, whether the variable names it or not.
    const QString session = Root(QStringLiteral("/run/user/%1").arg(geteuid()));
    ASSERT_TRUE(QDir().mkpath(session));
    SetMode(session, 0755);
    EXPECT_EQ(UserRuntimeFolder().path, fallback) << "one that others may enter is not the user's own";
    SetMode(session, 0700);
    for (const bool withVariable : { true, false }) {
        if (withVariable)
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(session));
        else
            qunsetenv("XDG_RUNTIME_DIR");
        // The session's folder gets a kavrilune subfolder, while the /tmp fallback is used as it
        // stands.
        EXPECT_EQ(CNamedMutex::LockFilePath(name), session + "/kavrilune/" + name + ".lock");
        EXPECT_EQ(CInstanceMessenger::SocketFolder(), session + "/kavrilune");
    }
}

TEST_F(NamedMutexTest, AFolderAnotherUserOwnsOrMayEnterIsNeverUsedAndTheProblemSaysWhy)
{
    const QString fallback = Root(QStringLiteral("/tmp/kavrilune-%1").arg(geteuid()));
    ASSERT_TRUE(QDir().mkpath(fallback));
    // A fallback folder of mode 0777 yields an empty path and a problem naming the folder and its
    // mode; LockFolder passes on the same text, and TryLock fails without creating anything in it.
    SetMode(fallback, 0777);
    RuntimeFolder folder = UserRuntimeFolder();
    EXPECT_TRUE(folder.path.isEmpty());
    EXPECT_EQ(folder.problem,
        "Kavrilune cannot keep its instance locks and sockets in \"" + fallback
            + "\": others may enter it (mode 0777).");
    QString problem;
    EXPECT_TRUE(CNamedMutex::LockFolder(&problem).isEmpty());
    EXPECT_EQ(problem, folder.problem);
    EXPECT_TRUE(CInstanceMessenger::SocketFolder().isEmpty());
    EXPECT_FALSE(CNamedMutex(name).TryLock());
    EXPECT_TRUE(QDir(fallback).isEmpty()) << "nothing was made in it";

    ASSERT_TRUE(QDir().rmdir(fallback));
    // A link in the folder's place is refused too, whatever it points to, with the reason at the
    // end of the problem.
    ASSERT_TRUE(QFile::link(scratch.path(), fallback));
    EXPECT_TRUE(UserRuntimeFolder().problem.endsWith(": it is a link.")) << UserRuntimeFolder().problem.toStdString();
    ASSERT_TRUE(QFile::remove(fallback));

    // Giving a folder to another user needs root, so this case runs only as root; 65534 is used as
    // an id other than the test's own.
    if (geteuid() == 0) {
        ASSERT_TRUE(QDir().mkpath(fallback));
        SetMode(fallback, 0700);
        ASSERT_EQ(chown(QFile::encodeName(fallback).constData(), 65534, 65534), 0);
        folder = UserRuntimeFolder();
        EXPECT_TRUE(folder.path.isEmpty());
        EXPECT_TRUE(folder.problem.endsWith(": it belongs to another user (user id 65534)."))
            << folder.problem.toStdString();
    }
}

TEST_F(NamedMutexTest, LockFilesMustBeTheUsersOwnRegularFiles)
{
    // In a folder of the test's own: a planted link is not followed, and a lock file of another user
    // or one that is not a regular file is not used.
    CNamedMutex::SetFolderOverride(scratch.path() + "/locks");
    const QString target = scratch.path() + "/elsewhere";
    // A link is planted at the lock file's path before TryLock runs; locking must neither follow
    // it nor create its target.
    ASSERT_TRUE(QFile::link(target, CNamedMutex::LockFilePath("link")));
    EXPECT_FALSE(CNamedMutex("link").TryLock());
    EXPECT_FALSE(QFileInfo::exists(target)) << "nothing was created where the link points";
    // mkpath makes a folder where the lock file would be.
    ASSERT_TRUE(QDir().mkpath(CNamedMutex::LockFilePath("folder")));
    EXPECT_FALSE(CNamedMutex("folder").TryLock());
    if (geteuid() == 0) {
        const QByteArray foreign = QFile::encodeName(CNamedMutex::LockFilePath("foreign"));
        const int fd = open(foreign.constData(), O_RDWR | O_CREAT, 0666);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(fchown(fd, 65534, 65534), 0);
        close(fd);
        EXPECT_FALSE(CNamedMutex("foreign").TryLock());
    }
    // A name with nothing in its way locks, which shows the folder itself was usable throughout.
    EXPECT_TRUE(CNamedMutex("own").TryLock());
}

TEST_F(InstanceLockTest, TerminateAllTakesBothSlotsOneAfterTheOther)
{
    CInstanceLock lock;
    EXPECT_TRUE(lock.AcquireSlot(1, 77));
    EXPECT_TRUE(lock.AcquireSlot(2, 77)); // lets slot 1 go first
    EXPECT_TRUE(lock.IsLocked());
    EXPECT_EQ(Field(Block(), 6), 0u);
    EXPECT_EQ(Field(Block(), 10), 77u);

    // The helper cannot take slot 2, still held here, and its failed try leaves the field at 77;
    // slot 1 is free for it.
    auto other = Start();
    EXPECT_FALSE(other->CommandTrue("acquire 2"));
    EXPECT_EQ(Field(Block(), 10), 77u);
    EXPECT_TRUE(other->CommandTrue("acquire 1"));

    EXPECT_TRUE(lock.AcquireSlot(5, 88)); // a slot without a field stores nothing
    // Taking slot 5 let slot 2 go and cleared its field.
    EXPECT_EQ(Field(Block(), 10), 0u);
    // Releasing twice: the second release finds nothing held, and the lock reports itself unlocked
    // afterwards.
    lock.Release();
    lock.Release();
    EXPECT_FALSE(lock.IsLocked());
}

// A text with characters beyond ASCII, written by one helper and read back unchanged by another,
// more than once.
TEST_F(InstanceLockTest, ACommandTextWrittenByOneProcessIsReadByAnother)
{
    auto writer = Start();
    auto reader = Start();
    const QString line = QString::fromUtf8("/usr/bin/kavrilune /play /source=\"http://127.0.0.1/x\" "
                                           "/station=\"Radio \xC3\x84\xE2\x82\xAC \xF0\x9F\x8E\xB5\"");
    EXPECT_TRUE(writer->CommandTrue("set-text " + line));
    EXPECT_EQ(reader->Command("get-text"), line);
    EXPECT_EQ(reader->Command("get-text"), line); // reading does not clear it
    const QByteArray block = Block();
    EXPECT_EQ(block.mid(CInstanceLock::kCommandTextOffset, 4), QByteArray("/\0u\0", 4)); // UTF-16LE

    // An empty text is a lone terminator.
    EXPECT_TRUE(writer->CommandTrue("set-text"));
    EXPECT_EQ(reader->Command("get-text"), "");
    EXPECT_EQ(Block().mid(CInstanceLock::kCommandTextOffset, 2), QByteArray(2, '\0'));

    // The longest text fills the block to its last byte; a longer one is refused and leaves no stale line.
    CInstanceLock lock;
    // kMaxCommandText characters plus a 2-byte terminator end exactly at kBlockSize, so the last
    // four bytes are the final x in UTF-16LE and the terminator.
    const QString longest(CInstanceLock::kMaxCommandText, u'x');
    EXPECT_TRUE(lock.SetCommandText(longest));
    EXPECT_EQ(reader->Command("get-text"), longest);
    const QByteArray full = Block();
    ASSERT_EQ(full.size(), CInstanceLock::kBlockSize);
    EXPECT_EQ(full.right(4), QByteArray("x\0\0\0", 4));
    // The refused text also clears what was there, and the block keeps its size.
    EXPECT_FALSE(lock.SetCommandText(QString(CInstanceLock::kMaxCommandText + 1, u'y')));
    EXPECT_EQ(reader->Command("get-text"), "");
    EXPECT_EQ(Block().size(), CInstanceLock::kBlockSize);
}

TEST_F(InstanceLockTest, WithoutASharedBlockSlotsStillWork)
{
    CInstanceLock::SetSharedMemoryNameOverride("/no/such/block"); // not a valid name: nothing opens
    CInstanceLock lock;
    // With no block, slots can still be taken, but there is no window to read and no text to keep:
    // GetRunningInstanceWindow gives 0 and GetCommandText nothing, although SetCommandText reports
    // true. Two slots are taken, so a third object finds none.
    EXPECT_TRUE(lock.AcquireFreeSlot(42));
    EXPECT_EQ(lock.GetRunningInstanceWindow(), 0u);
    EXPECT_TRUE(lock.SetCommandText("text"));
    EXPECT_EQ(lock.GetCommandText(), "");
    CInstanceLock second;
    EXPECT_TRUE(second.AcquireFreeSlot(43));
    CInstanceLock third;
    EXPECT_FALSE(third.AcquireFreeSlot(44));
}

TEST_F(InstanceLockTest, ABlockOfAnotherUserIsNotUsed)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give the block away";
    // As root, a block is made beforehand with a nonzero window in slot 2's field and given to
    // another user; the lock must neither read that window nor write its own into the block.
    const int fd = shm_open(shmName.toUtf8().constData(), O_RDWR | O_CREAT | O_EXCL, 0666);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, CInstanceLock::kBlockSize), 0);
    ASSERT_EQ(pwrite(fd, "\x2A\0\0\0", 4, 10), 4);
    ASSERT_EQ(fchown(fd, 65534, 65534), 0);
    close(fd);
    CInstanceLock lock;
    EXPECT_EQ(lock.GetRunningInstanceWindow(), 0u);
    EXPECT_TRUE(lock.AcquireFreeSlot(42));
    EXPECT_EQ(Field(Block(), 6), 0u);
}

TEST_F(InstanceLockTest, ARunningInstanceAnswersRequestsAndBroadcasts)
{
    auto first = Start();
    auto second = Start();
    // Each listening helper has a socket in the folder named by its pid; OtherInstances lists
    // those pids and a broadcast reaches both, returning 2.
    ASSERT_TRUE(first->CommandTrue("listen"));
    ASSERT_TRUE(second->CommandTrue("listen"));

    CInstanceLock lock;
    ASSERT_TRUE(lock.SetCommandText("kavrilune /play"));
    EXPECT_EQ(CInstanceMessenger::SendInstanceMessage(first->pid(), "WM_KAVRILUNE_CMD_LINE", 0, 0, 5000), 1);
    EXPECT_EQ(first->Command("last"), "WM_KAVRILUNE_CMD_LINE kavrilune /play");
    ASSERT_TRUE(lock.SetCommandText(""));
    // With the text empty the message is answered with 0 rather than left unanswered.
    EXPECT_EQ(CInstanceMessenger::SendInstanceMessage(first->pid(), "WM_KAVRILUNE_CMD_LINE", 0, 0, 5000), 0);

    QList<qint64> others = CInstanceMessenger::OtherInstances();
    std::sort(others.begin(), others.end());
    QList<qint64> expected = { first->pid(), second->pid() };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(others, expected);
    // This process's pid is passed as the last argument and shows up in the second helper's
    // record.
    EXPECT_EQ(CInstanceMessenger::BroadcastInstanceMessage("WM_KAVRILUNE_TERMINATE", 0, getpid(), 100), 2);
    EXPECT_EQ(second->Command("last"), QStringLiteral("WM_KAVRILUNE_TERMINATE %1").arg(getpid()));

    // The sockets are private to the user.
    struct stat info;
    ASSERT_EQ(stat(QFile::encodeName(folder.path() + "/" + QString::number(first->pid())).constData(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    // No permission bits are set for group or others.
    EXPECT_EQ(info.st_mode & 077, 0u);
}

TEST_F(InstanceLockTest, RequestsToHungOrDeadInstancesTimeOut)
{
    auto hung = Start();
    auto dead = Start();
    ASSERT_TRUE(hung->CommandTrue("listen"));
    ASSERT_TRUE(dead->CommandTrue("listen"));
    // hang 4000 keeps the helper from answering for 4 s, so only the 500 ms limit can end the
    // wait.
    hung->Command("hang 4000");
    const qint64 deadPid = dead->pid();
    dead->Kill();

    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(CInstanceMessenger::SendInstanceMessage(hung->pid(), "WM_KAVRILUNE_CMD_LINE", 0, 0, 500), std::nullopt);
    const qint64 hungWait = timer.elapsed();
    EXPECT_GE(hungWait, 450);
    EXPECT_LT(hungWait, 3500); // gave up long before the instance woke up

    timer.restart();
    // The killed helper's socket file is still there, yet sending to it fails well within the
    // bound; 999999999 is a pid with no socket at all.
    EXPECT_EQ(CInstanceMessenger::SendInstanceMessage(deadPid, "WM_KAVRILUNE_CMD_LINE", 0, 0, 500), std::nullopt);
    EXPECT_LT(timer.elapsed(), 3500);
    EXPECT_EQ(CInstanceMessenger::SendInstanceMessage(999999999, "WM_KAVRILUNE_CMD_LINE", 0, 0, 500), std::nullopt);

    // The dead instance's socket is cleaned away; the hung one is still counted.
    EXPECT_EQ(CInstanceMessenger::OtherInstances(), QList<qint64>({ hung->pid() }));
    EXPECT_FALSE(QFile::exists(folder.path() + "/" + QString::number(deadPid)));
}

} // namespace
