// Where the main window reads the station catalogue from and where its updates go.

#include "tests/ui/mainwindow/MainWindowFixture.h"

#include "core/ServerHosts.h"
#include "core/XMLSettings.h"
#include "ui/stationlist/StationsListCtrl.h"

#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TestZipWriter.h"

#include <QDir>

#include <ctime>

using namespace testing_support;
using ui_testing::MainWindowFixture;

namespace
{

class MainWindowCatalogueTest : public MainWindowFixture
{
protected:
    // Runs the fixture's tear-down first, which destroys the window, and only then clears the web
    // host override this test sets, so no window is left using the loopback server's address once
    // the override is gone.
    void TearDown() override
    {
        MainWindowFixture::TearDown();
        SetWebHostOverride(QString());
    }

    // Asks the visible station list for an entry with exactly this title; the station found is
    // discarded, only whether one exists matters.
    bool ListHas(const QString& title)
    {
        CStationItem found;
        return window->Controls().list->FindStationByTitle(found, title);
    }

    // Builds the bytes of a catalogue with one station: a header line, then one tab-separated row
    // with the given title and an address on loopback that ends in the lower-cased title, so "New
    // FM" gives ".../new fm".
    static QByteArray StationsFile(const QByteArray& title)
    {
        return "N \t title\r\n" + title + "\t \tPop\tAT\t \thttp://127.0.0.1:9/" + title.toLower() + "\t\r\n";
    }

    // Packs one named entry into zip bytes, passing the data folder to MakeZip as the place it may
    // work in.
    QByteArray Zip(const QByteArray& name, const QByteArray& data) const
    {
        return MakeZip(dataHome.path(), { { name, data } });
    }
};

TEST_F(MainWindowCatalogueTest, AnInstalledCopysUpdatesGoToTheUsersFolderWhichIsReadFirst)
{
    // Installed: the program folder keeps the catalogue it came with, the user's data lives apart.
    ASSERT_TRUE(WriteBytes(program.FilePath("Uninstall.exe"), "MZ"));
    ASSERT_TRUE(QDir().mkpath(program.FilePath("Stations")));
    ASSERT_TRUE(WriteBytes(program.FilePath("Stations/stations.kvd"), StationsFile("Shipped FM")));
    const QString userFolder = dataHome.path() + "/Kavrilune/";
    ASSERT_TRUE(QDir().mkpath(userFolder));
    ASSERT_TRUE(skin_test::WriteSkinFile(
        userFolder + "Kavrilune.xml", "<General><Autoplay>0</Autoplay><Check_updates>1</Check_updates></General>"));
    {
        CXMLSettings settings(userFolder + "Kavrilune.xml");
        // Stores a last catalogue check 6 × 86400 seconds, six days, before now; the timer call
        // below relies on this stored time to go ahead with a check.
        settings.SetTime("General", "LastStationsUpdateCheck", std::time(nullptr) - 6 * 86400);
    }

    LoopbackHttpServer server;
    // The update description names the new catalogue file and points its download at this same
    // server's zip route.
    server.RouteFixed("/kvdbms/stations.kvdx", 200, "text/xml",
        "\r\n<BaseFile><FileName>stations-new.kvd</FileName><DownloadName>" + server.Url().toLatin1()
            + "/stations-new.zip</DownloadName></BaseFile>");
    server.RouteFixed("/stations-new.zip", 200, "application/zip", Zip("stations-new.kvd", StationsFile("New FM")));
    SetWebHostOverride(server.Url());

    Start();
    EXPECT_TRUE(PumpUntil([&] { return ListHas("Shipped FM"); }, 5000));
    // Fires the stations-check timer by hand, so the test does not wait for its period.
    window->OnTimer(CKavriluneDlg::kTimerStationsCheck);
    EXPECT_TRUE(PumpUntil([&] { return ListHas("New FM"); }, 10000)) << "the new catalogue is shown";
    EXPECT_FALSE(ListHas("Shipped FM"));
    // The program folder still holds only the shipped catalogue: no download, partial or hidden
    // file was left beside it.
    EXPECT_EQ(QDir(program.FilePath("Stations")).entryList(QDir::Files | QDir::Hidden), QStringList { "stations.kvd" });
    EXPECT_EQ(ReadBytes(program.FilePath("Stations/stations.kvd")), StationsFile("Shipped FM"));
    EXPECT_EQ(ReadBytes(userFolder + "Stations/stations-new.kvd"), StationsFile("New FM"));

    // The next start reads the update.
    window.reset();
    // A fresh window over the same folders must pick the user's copy over the shipped one.
    Start();
    EXPECT_TRUE(PumpUntil([&] { return ListHas("New FM"); }, 5000));
    EXPECT_FALSE(ListHas("Shipped FM"));
}

} // namespace
