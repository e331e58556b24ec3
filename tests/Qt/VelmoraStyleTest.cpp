/*
 * Checks the program's widget style by the pixels it paints and the palette it sets, and follows
 * the appearance settings from preview to store. The fixture selects the dark scheme before each
 * test, so fixed colours such as the window grey 45 hold until a test changes the scheme. Most
 * drawing tests hand the style an option and a transparent image, then compare single pixels with
 * palette colours or whole images with each other. The last test drives the settings source: a
 * preview changes the palette alone, a revert returns to the stored settings, and applying writes
 * them.
 */
#include "Qt/VelmoraStyle.h"

#include "Portable/Interfaces/PersistentSettingsStore.h"
#include "Qt/BevelPainting.h"
#include "Support/AppearanceSchemes.h"
#include "Win32/SettingsFolderFixture.h"

#include <QtGui/QPainter>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStyleFactory>
#include <QtWidgets/QStyleOption>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

class VelmoraStyleTest : public SettingsFolderFixture
{
protected:
    void SetUp() override
    {
        // gtest calls only the most derived SetUp, so the base's has to be called here, and before
        // the scheme is chosen.
        SettingsFolderFixture::SetUp();
        useColourScheme(AppearanceSettings::DARK_COLOUR_SCHEME);
    }

    // A new QImage has undefined pixels, so the fill is needed before any comparison. Pixels the
    // style leaves alone then read as 0, and an untouched image serves as the expected result for
    // "draws nothing".
    static QImage transparentImage(int width, int height)
    {
        QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        return image;
    }

    static QStyle* style() { return QApplication::style(); }
};

TEST_F(VelmoraStyleTest, TheStyleIsTheProgramsWithThePaletteOfTheScheme)
{
    ASSERT_NE(qobject_cast<VelmoraStyle*>(style()), nullptr);
    EXPECT_STREQ(style()->metaObject()->className(), "VelmoraStyle");
    EXPECT_EQ(style()->standardPalette(), buildPaletteFromFile());
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), rgb(45, 45, 45));
    EXPECT_EQ(style()->styleHint(QStyle::SH_EtchDisabledText), 0);
    EXPECT_EQ(style()->styleHint(QStyle::SH_DitherDisabledText), 0);
    EXPECT_EQ(style()->styleHint(QStyle::SH_GroupBox_TextLabelVerticalAlignment), int(Qt::AlignVCenter));

    QWidget widget;
    // Qt polishes a widget when it is first shown; this one never is, so the style is called by
    // hand.
    style()->polish(&widget);
    EXPECT_TRUE(widget.testAttribute(Qt::WA_AlwaysShowToolTips));

    // Spacing next to push buttons comes from an inner style; none of it may
    // come back to this style forever.
    EXPECT_GE(style()->layoutSpacing(QSizePolicy::PushButton, QSizePolicy::Label, Qt::Horizontal), -1);
    // The combined form asks for the spacing of each pair, here label with line edit and check box
    // with line edit. Since -1 is a valid answer in Qt, meaning no uniform spacing, the check is
    // chiefly that the calls return at all.
    EXPECT_GE(style()->combinedLayoutSpacing(QSizePolicy::Label | QSizePolicy::CheckBox,
                                             QSizePolicy::LineEdit, Qt::Vertical),
              -1);
}

TEST_F(VelmoraStyleTest, PushButtonsShowNoHoverButDoShowPressing)
{
    QPushButton button("OK");
    button.resize(80, 26);
    // initFrom fills in the state of the real button, but the assignment after it replaces that
    // state. Only the flags passed in count, so hover and pressing need neither a mouse nor a
    // visible button.
    auto render = [&](QStyle::State state) {
        QStyleOptionButton option;
        option.initFrom(&button);
        option.text = "OK";
        option.state = QStyle::State_Enabled | state;
        QImage image = transparentImage(80, 26);
        QPainter painter(&image);
        style()->drawControl(QStyle::CE_PushButton, &option, &painter, &button);
        return image;
    };
    const QImage plain = render(QStyle::State_None);
    EXPECT_EQ(render(QStyle::State_MouseOver), plain);
    // A button being pressed normally has the mouse over it, so ignoring hover must not swallow
    // the pressed look when both flags are set.
    EXPECT_NE(render(QStyle::State_Sunken | QStyle::State_MouseOver), plain);
}

TEST_F(VelmoraStyleTest, ToolButtonPanels)
{
    QWidget window;
    window.resize(100, 60);
    QToolButton* button = new QToolButton(&window);
    button->setGeometry(10, 10, 30, 24);
    button->setAutoRaise(true);
    window.show();
    // A visible widget outside the active window gets the inactive colour group. The window is
    // therefore shown and activated before the palette is read.
    QApplication::setActiveWindow(&window);
    const QPalette palette = button->palette();

    auto render = [&](QStyle::State state) {
        QStyleOptionToolButton option;
        option.initFrom(button);
        option.state = QStyle::State_Enabled | QStyle::State_AutoRaise | state;
        QImage image = transparentImage(30, 24);
        QPainter painter(&image);
        style()->drawPrimitive(QStyle::PE_PanelButtonTool, &option, &painter, button);
        return image;
    };

    // Checked: Window mixed with WindowText in hue, saturation and value
    // (a dark window: a quarter window, three quarters text).
    const QImage checked = render(QStyle::State_On);
    const QColor base = palette.window().color();
    const QColor text = palette.windowText().color();
    // The hue comes from the window alone. A grey window has hue -1, which fromHsvF accepts. With
    // the window's value at 0.176 (45 of 255) and a text value of 1, the result is 0.044 + 0.75 =
    // 0.794, about 202 of 255.
    const QColor mixed =
        QColor::fromHsvF(base.hsvHueF(), 0.25f * base.hsvSaturationF() + 0.75f * text.hsvSaturationF(),
                         0.25f * base.valueF() + 0.75f * text.valueF(), 1.0f);
    EXPECT_LE(colourDistance(checked.pixelColor(15, 12), mixed), 1);
    // The sunken edge: mid along the top, light along the bottom.
    EXPECT_LE(colourDistance(checked.pixelColor(15, 0), palette.mid().color()), 40);
    EXPECT_LE(colourDistance(checked.pixelColor(15, 23), palette.light().color()), 40);
    // The tolerance of 40 on the two edges is wide; this comparison is what fixes the direction,
    // dark above and light below, so that the panel looks sunken and not raised.
    EXPECT_LT(checked.pixelColor(15, 0).value(), checked.pixelColor(15, 23).value());

    const QImage hovered = render(QStyle::State_MouseOver);
    EXPECT_EQ(hovered.pixelColor(15, 12).rgba(), palette.midlight().color().rgba());
    EXPECT_EQ(hovered.pixelColor(15, 0).alpha(), 0); // no outline

    EXPECT_EQ(render(QStyle::State_None), transparentImage(30, 24));
    // render still sets State_Enabled in the option, so the option's state does not tell the style
    // that the button is disabled. Even a checked button must then draw no panel.
    button->setEnabled(false);
    EXPECT_EQ(render(QStyle::State_On), transparentImage(30, 24));
}

TEST_F(VelmoraStyleTest, TitleBarAndExtensionIconsAreInvertedOnADarkPalette)
{
    // A separate instance of the Windows style supplies the reference icons. The factory hands
    // over ownership, hence the unique_ptr.
    std::unique_ptr<QStyle> windows(QStyleFactory::create("Windows"));
    for (int scheme : {AppearanceSettings::DARK_COLOUR_SCHEME, AppearanceSettings::LIGHT_COLOUR_SCHEME}) {
        useColourScheme(scheme);
        for (QStyle::StandardPixmap pixmap :
             {QStyle::SP_TitleBarCloseButton, QStyle::SP_TitleBarNormalButton,
              QStyle::SP_ToolBarHorizontalExtensionButton, QStyle::SP_ToolBarVerticalExtensionButton}) {
            QImage expected =
                windows->standardIcon(pixmap).pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
            // InvertRgb leaves alpha alone, so the icon keeps its shape: a black pixel turns white
            // at the same opacity. On the light scheme the icon is expected unchanged.
            if (scheme == AppearanceSettings::DARK_COLOUR_SCHEME)
                expected.invertPixels(QImage::InvertRgb);
            const QImage shown =
                style()->standardIcon(pixmap).pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
            EXPECT_TRUE(imagesClose(shown, expected, 1)) << schemeName(scheme) << " " << pixmap;
            EXPECT_FALSE(shown.isNull());
        }
        // Other icons are the base style's.
        EXPECT_EQ(style()->standardIcon(QStyle::SP_ArrowUp).pixmap(16, 16).toImage(),
                  windows->standardIcon(QStyle::SP_ArrowUp).pixmap(16, 16).toImage());
    }
}

TEST_F(VelmoraStyleTest, ScrollBarsAreDrawnWithTheProgramsPanels)
{
    // At value 0 the handle sits at the left end, and with range 100 and page step 20 it takes 20
    // of 120 parts, a sixth of the groove. So x = 150 lies in the page area, while x = 3 falls on
    // the left arrow button. grab() paints the bar without showing it.
    QScrollBar bar(Qt::Horizontal);
    bar.resize(200, 16);
    bar.setRange(0, 100);
    bar.setPageStep(20);
    bar.setValue(0);
    const QImage image = bar.grab().toImage();
    const QPalette palette = bar.palette();
    // The page area to the right of the handle is the button colour inside a
    // dark frame.
    EXPECT_EQ(image.pixel(150, 8), palette.button().color().rgba());
    EXPECT_EQ(image.pixel(150, 0), palette.dark().color().rgba());
    // The arrow buttons are filled with the window colour.
    EXPECT_EQ(image.pixel(3, 12), palette.window().color().rgba());
}

TEST_F(VelmoraStyleTest, GroupBoxFramesAndToolBarSeparators)
{
    QStyleOptionFrame frame;
    frame.rect = QRect(0, 0, 40, 30);
    frame.palette = QApplication::palette();
    QImage image = transparentImage(40, 30);
    {
        // The block ends the painter before the image is read. The check inside it makes sure that
        // the style leaves no antialiasing switched on for whoever paints next.
        QPainter painter(&image);
        style()->drawPrimitive(QStyle::PE_FrameGroupBox, &frame, &painter);
        EXPECT_FALSE(painter.testRenderHint(QPainter::Antialiasing));
    }
    EXPECT_EQ(image.pixel(20, 0), frame.palette.light().color().rgba());
    EXPECT_EQ(image.pixel(20, 15), 0u);

    QStyleOption separator;
    // With a width of 8 the two lines fall on the middle columns, dark on 3 and light on 4.
    // State_Horizontal describes the tool bar, so the separator itself stands upright, and it
    // stops short of the top, which leaves row 1 clear.
    separator.rect = QRect(0, 0, 8, 20);
    separator.palette = QApplication::palette();
    separator.state = QStyle::State_Horizontal;
    QImage line = transparentImage(8, 20);
    {
        QPainter painter(&line);
        style()->drawPrimitive(QStyle::PE_IndicatorToolBarSeparator, &separator, &painter);
    }
    EXPECT_EQ(line.pixel(3, 10), separator.palette.dark().color().rgba());
    EXPECT_EQ(line.pixel(4, 10), separator.palette.light().color().rgba());
    EXPECT_EQ(line.pixel(3, 1), 0u);
}

TEST_F(VelmoraStyleTest, PreviewRevertAndApplyOfTheAppearanceSettings)
{
    VelmoraStyleAppearanceSettingsSource* source = appearanceSettingsSource();
    AppearanceSettings stored;
    stored.colourScheme_ = AppearanceSettings::LIGHT_COLOUR_SCHEME;
    // The store now says light while the application still shows dark. This gives the revert below
    // a visible target: window grey 210 instead of 45.
    writeAppearanceSettings(stored);

    AppearanceSettings dark;
    dark.colourScheme_ = AppearanceSettings::DARK_COLOUR_SCHEME;
    source->previewSettings(dark);
    QApplication::processEvents();
    EXPECT_TRUE(source->previewIsPending());
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), rgb(45, 45, 45));
    dark.brightness_ = 0.1f;
    // No events are processed before the next check, so the preview must change the application
    // palette within the call. It also shows that a second preview replaces one still pending.
    source->previewSettings(dark);
    EXPECT_NE(QApplication::palette().color(QPalette::Window), rgb(45, 45, 45));

    // The store is untouched by previews; the current settings read it.
    AppearanceSettings* current = source->currentSettings();
    EXPECT_EQ(current->colourScheme_, AppearanceSettings::LIGHT_COLOUR_SCHEME);
    // Settings obtained from currentSettings are handed back here and must not be used afterwards.
    source->releaseSettings(current);

    // Created while the preview is in force, so it starts with the preview's colours and has to
    // follow the revert and the later apply.
    QWidget widget;
    source->revertPreview();
    QApplication::processEvents();
    EXPECT_FALSE(source->previewIsPending());
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), rgb(210, 210, 210));
    EXPECT_EQ(widget.palette().color(QPalette::Window), rgb(210, 210, 210));
    source->revertPreview(); // nothing pending: nothing happens
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), rgb(210, 210, 210));

    // Leaves a preview with brightness 0.1 pending, so that applying different settings has to end
    // it and not merely add to it.
    source->previewSettings(dark);
    AppearanceSettings applied;
    applied.colourScheme_ = AppearanceSettings::DARK_COLOUR_SCHEME;
    applied.contrast_ = 1.5f;
    source->applySettings(applied);
    QApplication::processEvents();
    EXPECT_FALSE(source->previewIsPending());
    EXPECT_EQ(widget.palette().color(QPalette::Window), QApplication::palette().color(QPalette::Window));
    // Drops the settings held in memory, so that the values read back show what applySettings
    // wrote.
    forgetLoadedSettings();
    AppearanceSettings read;
    readAppearanceSettings(read);
    EXPECT_EQ(read.colourScheme_, AppearanceSettings::DARK_COLOUR_SCHEME);
    // 1.5 has an exact binary form, so the comparison needs no tolerance as long as the store
    // keeps the value in full.
    EXPECT_EQ(read.contrast_, 1.5f);
    // Contrast 1.5 on the dark window grey (45): (0.176 - 0.5) × 1.5 + 0.5.
    EXPECT_NEAR(QApplication::palette().color(QPalette::Window).red(), 3, 1);
}

} // namespace
