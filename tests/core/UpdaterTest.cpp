#include "core/Updater.h"
#include "core/FileVersionInfo.h"
#include "core/NamedMutex.h"
#include "core/ServerHosts.h"
#include "core/WindowMessage.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/TestPaths.h"

#include <BuildInfo.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

using testing_support::HttpConnection;
using testing_support::LoopbackHttpServer;

namespace
{

const QByteArray kAgent = QByteArray(KAVRILUNE_PRODUCT_NAME) + ' ' + KAVRILUNE_PRODUCT_VERSION;

using Owner = testing_support::MessageRecorder;
using testing_support::PumpFor;
using testing_support::PumpUntil;

// A fixture with the program's hosts on a loopback server and lock files in a folder of its own.
class UpdaterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("no_proxy", "127.0.0.1,localhost", 1);
        setenv("NO_PROXY", "127.0.0.1,localhost", 1);
        ASSERT_TRUE(lockFolder.isValid());
        CNamedMutex::SetFolderOverride(lockFolder.path());
        SetWebHostOverride(server.Url());
        SetCounterHostOverride(server.Url());
        if (!QCoreApplication::instance())
            app = std::make_unique<QCoreApplication>(argc, nullptr);
    }

    void TearDown() override
    {
        SetWebHostOverride(QString());
        SetCounterHostOverride(QString());
        CNamedMutex::SetFolderOverride(QString());
    }

    void ServeVersionFile(const QByteArray& text) { server.RouteFixed("/download/version.xml", 200, "text/xml", text); }

    int argc = 0;
    std::unique_ptr<QCoreApplication> app;
    QTemporaryDir lockFolder;
    LoopbackHttpServer server;
    const int newVersion = RegisterWindowMessage("WM_KAVRILUNE_UPDATER_NEW_VERSION_");
    const int noNewVersion = RegisterWindowMessage("WM_KAVRILUNE_UPDATER_NO_NEW_VERSION_");
};

TEST(UpdaterVersionTest, ComparesFourDotSeparatedNumbers)
{
    const QString own = QStringLiteral("1.2.3.4");
    EXPECT_TRUE(CUpdater::IsNewerVersion("1.2.4", own));
    EXPECT_TRUE(CUpdater::IsNewerVersion("1.3", own));
    EXPECT_TRUE(CUpdater::IsNewerVersion("1.2.3.5", own));
    EXPECT_TRUE(CUpdater::IsNewerVersion("3.0 beta", own));
    EXPECT_TRUE(CUpdater::IsNewerVersion("2", own));
    EXPECT_FALSE(CUpdater::IsNewerVersion("1.2.3.4", own));
    EXPECT_FALSE(CUpdater::IsNewerVersion("1.2.3.4.9", own)); // a fifth part is never looked at
    EXPECT_FALSE(CUpdater::IsNewerVersion("1.1.999.9", own));
    EXPECT_FALSE(CUpdater::IsNewerVersion("1.2.3", own));
    EXPECT_FALSE(CUpdater::IsNewerVersion("beta", own));
    // Runs of dots separate like one; numbers are read like wtol (blanks, sign, leading digits).
    EXPECT_FALSE(CUpdater::IsNewerVersion("1..2.3.4", own));
    EXPECT_TRUE(CUpdater::IsNewerVersion("1.2. 4", own));
    EXPECT_TRUE(CUpdater::IsNewerVersion("1.2.3.10", own));
    EXPECT_FALSE(CUpdater::IsNewerVersion("1.2.-3", own));
    EXPECT_TRUE(CUpdater::IsNewerVersion("1.2.99999999999999999999", own)); // clamps, does not wrap
}

TEST(UpdaterTextTest, ExtractBetweenTrimsFoldsAndUnescapesAndMovesOn)
{
    const QString text
        = QStringLiteral("<x><version>\n\t  1.2.4\r\n</version>\r\n"
                         "<download> http://host/get?a=1&amp;b=&quot;2&quot;\tnow  and\t\tthen </download>");
    qsizetype position = 0;
    EXPECT_EQ(CUpdater::ExtractBetween(text, "<version>", "</version>", position), "1.2.4");
    EXPECT_EQ(position, text.indexOf("</version>") + 10);
    EXPECT_EQ(CUpdater::ExtractBetween(text, "<download>", "</download>", position),
        "http://host/get?a=1&b=\"2\" now and then");
    EXPECT_EQ(position, text.size());

    // Searching goes on from the position: a download element before the version is not found.
    const QString reversed = QStringLiteral("<download>http://a</download><version>2.0</version>");
    position = 0;
    EXPECT_EQ(CUpdater::ExtractBetween(reversed, "<version>", "</version>", position), "2.0");
    EXPECT_TRUE(CUpdater::ExtractBetween(reversed, "<download>", "</download>", position).isEmpty());
    EXPECT_EQ(position, -1);
    EXPECT_TRUE(CUpdater::ExtractBetween(reversed, "<version>", "</version>", position).isEmpty());

    position = 0;
    EXPECT_TRUE(CUpdater::ExtractBetween("<version>1.0", "<version>", "</version>", position).isEmpty());
    EXPECT_EQ(position, -1);
}

TEST(UpdaterTextTest, DecodeTextFallsBackToWindows1252AndIsBounded)
{
    EXPECT_EQ(CUpdater::DecodeText("caf\xC3\xA9"), QString::fromUtf8("caf\xC3\xA9"));
    EXPECT_EQ(CUpdater::DecodeText("caf\xE9 \x80"), QString::fromUtf8("caf\xC3\xA9 \xE2\x82\xAC"));
    EXPECT_EQ(CUpdater::DecodeText(QByteArray("ab\0cd", 5)), "ab");
    EXPECT_EQ(CUpdater::DecodeText(QByteArray(1000, 'x')).size(), 999);
}

TEST(UpdaterTextTest, CredentialsAreStrippedAndTheTitleIsEscapedAsOneSegment)
{
    EXPECT_EQ(
        CUpdater::StripCredentials("http://user:secret@radio.example:8000/live"), "http://radio.example:8000/live");
    EXPECT_EQ(CUpdater::StripCredentials("Jazz Radio"), "Jazz Radio");
    EXPECT_EQ(CUpdater::StripCredentials("mail me@home"), "mail me@home");
    EXPECT_EQ(CUpdater::StripCredentials("me@home http://x"), "me@home http://x");

    EXPECT_EQ(CUpdater::EscapeSegment(QString::fromUtf8("Rock & Roll/FM 100% \xC3\x84?#")),
        "Rock%20%26%20Roll%2FFM%20100%25%20%C3%84%3F%23");
    const QString escaped = CUpdater::EscapeSegment(QString(1000, QChar(0xE4)));
    EXPECT_LE(escaped.size(), 2083);
    EXPECT_EQ(escaped.size() % 3, 0); // no escape sequence cut in two
}

TEST_F(UpdaterTest, CheckVersionReadsTheFileWithTheAgentAndComparesWithTheOwnVersion)
{
    ServeVersionFile("<?xml version=\"1.0\"?>\r\n<update>\r\n  <version>\r\n    999.0\r\n  </version>\r\n"
                     "  <download>http://host/setup.exe?lang=en&amp;arch=x64</download>\r\n</update>\r\n");
    CUpdater updater;
    EXPECT_EQ(ProgramAgentString(), kAgent);
    EXPECT_EQ(updater.CheckVersion(), 1);
    EXPECT_EQ(updater.GetNewVersion(), "999.0");
    EXPECT_EQ(updater.GetDownloadUrl(), "http://host/setup.exe?lang=en&arch=x64");

    ServeVersionFile("<version>" KAVRILUNE_PRODUCT_VERSION "</version><download>x</download>");
    EXPECT_EQ(updater.CheckVersion(), 0);
    EXPECT_EQ(updater.GetNewVersion(), KAVRILUNE_PRODUCT_VERSION);

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, "/download/version.xml");
    EXPECT_EQ(requests[0].Header("user-agent"), kAgent);
}

TEST_F(UpdaterTest, OnlyTheFirstThousandBytesOfTheVersionFileCount)
{
    ServeVersionFile(QByteArray(990, ' ') + "<version>999.0</version>");
    CUpdater updater;
    EXPECT_EQ(updater.CheckVersion(), 0);
    EXPECT_TRUE(updater.GetNewVersion().isEmpty());
}

TEST_F(UpdaterTest, FailedChecksCountAsNoNewVersion)
{
    CUpdater updater;
    EXPECT_EQ(updater.CheckVersion(), 0); // 404 page: no version element
    server.Route("/download/version.xml", [](HttpConnection& connection) {
        connection.Send("HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\n<version>999.0</version>");
    });
    EXPECT_EQ(updater.CheckVersion(), 0); // cut short
    EXPECT_TRUE(updater.GetNewVersion().isEmpty());
    // An error page is no version file, even one that holds a version element.
    server.RouteFixed("/download/version.xml", 503, "text/xml", "<version>999.0</version><download>x</download>");
    EXPECT_EQ(updater.CheckVersion(), 0);
    EXPECT_TRUE(updater.GetNewVersion().isEmpty());
}

TEST_F(UpdaterTest, CheckNowPostsTheResultToTheOwner)
{
    ServeVersionFile("<version>999.0</version>");
    CUpdater updater;
    Owner owner;
    updater.CheckNow(&owner);
    ASSERT_TRUE(PumpUntil([&] { return !owner.received.empty(); }));
    EXPECT_EQ(owner.received, std::vector<int> { newVersion });
    EXPECT_EQ(updater.GetNewVersion(), "999.0");

    ServeVersionFile("<version>0.1</version>");
    updater.CheckNow(&owner);
    ASSERT_TRUE(PumpUntil([&] { return owner.received.size() == 2; }));
    EXPECT_EQ(owner.received[1], noNewVersion);

    updater.CheckNow(nullptr); // no owner: nothing is fetched
    PumpFor(300);
    EXPECT_EQ(server.Requests().size(), 2u);
}

TEST_F(UpdaterTest, AnOwnerClosedWhileItsCheckRunsReceivesNothing)
{
    std::atomic<bool> release { false };
    server.Route("/download/version.xml", [&release](HttpConnection& connection) {
        while (!release && connection.Sleep(10)) { }
        connection.SendResponse(200, "text/xml", "<version>999.0</version>");
    });
    CUpdater updater;
    auto owner = std::make_unique<Owner>();
    updater.CheckNow(owner.get());
    ASSERT_TRUE(PumpUntil([&] { return !server.Requests().empty(); }));
    owner.reset();
    release = true;
    PumpFor(500); // a post to the deleted owner would crash here
    EXPECT_EQ(updater.GetNewVersion(), "999.0");
}

TEST_F(UpdaterTest, DestroyingTheUpdaterStopsARunningCheck)
{
    server.Route("/download/version.xml", [](HttpConnection& connection) { connection.Sleep(60000); });
    Owner owner;
    QElapsedTimer timer;
    {
        CUpdater updater;
        updater.CheckNow(&owner);
        ASSERT_TRUE(PumpUntil([&] { return !server.Requests().empty(); }));
        timer.start();
    }
    EXPECT_LT(timer.elapsed(), 10000);
    PumpFor(100);
    EXPECT_EQ(owner.received, std::vector<int> { noNewVersion });
}

TEST_F(UpdaterTest, PeriodicChecksGoOutOnlyAfterFiveDays)
{
    ServeVersionFile("<version>0.1</version>");
    CUpdater updater;
    Owner owner;
    const QDateTime now = QDateTime::currentDateTime();

    QDateTime exactly = now.addSecs(-432000);
    EXPECT_FALSE(updater.CheckPeriodically(&owner, exactly));
    EXPECT_EQ(exactly, now.addSecs(-432000));

    QDateTime recent = now.addSecs(-3);
    EXPECT_TRUE(updater.CheckPeriodically(&owner, recent)); // a time the caller just made up gets stored
    EXPECT_EQ(recent, now.addSecs(-3));

    QDateTime future = now.addSecs(432005); // a clock set back counts the same
    EXPECT_TRUE(updater.CheckPeriodically(&owner, future));
    ASSERT_TRUE(PumpUntil([&] { return owner.received.size() == 1; }));
    EXPECT_LE(qAbs(future.secsTo(QDateTime::currentDateTime())), 5);

    PumpFor(200);
    EXPECT_EQ(server.Requests().size(), 1u);

    QDateTime old = now.addSecs(-432001);
    EXPECT_TRUE(updater.CheckPeriodically(&owner, old));
    ASSERT_TRUE(PumpUntil([&] { return owner.received.size() == 2; }));
    EXPECT_EQ(server.Requests().size(), 2u);
}

TEST_F(UpdaterTest, APeriodicCheckGivesWayWhileTheRunLockIsHeldElsewhere)
{
    CNamedMutex other(QStringLiteral("KAVRILUNE_UPDATE"));
    ASSERT_TRUE(other.TryLock());
    CUpdater updater;
    Owner owner;
    const QDateTime old = QDateTime::currentDateTime().addDays(-6);
    QDateTime stored = old;
    EXPECT_FALSE(updater.CheckPeriodically(&owner, stored));
    EXPECT_EQ(stored, old);
    other.Unlock();
    EXPECT_TRUE(updater.CheckPeriodically(&owner, stored));
    EXPECT_NE(stored, old);
    ASSERT_TRUE(PumpUntil([&] { return owner.received.size() == 1; }));
    // The lock is not held while the check runs.
    EXPECT_TRUE(other.TryLock());
}

TEST_F(UpdaterTest, ThePlayReportNamesTheStationInThePathAndTheReferrer)
{
    server.RouteFixed("/swidget/q4m81vtxk2ab/Jazz%20%26%20Blues%20FM", 200, "text/html", "counted");
    CUpdater updater;
    updater.CountPlay(QStringLiteral("Jazz & Blues FM"), QStringLiteral("http://jazz.example/stream"));
    ASSERT_TRUE(PumpUntil([&] { return server.Requests().size() == 1; }));
    const auto request = server.Requests().front();
    EXPECT_EQ(
        request.head.left(request.head.indexOf("\r\n")), "GET /swidget/q4m81vtxk2ab/Jazz%20%26%20Blues%20FM HTTP/1.1");
    EXPECT_EQ(request.Header("referer"), server.Url().toLatin1() + "/stations?title=Jazz%20%26%20Blues%20FM");
    EXPECT_EQ(request.Header("user-agent"), KAVRILUNE_PRODUCT_NAME);
}

TEST_F(UpdaterTest, ReportsCarryNoCredentialsAndEachItsOwnTitleAndSkipLocalFiles)
{
    CUpdater updater;
    updater.CountPlay(QStringLiteral("Local file"), QStringLiteral("/home/me/music/song.mp3"));
    updater.CountPlay(QStringLiteral("http://dj:pa55@radio.example/live"), QStringLiteral("http://radio.example/live"));
    updater.CountPlay(QStringLiteral("Second station"), QStringLiteral("https://second.example/"));
    ASSERT_TRUE(PumpUntil([&] { return server.Requests().size() == 2; }));
    PumpFor(200);
    std::vector<QByteArray> targets;
    for (const auto& request : server.Requests())
        targets.push_back(request.target);
    std::sort(targets.begin(), targets.end());
    EXPECT_EQ(targets,
        (std::vector<QByteArray> {
            "/swidget/q4m81vtxk2ab/Second%20station", "/swidget/q4m81vtxk2ab/http%3A%2F%2Fradio.example%2Flive" }));
    for (const auto& request : server.Requests())
        EXPECT_FALSE(request.head.contains("pa55"));
}

} // namespace
