#pragma once

#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtGui/QBrush>
#include <QtGui/QColor>
#include <QtGui/QPalette>

#include <array>

class AppearanceSettings;
class QWidget;

// The program's colours come from one palette file per colour scheme (a
// comma-separated text resource, ":vlpalette_light.csv" or
// ":vlpalette_dark.csv"), adjusted by the user's brightness and contrast.
// Everything here runs on the GUI thread.

// Selects the palette file of the settings' colour scheme (0 light, 1 dark;
// any other scheme keeps the current file) and the brightness and contrast.
void selectPaletteFromSettings(const AppearanceSettings& settings);

// The palette file read by readPaletteColours: empty until a scheme is
// selected. setCurrentPaletteFile names any file (a resource or a path on
// disk) together with the scheme whose built-in colours stand in for its
// malformed lines (-1: none, such lines give no colour).
QString currentPaletteFile();
void setCurrentPaletteFile(const QString& file, int defaultsScheme);

// Reads the current palette file: name to colour, adjusted for brightness and
// contrast. A file that cannot be opened gives an empty map. The file is
// outside input once the user edits it: a line whose colour cannot be read
// (too few fields, a component that is not a number from 0 to 255, a bad
// hexadecimal digit) is reported with qWarning, naming the file and line, and
// its name keeps the colour scheme's built-in colour. Lines with an empty
// first or second field and lines beginning with "//" are comments.
QMap<QString, QColor> readPaletteColours();

// The toolkit palette of the current file; roles missing from the file are
// invalid colours.
QPalette buildPaletteFromFile();

// The table of the program's named colours for one palette, looked up by the
// custom widgets when they paint. Tables are reference counted by hand (the
// count starts at 1) and live on the GUI thread.
class AppearanceColours
{
public:
    static constexpr int NAMED_COLOUR_COUNT = 34;

    // The names in table order: "EditorTitleBar", "ValueIndicatorMinimum", ...
    static const std::array<const char*, NAMED_COLOUR_COUNT>& colourNames();

    // A table for palette, its named colours read from the current file
    // (invalid where the file has none). Count 1, owned by the caller.
    explicit AppearanceColours(const QPalette& palette);

    // A new table (count 1) for QApplication::palette().
    static AppearanceColours* fromApplicationPalette();

    void addReference() { ++referenceCount_; }
    // Drops one reference; the last one deletes the table. Null is ignored.
    static void release(AppearanceColours* table);
    int referenceCount() const { return referenceCount_; }

    const QPalette& palette() const { return palette_; }

    // The named colour; an invalid colour for a name outside the table.
    QColor colour(const char* name) const;
    QColor colour(int index) const { return colours_.at(static_cast<std::size_t>(index)); }

    // The window background: a vertical gradient over 60 pixels from
    // "Window-Gradient-Top" to "Window-Gradient-Bottom".
    const QBrush& windowGradient() const { return windowGradient_; }

private:
    friend struct AppearanceColoursRegistry;
    AppearanceColours(const QPalette& palette, const QColor& everyColour);
    ~AppearanceColours() = default;

    int referenceCount_ = 1;
    QPalette palette_;
    std::array<QColor, NAMED_COLOUR_COUNT> colours_;
    QBrush windowGradient_;
};

// Registers table as the application's (one more reference) in place of the
// previously installed one, and makes its palette the application palette so
// that every widget receives a palette change, even when the palette is
// unchanged. The tables of earlier installations stay valid.
void installAppearanceColours(AppearanceColours* table);

// The registered table of the palette, else the fallback table whose named
// colours are all red. The caller gets no reference; the table lives until
// the program ends.
AppearanceColours* appearanceColoursForPalette(const QPalette& palette);

// The table of the widget's palette; when there is none, that of its
// parent's palette (one level only); else the fallback.
AppearanceColours* appearanceColoursForWidget(const QWidget* widget);

// Whether table is the fallback table (red schematics).
bool isFallbackAppearanceColours(const AppearanceColours* table);

// A number naming the palette's content: equal for palettes whose colours
// and brushes are equal, different otherwise. Each widget holds its own
// resolved copy of the application palette, with a cache key of its own, so
// tables and shared pictures are found by this number instead. One hash probe
// for a palette seen before. GUI thread.
qint64 paletteContentKey(const QPalette& palette);
