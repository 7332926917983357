/*
 * Tests decoding skin images. CSkinImages decodes PNG files from a skin folder straight down to
 * the size they are drawn at, and counts decodes, cache hits and refusals. It refuses a file whose
 * pixels exceed a limit derived from the window size, and any decode that would overrun the skin's
 * total byte budget. SkinFilePath confines image names to the skin folder, and CSkin's background
 * and ReadProgramIcon build on these reads. The test pictures come from SolidPng, whose own test
 * checks that a small file can declare a very large picture.
 */
#include "ui/skin/SkinImage.h"

#include "ui/skin/ListColor.h"
#include "ui/skin/Skin.h"

#include "tests/support/SolidPng.h"
#include "tests/support/TempProgramFolder.h"
#include "tests/support/TestPaths.h"
#include "tests/ui/support/SkinTestSupport.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using testing_support::TempProgramFolder;
using testing_support::WriteSolidPng;

namespace
{

class SkinImageTest : public ::testing::Test
{
protected:
    // The image and widget code needs an application object before any test runs.
    static void SetUpTestSuite() { skin_test::EnsureApplication(); }

    // Every test gets an empty skin folder inside its own temporary program folder. Folder ends in
    // a slash, so names are appended directly.
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(Folder())); }

    QString Folder() const { return program.Path() + QStringLiteral("skins/T.kvn/"); }

    TempProgramFolder program;
};

TEST(SolidPngTest, ASmallFileDeclaresAHugePicture)
{
    // A single-colour 5700 x 5700 picture compresses to under 160 KiB, yet its header declares
    // over 32 million pixels.
    const QByteArray png = testing_support::SolidPng(5700, 5700, QColor(Qt::red).rgba());
    EXPECT_LT(png.size(), 160 * 1024);
    QTemporaryDir folder;
    const QString path = folder.filePath("bomb.png");
    ASSERT_TRUE(testing_support::WriteBytes(path, png));
    // QImageReader::size reads only the header, so the declared size is checked without decoding
    // the picture.
    EXPECT_EQ(QImageReader(path).size(), QSize(5700, 5700));

    ASSERT_TRUE(WriteSolidPng(folder.filePath("small.png"), 3, 2, QColor(10, 20, 30).rgba()));
    const QImage small(folder.filePath("small.png"));
    ASSERT_EQ(small.size(), QSize(3, 2));
    EXPECT_EQ(small.pixelColor(2, 1), QColor(10, 20, 30));
}

// Files within the per-file limits, yet far more than the window shows or than a skin may cost in all.
TEST_F(SkinImageTest, ImagesAreDecodedAtTheirDrawnSizeWithinWhatTheWindowShowsAndTheSkinsBudget)
{
    ASSERT_TRUE(WriteSolidPng(Folder() + "Wide.png", 1500, 1500, QColor(Qt::green).rgba()));
    const QSize window(390, 312);
    // A precondition: 1500 x 1500 = 2,250,000 pixels must exceed the limit for a 390 x 312 window,
    // or the refusal below would prove nothing.
    ASSERT_GT(int64_t(1500) * 1500, SkinImagePixelLimit(window));

    // Built with the window's size, the set refuses before decoding: one refusal and no decode.
    CSkinImages shown(Folder(), window);
    EXPECT_TRUE(shown.Request("Wide.png", QSize(33, 34), 1.0).Image().isNull()) << "far beyond the window";
    EXPECT_EQ(shown.Refused(), 1);
    EXPECT_EQ(shown.Decodes(), 0);

    // Without a window size, only the per-file limits and the budget apply, so the same file
    // decodes.
    CSkinImages screen(Folder());
    const QImage scaled = screen.Request("Wide.png", QSize(33, 34), 1.0).Image();
    EXPECT_EQ(scaled.size(), QSize(33, 34)) << "decoded straight down to the size it is drawn at";
    EXPECT_EQ(scaled.pixelColor(16, 16), QColor(Qt::green));
    // Asking for more than the file holds yields the file's own 1500 x 1500.
    const QImage small = screen.Request("Wide.png", QSize(2000, 2000), 1.0).Image();
    EXPECT_EQ(small.size(), QSize(1500, 1500)) << "never enlarged";
    // Decodes stays 2 afterwards, so an empty target returns null without decoding.
    EXPECT_TRUE(screen.Request("Wide.png", QSize(0, 0), 1.0).Image().isNull()) << "an empty target draws nothing";
    EXPECT_EQ(screen.Decodes(), 2);
    // The same name at the same size is served from the cache: one hit and no third decode.
    EXPECT_EQ(screen.Request("Wide.png", QSize(33, 34), 1.0).Image().size(), QSize(33, 34));
    EXPECT_EQ(screen.Hits(), 1);

    // Twenty different files of 1000 x 1000: the skin's budget takes a dozen of them.
    const QString one = Folder() + "Part0.png";
    ASSERT_TRUE(WriteSolidPng(one, 1000, 1000, QColor(Qt::blue).rgba()));
    // Copies under distinct names, so each request is a separate cache entry that draws on the
    // budget.
    for (int i = 1; i < 20; ++i)
        ASSERT_TRUE(QFile::copy(one, Folder() + QStringLiteral("Part%1.png").arg(i)));
    CSkinImages budget(Folder());
    int decoded = 0;
    for (int i = 0; i < 20; ++i)
        decoded += budget.Request(QStringLiteral("Part%1.png").arg(i), QSize(40, 40), 1.0).Image().isNull() ? 0 : 1;
    // Each part is charged at its full 1000 x 1000 x 4 bytes, not at the 40 x 40 it is drawn at.
    // The accepted count is the budget divided by that, rounded down.
    EXPECT_EQ(decoded, int(kSkinDecodeBudgetBytes / (1000 * 1000 * 4)));
    EXPECT_EQ(budget.Refused(), 20 - decoded);
    EXPECT_LE(budget.BudgetUsed(), kSkinDecodeBudgetBytes);
}

TEST_F(SkinImageTest, ImageNamesStayInsideTheSkinsFolder)
{
    ASSERT_TRUE(WriteSolidPng(Folder() + "In.png", 4, 4, QColor(Qt::red).rgba()));
    ASSERT_TRUE(QDir().mkpath(program.Path() + "skins/Other.kvn"));
    ASSERT_TRUE(WriteSolidPng(program.Path() + "skins/Other.kvn/Out.png", 4, 4, QColor(Qt::red).rgba()));
    ASSERT_TRUE(WriteSolidPng(program.Path() + "Out.png", 4, 4, QColor(Qt::red).rgba()));
    // A link inside the folder that points to a file outside it.
    ASSERT_TRUE(QFile::link(program.Path() + "Out.png", Folder() + "Link.png"));
    // A link to a directory outside, through which Elsewhere/Out.png would resolve.
    ASSERT_TRUE(QFile::link(program.Path() + "skins/Other.kvn", Folder() + "Elsewhere"));

    EXPECT_EQ(SkinFilePath(Folder(), "In.png"), Folder() + "In.png");
    // Dot segments are resolved first, so a name that ends inside the folder is accepted.
    EXPECT_EQ(SkinFilePath(Folder(), "sub/../In.png"), Folder() + "In.png");
    // A missing file still gets its path; only names that leave the folder give an empty path.
    EXPECT_EQ(SkinFilePath(Folder(), "Missing.png"), Folder() + "Missing.png");
    CSkinImages images(Folder());
    EXPECT_FALSE(images.Request("In.png", QSize(4, 4), 1.0).Image().isNull());
    // Relative escapes, an absolute path, both links and the empty name must each give an empty
    // path and a null image.
    for (const QString& name : { QStringLiteral("../Other.kvn/Out.png"), QStringLiteral("../../Out.png"),
             program.Path() + "Out.png", QStringLiteral("Link.png"), QStringLiteral("Elsewhere/Out.png"), QString() }) {
        EXPECT_TRUE(SkinFilePath(Folder(), name).isEmpty()) << name.toStdString();
        EXPECT_TRUE(images.Request(name, QSize(4, 4), 1.0).Image().isNull()) << name.toStdString();
    }
    // Only In.png was decoded, so every rejected name was stopped before the decoder.
    EXPECT_EQ(images.Decodes(), 1);
}

// At 2x the window's background comes from the "@2x" file alone: the list colour is taken from it too.
TEST_F(SkinImageTest, TheBackgroundIsDecodedOnceAtTwiceTheDensity)
{
    ASSERT_TRUE(WriteSolidPng(Folder() + "bg.png", 200, 100, QColor(40, 60, 200).rgba()));
    // Both files have the same colour, so the pixel check passes at either density while Decodes
    // shows which file was read.
    ASSERT_TRUE(WriteSolidPng(Folder() + "bg@2x.png", 400, 200, QColor(40, 60, 200).rgba()));
    ASSERT_TRUE(skin_test::WriteSkinFile(Folder() + "skin.kvn", QString()));
    // The reference list colour is taken from the 1x file at its 200 x 100 size.
    const QColor expected = ListColorFromImage(QImage(Folder() + "bg.png"), QSize(200, 100));
    for (qreal scale : { 1.0, 2.0 }) {
        CSkin skin;
        bool expanded = false;
        ASSERT_TRUE(skin.SetSkinPath(program.Path(), "T", expanded));
        const SkinBackground background = skin.PaintBackground("bg.png", QSize(200, 100), scale, Qt::black);
        // One decode at each scale: at 2.0 only the @2x file is read, not both.
        EXPECT_EQ(skin.Images().Decodes(), 1) << scale;
        EXPECT_EQ(background.picture.size(), QSize(200, 100) * scale);
        // The sample point is scaled into device pixels, so it lands inside the picture at both
        // scales.
        EXPECT_EQ(background.picture.toImage().pixelColor(QPoint(150, 80) * scale), QColor(40, 60, 200));
        EXPECT_EQ(background.listColor, expected) << scale;
    }
}

} // namespace

// The window's and the tray's icons: both densities, and a file whose name lies read for what it holds.
TEST_F(SkinImageTest, ProgramIconsHoldTheirFileAndTheHighDensityOneBesideIt)
{
    ASSERT_TRUE(WriteSolidPng(Folder() + "Window.png", 16, 16, QColor(Qt::red).rgba()));
    ASSERT_TRUE(WriteSolidPng(Folder() + "Window@2x.png", 32, 32, QColor(Qt::red).rgba()));
    ASSERT_TRUE(WriteSolidPng(Folder() + "Tray.png", 16, 16, QColor(Qt::blue).rgba()));
    // ReadProgramIcon adds the @2x file beside the named one when it exists, giving two sizes for
    // the window icon and one for the tray icon.
    EXPECT_EQ(ReadProgramIcon(Folder() + "Window.png").availableSizes(), (QList<QSize> { { 16, 16 }, { 32, 32 } }));
    EXPECT_EQ(ReadProgramIcon(Folder() + "Tray.png").availableSizes(), (QList<QSize> { { 16, 16 } }));
    EXPECT_TRUE(ReadProgramIcon(Folder() + "Missing.png").isNull());
    const QImage jpeg(8, 8, QImage::Format_RGB32);
    // JPEG data saved under a .png name; the icon is still read, so the content and not the suffix
    // decides the format.
    ASSERT_TRUE(jpeg.save(Folder() + "Photo.png", "JPG"));
    EXPECT_EQ(ReadProgramIcon(Folder() + "Photo.png").availableSizes(), (QList<QSize> { { 8, 8 } }));
}
