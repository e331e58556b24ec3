/*
 * Checks that icons follow the active colour scheme. Grey pictures are recoloured to the window
 * text colour while coloured ones keep theirs, the on state is the inverse of the off state, and
 * the tool bar variant keeps or inverts a grey picture instead of recolouring it. Rendered pixmaps
 * are compared in two parts: the colour of the fully opaque pixels, and the alpha channel for the
 * shape. A scheme has to be set before the palette is read or an icon is fetched.
 */
#include "Qt/VLQtThemedIcons.h"

#include "Support/AppearanceSchemes.h"
#include "Support/ScratchFolder.h"
#include "Win32/SettingsFolderFixture.h"

#include <QtCore/QDir>
#include <QtGui/QIcon>
#include <QtGui/QPainter>

#include <gtest/gtest.h>

#include <functional>

namespace {

class ThemedIconsTest : public SettingsFolderFixture
{
protected:
    static QImage filled(const QColor& colour, int size = 8)
    {
        QImage image(size, size, QImage::Format_ARGB32);
        image.fill(colour);
        return image;
    }

    // The icon's picture for a mode and state, with straight alpha.
    static QImage picture(const QIcon& icon, QIcon::Mode mode, QIcon::State state)
    {
        return icon.pixmap(QSize(16, 16), mode, state).toImage().convertToFormat(QImage::Format_ARGB32);
    }

    // The colour every fully opaque pixel has; invalid when they differ or
    // there is none.
    static QColor opaqueColour(const QImage& image)
    {
        QColor found;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y);
                // Only full opacity is compared, as the colours of translucent edge pixels can
                // shift by rounding when alpha is multiplied in and out.
                if (qAlpha(p) != 255)
                    continue;
                const QColor colour = QColor::fromRgba(p);
                if (found.isValid() && found != colour)
                    return QColor();
                found = colour;
            }
        }
        return found;
    }

    static QImage alphaMask(const QImage& image)
    {
        // The step through ARGB32 brings both sides of a comparison to one format before the alpha
        // is taken, so only the shape counts and not the colour.
        return image.convertToFormat(QImage::Format_ARGB32).convertToFormat(QImage::Format_Alpha8);
    }

    static QImage resource(const char* path)
    {
        // The resources must be registered before a path that starts with a colon is opened;
        // otherwise the image could come back null.
        initialiseImageResources();
        return QImage(QString::fromLatin1(path)).convertToFormat(QImage::Format_ARGB32);
    }
};

TEST_F(ThemedIconsTest, GreyPicturesTakeTheSchemesTextColourAndColouredOnesStay)
{
    const struct
    {
        int scheme;
        QColor windowText;
        bool light;
    } schemes[] = {
        {AppearanceSettings::DARK_COLOUR_SCHEME, rgb(210, 210, 210), false},
        // inverted to (25, 25, 25), then scaled to (50, 50, 50): doubled
        {AppearanceSettings::LIGHT_COLOUR_SCHEME, rgb(50, 50, 50), true},
    };
    for (const auto& s : schemes) {
        SCOPED_TRACE(schemeName(s.scheme));
        useColourScheme(s.scheme);
        EXPECT_EQ(isLightPalette(), s.light);
        ASSERT_EQ(QApplication::palette().color(QPalette::WindowText), s.windowText);

        QImage grey = filled(rgb(230, 230, 230));
        recolourGreyImage(grey);
        EXPECT_EQ(grey.pixelColor(3, 3), s.windowText);

        QImage coloured = filled(rgb(200, 40, 40));
        const QImage before = coloured.copy();
        recolourGreyImage(coloured);
        EXPECT_EQ(coloured, before);

        // Through an icon, from a file a themed icon loads.
        const testsupport::ScratchFolder folder("themed-icons");
        const QString path = QString::fromStdString(folder.file("red.png"));
        // Saved at 16 by 16, the size picture() asks for, so no scaling comes between the file and
        // the check.
        ASSERT_TRUE(filled(rgb(200, 40, 40), 16).save(path));
        const QIcon redIcon = themedIcon(path.toUtf8().constData());
        EXPECT_EQ(opaqueColour(picture(redIcon, QIcon::Normal, QIcon::Off)), rgb(200, 40, 40));
        // The on state inverts each component, for coloured pictures too: 255 - 200 = 55 and 255 -
        // 40 = 215.
        EXPECT_EQ(opaqueColour(picture(redIcon, QIcon::Normal, QIcon::On)), rgb(55, 215, 215));

        // The program's own pictures are grey: on both schemes they show in
        // the text colour, their on state inverted.
        const QIcon open = openIcon();
        EXPECT_EQ(opaqueColour(picture(open, QIcon::Normal, QIcon::Off)), s.windowText);
        EXPECT_EQ(opaqueColour(picture(open, QIcon::Normal, QIcon::On)),
                  rgb(255 - s.windowText.red(), 255 - s.windowText.green(), 255 - s.windowText.blue()));

        // The tool bars' variant inverts grey pictures on a light palette
        // instead of recolouring them; selected shows the inversion.
        const QIcon toolBar = themedIconForToolBar(":/images/stop.png");
        // The picture's grey is 230. A dark palette shows it as it is, a light one as 255 - 230 =
        // 25, and the selected mode swaps the two: 25 on dark, 230 on light.
        const int shown = s.light ? 25 : 230;
        EXPECT_EQ(opaqueColour(picture(toolBar, QIcon::Normal, QIcon::Off)), rgb(shown, shown, shown));
        EXPECT_EQ(opaqueColour(picture(toolBar, QIcon::Selected, QIcon::Off)),
                  rgb(255 - shown, 255 - shown, 255 - shown));
    }
}

TEST_F(ThemedIconsTest, FaintPixelsDoNotDecideWhetherAPictureIsGrey)
{
    // Both limits are tested from either side: alpha 32 is still ignored and 33 counts, and a
    // spread of 130 - 114 = 16 is still grey while 130 - 113 = 17 is not.
    const struct
    {
        QColor stray;
        bool grey;
    } cases[] = {
        {rgb(255, 0, 0, 32), true},
        {rgb(255, 0, 0, 33), false},
        {rgb(130, 114, 130, 255), true}, // components 16 apart
        {rgb(130, 113, 130, 255), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stray.name(QColor::HexArgb).toStdString());
        QImage image = filled(rgb(230, 230, 230));
        // One pixel in 64 is enough to make the picture count as coloured.
        image.setPixelColor(2, 5, c.stray);
        EXPECT_EQ(isGreyImage(image), c.grey);
    }
}

TEST_F(ThemedIconsTest, PlayStopShowsPlayWhenOffAndTheInvertedStopWhenOn)
{
    useColourScheme(AppearanceSettings::DARK_COLOUR_SCHEME);
    const QImage play = resource(":/images/play.png");
    const QImage stop = resource(":/images/stop.png");
    ASSERT_FALSE(play.isNull());
    ASSERT_FALSE(stop.isNull());
    // If both pictures had the same outline, the shape checks below could not tell play from stop.
    ASSERT_NE(alphaMask(play), alphaMask(stop));

    const QIcon icon = playStopIcon();
    const QImage off = picture(icon, QIcon::Normal, QIcon::Off);
    const QImage on = picture(icon, QIcon::Normal, QIcon::On);
    // Comparing images compares their sizes too, so a picture that came back scaled would fail.
    EXPECT_EQ(alphaMask(off), alphaMask(play));
    EXPECT_EQ(alphaMask(on), alphaMask(stop));
    EXPECT_EQ(opaqueColour(off), rgb(210, 210, 210));
    EXPECT_EQ(opaqueColour(on), rgb(45, 45, 45));
}

TEST_F(ThemedIconsTest, EveryCachedIconHasItsPictureAndFollowsASchemeChange)
{
    // Pairs each icon function with the resource it should show. The function is stored and not
    // its icon, so each scheme asks again and an icon still cached from the scheme before would be
    // noticed.
    const std::pair<const char*, std::function<QIcon()>> icons[] = {
        {":/images/open.png", openIcon},
        {":/images/close.png", closeIcon},
        {":/images/clear.png", clearIcon},
        {":/images/play.png", playIcon},
        {":/images/stop.png", stopIcon},
        {":/images/record.png", recordIcon},
        {":/images/mixer_mute.png", mixerMuteIcon},
        {":/images/mixer_solo.png", mixerSoloIcon},
        {":/images/folder.png", folderIcon},
        {":/images/sound_file.png", soundFileIcon},
        {":/images/VL_doc.png", documentIcon},
        {":/images/file_missing.png", missingFileIcon},
    };
    for (int scheme : {AppearanceSettings::DARK_COLOUR_SCHEME, AppearanceSettings::LIGHT_COLOUR_SCHEME}) {
        useColourScheme(scheme);
        const QColor text = QApplication::palette().color(QPalette::WindowText);
        for (const auto& [path, icon] : icons) {
            SCOPED_TRACE(std::string(schemeName(scheme)) + " " + path);
            const QImage source = resource(path);
            ASSERT_FALSE(source.isNull());
            // Only a grey source takes the text colour, so the colour check below rests on this
            // one.
            EXPECT_TRUE(isGreyImage(source));
            const QImage off = picture(icon(), QIcon::Normal, QIcon::Off);
            EXPECT_EQ(alphaMask(off), alphaMask(source));
            EXPECT_EQ(opaqueColour(off), text);
        }
    }
}

// The icons on both schemes, for people to look at.
TEST_F(ThemedIconsTest, Gallery)
{
    const std::function<QIcon()> icons[] = {openIcon,   closeIcon,     clearIcon,     playStopIcon,
                                            stopIcon,   recordIcon,    mixerMuteIcon, mixerSoloIcon,
                                            folderIcon, soundFileIcon, documentIcon,  missingFileIcon};
    for (int scheme : {AppearanceSettings::DARK_COLOUR_SCHEME, AppearanceSettings::LIGHT_COLOUR_SCHEME}) {
        useColourScheme(scheme);
        const int count = int(std::size(icons));
        // Twelve icons at 40 pixels each plus a margin of 8 give 488 by 72. The upper row holds
        // the off state at 32 pixels, y 8 to 39, and the lower the on state at 24 pixels, y 40 to
        // 63.
        QImage strip(count * 40 + 8, 72, QImage::Format_ARGB32);
        strip.fill(QApplication::palette().color(QPalette::Window));
        QPainter painter(&strip);
        for (int i = 0; i < count; ++i) {
            const QIcon icon = icons[i]();
            painter.drawPixmap(8 + i * 40, 8,
                               icon.pixmap(QSize(16, 16), QIcon::Normal, QIcon::Off).scaled(32, 32));
            painter.drawPixmap(8 + i * 40, 40,
                               icon.pixmap(QSize(16, 16), QIcon::Normal, QIcon::On).scaled(24, 24));
        }
        // Painting ends before the image is saved, so that no painter is still active on it.
        painter.end();
        const QString folder = QStringLiteral(VELMORA_GALLERY_DIR "/Icons");
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/icons-%1.png").arg(schemeName(scheme));
        ASSERT_TRUE(strip.save(path)) << path.toStdString();
        EXPECT_EQ(QImage(path).size(), strip.size());
    }
}

} // namespace
