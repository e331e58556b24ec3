/*
 * Turns a palette file of comma-separated names and colours into a QPalette and a table of named
 * colours, and finds that table again from the palette a widget shows. The chosen file, contrast
 * and brightness are kept as process-wide state, so a selection must be made before anything is
 * read; every build reads the file afresh. Installing a table registers it under a number that
 * stands for its palette's contents and then gives that palette to the application. Lookups
 * compute the same number from a widget's or caller's palette, and fall back to a one-colour table
 * when nothing is registered under it.
 */
#include "Qt/AppearanceColours.h"

#include "Portable/Settings/AppearanceSettings.h"

#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QStringList>
#include <QtGui/QLinearGradient>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <algorithm>
#include <cstring>

// The resource initialiser of the static library's palette files, outside
// any namespace as Q_INIT_RESOURCE requires.
static void initialisePaletteResources()
{
    // The static's initialiser runs on the first call only, so later calls cost nothing. Resources
    // in a static library are not registered by themselves; without this call the built-in palette
    // files could not be opened.
    static const bool initialised = [] {
        Q_INIT_RESOURCE(Palettes);
        return true;
    }();
    (void)initialised;
}

namespace {

// The leading colon makes QFile look among the compiled-in resources instead of on disk.
const char* const LIGHT_PALETTE_FILE = ":vlpalette_light.csv";
const char* const DARK_PALETTE_FILE = ":vlpalette_dark.csv";

// A palette file larger than this is not a palette: only its start is read.
constexpr qint64 MAXIMUM_PALETTE_FILE_BYTES = 1 << 20;

// Components from 0 to 255 as plain integers, so that the table below is constant data and builds
// no QColor before main.
struct SchemeColour
{
    int r, g, b, a;
};

// The colours the two palette resources hold, used where an edited file
// has a line that cannot be read.
struct DefaultColour
{
    // Compared exactly, upper and lower case included, with the cleaned first field of a line.
    const char* name;
    SchemeColour dark;
    SchemeColour light;
};

// Each row gives the dark colour first, then the light one. Rows are searched by name, so their
// order is free; an unreadable line whose name has no row here is left out of the result.
const DefaultColour DEFAULT_COLOURS[] = {
    {"Window-Gradient-Top", {60, 60, 60, 255}, {230, 230, 230, 255}},
    {"Window-Gradient-Bottom", {36, 36, 36, 255}, {210, 210, 210, 255}},
    {"Window", {45, 45, 45, 255}, {210, 210, 210, 255}},
    {"WindowText", {210, 210, 210, 255}, {50, 50, 50, 255}},
    {"Base", {58, 58, 58, 255}, {250, 250, 250, 255}},
    {"AlternateBase", {52, 52, 52, 255}, {52, 52, 52, 255}},
    {"ToolTipBase", {58, 58, 58, 255}, {210, 210, 210, 255}},
    {"ToolTipText", {210, 210, 210, 255}, {36, 36, 36, 255}},
    {"Text", {210, 210, 210, 255}, {25, 25, 25, 255}},
    {"Button", {65, 65, 65, 255}, {230, 230, 230, 255}},
    {"ButtonText", {210, 210, 210, 255}, {25, 25, 25, 255}},
    {"BrightText", {210, 210, 210, 255}, {25, 25, 25, 255}},
    {"Light", {90, 90, 90, 255}, {240, 240, 240, 255}},
    {"Midlight", {75, 75, 75, 255}, {255, 255, 255, 255}},
    {"Dark", {50, 50, 50, 255}, {200, 200, 200, 255}},
    {"Mid", {35, 35, 35, 255}, {190, 190, 190, 255}},
    {"Shadow", {30, 30, 30, 255}, {160, 160, 160, 255}},
    {"Highlight", {139, 197, 63, 255}, {100, 190, 56, 255}},
    {"HighlightedText", {35, 35, 37, 255}, {255, 255, 255, 255}},
    {"Link", {221, 221, 221, 255}, {10, 10, 10, 255}},
    {"LinkVisited", {221, 221, 221, 255}, {10, 10, 10, 255}},
    {"WindowText_Disabled", {125, 125, 127, 255}, {125, 125, 127, 255}},
    {"Text_Disabled", {170, 170, 170, 255}, {170, 170, 170, 255}},
    {"ButtonText_Disabled", {170, 170, 170, 255}, {170, 170, 170, 255}},
    {"BrightText_Disabled", {170, 170, 170, 255}, {170, 170, 170, 255}},
    {"HighlightedText_Disabled", {0, 0, 0, 255}, {0, 0, 0, 255}},
    {"EditorTitleBar", {10, 10, 10, 255}, {180, 180, 180, 255}},
    {"ValueIndicatorMaximum", {139, 197, 63, 255}, {144, 222, 107, 255}},
    {"ValueIndicatorMinimum", {38, 143, 58, 255}, {45, 118, 9, 255}},
    {"ValueIndicatorOverload", {197, 63, 97, 255}, {197, 63, 97, 255}},
    {"SchematicBase", {58, 58, 58, 255}, {250, 250, 250, 255}},
    {"NonActiveSchematicBase", {45, 45, 45, 255}, {190, 190, 190, 255}},
    {"SchematicHighlight", {139, 197, 63, 255}, {100, 190, 56, 255}},
    {"SchematicGrid", {30, 30, 30, 255}, {210, 210, 210, 255}},
    {"SchematicBackgroundText", {90, 90, 90, 255}, {200, 200, 200, 255}},
    {"SchematicLine", {210, 210, 210, 255}, {60, 60, 60, 255}},
    {"UnconnectedSchematicLine", {145, 145, 145, 255}, {150, 150, 150, 255}},
    {"HoveredSchematicLine", {166, 215, 101, 255}, {110, 110, 110, 255}},
    {"ActivatedSchematicLine", {255, 255, 255, 255}, {70, 70, 70, 180}},
    {"SchematicText", {210, 210, 210, 255}, {25, 25, 25, 255}},
    {"HoveredSchematicText", {180, 0, 180, 255}, {180, 0, 180, 255}},
    {"ActivatedSchematicText", {101, 101, 0, 127}, {101, 101, 0, 127}},
    {"SchematicFill", {45, 45, 45, 255}, {230, 230, 230, 255}},
    {"HoveredSchematicFill", {110, 110, 110, 255}, {200, 200, 200, 255}},
    {"ActivatedSchematicFill", {101, 101, 101, 127}, {101, 101, 101, 127}},
    {"AlternateSchematicFill", {35, 35, 37, 255}, {250, 250, 250, 255}},
    {"HoveredAlternateSchematicFill", {101, 101, 101, 255}, {200, 200, 200, 255}},
    {"ActivatedAlternateSchematicFill", {150, 150, 150, 255}, {180, 180, 180, 255}},
    {"HighlightedSchematicLine", {255, 255, 255, 255}, {50, 50, 50, 255}},
    {"HighlightedHoveredSchematicLine", {255, 255, 255, 255}, {142, 178, 24, 255}},
    {"HighlightedActivatedSchematicLine", {255, 255, 255, 128}, {255, 255, 255, 128}},
    {"HighlightedSchematicText", {35, 35, 35, 255}, {255, 255, 255, 255}},
    {"HighlightedHoveredSchematicText", {0, 0, 180, 255}, {0, 0, 180, 255}},
    {"HighlightedActivatedSchematicText", {101, 0, 0, 127}, {101, 0, 0, 127}},
    {"HighlightedSchematicFill", {139, 197, 63, 255}, {83, 174, 39, 255}},
    {"HighlightedHoveredSchematicFill", {101, 101, 101, 255}, {100, 190, 56, 255}},
    {"HighlightedActivatedSchematicFill", {101, 101, 101, 127}, {100, 190, 56, 127}},
    {"HighlightedAlternateSchematicFill", {35, 35, 37, 255}, {35, 35, 37, 255}},
    {"HighlightedHoveredAlternateSchematicFill", {101, 101, 101, 255}, {101, 101, 101, 255}},
    {"HighlightedActivatedAlternateSchematicFill", {35, 35, 37, 255}, {180, 180, 180, 255}},
};

// The position of a name here is its index in colours_, for the constructor that fills the table
// and for colour() that searches it. The list must hold exactly NAMED_COLOUR_COUNT names: one too
// few still compiles but leaves a null pointer, which colour() would hand to strcmp.
const std::array<const char*, AppearanceColours::NAMED_COLOUR_COUNT> NAMED_COLOURS = {
    "EditorTitleBar",
    "ValueIndicatorMinimum",
    "ValueIndicatorMaximum",
    "ValueIndicatorOverload",
    "SchematicBase",
    "NonActiveSchematicBase",
    "SchematicHighlight",
    "SchematicGrid",
    "SchematicBackgroundText",
    "SchematicLine",
    "UnconnectedSchematicLine",
    "HoveredSchematicLine",
    "ActivatedSchematicLine",
    "SchematicText",
    "HoveredSchematicText",
    "ActivatedSchematicText",
    "SchematicFill",
    "HoveredSchematicFill",
    "ActivatedSchematicFill",
    "AlternateSchematicFill",
    "HoveredAlternateSchematicFill",
    "ActivatedAlternateSchematicFill",
    "HighlightedSchematicLine",
    "HighlightedHoveredSchematicLine",
    "HighlightedActivatedSchematicLine",
    "HighlightedSchematicText",
    "HighlightedHoveredSchematicText",
    "HighlightedActivatedSchematicText",
    "HighlightedSchematicFill",
    "HighlightedHoveredSchematicFill",
    "HighlightedActivatedSchematicFill",
    "HighlightedAlternateSchematicFill",
    "HighlightedHoveredAlternateSchematicFill",
    "HighlightedActivatedAlternateSchematicFill",
};

// What the next read of a palette uses. An empty file name gives no colours at all, and contrast 1
// with brightness 0 leaves the colours as the file has them.
struct PaletteSelection
{
    QString file;
    int defaultsScheme = -1;
    double contrast = 1.0;
    double brightness = 0.0;
};

// Built on first use, so it is ready even for a caller that runs during static initialisation.
PaletteSelection& selection()
{
    static PaletteSelection state;
    return state;
}

// Blanks around, then one quotation mark at each end, then blanks again.
QString cleanField(const QString& field)
{
    QString text = field.trimmed();
    if (text.isEmpty())
        return text;
    // Each end is tested by itself, so a mark at one end only is removed too, and a field that is
    // a single mark becomes empty. The text between the marks is trimmed afterwards: " Window " in
    // quotation marks gives Window.
    if (text.startsWith(QLatin1Char('"')))
        text.remove(0, 1);
    if (text.endsWith(QLatin1Char('"')))
        text.chop(1);
    return text.trimmed();
}

// Reads one component in the given base. On failure component keeps its old value, and numbers
// outside 0 to 255 are refused, not clamped.
bool readComponent(const QString& text, int base, int& component)
{
    bool ok = false;
    int value = text.toInt(&ok, base);
    if (!ok || value < 0 || value > 255)
        return false;
    component = value;
    return true;
}

// The colour of one entry, or the reason it cannot be read.
bool parseEntry(const QStringList& fields, QColor& colour, QString& reason)
{
    const QString value = cleanField(fields.at(1));
    int r = 0, g = 0, b = 0, a = 255;
    // More than six characters means at least # and six digits: #8BC53F gives 139, 197, 63.
    // Characters after the seventh and the fields that follow are ignored, so alpha stays 255. A
    // shorter value such as #abc goes to the decimal branch and is refused there.
    if (value.startsWith(QLatin1Char('#')) && value.size() > 6) {
        if (!readComponent(value.mid(1, 2), 16, r) || !readComponent(value.mid(3, 2), 16, g) ||
            !readComponent(value.mid(5, 2), 16, b)) {
            reason = QStringLiteral("\"%1\" is not a hexadecimal colour").arg(value);
            return false;
        }
    } else {
        // The name counts as a field, so four fields are the name, red, green and blue.
        if (fields.size() < 4) {
            reason = QStringLiteral("a colour needs red, green and blue");
            return false;
        }
        if (!readComponent(value, 10, r) || !readComponent(cleanField(fields.at(2)), 10, g) ||
            !readComponent(cleanField(fields.at(3)), 10, b)) {
            reason = QStringLiteral("red, green and blue must be numbers from 0 to 255");
            return false;
        }
        // Alpha is optional. Text that is not a number, such as an empty field or a remark, leaves
        // the colour opaque, while a number out of range makes the whole entry unreadable.
        if (fields.size() >= 5) {
            bool isNumber = false;
            int alpha = cleanField(fields.at(4)).toInt(&isNumber);
            if (isNumber && (alpha < 0 || alpha > 255)) {
                reason = QStringLiteral("alpha must be a number from 0 to 255");
                return false;
            }
            if (isNumber)
                a = alpha;
        }
    }
    // Assigned only once every component has been accepted, so a refused entry leaves the caller's
    // colour as it was.
    colour = QColor(r, g, b, a);
    return true;
}

// Finds the built-in colour of a name in the given scheme. Returns false, with colour untouched,
// for an unknown name or for a scheme that is neither light nor dark.
bool defaultColour(const QString& name, int scheme, QColor& colour)
{
    if (scheme != AppearanceSettings::LIGHT_COLOUR_SCHEME && scheme != AppearanceSettings::DARK_COLOUR_SCHEME)
        return false;
    for (const DefaultColour& entry : DEFAULT_COLOURS) {
        if (name == QLatin1String(entry.name)) {
            const SchemeColour& c =
                scheme == AppearanceSettings::DARK_COLOUR_SCHEME ? entry.dark : entry.light;
            colour = QColor(c.r, c.g, c.b, c.a);
            return true;
        }
    }
    return false;
}

double adjustedComponent(double c, double contrast, double brightness)
{
    double adjusted = (c - 0.5) * contrast + 0.5 + brightness;
    if (!(adjusted >= 0.0)) // NaN as well
        return 0.0;
    return std::min(adjusted, 1.0);
}

// Distinct palette contents seen so far, each with its number, and the
// numbers of the palette copies (by cache key) already compared.
struct PaletteContents
{
    // In order of first appearance, so the first element is the oldest and the one to drop when
    // the list is full.
    QList<QPair<QPalette, qint64>> distinct;
    // Several cache keys can lead to one content number, since palettes built separately have
    // different cache keys even when their brushes are equal.
    QHash<qint64, qint64> byCacheKey;
    // Starts at 1 because paletteContentKey uses 0 for "not found yet". Numbers only go up and are
    // not given out again.
    qint64 nextKey = 1;
};

// Bounds that keep the tables small when palettes come and go: past them
// the oldest contents and every remembered copy are forgotten (a forgotten
// content that comes back gets a new number, so shared pictures are made
// again but never confused).
constexpr qsizetype MAXIMUM_DISTINCT_PALETTES = 64;
constexpr qsizetype MAXIMUM_REMEMBERED_COPIES = 4096;

PaletteContents& paletteContents()
{
    static PaletteContents contents;
    return contents;
}

} // namespace

// Gives palettes with equal contents the same number, which QPalette's own cache key does not do.
// A palette whose cache key is known is answered by one hash lookup; otherwise it is compared with
// each distinct palette, and gets a new number if none is equal. The outcome is remembered under
// the cache key, so even a plain lookup may change these tables.
qint64 paletteContentKey(const QPalette& palette)
{
    PaletteContents& contents = paletteContents();
    const qint64 cacheKey = palette.cacheKey();
    if (const auto found = contents.byCacheKey.constFind(cacheKey); found != contents.byCacheKey.constEnd())
        return found.value();

    qint64 key = 0;
    for (const auto& known : std::as_const(contents.distinct)) {
        if (known.first == palette) {
            key = known.second;
            break;
        }
    }
    if (key == 0) {
        if (contents.distinct.size() >= MAXIMUM_DISTINCT_PALETTES)
            contents.distinct.removeFirst();
        key = contents.nextKey++;
        contents.distinct.append(qMakePair(palette, key));
    }
    // Clearing loses no numbers: the distinct palettes stay, so a forgotten copy is only compared
    // again at its next lookup.
    if (contents.byCacheKey.size() >= MAXIMUM_REMEMBERED_COPIES)
        contents.byCacheKey.clear();
    contents.byCacheKey.insert(cacheKey, key);
    return key;
}

// The registered tables by palette content key, the installed key and the
// fallback table. Torn down at exit, releasing what it holds.
struct AppearanceColoursRegistry
{
    // The lookup: content key to table, without references of its own.
    QHash<qint64, AppearanceColours*> tables;
    // Kept so that the next installation can take this table's entry out of the lookup. 0 is no
    // palette's number.
    qint64 installedKey = 0;
    // The installed table, with the reference its installation took.
    AppearanceColours* installed = nullptr;
    // One entry, with its reference, per earlier installation: no longer
    // found by key, but callers may still hold them, so they are released
    // only at exit.
    QList<AppearanceColours*> retired;
    // Null until a lookup first fails.
    AppearanceColours* fallback = nullptr;

    // The lookup goes first because its pointers carry no references. A table installed twice
    // stands twice among the retired and installed ones and is released twice, matching the two
    // references taken. release() accepts null, so a registry in which nothing was installed needs
    // no special case.
    ~AppearanceColoursRegistry()
    {
        tables.clear();
        for (AppearanceColours* table : std::as_const(retired))
            AppearanceColours::release(table);
        AppearanceColours::release(installed);
        AppearanceColours::release(fallback);
    }

    static AppearanceColoursRegistry& instance()
    {
        static AppearanceColoursRegistry registry;
        return registry;
    }

    // Makes the fallback on first need, with every named colour red and without reading a file. It
    // keeps the application palette of that moment and is not rebuilt when the palette changes
    // later.
    AppearanceColours* fallbackTable()
    {
        if (!fallback)
            fallback = new AppearanceColours(QApplication::palette(), QColor(Qt::red));
        return fallback;
    }
};

// Contrast and brightness are taken over in every case, but a scheme other than light or dark
// keeps the file and the defaults chosen before. Only later reads are affected; tables already
// built or installed stay as they are.
void selectPaletteFromSettings(const AppearanceSettings& settings)
{
    PaletteSelection& state = selection();
    state.contrast = settings.contrast_;
    state.brightness = settings.brightness_;
    if (settings.colourScheme_ == AppearanceSettings::LIGHT_COLOUR_SCHEME) {
        state.file = QString::fromLatin1(LIGHT_PALETTE_FILE);
        state.defaultsScheme = AppearanceSettings::LIGHT_COLOUR_SCHEME;
    } else if (settings.colourScheme_ == AppearanceSettings::DARK_COLOUR_SCHEME) {
        state.file = QString::fromLatin1(DARK_PALETTE_FILE);
        state.defaultsScheme = AppearanceSettings::DARK_COLOUR_SCHEME;
    }
}

QString currentPaletteFile()
{
    return selection().file;
}

// Leaves contrast and brightness alone, so they apply to this file too. defaultsScheme chooses the
// built-in colours that replace unreadable lines; with a value that is neither light nor dark such
// lines are left out.
void setCurrentPaletteFile(const QString& file, int defaultsScheme)
{
    selection().file = file;
    selection().defaultsScheme = defaultsScheme;
}

// Reads the selected file into colours by name, already adjusted for contrast and brightness. A
// file that is not selected or cannot be opened gives an empty map. When a name is repeated the
// later line wins, even if it is unreadable and only supplies the built-in colour.
QMap<QString, QColor> readPaletteColours()
{
    // Must come before the file is opened, as the selected file may be one of the built-in
    // resources.
    initialisePaletteResources();
    const PaletteSelection& state = selection();
    QMap<QString, QColor> colours;
    QFile file(state.file);
    if (state.file.isEmpty() || !file.open(QIODevice::ReadOnly))
        return colours;

    const QByteArray bytes = file.read(MAXIMUM_PALETTE_FILE_BYTES);
    const QList<QByteArray> lines = bytes.split('\n');
    for (qsizetype lineIndex = 0; lineIndex < lines.size(); ++lineIndex) {
        // 8-bit text; a carriage return before the line feed is a blank.
        const QStringList fields = QString::fromLatin1(lines.at(lineIndex)).split(QLatin1Char(','));
        // Blank lines and lines without a comma are passed over without a warning.
        if (fields.size() < 2)
            continue;
        const QString name = cleanField(fields.at(0));
        // A name that begins with two slashes marks a remark. A line with a name but an empty
        // first value counts as no entry, so it gets neither a warning nor the built-in colour.
        if (name.isEmpty() || cleanField(fields.at(1)).isEmpty() || name.startsWith(QLatin1String("//")))
            continue;
        QColor colour;
        QString reason;
        if (parseEntry(fields, colour, reason)) {
            colours.insert(name, colour);
            continue;
        }
        QColor fallback;
        const bool hasDefault = defaultColour(name, state.defaultsScheme, fallback);
        qWarning("palette file %s, line %lld: %s; \"%s\" %s", qUtf8Printable(state.file),
                 static_cast<long long>(lineIndex + 1), qUtf8Printable(reason), qUtf8Printable(name),
                 hasDefault ? "keeps the colour scheme's own colour" : "is left out");
        if (hasDefault)
            colours.insert(name, fallback);
    }

    // Done after all lines are in, so that built-in replacement colours are adjusted like those
    // from the file. Alpha is carried over unchanged.
    for (QColor& colour : colours) {
        colour = QColor::fromRgbF(
            static_cast<float>(adjustedComponent(colour.redF(), state.contrast, state.brightness)),
            static_cast<float>(adjustedComponent(colour.greenF(), state.contrast, state.brightness)),
            static_cast<float>(adjustedComponent(colour.blueF(), state.contrast, state.brightness)),
            colour.alphaF());
    }
    return colours;
}

// Builds the application's palette from the selected file, going from the general to the
// particular: first roles that are the same in every colour group, then the disabled group's
// exceptions.
QPalette buildPaletteFromFile()
{
    const QMap<QString, QColor> colours = readPaletteColours();
    // A name that is not in the map gives a brush with an invalid QColor; nothing reports it here.
    auto brush = [&colours](const char* name) { return QBrush(colours.value(QLatin1String(name))); };

    // Sets these nine roles in all colour groups. The arguments are all brushes, so the compiler
    // does not notice two that are swapped.
    QPalette palette(brush("WindowText"), brush("Button"), brush("Light"), brush("Dark"), brush("Mid"),
                     brush("Text"), brush("BrightText"), brush("Base"), brush("Window"));
    // Computed from Base, not looked up by its own name. darker(110) divides the colour's value by
    // 1.1, so a grey of 250 becomes about 227.
    palette.setBrush(QPalette::All, QPalette::AlternateBase,
                     QBrush(colours.value(QStringLiteral("Base")).darker(110)));
    // Roles for which the constructor above has no argument.
    const struct
    {
        QPalette::ColorRole role;
        const char* name;
    } sameNamed[] = {
        {QPalette::Shadow, "Shadow"},
        {QPalette::Midlight, "Midlight"},
        {QPalette::ButtonText, "ButtonText"},
        {QPalette::Highlight, "Highlight"},
        {QPalette::HighlightedText, "HighlightedText"},
        {QPalette::ToolTipBase, "ToolTipBase"},
        {QPalette::ToolTipText, "ToolTipText"},
        {QPalette::Link, "Link"},
        {QPalette::LinkVisited, "LinkVisited"},
    };
    for (const auto& entry : sameNamed)
        palette.setBrush(QPalette::All, entry.role, brush(entry.name));

    // These must follow the assignments for all groups, which would otherwise overwrite the
    // disabled colours again.
    const struct
    {
        QPalette::ColorRole role;
        const char* name;
    } disabled[] = {
        {QPalette::WindowText, "WindowText_Disabled"},
        {QPalette::Text, "Text_Disabled"},
        {QPalette::ButtonText, "ButtonText_Disabled"},
        {QPalette::BrightText, "BrightText_Disabled"},
        {QPalette::HighlightedText, "HighlightedText_Disabled"},
    };
    for (const auto& entry : disabled)
        palette.setBrush(QPalette::Disabled, entry.role, brush(entry.name));
    return palette;
}

const std::array<const char*, AppearanceColours::NAMED_COLOUR_COUNT>& AppearanceColours::colourNames()
{
    return NAMED_COLOURS;
}

// The named colours come from the selected file, not from the palette passed in. That palette is
// only stored, and later serves as the key under which the table is found, so both should stem
// from the same selection.
AppearanceColours::AppearanceColours(const QPalette& palette) : palette_(palette)
{
    const QMap<QString, QColor> colours = readPaletteColours();
    // A name the file lacks leaves an invalid QColor in its place.
    for (std::size_t i = 0; i < NAMED_COLOURS.size(); ++i)
        colours_[i] = colours.value(QLatin1String(NAMED_COLOURS[i]));
    // Runs downwards over 60 units; below that the bottom colour simply continues.
    QLinearGradient gradient(0, 0, 0, 60);
    gradient.setColorAt(0, colours.value(QStringLiteral("Window-Gradient-Top")));
    gradient.setColorAt(1, colours.value(QStringLiteral("Window-Gradient-Bottom")));
    windowGradient_ = QBrush(gradient);
}

// Reads no file, so it works whatever is selected.
AppearanceColours::AppearanceColours(const QPalette& palette, const QColor& everyColour) : palette_(palette)
{
    colours_.fill(everyColour);
    windowGradient_ = QBrush(everyColour);
}

// Pairs the palette the application has now with the named colours of the file selected now. The
// table is not registered, so lookups do not find it until it is installed.
AppearanceColours* AppearanceColours::fromApplicationPalette()
{
    return new AppearanceColours(QApplication::palette());
}

// Gives back one reference and deletes the table with the last one, so the caller must not use the
// pointer afterwards. Null is accepted.
void AppearanceColours::release(AppearanceColours* table)
{
    if (table && --table->referenceCount_ == 0)
        delete table;
}

// Compares names exactly, one after another. An unknown name gives an invalid QColor, as does a
// known one that the file did not supply. name must not be null.
QColor AppearanceColours::colour(const char* name) const
{
    for (std::size_t i = 0; i < NAMED_COLOURS.size(); ++i) {
        if (std::strcmp(NAMED_COLOURS[i], name) == 0)
            return colours_[i];
    }
    return QColor();
}

// Makes table, which must not be null, the one that lookups find, and shows its palette in the
// whole application.
void installAppearanceColours(AppearanceColours* table)
{
    AppearanceColoursRegistry& registry = AppearanceColoursRegistry::instance();
    // The old entry goes before the new one is inserted: two palettes with equal contents share
    // one key, and removing it afterwards would take out the new table. The old table keeps its
    // reference in the retired list, so pointers handed out earlier stay valid.
    if (registry.installed) {
        registry.tables.remove(registry.installedKey);
        registry.retired.append(registry.installed);
    }

    table->addReference();
    registry.installed = table;
    registry.installedKey = paletteContentKey(table->palette());
    // Registered before the palette is set, because setting it sends change events to the widgets,
    // and a widget that looks up its table while handling one must already find this one.
    registry.tables.insert(registry.installedKey, table);

    // A different palette first, so that setting the table's palette always
    // reaches every widget as a change.
    QPalette different = QApplication::palette();
    // Giving Window the colour of WindowText makes this palette differ from the current one as
    // long as those two colours differ.
    different.setBrush(QPalette::Active, QPalette::Window,
                       QBrush(different.color(QPalette::Active, QPalette::WindowText)));
    QApplication::setPalette(different);
    QApplication::setPalette(table->palette());
}

// Only a palette equal in contents to the installed one finds its table; a single changed brush
// leads to the fallback. The result is never null, and no reference is added for the caller.
AppearanceColours* appearanceColoursForPalette(const QPalette& palette)
{
    AppearanceColoursRegistry& registry = AppearanceColoursRegistry::instance();
    AppearanceColours* table = registry.tables.value(paletteContentKey(palette), nullptr);
    return table ? table : registry.fallbackTable();
}

// Tries the widget's own palette, then its direct parent's. A widget with one brush of its own no
// longer matches by itself, but still finds the table through a parent that has the installed
// palette. Ancestors further up are not asked.
AppearanceColours* appearanceColoursForWidget(const QWidget* widget)
{
    AppearanceColoursRegistry& registry = AppearanceColoursRegistry::instance();
    AppearanceColours* table = registry.tables.value(paletteContentKey(widget->palette()), nullptr);
    if (!table && widget->parentWidget())
        table = registry.tables.value(paletteContentKey(widget->parentWidget()->palette()), nullptr);
    return table ? table : registry.fallbackTable();
}

// Compares pointers without creating the fallback, so asking has no side effect.
bool isFallbackAppearanceColours(const AppearanceColours* table)
{
    return table == AppearanceColoursRegistry::instance().fallback;
}
