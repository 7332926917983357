/*
 * Exercises CXMLSettings, which reads and writes named values in one XML file. The section and key
 * are split into nested element names by SplitPath. Each object loads its file on first use and
 * keeps the document in memory. Changes reach the disk only when the object is destroyed. The
 * tests check the saved bytes with ReadBytes after each object's scope ends, and read the log
 * through the fixture folder. They also cover SetAsideMalformedSettingsFile and the per-path
 * SettingsFileMutex, which guards a read-modify-write against other threads and processes through
 * a lock file.
 */
#include "core/XMLSettings.h"
#include "core/MessageBox.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/ScratchMount.h"
#include "tests/support/TempProgramFolder.h"
#include "tests/support/TestPaths.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

using testing_support::ReadBytes;
using testing_support::WriteBytes;

namespace
{

// The exact bytes that a missing or blank file becomes when it is saved. Several tests compare
// whole files against this string or against extensions of it.
const QByteArray BARE_TEMPLATE = R"(<?xml version="1.0"?><XMLConfigSettings/>)";

// Each test gets its own temporary program folder, whose log lines LogEntries returns. It also
// gets scripted message boxes, so any box that would be shown is recorded instead of blocking.
class XMLSettingsTest : public ::testing::Test
{
protected:
    // Puts back the default screen density, so a provider installed by one test cannot scale the
    // rectangles of a later test.
    void TearDown() override { SetScreenPixelsPerInchProvider(nullptr); }

    // Every file a test uses lives in the fixture's temporary folder. The default name is the one
    // most tests share.
    QString Path(const char* name = "settings.xml") const { return folder.FilePath(QString::fromUtf8(name)); }

    testing_support::TempProgramFolder folder;
    testing_support::ScriptedMessageBoxes messageBoxes;
    // A shorthand for the recorded box texts. Tests expect this list to stay empty, which shows
    // that failures are only logged and never shown to the user.
    QStringList& boxes = messageBoxes.texts;
};

TEST_F(XMLSettingsTest, SectionAndKeyNestElementsAndBlanksBecomeUnderscores)
{
    // A blank inside a part becomes an underscore, so "Window x" turns into "Window_x".
    EXPECT_EQ(CXMLSettings::SplitPath("General", "Window x"), QStringList({ "General", "Window_x" }));
    // Leading and trailing backslashes give empty or blank parts, and these are dropped rather
    // than turned into "_". The result is just "General".
    EXPECT_EQ(CXMLSettings::SplitPath("\\General\\ ", "Volume"), QStringList({ "General", "Volume" }));
    // A doubled backslash yields no empty element: "a\\b" nests a, then b, then the key c.
    EXPECT_EQ(CXMLSettings::SplitPath("a\\\\b", "c"), QStringList({ "a", "b", "c" }));
    EXPECT_EQ(
        CXMLSettings::SplitPath("Properties\\General", "Title"), QStringList({ "Properties", "General", "Title" }));

    {
        // The braces bound the object's life, because the file is only written when the object is
        // destroyed.
        CXMLSettings settings(Path());
        EXPECT_EQ(settings.SetString("General", "Window x", "1"), 0);
        EXPECT_EQ(settings.SetString("\\General\\ ", "Volume", "2"), 0);
        // A read sees a value set earlier in the same object even though nothing has been saved
        // yet.
        EXPECT_EQ(settings.GetString("General", "Volume", "", false), "2");
        EXPECT_EQ(settings.SetString("a\\\\b", "c", "3"), 0);
    }
    // New elements are appended in the order they were created, without added whitespace. The
    // second write reuses the General element made by the first.
    EXPECT_EQ(ReadBytes(Path()),
        R"(<?xml version="1.0"?><XMLConfigSettings><General><Window_x>1</Window_x>)"
        R"(<Volume>2</Volume></General><a><b><c>3</c></b></a></XMLConfigSettings>)");
}

TEST_F(XMLSettingsTest, MissingFileIsCreatedFromTheTemplateOnlyWhenTheObjectGoes)
{
    {
        CXMLSettings settings(Path());
        EXPECT_EQ(settings.GetString("General", "Title", "fallback", false), "fallback");
    }
    EXPECT_EQ(ReadBytes(Path()), BARE_TEMPLATE);

    {
        CXMLSettings settings(Path());
        // With the create flag true, the default is stored in the in-memory document as the value.
        EXPECT_EQ(settings.GetString("General", "Title", "created", true), "created");
        EXPECT_EQ(ReadBytes(Path()), BARE_TEMPLATE) << "nothing is written before the object goes";
        // The second read finds the stored "created", so its own default "other" is ignored.
        EXPECT_EQ(settings.GetString("General", "Title", "other", true), "created");
    }
    EXPECT_EQ(ReadBytes(Path()),
        R"(<?xml version="1.0"?><XMLConfigSettings><General><Title>created</Title></General></XMLConfigSettings>)");
}

TEST_F(XMLSettingsTest, HandEditedLayoutAndWhiteSpaceInValuesSurviveALoadAndSave)
{
    // A comment, indentation, padded values, an entity and a CDATA section all have to survive
    // both a plain read and a save.
    const QByteArray original = "<?xml version=\"1.0\"?>\n"
                                "<!-- edited by hand -->\n"
                                "<XMLConfigSettings>\n"
                                "    <General>\n"
                                "        <Bitrate> auto </Bitrate>\n"
                                "        <Blank>   </Blank>\n"
                                "        <Markup>a &amp; b <![CDATA[<c>]]></Markup>\n"
                                "    </General>\n"
                                "</XMLConfigSettings>\n";
    ASSERT_TRUE(WriteBytes(Path(), original));
    {
        CXMLSettings settings(Path());
        // Values are not trimmed: the surrounding blanks and a text made only of blanks come back
        // exactly as written.
        EXPECT_EQ(settings.GetString("General", "Bitrate", "", false), " auto ");
        EXPECT_EQ(settings.GetString("General", "Blank", "x", false), "   ");
        // The entity reference and the CDATA section are decoded into the returned text.
        EXPECT_EQ(settings.GetString("General", "Markup", "", false), "a & b <c>");
    }
    EXPECT_EQ(ReadBytes(Path()), original) << "reading alone never writes";

    {
        CXMLSettings settings(Path());
        // The new element goes after General's last child, before its closing indentation, with no
        // indentation of its own. The "<" is escaped and the blanks around the value are kept.
        EXPECT_EQ(settings.SetString("General", "New", " x < y "), 0);
    }
    QByteArray expected = original;
    expected.replace("    </General>", "    <New> x &lt; y </New></General>");
    EXPECT_EQ(ReadBytes(Path()), expected);
}

TEST_F(XMLSettingsTest, ElementWithChildrenReadsAllTextBelowItAndWritingReplacesThem)
{
    // Skin holds mixed text, nested elements and a comment. Empty has no content at all.
    ASSERT_TRUE(WriteBytes(Path(), "<r><Skin>a<x>b<y>c</y></x>d<!-- no -->e</Skin><Empty></Empty></r>"));
    {
        CXMLSettings settings(Path());
        // The text of every descendant is joined in document order and the comment is skipped: a,
        // b, c, d and e give "abcde".
        EXPECT_EQ(settings.GetString("", "Skin", "", false), "abcde");
        // An existing empty element counts as a present value of "", so neither the default nor
        // the create flag changes the result.
        EXPECT_EQ(settings.GetString("", "Empty", "default", true), "") << "an empty element is a value";
        // The empty text parses as 0, not as the default 42.
        EXPECT_EQ(settings.GetInt("", "Empty", 42, true), 0);
        // An empty key adds no path part, so Skin itself is the target. Its children are replaced
        // by the single text.
        EXPECT_EQ(settings.SetString("Skin", "", "plain"), 0);
        EXPECT_EQ(settings.GetString("Skin", "x", "gone", false), "gone");
    }
    // Skin is flattened, and the empty element is written back in self-closing form.
    EXPECT_EQ(ReadBytes(Path()), "<r><Skin>plain</Skin><Empty/></r>");
}

TEST_F(XMLSettingsTest, IntegersReadLikeTheCLibrary)
{
    // Each element checks one parsing rule: trailing junk, no digits, leading white space, a plus
    // sign, and values beyond the 32-bit range either way. A sign that is followed by a blank ends
    // the number.
    ASSERT_TRUE(WriteBytes(Path(),
        "<r><s><a>12abc</a><b>abc</b><c> \t-7</c><d>+5</d><e>99999999999</e>"
        "<f>-99999999999</f><g>- 3</g></s></r>"));
    CXMLSettings settings(Path());
    // Parsing stops at the first non-digit, so "12abc" gives 12.
    EXPECT_EQ(settings.GetInt("s", "a", 1, false), 12);
    // Text with no digits gives 0, not the default 1.
    EXPECT_EQ(settings.GetInt("s", "b", 1, false), 0);
    EXPECT_EQ(settings.GetInt("s", "c", 1, false), -7);
    EXPECT_EQ(settings.GetInt("s", "d", 1, false), 5);
    // Out-of-range values clamp to the limits of int32 instead of wrapping.
    EXPECT_EQ(settings.GetInt("s", "e", 1, false), INT32_MAX);
    EXPECT_EQ(settings.GetInt("s", "f", 1, false), INT32_MIN);
    // The sign has to touch the digits: "- 3" parses to nothing and gives 0.
    EXPECT_EQ(settings.GetInt("s", "g", 1, false), 0);
    EXPECT_EQ(settings.GetInt("s", "missing", -12, true), -12);
    EXPECT_EQ(settings.GetString("s", "missing", "", false), "-12");
    // The most negative int32 is written with all its digits, which shows no overflow while
    // formatting.
    EXPECT_EQ(settings.SetInt("s", "h", -2147483647 - 1), 0);
    EXPECT_EQ(settings.GetString("s", "h", "", false), "-2147483648");
}

TEST_F(XMLSettingsTest, RectanglesAreWrittenUnscaledAndReadScaledToTheScreen)
{
    {
        // With the default density, a missing rectangle returns its defaults, and right and bottom
        // are x + width and y + height. The defaults are stored as x, y, width and height.
        CXMLSettings settings(Path());
        const RECT rect = settings.GetRect("Window", 10, 20, 100, 50);
        EXPECT_EQ(rect.left, 10);
        EXPECT_EQ(rect.top, 20);
        EXPECT_EQ(rect.right, 110);
        EXPECT_EQ(rect.bottom, 70);
    }
    // 120 pixels per inch against the base of 96 gives a factor of 1.25 on both axes.
    SetScreenPixelsPerInchProvider([] { return std::pair<int, int>(120, 120); });
    {
        CXMLSettings settings(Path());
        // The stored values win over the new defaults of 1.
        const RECT rect = settings.GetRect("Window", 1, 1, 1, 1);
        // Worked: x 10 × 1.25 = 12.5 rounds to 13, y 20 × 1.25 = 25. Right is 13 + 100 × 1.25 =
        // 138. Bottom is 25 + 62.5 → 88.
        EXPECT_EQ(rect.left, 13);
        EXPECT_EQ(rect.top, 25);
        EXPECT_EQ(rect.right, 138);
        EXPECT_EQ(rect.bottom, 88);
        EXPECT_EQ(settings.GetIntScaled("Window", "height", 0, false), 63); // 62.5 rounds up
    }
    // Scaling applies only to what is returned. The file keeps the unscaled 10, 20, 100 and 50.
    EXPECT_EQ(ReadBytes(Path()),
        R"(<?xml version="1.0"?><XMLConfigSettings><Window><x>10</x><y>20</y>)"
        R"(<width>100</width><height>50</height></Window></XMLConfigSettings>)");

    // Each axis is scaled on its own. Horizontal 144 / 96 = 1.5, so x is 15 and right is 15 + 150
    // = 165. The vertical 0 leaves y and bottom unscaled.
    SetScreenPixelsPerInchProvider([] { return std::pair<int, int>(144, 0); }); // 0: unknown, taken as 96
    CXMLSettings settings(Path());
    const RECT rect = settings.GetRect("Window", 0, 0, 0, 0);
    EXPECT_EQ(rect.left, 15);
    EXPECT_EQ(rect.right, 165);
    EXPECT_EQ(rect.top, 20);
    EXPECT_EQ(rect.bottom, 70);
}

TEST_F(XMLSettingsTest, ColoursReadAsBgrAndArgbAndMissingOnesAreWrittenAsUnset)
{
    // Each colour string has up to four comma-separated numbers. The first is alpha, then red,
    // green and blue.
    ASSERT_TRUE(WriteBytes(Path(), "<r><c><a>255,10,20,30</a><b>-5,1,2,3</b><c>,,128,,1</c><d>7,300</d></c></r>"));
    {
        CXMLSettings settings(Path());
        // From "255,10,20,30", GetColor packs red into the low byte: 0x0A | 0x14 << 8 | 0x1E << 16
        // = 0x1E140A, with alpha dropped. GetColorArgb puts alpha on top and red below it.
        EXPECT_EQ(settings.GetColor("c", "a", 0x123456), 0x001E140Au);
        EXPECT_EQ(settings.GetColorArgb("c", "a", 0x123456), 0xFF0A141Eu);
        // A negative first number makes both readers return the given default.
        EXPECT_EQ(settings.GetColor("c", "b", 0x123456), 0x123456u);
        EXPECT_EQ(settings.GetColorArgb("c", "b", 0x123456), 0x123456u);
        // ",,128,,1" reads as 128 then 1, so alpha is 128 and red is 1. The missing green and blue
        // are 0.
        EXPECT_EQ(settings.GetColorArgb("c", "c", 0), 0x80010000u) << "runs of commas separate like one";
        // 300 keeps only its low byte, 300 & 0xFF = 0x2C, and stands as red. Alpha 7 is dropped by
        // GetColor.
        EXPECT_EQ(settings.GetColor("c", "d", 0), 0x0000002Cu) << "low byte only, missing parts are 0";
        EXPECT_EQ(settings.GetColor("c", "missing", 0xABCDEF), 0xABCDEFu);
    }
    CXMLSettings settings(Path());
    EXPECT_EQ(settings.GetString("c", "missing", "", false), "-1");
}

TEST_F(XMLSettingsTest, TimesRoundTripInLocalTimeAndMalformedOnesThrow)
{
    // A fixed zone with summer time makes the expected epoch values the same on every machine.
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    ASSERT_TRUE(WriteBytes(Path(),
        "<r><t><a>2010/06/21/14/05</a><b>2010/13/01/00/00</b><c>1899/12/31/00/00</c>"
        "<d>2010/02/31/00/00</d><e>2010/06/21</e><f>2010//06/21/14</f><g>garbage</g>"
        "<h>2010/06/21/24/00</h></t></r>"));
    CXMLSettings settings(Path());
    // The expected value comes from mktime with tm_isdst -1, so the C library picks summer or
    // winter time just as the reader's own conversion has to.
    std::tm expected {};
    expected.tm_year = 110;
    expected.tm_mon = 5;
    expected.tm_mday = 21;
    expected.tm_hour = 14;
    expected.tm_min = 5;
    expected.tm_isdst = -1;
    EXPECT_EQ(settings.GetTime("t", "a", 0), std::mktime(&expected));
    EXPECT_EQ(settings.GetTime("t", "a", 0), std::time_t(1277121900)); // 12:05 UTC, summer time

    // Returns the result code carried by CSettingsTimeException, or 0 when the read does not
    // throw.
    auto resultOf = [&](const char* key) -> uint32_t {
        try {
            settings.GetTime("t", key, 0);
        } catch (const CSettingsTimeException& e) {
            return e.GetResultCode();
        }
        return 0;
    };
    EXPECT_EQ(resultOf("b"), E_FAIL);
    EXPECT_EQ(resultOf("c"), E_FAIL);
    EXPECT_EQ(resultOf("h"), E_FAIL);
    EXPECT_EQ(resultOf("e"), E_INVALIDARG) << "three numbers leave the hour without a minute";
    EXPECT_EQ(resultOf("g"), E_INVALIDARG);

    std::tm march {};
    march.tm_year = 110;
    march.tm_mon = 2;
    march.tm_mday = 3;
    march.tm_isdst = -1;
    // Days are not checked against the month. 2010 February has 28 days, so day 31 lands on 3
    // March.
    EXPECT_EQ(settings.GetTime("t", "d", 0), std::mktime(&march)) << "31 February rolls over";
    expected.tm_min = 0;
    expected.tm_isdst = -1;
    // The empty field between the double slashes is not counted, so "2010//06/21/14" is read as
    // four numbers.
    EXPECT_EQ(settings.GetTime("t", "f", 0), std::mktime(&expected)) << "four numbers: the minute is 0";

    // A missing time returns the default without throwing.
    EXPECT_EQ(settings.GetTime("t", "missing", 1277121900), 1277121900);
    EXPECT_EQ(settings.GetString("t", "missing", "none", false), "none") << "a missing time is not created";
    // SetTime returns a bool rather than the int codes of SetString. The seconds are dropped:
    // 1277121959 is 14:05:59 local time, and it is written as 14/05.
    EXPECT_TRUE(settings.SetTime("t", "written", 1277121959));
    EXPECT_EQ(settings.GetString("t", "written", "", false), "2010/06/21/14/05");
    // Restores the process time zone so later tests see the usual local time.
    unsetenv("TZ");
    tzset();
}

TEST_F(XMLSettingsTest, FolderAndSwitchingFiles)
{
    // GetFolder keeps everything up to and including the last slash. A name with no slash gives an
    // empty folder.
    EXPECT_EQ(CXMLSettings("/data/Kavrilune.xml").GetFolder(), "/data/");
    EXPECT_EQ(CXMLSettings("settings.xml").GetFolder(), "");

    ASSERT_TRUE(WriteBytes(Path("Upper.xml"), "<r/>"));
    ASSERT_TRUE(WriteBytes(Path("upper.xml"), "<r/>"));
    {
        CXMLSettings settings(Path("Upper.xml"));
        EXPECT_EQ(settings.SetString("s", "k", "kept"), 0);
        // Passing the current path again keeps the loaded document, including its unsaved change.
        settings.SetFileName(Path("Upper.xml")); // same path: the document stays
        EXPECT_EQ(settings.GetString("s", "k", "", false), "kept");
        settings.SetFileName(Path("upper.xml")); // another file: the change is dropped
        EXPECT_EQ(settings.GetString("s", "k", "none", false), "none");
        EXPECT_EQ(settings.SetString("s", "other", "v"), 0);
    }
    EXPECT_EQ(ReadBytes(Path("Upper.xml")), "<r/>");
    EXPECT_EQ(ReadBytes(Path("upper.xml")), "<r><s><other>v</other></s></r>");
}

TEST_F(XMLSettingsTest, MalformedFileIsLoggedLeftUntouchedAndGivesDefaults)
{
    // The closing tag for b does not match, which is on the third line of the file.
    const QByteArray malformed = "<r>\n  <a>1</a>\n  <b>2</c>\n</r>\n";
    ASSERT_TRUE(WriteBytes(Path(), malformed));
    {
        CXMLSettings settings(Path());
        EXPECT_EQ(settings.GetString("", "a", "default", false), "default");
        const QStringList entries = folder.LogEntries();
        ASSERT_EQ(entries.size(), 3);
        // A load failure logs three lines: a fixed heading, the parser's reason with its position,
        // and the file path.
        EXPECT_EQ(entries[0], "LoadXML Malformed XML Error");
        EXPECT_EQ(entries[1], "Start-end tags mismatch at line 3, column 9");
        EXPECT_EQ(entries[2], Path());

        // SetString returns -1 while the file has failed to load.
        EXPECT_EQ(settings.SetString("", "a", "x"), -1);
        EXPECT_EQ(settings.GetInt("", "b", 7, true), 7); // the creating read tries to write and fails
        // The failed state is remembered by the object, so later calls neither reparse the file
        // nor add log lines.
        EXPECT_EQ(folder.LogEntries().size(), 3) << "a file that failed to load is neither read nor logged again";
    }
    // A file that failed to load is never overwritten, so its contents stay available to fix by
    // hand.
    EXPECT_EQ(ReadBytes(Path()), malformed);
    EXPECT_TRUE(boxes.isEmpty()) << "nothing is shown to the user";
}

TEST_F(XMLSettingsTest, BinaryAndNotOneDocumentFilesCountAsMalformed)
{
    // Bytes that are not text. Their parser reason is left unchecked, which is why the reason in
    // the table is empty.
    QByteArray binary(4096, '\0');
    for (int i = 0; i < binary.size(); ++i)
        binary[i] = char((i * 131 + 7) % 256);
    const std::pair<QByteArray, QString> cases[] = {
        { binary, "" },
        { "<!-- only a comment -->", "No document element found" },
        { "<a/><b/>", "Only one top level element is allowed at line 1, column 6" },
        { "<a/>trailing", "Text is not allowed outside the root element at line 1, column 5" },
        { " <?xml version=\"1.0\"?><a/>",
            "The XML declaration must be at the start of the document at line 1, column 4" },
    };
    // Each case is rewritten into the same path and loaded by a new object.
    for (const auto& [bytes, reason] : cases) {
        ASSERT_TRUE(WriteBytes(Path(), bytes));
        // Counting the earlier entries lets this case compare just its own three lines.
        const int before = int(folder.LogEntries().size());
        {
            CXMLSettings settings(Path());
            // Even with the create flag, a malformed file yields the default and is left byte for
            // byte as it was.
            EXPECT_EQ(settings.GetString("", "a", "default", true), "default");
        }
        EXPECT_EQ(ReadBytes(Path()), bytes);
        const QStringList entries = folder.LogEntries().mid(before, 3);
        ASSERT_EQ(entries.size(), 3);
        EXPECT_EQ(entries[0], "LoadXML Malformed XML Error");
        if (!reason.isEmpty()) {
            EXPECT_EQ(entries[1], reason);
        }
    }
}

TEST_F(XMLSettingsTest, AFileOfWhiteSpaceOnlyCountsAsMissingAndIsRewrittenAtTheFirstSave)
{
    // An empty file, one holding only white space, and a UTF-8 byte order mark followed by a
    // newline.
    for (const QByteArray& blank : { QByteArray(), QByteArray("  \r\n\t\n"), QByteArray("\xEF\xBB\xBF\n") }) {
        ASSERT_TRUE(WriteBytes(Path(), blank));
        {
            CXMLSettings settings(Path());
            // A blank file loads like a missing one, so the save starts from the template.
            EXPECT_EQ(settings.GetString("", "a", "default", false), "default");
            EXPECT_EQ(settings.SetString("General", "Volume", "7"), 0);
        }
        EXPECT_EQ(ReadBytes(Path()),
            R"(<?xml version="1.0"?><XMLConfigSettings><General><Volume>7</Volume></General></XMLConfigSettings>)");
        // A blank file is not logged as malformed.
        EXPECT_TRUE(folder.LogEntries().isEmpty());
        // Nor does it go aside: there is nothing in it to keep.
        ASSERT_TRUE(WriteBytes(Path(), blank));
        // An empty result means nothing was moved, and the file stays where it is.
        EXPECT_EQ(SetAsideMalformedSettingsFile(Path()), QString());
        EXPECT_EQ(ReadBytes(Path()), blank);
    }
}

TEST_F(XMLSettingsTest, AMalformedFileIsSetAsideUnderAFreeNameAndTheNextSaveStartsFromTheTemplate)
{
    const QByteArray malformed = "<r><a>1</a><b>2</c></r>";
    ASSERT_TRUE(WriteBytes(Path(), malformed));
    // The first spare name is already taken, which forces the numbered one.
    ASSERT_TRUE(WriteBytes(Path() + ".broken", "an older one"));
    // ".broken" exists, so the next free name ".broken-2" is used and the older file stays
    // untouched.
    EXPECT_EQ(SetAsideMalformedSettingsFile(Path()), Path() + ".broken-2");
    // The original name is freed, so the next object treats the file as missing and starts from
    // the template.
    EXPECT_FALSE(QFileInfo::exists(Path()));
    EXPECT_EQ(ReadBytes(Path() + ".broken-2"), malformed);
    EXPECT_EQ(ReadBytes(Path() + ".broken"), "an older one");
    {
        CXMLSettings settings(Path());
        EXPECT_EQ(settings.SetString("", "a", "x"), 0);
    }
    EXPECT_EQ(ReadBytes(Path()), R"(<?xml version="1.0"?><XMLConfigSettings><a>x</a></XMLConfigSettings>)");

    // A well-formed file, a missing one and a folder stay where they are.
    EXPECT_EQ(SetAsideMalformedSettingsFile(Path()), QString());
    // Each case returns an empty name and moves nothing.
    EXPECT_EQ(SetAsideMalformedSettingsFile(Path("missing.xml")), QString());
    EXPECT_FALSE(QFileInfo::exists(Path("missing.xml")));
    ASSERT_TRUE(QDir().mkpath(Path("folder.xml")));
    EXPECT_EQ(SetAsideMalformedSettingsFile(Path("folder.xml")), QString());
    EXPECT_TRUE(QFileInfo(Path("folder.xml")).isDir());
}

TEST_F(XMLSettingsTest, TheFileMutexHoldsALockFileBesideTheFileAgainstOtherProcesses)
{
    // Another process's lock is another open file of the lock file: one made here stands in for it.
    const QByteArray lockPath = QFile::encodeName(Path() + ".lock");
    // Opens a separate descriptor on the lock file. flock locks belong to an open file
    // description, so this open conflicts with the mutex's own open just as another process's
    // would. LOCK_NB reports a conflict at once instead of waiting. Closing the descriptor
    // releases any lock it took.
    auto otherTakes = [&] {
        const int fd = open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        const bool taken = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (fd >= 0)
            close(fd);
        return taken;
    };
    // The mutex is fetched by path, so every user of the same settings file shares one object.
    CSettingsFileMutex& mutex = SettingsFileMutex(Path());
    {
        std::lock_guard outer(mutex);
        {
            // A second lock from a holder that already has it nests instead of deadlocking. The
            // file lock is held until the outermost holder lets go.
            std::lock_guard inner(mutex); // the threads of one process nest
            EXPECT_FALSE(otherTakes());
        }
        EXPECT_FALSE(otherTakes()) << "the inner holder does not let the file go";
    }
    // Once the last holder has left, the file lock is released.
    EXPECT_TRUE(otherTakes());

    // A holder that never lets go is waited for once; later sequences go on without the file's lock at
    // once, and it is logged once.
    const int stuck = open(lockPath.constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(stuck, 0);
    ASSERT_EQ(flock(stuck, LOCK_EX), 0);
    QElapsedTimer clock;
    clock.start();
    {
        // The first wait for the stuck lock is bounded. It ends in under 6 s and the sequence goes
        // on without the file lock.
        std::lock_guard lock(mutex);
    }
    EXPECT_LT(clock.elapsed(), 6000);
    clock.restart();
    // After the stuck holder is noticed, later sequences do not wait at all, and three of them
    // take well under a second.
    for (int sequence = 0; sequence < 3; ++sequence)
        std::lock_guard lock(mutex);
    EXPECT_LT(clock.elapsed(), 1000) << "a stuck holder is not waited for again";
    // The whole stuck episode adds exactly one log line.
    EXPECT_EQ(folder.LogEntries().size(), 1) << folder.LogEntries().join('\n').toStdString();
    close(stuck);
    {
        // After the stuck descriptor closes, the file lock is taken again on the next sequence.
        std::lock_guard lock(mutex);
        EXPECT_FALSE(otherTakes()) << "the lock is taken again once it is free";
    }

    // ... and that clears the memory: while the other process holds it, a read-modify-write here waits.
    const int other = open(lockPath.constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX), 0);
    std::atomic<bool> inside = false;
    std::thread writer([&] {
        std::lock_guard lock(mutex);
        inside = true;
    });
    // The writer thread is given 300 ms. It must still be blocked, because the other descriptor
    // holds the lock.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(inside);
    // Closing the only descriptor of that open file releases its lock, which lets the writer
    // finish.
    close(other);
    writer.join();
    EXPECT_TRUE(inside);
}

TEST_F(XMLSettingsTest, DeeplyNestedTenMegabyteFileIsReadWrittenAndSaved)
{
    // 1,400,000 levels × 7 bytes ("<a>" plus "</a>") = 9,800,000 bytes, plus the 4 bytes of text.
    const int depth = 1'400'000; // 7 bytes a level: 10 MB
    QByteArray bytes;
    bytes.reserve(depth * 7 + 8);
    for (int i = 0; i < depth; ++i)
        bytes += "<a>";
    bytes += "deep";
    for (int i = 0; i < depth; ++i)
        bytes += "</a>";
    ASSERT_GE(bytes.size(), 9'800'000);
    ASSERT_TRUE(WriteBytes(Path(), bytes));
    {
        CXMLSettings settings(Path());
        // The root is an a element, so section a and key a reach the third level down. All the
        // text below it, "deep", is its value.
        EXPECT_EQ(settings.GetString("a", "a", "", false), "deep");
        EXPECT_EQ(settings.SetString("a", "a", "flat"), 0);
    }
    // Writing a text replaces all the deeper levels, so only three levels are left when the file
    // is saved.
    EXPECT_EQ(ReadBytes(Path()), "<a><a><a>flat</a></a></a>");
}

TEST_F(XMLSettingsTest, DoctypeAndExternalEntitiesAreNeverResolvedOrFetched)
{
    // The local server records every request and connection, so any fetch of the DTD or the secret
    // would show up.
    testing_support::LoopbackHttpServer server;
    server.RouteFixed("/evil.dtd", 200, "application/xml-dtd", "<!ENTITY fetched \"FETCHED\">");
    server.RouteFixed("/secret", 200, "text/plain", "SECRET");
    // An external DTD, a local file entity, a web entity and a nested internal entity are all
    // declared.
    const QByteArray document = "<?xml version=\"1.0\"?>\n"
                                "<!DOCTYPE r SYSTEM \""
        + server.Url("/evil.dtd").toUtf8()
        + "\" [\n"
          "  <!ENTITY file SYSTEM \"file:///etc/passwd\">\n"
          "  <!ENTITY web SYSTEM \""
        + server.Url("/secret").toUtf8()
        + "\">\n"
          "  <!ENTITY lol \"lol\"><!ENTITY lol2 \"&lol;&lol;&lol;&lol;&lol;&lol;\">\n"
          "]>\n"
          "<r><a>&file;</a><b>&web;</b><c>&fetched;</c><d>&lol2;</d></r>";
    ASSERT_TRUE(WriteBytes(Path(), document));
    {
        CXMLSettings settings(Path());
        // None of the entity references is expanded, not even the internal one. Each reads back as
        // its literal text.
        EXPECT_EQ(settings.GetString("", "a", "", false), "&file;");
        EXPECT_EQ(settings.GetString("", "b", "", false), "&web;");
        EXPECT_EQ(settings.GetString("", "c", "", false), "&fetched;");
        EXPECT_EQ(settings.GetString("", "d", "", false), "&lol2;");
        EXPECT_EQ(settings.SetString("", "e", "1"), 0);
    }
    // Neither the external DTD nor the web entity caused a request or even a connection.
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_EQ(server.ConnectionCount(), 0);
    const QByteArray saved = ReadBytes(Path());
    EXPECT_TRUE(saved.contains("<!DOCTYPE r SYSTEM")) << "the declaration is kept as it was";
    // File contents would bring in text such as "root:" if the file entity had been resolved.
    EXPECT_FALSE(saved.contains("root:"));
    // The new element goes inside r after the existing children, and the declaration is saved
    // unchanged.
    EXPECT_TRUE(saved.endsWith("<e>1</e></r>"));
}

TEST_F(XMLSettingsTest, InvalidNamesAndTextFailClearlyAndWriteNothing)
{
    const QByteArray original = "<r><s><k>v</k></s></r>";
    ASSERT_TRUE(WriteBytes(Path(), original));
    {
        CXMLSettings settings(Path());
        // -2 means an invalid element name. Names starting with a digit, or containing "<", "/" or
        // "&", are refused in the key and in any part of the section.
        EXPECT_EQ(settings.SetString("s", "1abc", "x"), -2);
        EXPECT_EQ(settings.SetString("s", "a<b", "x"), -2);
        EXPECT_EQ(settings.SetString("s\\new", "a/b", "x"), -2);
        EXPECT_EQ(settings.SetString("bad&section", "k", "x"), -2);
        // A lone high surrogate is not a valid name either.
        EXPECT_EQ(settings.SetString("s", QString(QChar(0xD800)), "x"), -2);
        // A read with an invalid name returns the default, and the create flag does not create it.
        EXPECT_EQ(settings.GetString("s", "-dash", "default", true), "default");
        EXPECT_EQ(settings.GetInt("s", "1abc", 5, true), 5);
        // -3 means text that cannot be stored in XML, such as a control character or a lone low
        // surrogate.
        EXPECT_EQ(settings.SetString("s", "text", QString("bell\x07")), -3);
        EXPECT_EQ(settings.SetString("s", "text", QString(QChar(0xDC00))), -3);
        EXPECT_EQ(settings.GetString("s", "k", "", false), "v");
        // The section s\new was checked before anything was built, so no part of its path exists.
        EXPECT_EQ(settings.GetString("s", "new", "none", false), "none") << "no partial path was created";
    }
    EXPECT_EQ(ReadBytes(Path()), original);
    // Each refused name logs a line, and at least five names were refused above.
    EXPECT_TRUE(folder.LogEntries().filter("Not a valid XML element name").size() >= 5);

    // Non-ASCII letters, a leading underscore, and "-", ".", ":" and digits after the first
    // character are all allowed. An empty name and a leading "." are not.
    EXPECT_TRUE(CXMLSettings::IsValidElementName(QString::fromUtf8("Größe")));
    EXPECT_TRUE(CXMLSettings::IsValidElementName("_a-b.c:d9"));
    EXPECT_FALSE(CXMLSettings::IsValidElementName(""));
    EXPECT_FALSE(CXMLSettings::IsValidElementName(".a"));
}

TEST_F(XMLSettingsTest, DeclaredEncodingIsReadAndTheSavedFileDeclaresNoOther)
{
    // The single byte 0xE9 is é only under the declared ISO-8859-1.
    ASSERT_TRUE(WriteBytes(Path(), "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r><n>Caf\xE9</n></r>"));
    {
        CXMLSettings settings(Path());
        EXPECT_EQ(settings.GetString("", "n", "", false), QString::fromUtf8("Café"));
        EXPECT_EQ(settings.SetString("", "m", QString::fromUtf8("Ünï")), 0);
    }
    // The save is written as UTF-8: é becomes two bytes, and the encoding attribute is dropped
    // from the declaration.
    EXPECT_EQ(ReadBytes(Path()), "<?xml version=\"1.0\"?><r><n>Caf\xC3\xA9</n><m>\xC3\x9Cn\xC3\xAF</m></r>");

    // An encoding named under another attribute still decides how the file is read: it goes as well.
    for (const char* declaration : { "<?xml version=\"1.0\" versionencoding=\"ISO-8859-1\"?>",
             "<?xml version=\"1.0 encoding='ISO-8859-1'\" standalone=\"yes\"?>" }) {
        // The declaration is malformed but still names ISO-8859-1 somewhere, which affects how the
        // file is read.
        ASSERT_TRUE(WriteBytes(Path(), QByteArray(declaration) + "<r><n>Caf\xE9</n></r>"));
        {
            CXMLSettings settings(Path());
            EXPECT_EQ(settings.SetString("", "m", QString::fromUtf8("Ünï")), 0);
        }
        CXMLSettings again(Path());
        // The saved file reads back right, so the name in the declaration no longer contradicts
        // the UTF-8 bytes.
        EXPECT_EQ(again.GetString("", "m", "", false), QString::fromUtf8("Ünï")) << declaration;
        EXPECT_FALSE(ReadBytes(Path()).contains("ISO-8859-1")) << declaration;
    }
}

TEST_F(XMLSettingsTest, UnwritableFolderLosesChangesQuietly)
{
    // A 1 MiB scratch file system that can be made read-only. Without root it cannot be mounted
    // and the test is skipped.
    testing_support::ScratchMount mount(folder.FilePath("ro"), 1 << 20);
    if (!mount.IsMounted())
        GTEST_SKIP() << "needs root to mount a scratch file system";
    const QString path = mount.Folder() + "/settings.xml";
    ASSERT_TRUE(WriteBytes(path, "<r><k>old</k></r>"));
    ASSERT_TRUE(mount.MakeReadOnly());
    {
        CXMLSettings settings(path);
        // SetString still returns 0 and the object sees the new value, even though the save later
        // fails.
        EXPECT_EQ(settings.SetString("", "k", "new"), 0);
        EXPECT_EQ(settings.GetString("", "k", "", false), "new");
    }
    // The failed save leaves the old file as it was.
    EXPECT_EQ(ReadBytes(path), "<r><k>old</k></r>");
    {
        // The file and its folder are both missing on the read-only mount.
        CXMLSettings settings(mount.Folder() + "/missing/settings.xml");
        EXPECT_EQ(settings.GetString("", "k", "template", true), "template");
    }
    // The missing folder is not created, and no error reaches the user.
    EXPECT_FALSE(QFileInfo::exists(mount.Folder() + "/missing"));
    EXPECT_TRUE(boxes.isEmpty());
}

TEST_F(XMLSettingsTest, AFullDiskKeepsTheFileWholeAndTheNextSaveWithRoomWritesIt)
{
    // A 256 KiB file system that Fill can fill completely.
    testing_support::ScratchMount disk(folder.FilePath("disk"), 256 << 10);
    if (!disk.IsMounted())
        GTEST_SKIP() << "needs root to mount a scratch file system";
    const QString path = disk.Folder() + "/Kavrilune.xml";
    const QByteArray kept = "<XMLConfigSettings><History><Title_1>Kept FM</Title_1></History></XMLConfigSettings>";
    ASSERT_TRUE(WriteBytes(path, kept));
    ASSERT_TRUE(disk.Fill());
    // Two objects each fail to save into the full disk.
    for (int attempt = 0; attempt < 2; ++attempt) {
        CXMLSettings settings(path);
        EXPECT_EQ(settings.SetString("General", "Volume", "54"), 0);
    }
    EXPECT_EQ(ReadBytes(path), kept);
    // Both failures together add only one log line.
    EXPECT_EQ(folder.LogEntries().size(), 1) << "said once, not at every save";

    // Deleting the filler file that Fill made frees room for the next save.
    ASSERT_TRUE(QFile::remove(disk.Folder() + "/filler"));
    {
        CXMLSettings settings(path);
        EXPECT_EQ(settings.SetString("General", "Volume", "58"), 0);
    }
    CXMLSettings settings(path);
    EXPECT_EQ(settings.GetString("General", "Volume", "", false), "58");
    // The saved file keeps the existing History section next to the new value.
    EXPECT_EQ(settings.GetString("History", "Title_1", "", false), "Kept FM");
    EXPECT_TRUE(boxes.isEmpty());
}

} // namespace
