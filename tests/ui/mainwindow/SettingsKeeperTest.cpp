/*
 * Tests a settings keeper that reads and writes the General section of the settings file in the
 * program folder. The fixture supplies hooks for the window layout, the buffer size and the clock,
 * so tests can read and set that state as plain fields. SetUp points the XDG data and config
 * folders at fresh temporary folders. MakeKeeper can be called again to stand in for a new start.
 * The tests cover loading into the radio, slider and layout, writing back with untouched keys
 * kept, the time-gated save of a change, the exit save, and how the per-user folder is chosen from
 * XDG_DATA_HOME, HOME and the password database.
 */
#include "ui/mainwindow/SettingsKeeper.h"

#include "audio/RadioManager.h"
#include "core/ErrorLog.h"
#include "core/Favorites.h"
#include "ui/controls/FilterBox.h"
#include "ui/controls/SliderCtrlEx.h"
#include "ui/options/GeneralProperties.h"
#include "ui/stationlist/StationsListCtrl.h"
#include "ui/windows/PictureArtDlg.h"

#include "tests/support/TempProgramFolder.h"
#include "tests/support/TestPaths.h"
#include "tests/ui/support/UiTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <pwd.h>
#include <unistd.h>

using namespace testing_support;

namespace
{

// A keeper over the objects a window would own, in a portable program folder, with a clock of its own.
class SettingsKeeperTest : public ::testing::Test
{
protected:
    // The fixture's widget members need an application object before any test constructs them.
    static void SetUpTestSuite() { ui_testing::EnsureApplication(); }

    void SetUp() override
    {
        // Set before the keeper is made, so anything it reads from the environment sees the
        // per-test folders and not the user's.
        qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", configHome.path().toUtf8());
        keeper = MakeKeeper();
    }

    std::unique_ptr<CSettingsKeeper> MakeKeeper()
    {
        CSettingsKeeper::Hooks hooks;
        // The hooks work on fixture fields, so a test changes the layout or the time by assigning
        // to layout or now.
        hooks.layout = [this] { return layout; };
        hooks.restoreLayout = [this](const CSettingsKeeper::Layout& read) {
            // The count lets the first test check that one load restores the layout exactly once.
            layout = read;
            ++restored;
        };
        hooks.setBufferSizeMs = [this](int ms) { bufferMs = ms; };
        // The test advances this clock by hand: a change marked at 1000 is checked at 1010 and
        // again at 1011.
        hooks.now = [this] { return now; };
        // Shared holds the four widgets through dereferenced pointers. They are owned by window,
        // which outlives keeper because keeper is declared last and so is destroyed first.
        return std::make_unique<CSettingsKeeper>(
            CSettingsKeeper::Shared { radio, favorites, history, general, *volume, *filter, *list, *pictureArt },
            std::move(hooks));
    }

    // A settings file inside the program folder is what the first test expects the keeper to
    // locate and treat as portable.
    QString SettingsPath() const { return program.FilePath("Kavrilune.xml"); }
    QString SettingsText() const { return QString::fromUtf8(ReadBytes(SettingsPath())); }
    void WriteSettings(const QByteArray& general)
    {
        // ASSERT_TRUE inside this helper only returns from the helper, not from the calling test.
        ASSERT_TRUE(
            WriteBytes(SettingsPath(), "<XMLConfigSettings><General>" + general + "</General></XMLConfigSettings>"));
    }

    TempProgramFolder program;
    QTemporaryDir dataHome;
    QTemporaryDir configHome;
    CRadioManager radio;
    CFavorites favorites;
    CFavorites history;
    CGeneralProperties general;
    QWidget window;
    // Each widget is parented to window, and Qt deletes it when window is destroyed.
    CSliderCtrlEx* volume = new CSliderCtrlEx(&window);
    CFilterBox* filter = new CFilterBox(&window);
    CStationsListCtrl* list = new CStationsListCtrl(&window, &window);
    CPictureArtDlg* pictureArt = new CPictureArtDlg(&window);
    CSettingsKeeper::Layout layout;
    int restored = 0;
    int bufferMs = 0;
    int64_t now = 1000;
    std::unique_ptr<CSettingsKeeper> keeper;
};

TEST_F(SettingsKeeperTest, TheWindowsSettingsComeBackFromTheSharedFileAndGoBackWithTheOthersKept)
{
    // No BufferSize key is written, so the load has to supply and store a default.
    WriteSettings("<Autoplay>0</Autoplay><Volume>70</Volume><Equalizer>2</Equalizer><Expanded>1</Expanded>"
                  "<OnTop>1</OnTop><Station_URL>http://127.0.0.1:9/a</Station_URL>"
                  "<Station_Title>Harbour Radio</Station_Title><Window_x>30</Window_x><Window_y>40</Window_y>"
                  "<WindowExpanded_x>50</WindowExpanded_x><WindowExpanded_y>60</WindowExpanded_y>");
    EXPECT_EQ(keeper->LocateSettingsFile(), SettingsPath());
    EXPECT_TRUE(keeper->IsPortable());
    int volumeChanges = 0;
    // Counts slider signals during the load: setting the stored volume must not look like a user
    // change.
    QObject::connect(volume, &QAbstractSlider::valueChanged, [&volumeChanges] { ++volumeChanges; });
    keeper->LoadSettings();

    EXPECT_EQ(volume->value(), 70);
    EXPECT_EQ(volumeChanges, 0) << "reading the volume is no change to be saved";
    EXPECT_EQ(radio.GetEqualizerPreset(), 2);
    EXPECT_EQ(radio.GetStationName(), "Harbour Radio");
    EXPECT_EQ(radio.GetStationUrl(), "http://127.0.0.1:9/a");
    EXPECT_EQ(restored, 1);
    EXPECT_TRUE(layout.expanded && layout.onTop);
    EXPECT_EQ(layout.windowPos, QPoint(30, 40));
    EXPECT_EQ(layout.expandedPos, QPoint(50, 60));
    // The stored default of 4 reaches the hook as 4000 milliseconds and is written back into the
    // file.
    EXPECT_EQ(bufferMs, 4000);
    EXPECT_TRUE(SettingsText().contains("<BufferSize>4</BufferSize>")) << "the missing buffer size is created";

    volume->setValue(33);
    // The members are windowPos, expandedPos, expanded and onTop, in that order, as the checked
    // Window_x 1 and WindowExpanded_y 4 show.
    layout = { QPoint(1, 2), QPoint(3, 4), false, false };
    keeper->SaveSettings(keeper->TakeSettingsSnapshot());
    const QString saved = SettingsText();
    // ColumnWidth0 is checked only for its presence; its value depends on the list control.
    for (const char* key : { "<Volume>33</Volume>", "<Window_x>1</Window_x>", "<WindowExpanded_y>4</WindowExpanded_y>",
             "<Expanded>0</Expanded>", "<OnTop>0</OnTop>", "<Station_Title>Harbour Radio</Station_Title>",
             "<Autoplay>0</Autoplay>", "<ColumnWidth0>" })
        EXPECT_TRUE(saved.contains(key)) << key;
}

TEST_F(SettingsKeeperTest, AChangeIsSavedOnceItIsOverTenSecondsOldAndAStartNeverShownWritesNothingAtExit)
{
    WriteSettings("<Volume>20</Volume>");
    keeper->LocateSettingsFile();
    keeper->LoadSettings();
    volume->setValue(61);
    // Marked at now = 1000. At 1010 the change is exactly ten units old and not yet due; at 1011
    // it is over ten and gets written.
    keeper->MarkDirty();
    now += 10;
    keeper->SaveIfDue();
    // The save may run off the calling thread, so the test waits before reading the file.
    keeper->WaitForSettingsSave();
    EXPECT_TRUE(keeper->IsDirty());
    EXPECT_FALSE(SettingsText().contains("<Volume>61</Volume>"));
    now += 1;
    keeper->SaveIfDue();
    keeper->WaitForSettingsSave();
    EXPECT_FALSE(keeper->IsDirty());
    EXPECT_TRUE(SettingsText().contains("<Volume>61</Volume>"));

    volume->setValue(62);
    keeper->SkipSaveAtExit();
    const QByteArray before = ReadBytes(SettingsPath());
    // After SkipSaveAtExit the file stays byte for byte the same, although the slider now holds an
    // unsaved 62.
    keeper->SaveAtExit();
    EXPECT_TRUE(ReadBytes(SettingsPath()) == before) << "the running instance owns the file";

    // A fresh keeper that locates the file but never loads still writes the slider's current 62 at
    // exit.
    keeper = MakeKeeper();
    keeper->LocateSettingsFile();
    keeper->SaveAtExit();
    EXPECT_TRUE(SettingsText().contains("<Volume>62</Volume>"));
}

TEST_F(SettingsKeeperTest, TheUserFolderIsTheAbsoluteXdgDataHomeElseBelowHomeEvenWithoutHome)
{
    const passwd* user = ::getpwuid(::getuid());
    ASSERT_NE(user, nullptr);
    const QString recorded = QFile::decodeName(user->pw_dir);
    // The expected home is the password database's directory when it is a writable directory, and
    // the root folder otherwise.
    const QString expected = ::access(user->pw_dir, W_OK) == 0 && QFileInfo(recorded).isDir() ? recorded : "/";
    // An absolute XDG_DATA_HOME is used as it is, with the program's folder name appended.
    EXPECT_EQ(keeper->CreateUserFolder(false), dataHome.path() + "/Kavrilune");
    const QByteArray home = qgetenv("HOME");
    qputenv("XDG_DATA_HOME", "relative/data"); // not absolute: ignored
    EXPECT_EQ(keeper->CreateUserFolder(false), QDir::homePath() + "/.local/share/Kavrilune");
    qunsetenv("XDG_DATA_HOME");
    // Without HOME, the home the password database names, where the user can write.
    qunsetenv("HOME");
    EXPECT_EQ(keeper->CreateUserFolder(false), QDir::cleanPath(expected + "/.local/share/Kavrilune"));
    // An empty HOME is handled like an unset one.
    qputenv("HOME", "");
    EXPECT_EQ(keeper->CreateUserFolder(false), QDir::cleanPath(expected + "/.local/share/Kavrilune"));
    // The program makes it everyone's HOME, Qt's own folders included.
    AdoptUserHomeFolder();
    EXPECT_EQ(QDir::homePath(), QDir::cleanPath(expected));
    // Restores the environment so later tests see the same temporary data folder.
    qputenv("HOME", home);
    qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
}

} // namespace
