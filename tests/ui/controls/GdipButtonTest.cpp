/*
 * Tests CGdipButton as dressed by CSkin from a temporary skin folder. ApplyButtonSkin places the
 * button, writes defaults for an empty section back into skin.kvn and names the state images after
 * the section. The button then draws the picture for its state over a background copied in with
 * CopyParentBackground, and rendering one pixel of the button shows which picture is drawn. Later
 * tests check how decodes are shared and limited, when later state images are asked for, double
 * clicks, caption shortening and tooltip timing.
 */
#include "ui/controls/GdipButton.h"

#include "ui/skin/Skin.h"

#include "tests/support/MessageRecorder.h"
#include "tests/support/SolidPng.h"
#include "tests/support/TempProgramFolder.h"
#include "tests/support/TestPaths.h"
#include "tests/ui/support/SkinTestSupport.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QToolTip>
#include <gtest/gtest.h>
#include <vector>

using testing_support::TempProgramFolder;

namespace
{

class GdipButtonTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { skin_test::EnsureApplication(); }

    void SetUp() override
    {
        window.resize(100, 100);
        window.show();
    }

    // Every skin file and image of a test goes into skin "T" in the temporary program folder,
    // which is removed with the fixture.
    QString Folder() const { return program.Path() + QStringLiteral("skins/T.kvn/"); }

    void WriteImage(const QString& name, const QColor& color)
    {
        // A 4 x 4 image is enough because the button scales it to its own 20 x 20 size, so any
        // pixel of the button shows the image's single colour.
        QImage image(4, 4, QImage::Format_ARGB32);
        image.fill(color);
        ASSERT_TRUE(image.save(Folder() + name));
    }

    // Applies a section of a skin whose file holds sectionXml, and hands the button a grey background.
    void Dress(CGdipButton& button, const QString& section, bool hasAlternate, const QString& sectionXml = QString())
    {
        // The skin file is written before SetSkinPath so that the skin reads this section.
        ASSERT_TRUE(skin_test::WriteSkinFile(Folder() + "skin.kvn", sectionXml));
        CSkin skin;
        bool expanded = false;
        ASSERT_TRUE(skin.SetSkinPath(program.Path(), "T", expanded));
        skin.ApplyButtonSkin(button, section, 10, 10, 20, 20, hasAlternate);
        // Gray is the colour every test takes to mean that no picture was drawn.
        button.CopyParentBackground(skin_test::SolidBackground(window.size(), Qt::gray));
    }

    static QColor Shown(CGdipButton& button, QPoint at = QPoint(10, 10))
    {
        return skin_test::Render(&button).pixelColor(at);
    }

    TempProgramFolder program;
    QWidget window;
};

// An empty <Exit/> section gets state image names built from the section name, no alternate
// images, white text, the given place, and all of these keys written back into skin.kvn.
TEST_F(GdipButtonTest, AnEmptySectionNamesItsImagesAfterTheSectionAndWritesItsKeys)
{
    CGdipButton button(&window);
    Dress(button, "Exit", false, "<Exit/>");
    EXPECT_EQ(button.ImagePath(CGdipButton::Normal), Folder() + "Exit.png");
    EXPECT_EQ(button.ImagePath(CGdipButton::Hot), Folder() + "Exit-hot.png");
    EXPECT_EQ(button.ImagePath(CGdipButton::Pressed), Folder() + "Exit-pressed.png");
    EXPECT_TRUE(button.ImagePath(CGdipButton::AltNormal).isEmpty());
    EXPECT_EQ(button.TextColor(), QColor(Qt::white));
    EXPECT_FALSE(button.isHidden());
    EXPECT_EQ(button.geometry(), QRect(10, 10, 20, 20));
    // The TextColor key is written as -1 for the white that TextColor() returns.
    EXPECT_TRUE(testing_support::ReadBytes(Folder() + "skin.kvn")
                    .contains("<Exit><x>10</x><y>10</y><width>20</width><height>20</height><TextColor>-1</TextColor>"
                              "<visible>1</visible><Image><Normal>Exit.png</Normal><Hot>Exit-hot.png</Hot>"
                              "<Pressed>Exit-pressed.png</Pressed></Image></Exit>"));
    // No image files at all: the button shows the window background.
    EXPECT_EQ(Shown(button), QColor(Qt::gray));
}

TEST_F(GdipButtonTest, EachStateShowsItsOwnScaledPicture)
{
    QDir().mkpath(Folder());
    WriteImage("Play.png", Qt::red);
    WriteImage("Play-hot.png", Qt::green);
    WriteImage("Play-pressed.png", Qt::blue);
    WriteImage("Play-2.png", Qt::yellow);
    WriteImage("Play-2-hot.png", Qt::cyan);
    WriteImage("Play-2-pressed.png", Qt::magenta);
    CGdipButton button(&window);
    // The four fields 0,10,20,30 give the text colour (10, 20, 30), as the next line checks.
    Dress(button, "Play", true, "<Play><TextColor>0,10,20,30</TextColor></Play>");
    EXPECT_EQ(button.TextColor(), QColor(10, 20, 30));

    // Both corners are red, so the 4 x 4 picture covers the whole 20 x 20 button.
    EXPECT_EQ(Shown(button, QPoint(0, 0)), QColor(Qt::red));
    EXPECT_EQ(Shown(button, QPoint(19, 19)), QColor(Qt::red));
    QEnterEvent enter(QPointF(5, 5), QPointF(15, 15), QPointF(15, 15));
    QApplication::sendEvent(&button, &enter);
    EXPECT_EQ(Shown(button), QColor(Qt::green));
    button.setDown(true);
    EXPECT_EQ(Shown(button), QColor(Qt::blue));
    // The alternate flag and the down state combine: pressed with alternate shows Play-2-pressed,
    // released with the cursor still inside shows Play-2-hot, and leaving shows Play-2.
    button.SetAlternate(true);
    EXPECT_EQ(Shown(button), QColor(Qt::magenta));
    button.setDown(false);
    EXPECT_EQ(Shown(button), QColor(Qt::cyan));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&button, &leave);
    EXPECT_EQ(Shown(button), QColor(Qt::yellow));

    // A button without alternate images shows only the background in its alternate state.
    CGdipButton plain(&window);
    // This button's skin file gets no section, and hasAlternate is false, so only Play.png,
    // Play-hot.png and Play-pressed.png from the folder apply.
    Dress(plain, "Play", false);
    plain.SetAlternate(true);
    EXPECT_EQ(Shown(plain), QColor(Qt::gray));
    plain.SetAlternate(false);
    EXPECT_EQ(Shown(plain), QColor(Qt::red));
}

// Every state of a button in the order hover, press, alternate press, alternate hover, alternate normal
// and normal, with the colour it shows.
std::vector<QColor> ShowEveryState(CGdipButton& button)
{
    std::vector<QColor> shown;
    // The pixel at (16, 17) lies inside the 33 x 34 buttons these calls are used with.
    auto look = [&] { shown.push_back(skin_test::Render(&button).pixelColor(16, 17)); };
    QEnterEvent enter(QPointF(5, 5), QPointF(15, 15), QPointF(15, 15));
    QApplication::sendEvent(&button, &enter);
    look();
    button.setDown(true);
    look();
    button.SetAlternate(true);
    look();
    button.setDown(false);
    look();
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&button, &leave);
    look();
    button.SetAlternate(false);
    look();
    return shown;
}

// Six state images whose small files declare 5700 x 5700 pixels each are refused before decoding; images
// within the limits are decoded once per file, at the button's size, however many states and buttons
// show them.
TEST_F(GdipButtonTest, StateImagesAreDecodedOnceAtTheButtonsSizeAndHugeOnesRefused)
{
    QDir().mkpath(Folder());
    // The bytes are written as-is under all six state names, so every state of "Play" would need
    // the huge image.
    const QByteArray huge = testing_support::SolidPng(5700, 5700, QColor(Qt::red).rgba());
    for (const char* name :
        { "Play.png", "Play-hot.png", "Play-pressed.png", "Play-2.png", "Play-2-hot.png", "Play-2-pressed.png" })
        ASSERT_TRUE(testing_support::WriteBytes(Folder() + name, huge));
    ASSERT_TRUE(testing_support::WriteSolidPng(Folder() + "Big.png", 1200, 1200, QColor(Qt::green).rgba()));
    // Big-hot.png has a different aspect ratio from Big.png, yet both decode to the button's 33 x
    // 34, so pictures are stretched to fit rather than kept in proportion.
    ASSERT_TRUE(testing_support::WriteSolidPng(Folder() + "Big-hot.png", 1200, 900, QColor(Qt::blue).rgba()));
    ASSERT_TRUE(skin_test::WriteSkinFile(Folder() + "skin.kvn",
        "<Shared><Image><Normal>Big.png</Normal><Hot>Big-hot.png</Hot><Pressed>Big.png</Pressed></Image>"
        "<AltImage><Normal>Big.png</Normal><Hot>Big-hot.png</Hot><Pressed>Big.png</Pressed></AltImage></Shared>"));

    CGdipButton play(&window);
    CGdipButton shared(&window);
    CGdipButton twin(&window);
    auto skin = std::make_unique<CSkin>();
    bool expanded = false;
    ASSERT_TRUE(skin->SetSkinPath(program.Path(), "T", expanded));
    skin->ApplyButtonSkin(play, "Play", 10, 10, 33, 34, true);
    skin->ApplyButtonSkin(shared, "Shared", 50, 10, 33, 34, true);
    skin->ApplyButtonSkin(twin, "Shared", 50, 50, 33, 34, false);
    const CSkinImages& images = skin->Images();
    // Only what a button shows first is asked for while the window is dressed.
    EXPECT_EQ(images.Refused(), 2);
    EXPECT_EQ(images.Decodes(), 1);
    EXPECT_EQ(images.Hits(), 1 + 1);
    EXPECT_FALSE(shared.IsImageRequested(CGdipButton::Hot));
    // Once the skin is gone, the buttons still show their pictures below, so the decoded images do
    // not depend on the CSkin that made them.
    skin.reset(); // the skin's application ends; its images stay with the buttons that still need them
    for (CGdipButton* button : { &play, &shared, &twin })
        button->CopyParentBackground(skin_test::SolidBackground(window.size(), Qt::gray));

    const QColor gray(Qt::gray);
    // Every state of play shows gray, because all its images were refused.
    EXPECT_EQ(ShowEveryState(play), std::vector<QColor>(6, gray));
    const QColor green(Qt::green);
    const QColor blue(Qt::blue);
    // Big-hot.png is blue and Big.png is green; shared uses the same files in its alternate
    // states.
    EXPECT_EQ(ShowEveryState(shared), std::vector<QColor>({ blue, green, green, blue, green, green }));
    // Twin has no alternate images, so its three alternate states show only the gray background.
    EXPECT_EQ(ShowEveryState(twin), std::vector<QColor>({ blue, green, gray, gray, gray, green }));
    for (int i = 0; i < CGdipButton::PictureCount; ++i) {
        const auto picture = CGdipButton::Picture(i);
        EXPECT_TRUE(play.DecodedImage(picture).isNull()) << i;
        EXPECT_EQ(shared.DecodedImage(picture).size(), QSize(33, 34)) << i;
    }
    // Equal pixel pointers show that both buttons hold the very same decoded image, not two
    // copies.
    EXPECT_EQ(twin.DecodedImage(CGdipButton::Hot).constBits(), shared.DecodedImage(CGdipButton::Hot).constBits())
        << "one decode serves both buttons";
}

// The hovered and pressed images are asked for once a button has been drawn, so that they decode before
// the mouse comes, but not before the window first shows.
TEST_F(GdipButtonTest, TheLaterStatesAreAskedForOnceTheButtonWasDrawn)
{
    QDir().mkpath(Folder());
    for (const char* name : { "Exit.png", "Exit-hot.png", "Exit-pressed.png" })
        ASSERT_TRUE(testing_support::WriteSolidPng(Folder() + name, 33, 34, QColor(Qt::green).rgba()));
    ASSERT_TRUE(skin_test::WriteSkinFile(Folder() + "skin.kvn", "<Exit/>"));
    // The skin lives only in the inner block, so the button must keep its requests after the skin
    // is destroyed.
    CGdipButton exit(&window);
    {
        CSkin skin;
        bool expanded = false;
        ASSERT_TRUE(skin.SetSkinPath(program.Path(), "T", expanded));
        skin.ApplyButtonSkin(exit, "Exit", 10, 10, 33, 34, false);
    }
    exit.CopyParentBackground(skin_test::SolidBackground(window.size(), Qt::gray));
    EXPECT_TRUE(exit.IsImageRequested(CGdipButton::Normal));
    // Right after dressing, only the normal picture has been asked for.
    EXPECT_FALSE(exit.IsImageRequested(CGdipButton::Hot));
    EXPECT_FALSE(exit.IsImageRequested(CGdipButton::Pressed));
    window.show();
    exit.show();
    // Painting the shown button starts the requests for the hot and pressed pictures, which the
    // poll below waits up to two seconds to see.
    exit.repaint();
    testing_support::PumpUntil([&] { return exit.IsImageRequested(CGdipButton::Hot); }, 2000);
    EXPECT_TRUE(exit.IsImageRequested(CGdipButton::Hot));
    EXPECT_TRUE(exit.IsImageRequested(CGdipButton::Pressed));
}

TEST_F(GdipButtonTest, ADoubleClickCountsAsTwoClicks)
{
    CGdipButton next(&window);
    next.setGeometry(10, 10, 20, 20);
    next.show();
    int clicks = 0;
    QObject::connect(&next, &QAbstractButton::clicked, [&] { ++clicks; });
    const QPointF at(5, 5);
    const QPointF global = next.mapToGlobal(at.toPoint());
    // Press, release, double click and release is the sequence a real double click delivers;
    // counting two clicks means the double-click event acts as a second press.
    for (QEvent::Type type : { QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
             QEvent::MouseButtonRelease }) {
        // The buttons held are LeftButton during a press or double click and none after a release.
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, global, Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(&next, &event);
    }
    EXPECT_EQ(clicks, 2);
}

TEST_F(GdipButtonTest, LongCaptionsAreShortenedInTheMiddleFromTheirFirst63Characters)
{
    QString text;
    // The text cycles through a to z, so character 61 is 'i' and characters 61 to 63 read "ijk";
    // the start is "abc".
    for (int i = 0; i < 100; ++i)
        text += QChar(u'a' + i % 26);
    const QFontMetrics metrics(QApplication::font());
    // The width fits only 20 characters, so the 100-character text must be shortened; the result
    // keeps "abc" at the start and ends with "ijk", showing that only the first 63 characters are
    // used.
    const QString shown = ButtonCaption(text, metrics, metrics.horizontalAdvance(text.left(20)));
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(text.left(3)));
    EXPECT_TRUE(shown.endsWith(text.mid(60, 3))) << "ends with characters 61 to 63";
    // A caption that fits is returned unchanged.
    EXPECT_EQ(ButtonCaption("MP3 128", metrics, 500), "MP3 128");
}

TEST_F(GdipButtonTest, TheToolTipShowsAtOnceAndHidesAfterTwoSeconds)
{
    CGdipButton button(&window);
    button.setGeometry(10, 10, 20, 20);
    button.show();
    // An empty text leaves the button without a tooltip.
    button.SetTooltipText(QString());
    EXPECT_TRUE(button.TooltipText().isEmpty());
    button.SetTooltipText("Play the station");

    // The cursor is placed over the button and events are pumped before the enter event is sent.
    QCursor::setPos(button.mapToGlobal(QPoint(5, 5)));
    testing_support::PumpFor(50);
    QEnterEvent enter(QPointF(5, 5), QPointF(15, 15), button.mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(&button, &enter);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), "Play the station");
    // After 1.5 seconds the tooltip is still up, and it must be gone within 2 more seconds.
    testing_support::PumpFor(1500);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_TRUE(testing_support::PumpUntil([] { return !QToolTip::isVisible(); }, 2000));
}

} // namespace
