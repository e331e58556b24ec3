#pragma once

#include "Portable/Settings/AppearanceSettings.h"
#include "Qt/AppearanceColours.h"
#include "Qt/VelmoraStyle.h"
#include "Qt/VelmoraStyleAppearanceSettingsSource.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QtGlobal>
#include <QtGui/QImage>
#include <QtWidgets/QApplication>

#include <algorithm>
#include <cstdlib>
#include <set>

// Puts the program's style and the palette of a colour scheme in force, as
// the settings dialog's apply does but without touching the settings store.
inline void useColourScheme(int scheme, float brightness = 0.0f, float contrast = 1.0f)
{
    appearanceSettingsSource(); // its first use selects the stored scheme: do it before ours
    AppearanceSettings settings;
    settings.colourScheme_ = scheme;
    settings.brightness_ = brightness;
    settings.contrast_ = contrast;
    selectPaletteFromSettings(settings);
    reloadStyle();
    // The application posts the palette change to its widgets.
    QApplication::processEvents();
}

inline const char* schemeName(int scheme)
{
    return scheme == AppearanceSettings::DARK_COLOUR_SCHEME ? "dark" : "light";
}

// The colour of a palette entry of a scheme as the Part's table gives it.
inline QColor rgb(int r, int g, int b, int a = 255)
{
    return QColor(r, g, b, a);
}

// Collects the warnings Qt code reports while it lives.
class WarningCollector
{
public:
    WarningCollector()
    {
        previous_ = qInstallMessageHandler(&WarningCollector::handle);
        instance() = this;
    }
    ~WarningCollector()
    {
        qInstallMessageHandler(previous_);
        instance() = nullptr;
    }

    const QList<QString>& messages() const { return messages_; }

private:
    static WarningCollector*& instance()
    {
        static WarningCollector* current = nullptr;
        return current;
    }

    static void handle(QtMsgType type, const QMessageLogContext&, const QString& message)
    {
        if (instance() && type == QtWarningMsg)
            instance()->messages_.append(message);
    }

    QtMessageHandler previous_ = nullptr;
    QList<QString> messages_;
};

// The distance between two colours, the largest of the component differences.
inline int colourDistance(const QColor& a, const QColor& b)
{
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                     std::abs(a.blue() - b.blue()), std::abs(a.alpha() - b.alpha())});
}

// Whether two images have the same size and their premultiplied pixels
// differ by at most tolerance in every component.
inline bool imagesClose(const QImage& a, const QImage& b, int tolerance)
{
    if (a.size() != b.size())
        return false;
    const QImage pa = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage pb = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < pa.height(); ++y) {
        for (int x = 0; x < pa.width(); ++x) {
            const QRgb p = pa.pixel(x, y), q = pb.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) > tolerance || std::abs(qGreen(p) - qGreen(q)) > tolerance ||
                std::abs(qBlue(p) - qBlue(q)) > tolerance || std::abs(qAlpha(p) - qAlpha(q)) > tolerance)
                return false;
        }
    }
    return true;
}

// How many colours a gallery picture shows, sampled every step pixels in
// both directions: a picture of one flat colour shows that nothing was drawn.
inline int colourCount(const QImage& image, int step = 2)
{
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); y += step)
        for (int x = 0; x < image.width(); x += step)
            colours.insert(image.pixel(x, y));
    return static_cast<int>(colours.size());
}
