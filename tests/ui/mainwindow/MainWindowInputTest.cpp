// The window's input besides its controls: command lines, hot keys, media keys, the wheel and drops.

#include "tests/ui/mainwindow/MainWindowFixture.h"

#include "core/InstanceLock.h"
#include "ui/controls/FilterBox.h"
#include "ui/controls/HyperStatic.h"
#include "ui/controls/SliderCtrlEx.h"
#include "ui/desktop/DropTarget.h"
#include "ui/desktop/GlobalHotKeys.h"
#include "ui/stationlist/StationsListCtrl.h"

#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TestMedia.h"
#include "tests/support/TestZipWriter.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QUrl>
#include <QWheelEvent>
#include <QWindow>

#include <xcb/xcb.h>

using namespace testing_support;
using ui_testing::MainWindowFixture;

namespace
{

// Registered once when the test program loads; sending this message asks the window to read and
// carry out the shared command line.
const int kCmdLine = RegisterWindowMessage("WM_KAVRILUNE_CMD_LINE");

// A sine tone long enough to stay playing for a test, made once per test program.
QString Tone()
{
    // Static, so the folder and the tone live until the test program ends and every test shares
    // one file.
    static QTemporaryDir folder;
    static const QString path = folder.path() + "/input-tone.mp3";
    // The lambda runs only on the first call, so a 60-second MP3 is generated at most once.
    static const bool made = [] {
        SineOptions options;
        options.seconds = 60;
        return GenerateSine(path, MediaFormat::Mp3, options);
    }();
    // An empty path tells a caller that generating the tone failed; tests assert on this before
    // they use it.
    return made ? path : QString();
}

// Key grabs that a test can look at: every key symbol is one keycode (its value), and keycodes listed in
// held belong to another program.
class FakeKeyGrabber : public IKeyGrabber
{
public:
    // Maps each key symbol to a single keycode equal to its low byte, so grabs can be checked
    // against plain character values such as 'm'.
    QList<uint8_t> KeycodesFor(uint32_t keysym) override { return { uint8_t(keysym & 0xFF) }; }
    // Refuses a keycode listed in held, as if another program owned it, and records every other
    // grab with its modifier set.
    bool Grab(uint8_t keycode, uint16_t modifiers) override
    {
        if (held.contains(keycode))
            return false;
        grabs->append({ keycode, modifiers });
        return true;
    }
    // Removes one matching keycode and modifier pair, so a full unregister leaves the shared list
    // empty.
    void Ungrab(uint8_t keycode, uint16_t modifiers) override { grabs->removeOne(std::make_pair(keycode, modifiers)); }

    // Shared, because the grabber itself moves into the hot key object while the test keeps this
    // list to inspect.
    std::shared_ptr<QList<std::pair<uint8_t, uint16_t>>> grabs
        = std::make_shared<QList<std::pair<uint8_t, uint16_t>>>();
    QList<uint8_t> held;
};

class MainWindowInputTest : public MainWindowFixture
{
protected:
    // Starts the window with a command line of its own; waits until start-up has run.
    void StartWith(const QStringList& arguments)
    {
        auto backend = std::make_unique<ui_testing::FakeTrayBackend>();
        tray = backend.get();
        window = std::make_unique<CKavriluneDlg>(std::move(backend));
        // The arguments must be set before OnInitDialog, which reads them during start-up.
        window->CommandLine().SetArguments(arguments);
        ASSERT_TRUE(window->OnInitDialog());
        // Waits for the instance lock instead of visibility, because a hidden start never shows
        // the window.
        ASSERT_TRUE(PumpUntil([this] { return window->InstanceLock().IsLocked(); }, 5000));
    }

    void Activate()
    {
        // Wheel and key handling in these tests expect an active window; activation arrives
        // through the event loop, hence the wait.
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(PumpUntil([this] { return window->isActiveWindow(); }, 2000));
    }

    void Wheel(QWidget* target, const QPoint& local, const QPoint& delta)
    {
        // Builds a wheel event at a point in the target's own coordinates; delta is in eighths of
        // a degree, so 120 is one standard notch.
        QWheelEvent wheel(QPointF(local), QPointF(target->mapToGlobal(local)), QPoint(), delta, Qt::NoButton,
            Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &wheel);
    }

    bool PressHotKey(uint8_t keycode, uint16_t state)
    {
        xcb_key_press_event_t press {};
        press.response_type = XCB_KEY_PRESS;
        press.detail = keycode;
        press.state = state;
        qintptr result = 0;
        // Feeds a hand-made key press straight to the hot key filter; a true result means the
        // filter took the event as a hot key.
        return window->Input().HotKeys().nativeEventFilter("xcb_generic_event_t", &press, &result);
    }

    // Drags data over a point of the window and drops it there, as the window system delivers it.
    bool Drop(const QMimeData& data, const QPoint& at)
    {
        // Drag and drop events go to the native window, as the window system would deliver them,
        // not to the widget under the point.
        QWindow* native = window->windowHandle();
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(native, &enter);
        // A refused drag-enter ends the drop there, so data the window cannot take never gets a
        // drop event.
        if (!enter.isAccepted())
            return false;
        // The window must choose copy out of the offered copy and move.
        EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
        QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(native, &drop);
        return drop.isAccepted();
    }
};

TEST_F(MainWindowInputTest, AHandedOverLineIsCarriedOutWithEverySwitch)
{
    Start();
    // IDNO answers every message box until a step below changes it; the boxes also record each
    // text they show.
    int answer = IDNO;
    ScriptedMessageBoxes boxes([&answer](const QString&, unsigned) { return answer; });
    // ParseCommandLine returns 1 once it has carried the line out; the quoted station name keeps
    // its blank.
    EXPECT_EQ(window->CommandLine().ParseCommandLine(
                  R"(/opt/kavrilune /PLAY /source="http://127.0.0.1:9/x" /station="T t" /mute)"
                  R"( /duration=1.5 /filename=../../etc/passwd)"),
        1);
    EXPECT_EQ(window->Radio().GetStationUrl(), "http://127.0.0.1:9/x");
    EXPECT_EQ(window->Radio().GetStationName(), "T t");
    EXPECT_TRUE(window->Radio().IsPlaying());
    EXPECT_TRUE(window->Radio().IsMuted());
    // A duration of 1.5 becomes 90, i.e. the value is scaled by 60.
    EXPECT_EQ(window->Lifecycle().Duration(), 90);
    // Path separators in the file name become dashes, so "../../etc/passwd" turns into
    // "..-..-etc-passwd" and cannot leave the recordings folder.
    EXPECT_EQ(window->Playback().RecordingName(), "..-..-etc-passwd") << "the name stays inside the recordings folder";
    // The line is handed straight to the parser here, so the show timer stays off; only the
    // window's own start-up line arms it.
    EXPECT_FALSE(window->Timers().IsActive(CKavriluneDlg::kTimerShow)) << "only the own line arms the timer";

    // Refusing to stop a recording keeps the station; a negative duration is no limit.
    window->Playback().OnStop();
    // Stopping is asynchronous; the players are counted until none is left, so the next step
    // starts from silence.
    ASSERT_TRUE(PumpUntil([this] { return window->Radio().GetPlayerCount() == 0; }, 10000));
    // An active recording makes the next line ask whether to stop it; the IDNO answer keeps it
    // going.
    window->Radio().StartRecording(program.Path(), "Untitled", 0, false);
    EXPECT_EQ(window->CommandLine().ParseCommandLine(
                  "/opt/kavrilune /source=http://127.0.0.1:9/y /record /duration=-5 /filename="),
        1);
    // Exactly one question was asked, and because it was declined the new source never replaced
    // station x and no player started.
    EXPECT_EQ(boxes.texts.size(), 1);
    EXPECT_EQ(window->Radio().GetStationUrl(), "http://127.0.0.1:9/x");
    EXPECT_EQ(window->Radio().GetPlayerCount(), 0);
    // A negative duration clears the limit to 0, and an empty /filename= clears the recording
    // name.
    EXPECT_EQ(window->Lifecycle().Duration(), 0);
    EXPECT_EQ(window->Playback().RecordingName(), "");
    window->Radio().StopRecording(true, false);

    // "/record" plays and records once the station plays.
    ASSERT_FALSE(Tone().isEmpty());
    // Without /play, /record alone must start playback and then recording once the stream plays.
    window->CommandLine().ParseCommandLine(
        "/opt/kavrilune /record /source=" + Tone() + " /station=Tone /filename=Late");
    EXPECT_TRUE(PumpUntil([this] { return window->Radio().IsRecording(); }, 10000));
    EXPECT_TRUE(boxes.texts.size() == 1) << "no failure was reported";
    // From here on, the question that stopping an active recording raises is answered yes, so
    // OnStop goes through.
    answer = IDYES;
    window->Playback().OnStop();

    // Without "/play", Autoplay starts the current station again.
    window->Options().general.m_autoplay = true;
    // A line without /play, with Autoplay on, still starts the current station again.
    window->CommandLine().ParseCommandLine("/opt/kavrilune /mute");
    EXPECT_TRUE(window->Radio().IsPlaying());
    window->Playback().OnStop();
}

TEST_F(MainWindowInputTest, TheSharedLineIsReadOnRequestAndNeverHandedOnAgain)
{
    Start();
    // With no shared line stored, the message reports 0.
    EXPECT_EQ(SendWindowMessage(window.get(), kCmdLine, 0, 0), 0) << "no line";
    const QString line = "/opt/kavrilune /source=http://127.0.0.1:9/z /play /reuse";
    ASSERT_TRUE(window->InstanceLock().SetCommandText(line));
    // With a shared line stored, the message reports 1 and the source in it is played.
    EXPECT_EQ(SendWindowMessage(window.get(), kCmdLine, 0, 0), 1);
    EXPECT_EQ(window->Radio().GetStationUrl(), "http://127.0.0.1:9/z");
    EXPECT_EQ(window->InstanceLock().GetCommandText(), line) << "the line was not handed on";
    window->Playback().OnStop();

    // After OnExit the window no longer takes the line; the 0 tells the sending instance to carry
    // it out itself.
    window->Lifecycle().OnExit();
    EXPECT_EQ(SendWindowMessage(window.get(), kCmdLine, 0, 0), 0) << "an ending instance leaves the line to its sender";
}

TEST_F(MainWindowInputTest, AHandedOverStationIsNamedInTheCaptionAndTheTrayWhileItStillConnects)
{
    LoopbackHttpServer server;
    // The route answers nothing for a minute, so the player stays connecting for the whole test.
    server.Route("/slow", [](HttpConnection& connection) { connection.Sleep(60000); });
    Start();
    // Crossfade is turned off before anything plays; the check below expects exactly one player
    // while connecting.
    window->Options().general.m_crossfade = false;
    ASSERT_EQ(window->windowTitle(), "Kavri? Lune!");
    // As a first start with these switches shows at once.
    ASSERT_TRUE(window->InstanceLock().SetCommandText(
        "/opt/kavrilune /play /source=" + server.Url("/slow") + " /station=\"Slow Radio\""));
    EXPECT_EQ(SendWindowMessage(window.get(), kCmdLine, 0, 0), 1);
    // Gives the message handling and the player 300 ms to start before the display is checked.
    PumpFor(300);
    ASSERT_EQ(window->Radio().GetPlayerCount(), 1) << "still connecting";
    // While still connecting, the caption, tray tip and song title all show the station name given
    // by /station.
    EXPECT_EQ(window->windowTitle(), "Slow Radio");
    EXPECT_EQ(tray->toolTip, "Slow Radio");
    EXPECT_EQ(window->Controls().songTitle->Text(), "Slow Radio");

    // A road of the window's own, the same.
    window->Playback().OnDropText(server.Url("/slow?second"));
    // With no station name the address itself fills caption and tray tip.
    EXPECT_EQ(window->windowTitle(), server.Url("/slow?second"));
    EXPECT_EQ(tray->toolTip, server.Url("/slow?second"));
    window->Playback().OnStop();
    ASSERT_TRUE(PumpUntil([this] { return window->Radio().GetPlayerCount() == 0; }, 10000));
    // Once every player is gone the caption returns to the program's own title.
    EXPECT_EQ(window->windowTitle(), "Kavri? Lune!");
}

TEST_F(MainWindowInputTest, TerminateAllGivesUpWithCodeOneAfterSixRoundsWhileAnInstanceStays)
{
    Start();
    ScriptedMessageBoxes boxes([](const QString&, unsigned) { return IDNO; });
    // A running recording plus IDNO to every question makes this instance refuse each request to
    // end.
    window->Radio().StartRecording(program.Path(), "Untitled", 0, false);
    // A second instance runs as a separate process, so the program is copied into the temporary
    // program folder first.
    ASSERT_TRUE(QFile::copy(skin_test::StagedProgramFolder() + "kavrilune", program.FilePath("kavrilune")));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    // Passes this test's shared memory name, lock folder and socket folder so the child finds this
    // instance and no other.
    environment.insert("KAVRILUNE_SHARED_MEMORY", CInstanceLock::SharedMemoryName());
    environment.insert("KAVRILUNE_LOCK_FOLDER", locks.path());
    environment.insert("KAVRILUNE_SOCKET_FOLDER", sockets.path());
    environment.insert("SDL_AUDIODRIVER", "dummy");
    QProcess terminator;
    terminator.setProcessEnvironment(environment);
    terminator.setProcessChannelMode(QProcess::ForwardedChannels);
    terminator.start(program.FilePath("kavrilune"), { "/terminateall" });
    ASSERT_TRUE(terminator.waitForStarted(5000));
    // The event loop keeps running while waiting, so this window can answer the child's requests.
    ASSERT_TRUE(PumpUntil([&terminator] { return terminator.state() == QProcess::NotRunning; }, 20000));
    // Exit code 1 reports that an instance stayed after all rounds.
    EXPECT_EQ(terminator.exitCode(), 1);
    // The terminator waits only briefly for each answer: the last question may still be on its way here.
    PumpUntil([&boxes] { return boxes.texts.size() >= 6; }, 10000);
    // Six questions, one per round, each declined; the window does not start closing.
    EXPECT_EQ(boxes.texts.size(), 6) << "asked once a round, and declined each time";
    EXPECT_FALSE(window->Lifecycle().IsClosing());
}

TEST_F(MainWindowInputTest, OwnSwitchesAreReadFromTheArgumentsAndTheProgramsPathIsNoSwitch)
{
    // A folder named like a switch ends nothing; a value with blanks and quotes is read whole.
    StartWith({ "/home/me/TerminateAll/kavrilune", "/play", "/source=http://127.0.0.1:9/q",
        "/station=Radio \"Blue\" Night" });
    // A path segment spelled like the TerminateAll switch is part of the program path, so the
    // start goes on with exit code 0.
    EXPECT_EQ(window->ExitCode(), 0);
    EXPECT_EQ(window->Radio().GetStationUrl(), "http://127.0.0.1:9/q");
    // The station name arrives as one argument and keeps its blanks and inner quotes.
    EXPECT_EQ(window->Radio().GetStationName(), "Radio \"Blue\" Night");
    window->Playback().OnStop();
}

TEST_F(MainWindowInputTest, AHiddenStartWithoutAutoplayShowsNothingAndPlaysNothing)
{
    StartWith({ "/opt/kavrilune", "/hidden" });
    // A hidden start arms the hide timer; once it has fired, 300 ms more are pumped to catch any
    // late show or play.
    ASSERT_TRUE(PumpUntil([this] { return !window->Timers().IsActive(CKavriluneDlg::kTimerHide); }, 5000));
    PumpFor(300);
    EXPECT_FALSE(window->Presence().IsShown());
    EXPECT_FALSE(window->Radio().IsPlaying());
    EXPECT_FALSE(window->Timers().IsActive(CKavriluneDlg::kTimerShow));
}

TEST_F(MainWindowInputTest, AnOwnLineTooLongToHandOverIsCarriedOutHere)
{
    // 8000 characters make the line too long to hand to another instance through the shared line,
    // so it must run here.
    const QString url = "http://127.0.0.1:9/" + QString(8000, u'a');
    StartWith({ "/opt/kavrilune", "/reuse", "/play", "/source=" + url });
    EXPECT_EQ(window->Radio().GetStationUrl(), url);
    // The shared line is left empty, so no later instance finds and repeats this line.
    EXPECT_TRUE(window->InstanceLock().GetCommandText().isEmpty()) << "no stale line is left for others";
    EXPECT_TRUE(PumpUntil([this] { return window->isVisible(); }, 5000));
    window->Playback().OnStop();
}

TEST_F(MainWindowInputTest, HotKeysAreGrabbedWithTheLockVariantsAndActOnlyWhileOn)
{
    Start();
    auto grabber = std::make_unique<FakeKeyGrabber>();
    // 's' is marked as held by another program, so its grab fails and is left out.
    grabber->held = { 's' };
    auto grabs = grabber->grabs;
    window->Input().HotKeys().SetGrabber(std::move(grabber));
    window->Options().general.m_globalHotkeys = true;
    // Registration reads the hot key option, so it is set to true first.
    window->Input().RegisterHotKeys();
    constexpr uint16_t kAltShift = CGlobalHotKeys::kAlt | CGlobalHotKeys::kShift;
    // The expected count is 32, read as eight keys times four lock combinations (none, NumLock,
    // Lock, both), after the held key has been left out.
    ASSERT_EQ(grabs->size(), 8 * 4) << "the key someone else holds is skipped";
    EXPECT_EQ(grabs->first(), std::make_pair(uint8_t('m'), kAltShift));
    EXPECT_TRUE(grabs->contains(
        std::make_pair(uint8_t(0xAB), uint16_t(kAltShift | CGlobalHotKeys::kNumLock | CGlobalHotKeys::kLock))));

    // A press with NumLock on still matches, because the lock variants were grabbed too.
    EXPECT_TRUE(PressHotKey('m', kAltShift | CGlobalHotKeys::kNumLock));
    EXPECT_TRUE(window->Radio().IsMuted());
    // An extra Control modifier makes the press no hot key: the filter returns false and mute
    // stays on.
    EXPECT_FALSE(PressHotKey('m', kAltShift | CGlobalHotKeys::kControl)) << "another modifier: not the hot key";
    EXPECT_TRUE(window->Radio().IsMuted());
    const int volume = window->Controls().volume->value();
    // Keycode 0xAD with Lock on lowers the volume by 4.
    EXPECT_TRUE(PressHotKey(0xAD, kAltShift | CGlobalHotKeys::kLock));
    EXPECT_EQ(window->Controls().volume->value(), volume - 4);

    // Turning the option off and registering again removes every grab, and presses are no longer
    // taken.
    window->Options().general.m_globalHotkeys = false;
    window->Input().RegisterHotKeys();
    EXPECT_TRUE(grabs->isEmpty());
    EXPECT_FALSE(PressHotKey('m', kAltShift));
    EXPECT_TRUE(window->Radio().IsMuted());
}

TEST_F(MainWindowInputTest, MediaKeysAndTheWheelWorkTheWindow)
{
    Start();
    Activate();
    window->Controls().volume->setValue(50);
    // One notch up over the window body raises the volume by 4, 50 to 54, and one notch down
    // brings it back to 50.
    Wheel(window.get(), QPoint(3, window->height() / 2), QPoint(0, 120));
    EXPECT_EQ(window->Controls().volume->value(), 54);
    Wheel(window.get(), QPoint(3, window->height() / 2), QPoint(0, -120));
    EXPECT_EQ(window->Controls().volume->value(), 50);
    // Three wheel events of 40 add up to 120, one notch, so the volume rises 4 once, even over the
    // search box.
    for (int fragment = 0; fragment < 3; ++fragment)
        Wheel(window->Controls().filter, QPoint(5, 5), QPoint(0, 40));
    EXPECT_EQ(window->Controls().volume->value(), 54) << "a notch made of fragments, also over the search box";
    Wheel(window.get(), QPoint(3, window->height() / 2), QPoint(120, 0));
    EXPECT_EQ(window->Controls().volume->value(), 54) << "a horizontal wheel is no volume control";

    CStationsListCtrl& list = *window->Controls().list;
    ASSERT_TRUE(list.isVisible());
    // Over the list the wheel scrolls it and gives it focus instead of changing the volume.
    Wheel(list.viewport(), QPoint(20, 20), QPoint(0, -120));
    EXPECT_EQ(window->Controls().volume->value(), 54) << "over the list the list scrolls";
    EXPECT_TRUE(list.hasFocus());

    auto press = [this](int key) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &event);
    };
    // Volume up adds 4, 54 to 58.
    press(Qt::Key_VolumeUp);
    EXPECT_EQ(window->Controls().volume->value(), 58);
    press(Qt::Key_VolumeMute);
    EXPECT_TRUE(window->Radio().IsMuted());
    // Sets a station with one source so play/pause has something to start.
    window->Radio().SetCurrentStation([] {
        CStationItem station;
        station.SetTitle("Keys");
        station.AddSource("http://127.0.0.1:9/keys");
        return station;
    }());
    // Play/pause starts playback when stopped and stops it when playing; it does not pause.
    press(Qt::Key_MediaTogglePlayPause);
    EXPECT_TRUE(window->Radio().IsPlaying());
    press(Qt::Key_MediaTogglePlayPause);
    EXPECT_FALSE(window->Radio().IsPlaying()) << "play/pause while playing stops";
}

TEST_F(MainWindowInputTest, DropsTakeTheFirstLocalFileElseTheTextAndRefuseWhatTheyCannotHandOnWhole)
{
    Start();
    // Any message box that appears is answered yes.
    ScriptedMessageBoxes boxes([](const QString&, unsigned) { return IDYES; });
    const QPoint body(3, window->height() / 2);
    const QLineEdit& edit = *window->Controls().filter->lineEdit();
    // Points on the search box and on the list, mapped into window coordinates because Drop
    // delivers to the native window.
    const QPoint onBox = window->Controls().filter->mapTo(window.get(), QPoint(10, 8));
    const QPoint onList = window->Controls().list->mapTo(window.get(), QPoint(40, 40));
    window->Controls().filter->setEditText("jazz");

    QMimeData image;
    image.setImageData(QImage(4, 4, QImage::Format_RGB32));
    // Image data alone carries neither text nor a file, so the drop is refused at drag-enter.
    EXPECT_FALSE(Drop(image, body));

    QMimeData text;
    text.setText("http://127.0.0.1:9/dropped");
    // Text dropped over the search box goes to the window and plays; the box keeps "jazz".
    EXPECT_TRUE(Drop(text, onBox));
    EXPECT_EQ(window->Radio().GetStationUrl(), "http://127.0.0.1:9/dropped");
    EXPECT_EQ(edit.text(), "jazz") << "the box did not take the drop";

    QMimeData files;
    files.setUrls({ QUrl::fromLocalFile(program.FilePath("one.mp3")), QUrl::fromLocalFile(program.FilePath("two.mp3")),
        QUrl::fromLocalFile(program.FilePath("three.mp3")) });
    // Of three local files only the first is played.
    EXPECT_TRUE(Drop(files, onList));
    EXPECT_EQ(window->Radio().GetStationUrl(), program.FilePath("one.mp3"));

    // A browser offers the address as a link and as text; a file manager a file and its path as text.
    QMimeData browser;
    // With both a link and text offered, the link is played.
    browser.setUrls({ QUrl("http://127.0.0.1:9/link") });
    browser.setText("http://127.0.0.1:9/link");
    EXPECT_TRUE(Drop(browser, body));
    EXPECT_EQ(window->Radio().GetStationUrl(), "http://127.0.0.1:9/link");

    const QString skinZip = program.FilePath("Dusk.zip");
    // A zip holding one skin folder with a skin file naming its author Dusk.
    ASSERT_TRUE(WriteOneItemZip(skinZip, "Dusk.kvn/skin.kvn",
        "<?xml version=\"1.0\"?><XMLConfigSettings><Author><Name>Dusk</Name></Author></XMLConfigSettings>"));
    QMimeData fileManager;
    fileManager.setUrls({ QUrl::fromLocalFile(skinZip) });
    fileManager.setText(skinZip);
    // A dropped skin package is installed and applied, not played.
    EXPECT_TRUE(Drop(fileManager, body));
    EXPECT_EQ(window->SkinLayout().AuthorName(), "Dusk") << "the skin was installed and applied";

    // Too long to hand on whole: refused, nothing played.
    const QString before = window->Radio().GetStationUrl();
    QMimeData longText;
    // kMaxText characters plus the address prefix exceed the limit, so the text is refused rather
    // than cut.
    longText.setText("http://127.0.0.1:9/" + QString(CDropTarget::kMaxText, u'x'));
    EXPECT_FALSE(Drop(longText, body));
    QMimeData longPath;
    // A path past kMaxPath is refused in the same way.
    longPath.setUrls({ QUrl::fromLocalFile("/tmp/" + QString(CDropTarget::kMaxPath, u'p')) });
    EXPECT_FALSE(Drop(longPath, body));
    QMimeData unreadable;
    // "file:" names no readable local path, so it is refused too; the station from before still
    // plays.
    unreadable.setUrls({ QUrl("file:") });
    EXPECT_FALSE(Drop(unreadable, body));
    EXPECT_EQ(window->Radio().GetStationUrl(), before);
    window->Playback().OnStop();
}

} // namespace
