/*
 * Checks small helpers for Qt widgets: shortening texts, file names and paths to a pixel width,
 * escaping for labels and tool tips, musical time as text, pointers in object properties, and the
 * search for the main window. The elision tests measure with the font they pass in and undo the
 * doubled ampersands first, to see that a result fits and that a longer one would not. The window
 * search goes by class name, so a bare main window class is declared here, and its Q_OBJECT macro
 * calls for the moc output at the end.
 */
#include "Qt/VLQtElision.h"
#include "Qt/VLQtFindVLMainWindow.h"
#include "Qt/VLQtPointerProperty.h"
#include "Qt/VLQtTimeToString.h"

#include "Portable/Foundation/PortableFilePath.h"
#include "Portable/ParameterControl/Automation/TimeSignatureTimepoints.h"
#include "Support/ShownToolTip.h"

#include <QtGui/QFont>
#include <QtGui/QFontInfo>
#include <QtGui/QFontMetrics>
#include <QtWidgets/QMainWindow>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

// The class name the lookup recognises; the program's main window has it.
class VLMainWindow : public QMainWindow
{
    Q_OBJECT
};

namespace {

// Widths in these tests are measured here, with the same font the functions get.
class ElisionTest : public ::testing::Test
{
protected:
    ElisionTest() : font(QStringLiteral("DejaVu Sans"), 9), metrics(font) {}

    // Qt replaces a missing font silently, and the widths would then belong to another one, so the
    // tests stop here without it.
    void SetUp() override { ASSERT_EQ(QFontInfo(font).family(), QStringLiteral("DejaVu Sans")); }

    int width(const QString& text) const { return metrics.horizontalAdvance(text); }
    // The room set aside for the ellipsis includes a space, though an elided text ends in the bare
    // dots. The limits below reckon with this same width, so a result may stay about a space
    // narrower than w.
    int e() const { return width(QStringLiteral("... ")); }
    static QString unescaped(QString text) { return text.replace(QStringLiteral("&&"), QStringLiteral("&")); }

    // Declared before the metrics, because members are initialised in this order and the metrics
    // need it.
    QFont font;
    QFontMetrics metrics;
};

TEST_F(ElisionTest, TextKeepsTheLongestPrefixThatFitsWithTheEllipsis)
{
    const QString text = QStringLiteral("Delay & Reverb 2");
    EXPECT_EQ(elideText(width(text), text, font), QStringLiteral("Delay && Reverb 2"));
    EXPECT_EQ(elideText(0, QString(), font), QString());

    // From one pixel short of the full width down to room for a single letter. The kept prefix
    // must fit beside the ellipsis, and one character more must not.
    for (int w : {width(text) - 1, width(text) / 2, e() + width(QStringLiteral("De")), e() + width("D")}) {
        SCOPED_TRACE(w);
        const QString shown = unescaped(elideText(w, text, font));
        ASSERT_TRUE(shown.endsWith(QStringLiteral("...")));
        const QString prefix = shown.chopped(3);
        ASSERT_TRUE(text.startsWith(prefix));
        EXPECT_LE(width(prefix), w - e());
        EXPECT_GT(width(text.left(prefix.size() + 1)), w - e()); // longest
        EXPECT_LE(width(shown), w);
    }
    // Not even the first character fits.
    EXPECT_EQ(elideText(e() + width("D") - 1, text, font), QStringLiteral("..."));
    // The ampersand in a kept prefix is doubled.
    EXPECT_EQ(elideText(e() + width(QStringLiteral("Delay & ")), text, font), QStringLiteral("Delay && ..."));
}

// A snapshot or parameter name can be as long as a pasted text or a
// hand-edited document makes it; a list row shows its start at once.
TEST_F(ElisionTest, AHundredThousandCharacterTextKeepsItsLongestFittingPrefix)
{
    // Each piece ends in the length so far: the first says 0 and is 16 characters long, the next
    // says 16.
    QString text;
    while (text.size() < 100000)
        text += QStringLiteral("Pad & Strings %1 ").arg(text.size());
    const QString head = QStringLiteral("Pad & Strings 0 Pad & Str");
    const int w = e() + width(head);
    const QString shown = unescaped(elideText(w, text, font));
    ASSERT_TRUE(shown.endsWith(QStringLiteral("...")));
    const QString prefix = shown.chopped(3);
    EXPECT_EQ(prefix, head);
    EXPECT_GT(width(text.left(prefix.size() + 1)), w - e());
}

TEST(AmpersandEscapeTest, UnescapingGivesBackTheTextThatWasEscaped)
{
    // A doubled ampersand in the original has to come back doubled, so unescaping must work pair
    // by pair and not fold a whole run into one.
    for (const char* text : {"", "plain", "Rock & Roll", "R&&B", "&", "&&&", "& at both ends &"}) {
        SCOPED_TRACE(text);
        const QString original = QString::fromUtf8(text);
        EXPECT_EQ(unescapeAmpersands(escapeAmpersands(original)), original);
    }
}

// Whatever a name holds, its tool tip shows it as it is, spaces and all.
TEST(PlainToolTipTest, ATipShowsItsTextAsItIs)
{
    // Qt takes a tool tip that looks like markup for rich text, which would swallow the tags,
    // decode entities and fold runs of spaces.
    for (const char* text : {"", "plain", "Rock & Roll", "a &amp; b", "x < y > z", "<b>Out</b>", "<qt>intro",
                             "<b>two  spaces</b>  and\ta tab", "<i>R&amp;B</i> <br> \"quoted\" 'single'"}) {
        SCOPED_TRACE(text);
        const QString original = QString::fromUtf8(text);
        EXPECT_EQ(shownToolTipText(plainToolTip(original)), original);
    }
    // A plain text is handed over unchanged.
    EXPECT_EQ(plainToolTip(QStringLiteral("Rock & Roll")), QStringLiteral("Rock & Roll"));
}

TEST_F(ElisionTest, FileNameKeepsItsTailWithTheExtension)
{
    const PortableFilePath path("/home/me/Loops & Beats/take seven & eight.wav",
                                PortableFilePath::NATIVE_PATH);
    const QString name = QStringLiteral("take seven & eight.wav");
    EXPECT_EQ(elideFileName(path, font, width(name)), QStringLiteral("take seven && eight.wav"));
    EXPECT_EQ(elideFileName(PortableFilePath(), font, 10), QString());

    for (int w : {width(name) - 1, width(name) / 2, e() + width(QStringLiteral(".wav"))}) {
        SCOPED_TRACE(w);
        const QString shown = unescaped(elideFileName(path, font, w));
        ASSERT_TRUE(shown.startsWith(QStringLiteral("...")));
        const QString tail = shown.mid(3);
        ASSERT_TRUE(name.endsWith(tail));
        EXPECT_LE(width(tail) + e(), w);
        EXPECT_GT(width(name.right(tail.size() + 1)) + e(), w); // longest tail
    }
    // A width too small even for the dots still gives the dots.
    EXPECT_EQ(elideFileName(path, font, 1), QStringLiteral("..."));
}

TEST_F(ElisionTest, PathKeepsFoldersFromBothEndsTheInnermostFirst)
{
    const QString name = QStringLiteral("mix & master.vlh");
    const PortableFilePath path("/home/studio/Projects/Album/Session 4/" + name.toStdString(),
                                PortableFilePath::NATIVE_PATH);
    const QString full = QStringLiteral("/home/studio/Projects/Album/Session 4/") + name;
    const QString esc = QStringLiteral("mix && master.vlh");

    // Folders are added in pairs, one from the root side and one next to the file; when a pair no
    // longer fits, the inner folder is tried alone. In the second case home and Session 4 go in
    // together, studio with Album is too wide, and Album alone fits. With less room the root goes
    // first, then the dots, then the start of the name.
    const struct
    {
        const char* what;
        int width;
        QString expected;
    } cases[] = {
        {"all fits", width(full), QStringLiteral("/home/studio/Projects/Album/Session 4/") + esc},
        {"pairs, then the inner one",
         width(QStringLiteral("/home/")) + e() + width(QStringLiteral("Album/Session 4/") + name),
         QStringLiteral("/home/.../Album/Session 4/") + esc},
        {"a pair", width(QStringLiteral("/home/")) + e() + width(QStringLiteral("Session 4/") + name),
         QStringLiteral("/home/.../Session 4/") + esc},
        // Either folder alone would fit: the one nearest the file is taken.
        {"only the innermost", width(QStringLiteral("/")) + e() + width(QStringLiteral("Session 4/") + name),
         QStringLiteral("/.../Session 4/") + esc},
        {"no folder fits", width(QStringLiteral("/") + name) + e() - 1, QStringLiteral(".../") + esc},
        {"the name alone", width(name) + e() - 1, esc},
        {"the name's tail", width(name) - 1, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString shown = elidePath(path, font, c.width);
        // A null expected text stands for what elideFileName() gives at this width.
        if (c.expected.isNull())
            EXPECT_EQ(shown, elideFileName(path, font, c.width));
        else
            EXPECT_EQ(shown, c.expected);
    }

    // Any width: what is kept fits, and neither side could take one more folder.
    for (int w = width(name) + e(); w < width(full); w += 7) {
        SCOPED_TRACE(w);
        const QString shown = unescaped(elidePath(path, font, w));
        // The loop stays below the width of the full path and above that of name and dots, so a
        // cut must be found.
        const qsizetype cut = shown.indexOf(QStringLiteral(".../"));
        ASSERT_GE(cut, 0) << shown.toStdString();
        const QString left = shown.left(cut);
        const QString right = shown.mid(cut + 4);
        ASSERT_TRUE(full.startsWith(left));
        ASSERT_TRUE(full.endsWith(right));
        if (left.isEmpty())
            continue; // no room for the root
        EXPECT_LE(width(left) + e() + width(right), w);
        const QStringList folders = full.mid(left.size(), full.size() - left.size() - right.size())
                                        .split(QLatin1Char('/'), Qt::SkipEmptyParts);
        // With a single folder left out, putting it back would restore the full path, which the
        // loop's bound already makes too wide. The check therefore needs two or more.
        if (folders.size() >= 2) {
            EXPECT_GT(width(left) + e() + width(folders.last() + "/" + right), w);
            EXPECT_GT(width(left + folders.first() + "/") + e() + width(right), w);
        }
    }

    EXPECT_EQ(elidePath(PortableFilePath(), font, 100), QString());
}

class TimeTextTest : public ::testing::Test
{
protected:
    TimeTextTest()
    {
        pool.addStandardEntries();
        list.persistenceContext().pool = &pool;
    }

    void setPoints(const std::vector<TimeSignatureTimepoint>& points)
    {
        list.clear();
        for (const auto& p : points)
            list.insertTimepointUnnotified(p);
    }

    TimeSignatureRef sig(int32_t numerator, int32_t denominator)
    {
        return pool.timeSignature(numerator, denominator);
    }

    // Declared before the list so that it is destroyed after it, as the list's context points to
    // it.
    TimeSignaturePool pool;
    TimeSignatureTimepoints list;
};

TEST_F(TimeTextTest, BarsBeatsAndTicksAgainstTheSignatureChanges)
{
    const QString dot(QChar(0x00B7));
    const std::vector<TimeSignatureTimepoint> fourFour = {{0, sig(4, 4)}};
    // 4/4 from 0, then 3/4 from the middle of bar 3 (clock 216 = bar 3,
    // beat 2... of 96-clock bars), then 6/8 (pulses of 12, 6 to a bar) from 360.
    const std::vector<TimeSignatureTimepoint> changes = {{0, sig(4, 4)}, {216, sig(3, 4)}, {360, sig(6, 8)}};
    // A 4/4 bar has 96 clocks, a beat 24. Time 134 is 96 + 24 + 14: bar 2, beat 2, and 14 of 24
    // clocks make 28 of the 48 ticks in a beat. In 6/8 a beat has 12 clocks but still 48 ticks, so
    // one clock past it reads 04. Time 47.8 is cut down to tick 47 of beat 2; rounding carries it
    // over to beat 3.
    const struct
    {
        const char* what;
        std::vector<TimeSignatureTimepoint> points;
        double time;
        int flags;
        QString expected;
    } cases[] = {
        {"empty list reads as 4/4", {}, 134, 0, "2" + dot + "2.28"},
        {"bar, beat and tick", fourFour, 134, 0, "2" + dot + "2.28"},
        {"bar and beat", fourFour, 134, VLQT_TIME_BARS_BEATS, "2" + dot + "2"},
        {"bar alone", fourFour, 134, VLQT_TIME_BARS, "2"},
        {"start", fourFour, 0, 0, "1" + dot + "1.00"},
        {"just before a beat", fourFour, 48 - 0.2, 0, "1" + dot + "2.47"},
        {"just before a beat, rounded", fourFour, 48 - 0.2, VLQT_TIME_ROUND_TO_TICK, "1" + dot + "3.00"},
        {"rounding keeps the format", fourFour, 48 - 0.2, VLQT_TIME_BARS_BEATS | VLQT_TIME_ROUND_TO_TICK,
         "1" + dot + "3"},
        // Bars 1 and 2 whole, bar 3 cut after 24 clocks counts whole.
        {"at a change in mid-bar", changes, 216, 0, "4" + dot + "1.00"},
        {"before a change in mid-bar", changes, 215, 0, "3" + dot + "1.46"},
        {"after a change in mid-bar", changes, 216 + 72 + 30, 0, "5" + dot + "2.12"},
        // 144 clocks of 3/4 are two whole bars: 6/8 begins with bar 6.
        {"at a change on a bar line", changes, 360, 0, "6" + dot + "1.00"},
        {"in 6/8", changes, 360 + 72 + 13, 0, "7" + dot + "2.04"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        setPoints(c.points);
        EXPECT_EQ(VLQtTimeToString(list, c.time, c.flags), c.expected);
    }
}

TEST(PointerPropertyTest, TheWholePointerSurvives)
{
    QObject object;
    // The value needs more than 32 bits, so storing it through an int would lose its upper part.
    // It is never dereferenced.
    void* const high = reinterpret_cast<void*>(std::uintptr_t{0x7FFF12345678A0});
    static_assert(sizeof(void*) == 8);
    setPointerProperty(&object, "binding", high);
    EXPECT_EQ(pointerProperty("binding", &object), high);

    int local = 0;
    setPointerProperty(&object, "binding", &local);
    EXPECT_EQ(pointerProperty("binding", &object), &local);

    // A missing property and one of another type both read as null.
    EXPECT_EQ(pointerProperty("missing", &object), nullptr);
    object.setProperty("text", QStringLiteral("not a pointer"));
    EXPECT_EQ(pointerProperty("text", &object), nullptr);
}

TEST(FindMainWindowTest, TheNearestMainWindowAboveElseTheFirstOneOfTheApplication)
{
    VLMainWindow first;
    VLMainWindow second;
    auto* central = new QWidget(&second);
    second.setCentralWidget(central);
    auto* deep = new QWidget(central);
    auto* tool = new QWidget(&second, Qt::Tool); // a window of its own, owned by the main window
    QWidget loose;
    QMainWindow other;

    EXPECT_EQ(VLQtFindVLMainWindow(deep), &second);
    EXPECT_EQ(VLQtFindVLMainWindow(tool), &second);
    // No main window lies above this widget, so the search falls back to those of the application.
    // Which of the two comes first is left open.
    QWidget* fromElsewhere = VLQtFindVLMainWindow(&loose);
    EXPECT_TRUE(fromElsewhere == &first || fromElsewhere == &second);
    EXPECT_TRUE(fromElsewhere->inherits("VLMainWindow"));
    // A main window of another class is not the program's.
    auto* inOther = new QWidget(&other);
    // The parent is a QMainWindow without the class name, so the search must pass over it.
    EXPECT_TRUE(VLQtFindVLMainWindow(inOther)->inherits("VLMainWindow"));
}

TEST(FindMainWindowDeathTest, NoMainWindowIsAProgrammingError)
{
    // The threadsafe style runs the test program afresh for the death check instead of relying on
    // a plain fork, in which other threads of the process would be missing.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QWidget loose;
    // No VLMainWindow is alive here, as those of the test above were local to it.
    EXPECT_DEATH(VLQtFindVLMainWindow(&loose), "a main window exists");
}

} // namespace

#include "UiHelpersTest.moc"
