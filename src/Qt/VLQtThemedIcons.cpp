/*
 * Turns one set of grey pictures into icons that suit the current palette. themedIcon loads a
 * picture from the resources, recolours it if grey, and pairs it with an on image;
 * themedIconForToolBar takes a shorter way that inverts without scaling. The named icon functions
 * each keep a static CachedIcon and pass it to refreshed, which compares palette keys and calls
 * themedIcon again when they differ. The static caches have no lock, so these calls belong on one
 * thread.
 */
#include "Qt/VLQtThemedIcons.h"

#include <QtGui/QImage>
#include <QtGui/QPixmap>
#include <QtWidgets/QApplication>

#include <algorithm>
#include <cstdlib>

// Outside any namespace, as Q_INIT_RESOURCE requires.
void initialiseImageResources()
{
    static const bool initialised = [] {
        Q_INIT_RESOURCE(Images);
        return true;
    }();
    (void)initialised;
}

namespace {

constexpr int GREY_TOLERANCE = 16;
constexpr int FAINTEST_CONSIDERED_ALPHA = 32;
// The two references are each other's inversion: 255 - 230 = 25.
constexpr int DARK_REFERENCE_GREY = 230;
constexpr int LIGHT_REFERENCE_GREY = 25;

QImage loadImage(const char* path)
{
    initialiseImageResources();
    QImage image(QString::fromLatin1(path));
    if (image.isNull())
        return image;
    // One format with straight alpha, so that components read as drawn.
    return image.convertToFormat(QImage::Format_ARGB32);
}

int scaled(int component, double factor)
{
    // The product is truncated, then held to a byte: 255 with factor 255 / 230 gives 282 and
    // becomes 255.
    return std::clamp(static_cast<int>(component * factor), 0, 255);
}

QIcon iconOf(const QImage& off, const QImage& on)
{
    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(off), QIcon::Normal, QIcon::Off);
    icon.addPixmap(QPixmap::fromImage(on), QIcon::Normal, QIcon::On);
    return icon;
}

// One process-wide icon of the table, with the palette it was made for.
struct CachedIcon
{
    QIcon icon;
    qint64 paletteKey = 0;
};

// Rebuilds the icon when it is empty or the application palette has
// changed since it was made; returns a copy.
QIcon refreshed(CachedIcon& cached, const char* path, const char* onPath = nullptr)
{
    const qint64 key = QApplication::palette().cacheKey();
    // A fresh entry is caught by its null icon, so the starting key of 0 need not differ from real
    // keys.
    if (cached.icon.isNull() || cached.paletteKey != key) {
        cached.icon = themedIcon(path, onPath, true);
        cached.paletteKey = key;
    }
    return cached.icon;
}

} // namespace

bool isLightPalette()
{
    const QPalette palette = QApplication::palette();
    return palette.color(QPalette::WindowText).value() < palette.color(QPalette::Window).value();
}

bool isGreyImage(const QImage& image)
{
    const QImage pixels = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < pixels.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        for (int x = 0; x < pixels.width(); ++x) {
            const QRgb p = line[x];
            if (qAlpha(p) <= FAINTEST_CONSIDERED_ALPHA)
                continue;
            const int r = qRed(p), g = qGreen(p), b = qBlue(p);
            // The three pairs are checked because neighbours can pass alone: (100, 110, 120) has
            // steps of 10, but red and blue differ by 20, so it is not grey.
            if (std::abs(r - g) > GREY_TOLERANCE || std::abs(g - b) > GREY_TOLERANCE ||
                std::abs(r - b) > GREY_TOLERANCE)
                return false;
        }
    }
    // Also reached for a null image or one with only faint pixels.
    return true;
}

void recolourGreyImage(QImage& image)
{
    if (image.isNull() || !isGreyImage(image))
        return;
    if (image.format() != QImage::Format_ARGB32)
        image = image.convertToFormat(QImage::Format_ARGB32);
    int reference = DARK_REFERENCE_GREY;
    if (isLightPalette()) {
        // Inverted before scaling, so that light strokes become dark ones near the new reference.
        // With a WindowText red of 50 the factor is 50 / 25 = 2: red 230 turns to 25, then 50; red
        // 200 turns to 55, then 110.
        image.invertPixels(QImage::InvertRgb);
        reference = LIGHT_REFERENCE_GREY;
    }
    const QColor target = QApplication::palette().color(QPalette::WindowText);
    const double redFactor = double(target.red()) / reference;
    const double greenFactor = double(target.green()) / reference;
    const double blueFactor = double(target.blue()) / reference;
    for (int y = 0; y < image.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = line[x];
            line[x] = qRgba(scaled(qRed(p), redFactor), scaled(qGreen(p), greenFactor),
                            scaled(qBlue(p), blueFactor), qAlpha(p));
        }
    }
}

QIcon themedIcon(const char* path, const char* onPath, bool invertOn)
{
    QImage off = loadImage(path);
    recolourGreyImage(off);
    QImage on = off.copy();
    if (onPath) {
        on = loadImage(onPath);
        recolourGreyImage(on);
    }
    // Inverted after the recolouring, so a stroke recoloured to 50 shows as 205 in the on state.
    if (invertOn)
        on.invertPixels(QImage::InvertRgb);
    return iconOf(off, on);
}

QIcon themedIconForToolBar(const char* path)
{
    QImage image = loadImage(path);
    if (isLightPalette() && isGreyImage(image))
        image.invertPixels(QImage::InvertRgb);
    QImage selected = image.copy();
    selected.invertPixels(QImage::InvertRgb);
    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(image), QIcon::Normal, QIcon::Off);
    // Here the inverted picture answers to the Selected mode, not to the On state as in iconOf.
    icon.addPixmap(QPixmap::fromImage(selected), QIcon::Selected, QIcon::Off);
    return icon;
}

QIcon openIcon()
{
    static CachedIcon icon;
    return refreshed(icon, ":/images/open.png");
}

QIcon closeIcon()
{
    static CachedIcon icon;
    return refreshed(icon, ":/images/close.png");
}

QIcon clearIcon()
{
    static CachedIcon icon;
    return refreshed(icon, ":/images/clear.png");
}

QIcon playStopIcon()
{
    // One entry covers both pictures, since they are made together for the same palette.
    static CachedIcon icon;
    return refreshed(icon, ":/images/play.png", ":/images/stop.png");
}

QIcon playIcon()
{
    static CachedIcon icon;
    return refreshed(icon, ":/images/play.png");
}

QIcon stopIcon()
{
    static CachedIcon icon;
    return refreshed(icon, ":/images/stop.png");
}

QIcon recordIcon()
{
    static CachedIcon icon;
    return refreshed(icon, ":/images/record.png");
}

QIcon mixerMuteIcon()
{
    static CachedIcon icon;
    return refreshed(icon, ":/images/mixer_mute.png");
}

QIcon mixerSoloIcon()
{
    static CachedIcon icon;
    return refreshed(icon, ":/images/mixer_solo.png");
}

QIcon folderIcon()
{
    static CachedIcon icon;
    return refreshed(icon, ":/images/folder.png");
}

QIcon soundFileIcon()
{
    static CachedIcon icon;
    return refreshed(icon, ":/images/sound_file.png");
}

QIcon documentIcon()
{
    static CachedIcon icon;
    return refreshed(icon, ":/images/VL_doc.png");
}

QIcon missingFileIcon()
{
    static CachedIcon icon;
    return refreshed(icon, ":/images/file_missing.png");
}
