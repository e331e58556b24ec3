/*
 * Checks the path from a palette file to the colours that widgets see: the text is read into named
 * colours, corrected by brightness and contrast, built into a QPalette and wrapped in a
 * reference-counted table. The selected file, its fallback scheme and the two corrections are
 * state that outlives a test, as is the application's palette. A test of the file therefore
 * selects it before reading, and the fixture puts the default selection back at the end. The later
 * tests install tables for the whole application and follow what widgets find through their own
 * palette or their parent's.
 */
#include "Qt/AppearanceColours.h"

#include "Support/AppearanceSchemes.h"
#include "Win32/SettingsFolderFixture.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

// Adds a temporary directory for palette files to the base fixture and undoes the palette
// selection after each test.
class AppearanceColoursTest : public SettingsFolderFixture
{
protected:
    void SetUp() override
    {
        SettingsFolderFixture::SetUp();
        // A fatal failure in SetUp makes googletest skip the test body, which could not write its
        // palette file without the directory.
        ASSERT_TRUE(directory_.isValid());
    }

    void TearDown() override
    {
        // The selection would otherwise go on naming a file in a directory that is about to
        // vanish. It is reset while the base fixture is still set up.
        AppearanceSettings defaults;
        selectPaletteFromSettings(defaults);
        SettingsFolderFixture::TearDown();
    }

    // Makes a palette file of the lines and selects it, with the built-in
    // colours of scheme standing in for lines that cannot be read.
    void usePaletteText(const QByteArray& text, int scheme = -1, double brightness = 0, double contrast = 1)
    {
        const QString path = directory_.filePath(QStringLiteral("palette.csv"));
        QFile file(path);
        // ASSERT returns from this helper only, so the calling test goes on after a failure here.
        // Truncate matters because a test may call this repeatedly for the same path.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        // Closing writes out the buffered text before anything opens the file by its name.
        file.close();
        AppearanceSettings settings;
        settings.colourScheme_ = 7; // keeps the file we name below
        settings.brightness_ = static_cast<float>(brightness);
        settings.contrast_ = static_cast<float>(contrast);
        // The settings bring in brightness and contrast first, so the file and fallback scheme
        // named by the next call are the last selection made.
        selectPaletteFromSettings(settings);
        setCurrentPaletteFile(path, scheme);
    }

    // Deletes itself and the files in it when the fixture is destroyed, which comes after
    // TearDown.
    QTemporaryDir directory_;
};

TEST_F(AppearanceColoursTest, EntryRulesOfThePaletteFile)
{
    usePaletteText(",header,R,G,B\n"
                   "Hex,#8BC53F\n"
                   "Decimal,139,197,63\n"
                   "WithAlpha,1,2,3,4,a note,another\n"
                   "AlphaNotANumber,1,2,3,x\n"
                   "  \" Quoted \"  ,10,20,30\n"
                   "LoneQuote,\"\n"
                   "Later,1,1,1\n"
                   "Later,2,2,2\n"
                   "later,9,9,9\n"
                   "CrLf,5,6,7\r\n"
                   ",5,6,7\n"
                   "// a comment, with, commas, here\n"
                   "note only,,,\n");
    WarningCollector warnings;
    const QMap<QString, QColor> colours = readPaletteColours();
    // 0x8B is 139, 0xC5 is 197 and 0x3F is 63, the same colour as the decimal line.
    EXPECT_EQ(colours.value("Hex"), rgb(139, 197, 63));
    EXPECT_EQ(colours.value("Decimal"), colours.value("Hex"));
    EXPECT_EQ(colours.value("WithAlpha"), rgb(1, 2, 3, 4));
    // A fourth field that is a number is the alpha; one that is not leaves the colour opaque and
    // draws no warning.
    EXPECT_EQ(colours.value("AlphaNotANumber"), rgb(1, 2, 3, 255));
    EXPECT_EQ(colours.value("Quoted"), rgb(10, 20, 30));
    EXPECT_FALSE(colours.contains("LoneQuote"));
    // The last line of a name wins, and names differ by case, so "later" is an entry of its own.
    EXPECT_EQ(colours.value("Later"), rgb(2, 2, 2));
    EXPECT_EQ(colours.value("later"), rgb(9, 9, 9));
    EXPECT_EQ(colours.value("CrLf"), rgb(5, 6, 7));
    // The header, the lone quote, the line without a name, the comment and the note give no entry,
    // and no warning either.
    EXPECT_EQ(colours.size(), 8);
    EXPECT_TRUE(warnings.messages().isEmpty()) << warnings.messages().join('\n').toStdString();
}

TEST_F(AppearanceColoursTest, MalformedLinesKeepTheSchemesOwnColourAndAreReported)
{
    // Each line is broken in another way; all name colours the dark scheme has.
    usePaletteText("Window,#8BC53\n"     // six characters: not hexadecimal, too few fields
                   "Highlight,#8BZZ3F\n" // bad hexadecimal digits
                   "Base,1,2\n"          // three fields
                   "Text,red,0,0\n"      // a component that is no number
                   "Mid,1,2,300\n"       // out of range
                   "Dark,1,2,3,-4\n"     // alpha out of range
                   "Unknown,1,2\n"       // no built-in colour to keep
                   "Light,11,12,13\n",   // a good line among them
                   AppearanceSettings::DARK_COLOUR_SCHEME);
    WarningCollector warnings;
    const QMap<QString, QColor> colours = readPaletteColours();
    // If a broken line were merely dropped, value() would return an invalid colour here instead of
    // the dark scheme's own.
    EXPECT_EQ(colours.value("Window"), rgb(45, 45, 45));
    EXPECT_EQ(colours.value("Highlight"), rgb(139, 197, 63));
    EXPECT_EQ(colours.value("Base"), rgb(58, 58, 58));
    EXPECT_EQ(colours.value("Text"), rgb(210, 210, 210));
    EXPECT_EQ(colours.value("Mid"), rgb(35, 35, 35));
    EXPECT_EQ(colours.value("Dark"), rgb(50, 50, 50));
    EXPECT_FALSE(colours.contains("Unknown"));
    EXPECT_EQ(colours.value("Light"), rgb(11, 12, 13));

    ASSERT_EQ(warnings.messages().size(), 7);
    const QString first = warnings.messages().at(0);
    EXPECT_TRUE(first.contains("palette.csv")) << first.toStdString();
    EXPECT_TRUE(first.contains("line 1")) << first.toStdString();
    EXPECT_TRUE(first.contains("\"Window\" keeps the colour scheme's own colour")) << first.toStdString();
    EXPECT_TRUE(warnings.messages().at(6).contains("\"Unknown\" is left out"));
}

TEST_F(AppearanceColoursTest, AMissingFileGivesNoColours)
{
    // The dark scheme is named as the fallback, yet nothing comes from it: its colours stand in
    // for single broken lines, not for a whole missing file.
    setCurrentPaletteFile(directory_.filePath("absent.csv"), AppearanceSettings::DARK_COLOUR_SCHEME);
    EXPECT_TRUE(readPaletteColours().isEmpty());
    const QPalette palette = buildPaletteFromFile();
    EXPECT_FALSE(palette.color(QPalette::Window).isValid());
    // A table can be built even from a palette without valid colours. It is given back through
    // release rather than delete because tables are reference counted.
    AppearanceColours* table = new AppearanceColours(palette);
    EXPECT_FALSE(table->colour("SchematicLine").isValid());
    AppearanceColours::release(table);
}

TEST_F(AppearanceColoursTest, BrightnessAndContrastAdjustEveryComponent)
{
    struct Case
    {
        double brightness, contrast;
        int component, expected;
    };
    const Case cases[] = {
        {0.0, 1.0, 191, 191},  // unchanged
        {0.0, 2.0, 191, 255},  // 0.75 -> 1.0
        {0.0, 2.0, 64, 0},     // 0.25 -> 0.0
        {0.1, 1.0, 100, 126},  // +0.1 (25.5 levels)
        {0.1, 1.0, 250, 255},  // limited at 1
        {-0.2, 0.5, 200, 113}, // (0.784 - 0.5) / 2 + 0.5 - 0.2 = 0.442
    };
    for (const Case& c : cases) {
        const QByteArray line = "C," + QByteArray::number(c.component) + ",0,255,77\n";
        usePaletteText(line, -1, c.brightness, c.contrast);
        const QColor colour = readPaletteColours().value("C");
        // One level of tolerance covers rounding: 191 / 255 is 0.749 rather than 0.75, so contrast
        // 2 gives about 254.5, not a full 255.
        EXPECT_NEAR(colour.red(), c.expected, 1) << c.brightness << " " << c.contrast << " " << c.component;
        // Alpha is not subject to the corrections and stays as written.
        EXPECT_EQ(colour.alpha(), 77);
        // Contrast scales the distance from 0.5, brightness is added next, and the limits come
        // last. In the last case green 0 becomes -0.5 * 0.5 + 0.5 - 0.2 = 0.05, about 13 levels.
        const double expectedGreen = std::clamp((0 - 0.5) * c.contrast + 0.5 + c.brightness, 0.0, 1.0) * 255;
        EXPECT_NEAR(colour.green(), expectedGreen, 1);
    }
}

TEST_F(AppearanceColoursTest, TheResourcesHoldEveryNamedColourOfBothSchemes)
{
    struct Probe
    {
        const char* name;
        QColor dark, light;
    };
    // Some probes are translucent, with alpha 180 or 127, so a lost alpha field would show.
    const Probe probes[] = {
        {"Window-Gradient-Top", rgb(60, 60, 60), rgb(230, 230, 230)},
        {"Highlight", rgb(139, 197, 63), rgb(100, 190, 56)},
        {"ValueIndicatorMinimum", rgb(38, 143, 58), rgb(45, 118, 9)},
        {"ActivatedSchematicLine", rgb(255, 255, 255), rgb(70, 70, 70, 180)},
        {"HighlightedActivatedSchematicFill", rgb(101, 101, 101, 127), rgb(100, 190, 56, 127)},
        {"HighlightedText_Disabled", rgb(0, 0, 0), rgb(0, 0, 0)},
    };
    for (int scheme : {0, 1}) {
        AppearanceSettings settings;
        settings.colourScheme_ = scheme;
        selectPaletteFromSettings(settings);
        // The leading colon is Qt's mark for a path inside the compiled-in resources.
        EXPECT_EQ(currentPaletteFile(), scheme == 0 ? ":vlpalette_light.csv" : ":vlpalette_dark.csv");
        WarningCollector warnings;
        const QMap<QString, QColor> colours = readPaletteColours();
        EXPECT_TRUE(warnings.messages().isEmpty()) << warnings.messages().join('\n').toStdString();
        // The count catches a lost entry that no probe names; it has to change along with the
        // number of colours in the resources.
        EXPECT_EQ(colours.size(), 60) << schemeName(scheme);
        for (const Probe& probe : probes)
            EXPECT_EQ(colours.value(probe.name), scheme == 0 ? probe.light : probe.dark) << probe.name;

        AppearanceColours* table = new AppearanceColours(buildPaletteFromFile());
        for (const char* name : AppearanceColours::colourNames())
            EXPECT_TRUE(table->colour(name).isValid()) << name;
        // Colours can be fetched by name or by position. This ties position 1 to its name, so
        // reordering the names cannot silently give callers that pass a number another colour.
        EXPECT_EQ(table->colour("ValueIndicatorMinimum"), table->colour(1));
        EXPECT_FALSE(table->colour("NoSuchColour").isValid());
        const QGradient* gradient = table->windowGradient().gradient();
        // QBrush::gradient() returns null for a brush without a gradient, and the checks below
        // dereference the pointer.
        ASSERT_NE(gradient, nullptr);
        EXPECT_EQ(gradient->stops().first().second, colours.value("Window-Gradient-Top"));
        EXPECT_EQ(gradient->stops().last().second, colours.value("Window-Gradient-Bottom"));
        // finalStop() belongs to QLinearGradient; the static cast checks nothing and relies on the
        // brush holding that type.
        EXPECT_EQ(static_cast<const QLinearGradient*>(gradient)->finalStop(), QPointF(0, 60));
        AppearanceColours::release(table);
    }
}

TEST_F(AppearanceColoursTest, ThePaletteTakesItsRolesFromTheFile)
{
    AppearanceSettings settings;
    settings.colourScheme_ = AppearanceSettings::LIGHT_COLOUR_SCHEME;
    selectPaletteFromSettings(settings);
    const QPalette palette = buildPaletteFromFile();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        EXPECT_EQ(palette.color(group, QPalette::Window), rgb(210, 210, 210));
        EXPECT_EQ(palette.color(group, QPalette::WindowText), rgb(50, 50, 50));
        EXPECT_EQ(palette.color(group, QPalette::Base), rgb(250, 250, 250));
        // This role is derived from Base rather than read as a colour of its own: darker(110)
        // divides the brightness by 1.1, so 250 becomes about 227.
        EXPECT_EQ(palette.color(group, QPalette::AlternateBase), rgb(250, 250, 250).darker(110));
        EXPECT_EQ(palette.color(group, QPalette::Midlight), rgb(255, 255, 255));
        EXPECT_EQ(palette.color(group, QPalette::Shadow), rgb(160, 160, 160));
        EXPECT_EQ(palette.color(group, QPalette::Highlight), rgb(100, 190, 56));
        EXPECT_EQ(palette.color(group, QPalette::ToolTipText), rgb(36, 36, 36));
        EXPECT_EQ(palette.color(group, QPalette::LinkVisited), rgb(10, 10, 10));
    }
    // The disabled group has text colours of its own, while its Window stays the same grey as in
    // the other groups.
    EXPECT_EQ(palette.color(QPalette::Disabled, QPalette::WindowText), rgb(125, 125, 127));
    EXPECT_EQ(palette.color(QPalette::Disabled, QPalette::Text), rgb(170, 170, 170));
    EXPECT_EQ(palette.color(QPalette::Disabled, QPalette::HighlightedText), rgb(0, 0, 0));
    EXPECT_EQ(palette.color(QPalette::Disabled, QPalette::Window), rgb(210, 210, 210));
}

// Counts the palette changes a widget receives.
class PaletteChangeCounter : public QWidget
{
public:
    using QWidget::QWidget;
    // Both kinds of event add to this, so one change may count more than once; compare it before
    // and after rather than with a fixed number.
    int changes = 0;

protected:
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)
            ++changes;
        // Passing the event on keeps the widget's normal handling, which an override would
        // otherwise cut off.
        return QWidget::event(event);
    }
};

TEST_F(AppearanceColoursTest, WidgetsFindTheInstalledTableOrTheirParentsOrTheRedFallback)
{
    useColourScheme(AppearanceSettings::DARK_COLOUR_SCHEME);
    PaletteChangeCounter top;
    // The children belong to their parents and are deleted along with top.
    QWidget* child = new QWidget(&top);
    QWidget* grandchild = new QWidget(child);

    AppearanceColours* installed = appearanceColoursForWidget(&top);
    EXPECT_FALSE(isFallbackAppearanceColours(installed));
    EXPECT_EQ(installed->colour("SchematicLine"), rgb(210, 210, 210));
    EXPECT_EQ(appearanceColoursForWidget(grandchild), installed);
    EXPECT_EQ(appearanceColoursForPalette(QApplication::palette()), installed);

    // A palette of its own without a table: the parent's table, one level up.
    QPalette own = child->palette();
    // setColor turns the copy into a palette of its own, for which no table is installed.
    own.setColor(QPalette::Window, Qt::blue);
    child->setPalette(own);
    EXPECT_EQ(appearanceColoursForWidget(child), installed);
    QPalette deeper = grandchild->palette();
    deeper.setColor(QPalette::Window, Qt::green);
    grandchild->setPalette(deeper);
    // The lookup goes one level up and no further. The parent now has a palette without a table
    // too, so the table at top, two levels up, is not reached.
    AppearanceColours* fallback = appearanceColoursForWidget(grandchild);
    EXPECT_TRUE(isFallbackAppearanceColours(fallback));
    for (int i = 0; i < AppearanceColours::NAMED_COLOUR_COUNT; ++i)
        EXPECT_EQ(fallback->colour(i), QColor(Qt::red));

    // Installing the same table again still reaches every widget as a change.
    const int before = top.changes;
    installAppearanceColours(installed);
    // Delivers events still waiting in the queue, so a posted palette change is counted before the
    // comparison.
    QApplication::processEvents();
    EXPECT_GT(top.changes, before);
    EXPECT_EQ(appearanceColoursForWidget(&top), installed);

    // A new installation replaces the old one in the lookups; the old table
    // stays valid for those who hold it.
    useColourScheme(AppearanceSettings::LIGHT_COLOUR_SCHEME);
    AppearanceColours* light = appearanceColoursForWidget(&top);
    EXPECT_NE(light, installed);
    EXPECT_EQ(light->colour("SchematicLine"), rgb(60, 60, 60));
    EXPECT_EQ(installed->colour("SchematicLine"), rgb(210, 210, 210));
    // No table was installed for a plain cyan palette, so the second lookup shows what a failed
    // one returns. The replaced table's palette must now give the same.
    EXPECT_EQ(appearanceColoursForPalette(installed->palette()),
              appearanceColoursForPalette(QPalette(Qt::cyan)));
}

TEST_F(AppearanceColoursTest, TablesAreCountedByHand)
{
    AppearanceColours* table = AppearanceColours::fromApplicationPalette();
    // The caller starts with one reference, and the count then goes to 2 and back to 1. It is last
    // read before the final release, after which the table must not be used.
    EXPECT_EQ(table->referenceCount(), 1);
    // Equal cache keys mean that the table holds the application's palette itself, not an altered
    // copy.
    EXPECT_EQ(table->palette().cacheKey(), QApplication::palette().cacheKey());
    table->addReference();
    AppearanceColours::release(table);
    EXPECT_EQ(table->referenceCount(), 1);
    AppearanceColours::release(table);
    // A null table must be accepted, so callers can release without a check of their own.
    AppearanceColours::release(nullptr);
}

} // namespace
