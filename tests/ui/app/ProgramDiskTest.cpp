// The real program at the edges of the disk it lives on: a disk that fills up, a folder deep below the root.

#include "tests/ui/support/ProgramFixture.h"

#include "tests/support/ScratchMount.h"
#include "tests/support/TempProgramFolder.h"

#include <QDirIterator>

#include <csignal>

using namespace testing_support;

namespace
{

using ui_testing::ProgramTest;

// Sums the sizes of the plain files in the folder and in every folder below it. Hidden files are
// not counted, because QDir::Files alone leaves them out.
qint64 FolderBytes(const QString& folder)
{
    qint64 bytes = 0;
    for (QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        bytes += QFileInfo(it.next()).size();
    return bytes;
}

// Every line of the error logs in a folder.
QStringList LogLines(const QString& folder)
{
    // Splits each log file on CRLF and drops empty pieces, so a final line break adds no empty
    // line. Lines from several files follow one another in the order entryList gives the names.
    QStringList lines;
    const QDir logs(folder);
    for (const QString& name : logs.entryList(QDir::Files))
        lines += QString::fromUtf8(ReadBytes(logs.filePath(name))).split("\r\n", Qt::SkipEmptyParts);
    return lines;
}

TEST_F(ProgramTest, OnAFullDiskTheSettingsAndOwnStationsStayWholeAndTheNextSaveWithRoomWritesThem)
{
    // A portable copy alone on a small disk; its log goes elsewhere, to be read.
    ScratchMount disk(home.path() + "/disk", FolderBytes(folder.path()) + (4 << 20));
    if (!disk.IsMounted())
        GTEST_SKIP() << "mounting needs root";
    ASSERT_TRUE(CopyFolder(folder.path(), disk.Folder()));
    const QString logs = home.path() + "/logs";
    ASSERT_TRUE(QDir().mkpath(logs));
    // Links the copy's Log folder to a folder off the full disk. Log lines can then still be
    // written and read while the disk has no space.
    ASSERT_TRUE(QFile::link(logs, disk.Folder() + "/Log"));
    const QString settingsPath = disk.Folder() + "/Kavrilune.xml";
    const QString ownPath = disk.Folder() + "/mystations.kvd";
    ASSERT_TRUE(skin_test::WriteSkinFile(settingsPath,
        "<General><Check_updates>0</Check_updates><Autoplay>0</Autoplay><Volume>37</Volume></General>"
        "<History><Source_1>http://127.0.0.1:9/kept</Source_1><Title_1>Kept FM</Title_1></History>"));
    ASSERT_TRUE(WriteBytes(ownPath, "N \t title\r\nMine FM\t \tJazz\tAT\t \thttp://127.0.0.1:9/mine\t\r\n"));
    // Both files are read before the disk fills, so any later truncation or partial write shows as
    // a byte difference.
    const QByteArray settings = ReadBytes(settingsPath);
    const QByteArray own = ReadBytes(ownPath);
    ASSERT_TRUE(disk.Fill());

    // Playing a station changes the history at once and the settings ten program seconds later.
    QProcessEnvironment environment = Environment();
    // At ten program seconds per real second, the deferred save comes about one real second after
    // the play. The 6000 ms pump below is therefore well past it.
    environment.insert("KAVRILUNE_CLOCK_SCALE", "10");
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(disk.Folder() + "/kavrilune", { "/play", "/source=http://127.0.0.1:9/full", "/station=Full FM" });
    ASSERT_TRUE(program.waitForStarted(5000));
    ASSERT_FALSE(WaitForWindow(program, 20000).isEmpty());
    // Matches only the line that names this settings path and the no-space error. It is used both
    // to wait for the first failure and to count failures at the end.
    auto failures = [&] { return LogLines(logs).filter("Cannot save " + settingsPath + ": No space left"); };
    EXPECT_TRUE(PumpUntil([&] { return !failures().isEmpty(); }, 10000)) << LogLines(logs).join('\n').toStdString();
    PumpFor(6000); // past the deferred save
    // A failed save must leave the old settings untouched byte for byte, not empty or half
    // written.
    EXPECT_EQ(ReadBytes(settingsPath), settings);
    EXPECT_EQ(ReadBytes(ownPath), own);

    // With room again the exit's save writes what the program kept.
    ASSERT_TRUE(QFile::remove(disk.Folder() + "/filler"));
    // SIGTERM is expected to end the program normally with code 0, running its exit save.
    ASSERT_EQ(::kill(pid_t(program.processId()), SIGTERM), 0);
    ASSERT_TRUE(WaitForEnd(program, 10000));
    EXPECT_EQ(program.exitCode(), 0);
    const QString saved = QString::fromUtf8(ReadBytes(settingsPath));
    EXPECT_TRUE(saved.contains("<Station_Title>Full FM</Station_Title>")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("<Volume>37</Volume>"));
    EXPECT_TRUE(saved.contains("<Title_1>Kept FM</Title_1>"));
    EXPECT_EQ(ReadBytes(ownPath), own);
    // Both the deferred save and any later failed save go to the log. Exactly one matching line
    // means the error is reported only once.
    EXPECT_EQ(failures().size(), 1) << "said once, not at every save";
}

TEST_F(ProgramTest, ACopyInAFolderDeeperThanTwoThousandBytesKeepsItsDataBesideItself)
{
    // Ten folders of 240 bytes each, in a script of three bytes a letter.
    QString deep = home.path();
    // Each level is 80 copies of one three-byte letter, with a different letter per level. That
    // gives 10 × 80 × 3 = 2400 bytes of names alone. The slashes and the home path push the total
    // past the check below.
    for (int level = 0; level < 10; ++level)
        deep += "/" + QString(80, QChar(0x96FB + level));
    ASSERT_GT(QFile::encodeName(deep).size(), 2400);
    ASSERT_TRUE(CopyFolder(folder.path(), deep));
    ASSERT_TRUE(skin_test::WriteSkinFile(
        deep + "/Kavrilune.xml", "<General><Check_updates>0</Check_updates><Autoplay>0</Autoplay></General>"));

    program.setProcessEnvironment(Environment());
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(deep + "/kavrilune", { "/play", "/station=Deep FM", "/source=http://127.0.0.1:9/deep" });
    ASSERT_TRUE(program.waitForStarted(5000));
    ASSERT_FALSE(WaitForWindow(program, 20000).isEmpty());
    ASSERT_EQ(::kill(pid_t(program.processId()), SIGTERM), 0);
    ASSERT_TRUE(WaitForEnd(program, 10000));
    EXPECT_EQ(program.exitCode(), 0);

    EXPECT_TRUE(ReadBytes(deep + "/Kavrilune.xml").contains("<Station_Title>Deep FM</Station_Title>"));
    EXPECT_TRUE(QFileInfo(deep + "/lang/English.lng").isFile());
    QStringList strays;
    // Searches all of home for settings files, including any name that starts with Kavrilune.xml,
    // and for language files. Every match outside the deep copy counts as a stray.
    for (QDirIterator it(home.path(), { "Kavrilune.xml*", "English.lng" }, QDir::Files, QDirIterator::Subdirectories);
         it.hasNext();) {
        const QString path = it.next();
        if (!path.startsWith(deep + "/"))
            strays << path;
    }
    EXPECT_TRUE(strays.isEmpty()) << strays.join('\n').toStdString();
}

} // namespace
