/*
 * Implements a widget style as a router: drawing, measuring and hit-testing requests are matched
 * against lists of elements and sent to one of two inner Fusion styles, painted here, or left to a
 * base style. Broadly, buttons, check boxes and combo boxes go to plastique_, tabs, progress bars
 * and sliders to cleanlooks_, while group box frames, tool buttons and scroll bar parts are
 * painted here. An element's drawing, size and rectangles have to agree, so a change to one list
 * usually needs a matching change in the others. The inner styles ask the outer one for the
 * palette and shared hints.
 */
#include "Qt/VelmoraStyle.h"

#include "Qt/AppearanceColours.h"
#include "Qt/BevelPainting.h"
#include "Qt/VelmoraInnerStyles.h"
#include "Qt/VelmoraStyleAppearanceSettingsSource.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStyleFactory>
#include <QtWidgets/QStyleOption>

#include <algorithm>
#include <initializer_list>

namespace {

template <class T>
bool isOneOf(T value, std::initializer_list<T> values)
{
    return std::find(values.begin(), values.end(), value) != values.end();
}

QStyle* createFusion()
{
    // Each call makes a new instance, because a QProxyStyle takes ownership of its base style; the
    // two inner styles cannot share one.
    return QStyleFactory::create(QStringLiteral("Fusion"));
}

// Under the mouse but not pressed, push buttons and combo boxes draw as if
// the mouse were elsewhere: no hover highlight.
void clearHoverUnlessSunken(QStyleOption& option)
{
    if (!(option.state & QStyle::State_Sunken))
        option.state &= ~QStyle::State_MouseOver;
}

// A copy of the icon's 16 × 16 normal, off pixmap with its colour
// components inverted (alpha kept).
QIcon invertedIcon(const QIcon& icon)
{
    // Only this one size and state is carried over; QIcon derives other modes, and smaller sizes,
    // from it.
    QImage image =
        icon.pixmap(16, 16, QIcon::Normal, QIcon::Off).toImage().convertToFormat(QImage::Format_ARGB32);
    image.invertPixels(QImage::InvertRgb);
    return QIcon(QPixmap::fromImage(image));
}

bool applicationPaletteIsDark()
{
    const QPalette palette = QApplication::palette();
    return palette.color(QPalette::WindowText).value() > palette.color(QPalette::Window).value();
}

} // namespace

// The outer style is still being constructed when it passes itself in, so its pointer is stored
// here and not called.
VLCleanlooksStyle::VLCleanlooksStyle(VelmoraStyle* outer) : QProxyStyle(createFusion()), outer_(outer) {}
VLCleanlooksStyle::~VLCleanlooksStyle() = default;

QPalette VLCleanlooksStyle::standardPalette() const
{
    return outer_->standardPalette();
}

int VLCleanlooksStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                                 QStyleHintReturn* returnData) const
{
    int answer = 0;
    // The outer style's fixed answers come first; the static call needs no outer object, and
    // Fusion answers the rest.
    if (VelmoraStyle::commonStyleHint(hint, answer))
        return answer;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

VLPlastiqueStyle::VLPlastiqueStyle(VelmoraStyle* outer) : QProxyStyle(createFusion()), outer_(outer) {}
VLPlastiqueStyle::~VLPlastiqueStyle() = default;

QPalette VLPlastiqueStyle::standardPalette() const
{
    return outer_->standardPalette();
}

int VLPlastiqueStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                                QStyleHintReturn* returnData) const
{
    int answer = 0;
    if (VelmoraStyle::commonStyleHint(hint, answer))
        return answer;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

// The Windows style is the base that QProxyStyle falls back on. The inner styles receive this
// before the constructor body runs, which holds as long as their constructors call nothing on it.
VelmoraStyle::VelmoraStyle()
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Windows"))),
      cleanlooks_(std::make_unique<VLCleanlooksStyle>(this)),
      plastique_(std::make_unique<VLPlastiqueStyle>(this))
{
    setObjectName(QStringLiteral("VelmoraStyle"));
    appearanceSettingsSource();
}

// Defined where VelmoraInnerStyles.h is included, because deleting the two unique_ptr members
// needs the complete inner types.
VelmoraStyle::~VelmoraStyle() = default;

// Empty, so the palette passes unchanged: QProxyStyle would hand it to the base style to alter.
void VelmoraStyle::polish(QPalette&) {}

void VelmoraStyle::polish(QApplication*) {}

void VelmoraStyle::polish(QWidget* widget)
{
    QProxyStyle::polish(widget);
    widget->setAttribute(Qt::WA_AlwaysShowToolTips);
    // plastique_ draws the push buttons, so it prepares them as well, after the base style has.
    if (qobject_cast<QPushButton*>(widget))
        plastique_->polish(widget);
}

QPalette VelmoraStyle::standardPalette() const
{
    return buildPaletteFromFile();
}

// Gives the hints that the outer and both inner styles must answer alike. answer is written only
// when the result is true, and the callers then skip their base style; a hint added here takes
// effect in the three at once.
bool VelmoraStyle::commonStyleHint(StyleHint hint, int& answer)
{
    switch (hint) {
    case SH_EtchDisabledText:
    case SH_DitherDisabledText:
        answer = 0;
        return true;
    case SH_GroupBox_TextLabelVerticalAlignment:
        answer = Qt::AlignVCenter;
        return true;
    default:
        return false;
    }
}

void VelmoraStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                 const QWidget* widget) const
{
    // Checked before the switch below, so an element in these lists never reaches the painting
    // code of this class. The arrows include those of drawScrollBarLine, which come in through
    // this method.
    if (isOneOf(element, {PE_FrameLineEdit, PE_PanelToolBar, PE_IndicatorArrowDown, PE_IndicatorArrowLeft,
                          PE_IndicatorArrowRight, PE_IndicatorArrowUp, PE_IndicatorItemViewItemCheck,
                          PE_IndicatorCheckBox, PE_IndicatorToolBarHandle})) {
        plastique_->drawPrimitive(element, option, painter, widget);
        return;
    }
    if (element == PE_FrameTabWidget) {
        cleanlooks_->drawPrimitive(element, option, painter, widget);
        return;
    }
    switch (element) {
    case PE_FrameGroupBox:
        // An option of another type draws nothing: the return below the block is shared, so the
        // base style's frame does not appear.
        if (const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option)) {
            const bool antialiased = painter->testRenderHint(QPainter::Antialiasing);
            painter->setRenderHint(QPainter::Antialiasing, true);
            painter->setPen(frame->palette.light().color());
            painter->setBrush(Qt::NoBrush);
            const QRect& r = frame->rect;
            // Half a pixel in puts a one-pixel pen on pixel centres: a 100 × 50 frame at 0, 0 is
            // stroked from 0.5, 0.5 to 99.5, 49.5 and stays within its rectangle.
            painter->drawRoundedRect(QRectF(r.left() + 0.5, r.top() + 0.5, r.width() - 1, r.height() - 1), 3,
                                     3);
            painter->setRenderHint(QPainter::Antialiasing, antialiased);
        }
        return;
    case PE_PanelButtonTool:
        drawToolButtonPanel(option, painter, widget);
        return;
    case PE_IndicatorToolBarSeparator: {
        const QPen pen = painter->pen();
        const QRect& r = option->rect;
        // State_Horizontal describes the tool bar, so its separator is a vertical pair of lines,
        // dark then light. With a left of 0 and a right of 5, half is 3: dark at x = 2, light at x
        // = 3.
        if (option->state & State_Horizontal) {
            const int half = (r.right() - r.left() + 1) / 2;
            painter->setPen(option->palette.dark().color());
            painter->drawLine(r.left() + half - 1, r.bottom() - 2, r.left() + half - 1, r.top() + 2);
            painter->setPen(option->palette.light().color());
            painter->drawLine(r.left() + half, r.bottom() - 2, r.left() + half, r.top() + 2);
        } else {
            const int half = (r.bottom() - r.top() + 1) / 2;
            painter->setPen(option->palette.dark().color());
            painter->drawLine(r.left() + 2, r.top() + half, r.right() - 2, r.top() + half);
            painter->setPen(option->palette.light().color());
            painter->drawLine(r.left() + 2, r.top() + half + 1, r.right() - 2, r.top() + half + 1);
        }
        painter->setPen(pen);
        return;
    }
    default:
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
}

void VelmoraStyle::drawToolButtonPanel(const QStyleOption* option, QPainter* painter,
                                       const QWidget* widget) const
{
    // The rectangle and colours are taken from the widget and not from the option, so without a
    // widget there is nothing to paint.
    if (!widget)
        return;
    const bool antialiased = painter->testRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::Antialiasing, true);
    if (widget->isEnabled()) {
        const QPalette& palette = widget->palette();
        const QRect r = widget->rect();
        const bool down = option->state & (State_Sunken | State_On);
        // Hover shows only on auto-raise buttons and only while one of this application's windows
        // is active.
        const bool hot = (option->state & State_MouseOver) && (option->state & State_AutoRaise) &&
                         QApplication::activeWindow() != nullptr;
        bool fill = true;
        if (down) {
            const QColor base = hot ? palette.midlight().color() : palette.window().color();
            const QColor text = palette.windowText().color();
            // Blends the base towards the text colour in saturation and value, keeping its hue. A
            // base lighter than the text keeps 0.75 of itself: value 0.8 with black text gives
            // 0.6. A darker base keeps 0.25: value 0.2 with white text gives 0.05 + 0.75 = 0.8. A
            // grey base has hue -1, which fromHsvF accepts.
            const float g = base.valueF() > text.valueF() ? 0.75f : 0.25f;
            painter->setBrush(QColor::fromHsvF(base.hsvHueF(),
                                               g * base.hsvSaturationF() + (1 - g) * text.hsvSaturationF(),
                                               g * base.valueF() + (1 - g) * text.valueF(), 1.0f));
        } else if (hot) {
            painter->setBrush(palette.midlight());
        } else {
            fill = false;
        }
        if (fill) {
            painter->setPen(Qt::NoPen);
            painter->drawRoundedRect(QRectF(r.left() + 1, r.top() + 1, r.width() - 1, r.height() - 1), 3, 3);
        }
        if (down) {
            const QRectF outline(r.left() + 0.5, r.top() + 0.5, r.width() - 1, r.height() - 1);
            QPainterPath light;
            // The light path takes mid and the shadow path takes light, the reverse of a raised
            // edge, so the button looks pushed in. Both are stroked over the fill.
            addRoundedBevelLightPath(3, outline, light);
            painter->strokePath(light, QPen(palette.mid().color()));
            QPainterPath shadow;
            addRoundedBevelShadowPath(3, outline, shadow);
            painter->strokePath(shadow, QPen(palette.light().color()));
        }
    }
    painter->setRenderHint(QPainter::Antialiasing, antialiased);
}

void VelmoraStyle::drawScrollBarLine(ControlElement element, const QStyleOption* option, QPainter* painter,
                                     const QWidget* widget) const
{
    drawScrollBarButtonPanel(option->rect, option->state & State_Sunken, *painter, option->palette);
    QStyleOption arrow = *option;
    const QRect& r = option->rect;
    // Inset by 3 at the left and top, 2 at the right and bottom; as QRect's corners are inclusive,
    // a 16 × 16 button at 0, 0 leaves the arrow 3 to 13, 11 pixels each way.
    arrow.rect = QRect(QPoint(r.left() + 3, r.top() + 3), QPoint(r.right() - 2, r.bottom() - 2));
    const bool horizontal = option->state & State_Horizontal;
    const bool leftToRight = option->direction != Qt::RightToLeft;
    PrimitiveElement primitive;
    // Horizontal arrows swap with the layout direction: the add button points right in
    // left-to-right layouts and left in right-to-left ones. Vertical ones ignore it.
    if (element == CE_ScrollBarAddLine)
        primitive = horizontal ? (leftToRight ? PE_IndicatorArrowRight : PE_IndicatorArrowLeft)
                               : PE_IndicatorArrowDown;
    else
        primitive =
            horizontal ? (leftToRight ? PE_IndicatorArrowLeft : PE_IndicatorArrowRight) : PE_IndicatorArrowUp;
    drawPrimitive(primitive, &arrow, painter, widget);
}

void VelmoraStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                               const QWidget* widget) const
{
    if (element == CE_PushButton) {
        if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option)) {
            // The option is const and belongs to the caller, so the hover flag is cleared in a
            // copy.
            QStyleOptionButton copy = *button;
            clearHoverUnlessSunken(copy);
            plastique_->drawControl(element, &copy, painter, widget);
            return;
        }
    }
    // CE_PushButton is listed again for an option that is not a QStyleOptionButton; it is then
    // drawn without the hover change.
    if (isOneOf(element,
                {CE_PushButton, CE_PushButtonBevel, CE_PushButtonLabel, CE_CheckBox, CE_CheckBoxLabel,
                 CE_RadioButton, CE_RadioButtonLabel, CE_ToolBar, CE_ItemViewItem})) {
        plastique_->drawControl(element, option, painter, widget);
        return;
    }
    if (isOneOf(element,
                {CE_TabBarTab, CE_TabBarTabShape, CE_TabBarTabLabel, CE_ProgressBar, CE_ProgressBarGroove,
                 CE_ProgressBarContents, CE_ProgressBarLabel, CE_Header, CE_HeaderSection, CE_HeaderLabel})) {
        cleanlooks_->drawControl(element, option, painter, widget);
        return;
    }
    switch (element) {
    case CE_ScrollBarAddLine:
    case CE_ScrollBarSubLine:
        drawScrollBarLine(element, option, painter, widget);
        return;
    case CE_ScrollBarAddPage:
    case CE_ScrollBarSubPage:
        drawScrollBarPagePanel(option->rect, option->state & State_Sunken, *painter, option->palette);
        return;
    case CE_ScrollBarSlider:
        drawScrollBarSliderPanel(*painter, option->palette, option->rect, option->state & State_Sunken,
                                 option->state & State_Horizontal);
        return;
    default:
        QProxyStyle::drawControl(element, option, painter, widget);
    }
}

QRect VelmoraStyle::subElementRect(SubElement element, const QStyleOption* option,
                                   const QWidget* widget) const
{
    // The range relies on the order of QStyle's SubElement values, in which the push button, check
    // box, radio button and combo box rectangles stand together. These must come from plastique_,
    // which draws those controls, or text and indicators would be placed for another style.
    if ((element >= SE_PushButtonContents && element <= SE_ComboBoxFocusRect) ||
        isOneOf(element, {SE_ItemViewItemCheckIndicator, SE_TreeViewDisclosureItem, SE_CheckBoxLayoutItem,
                          SE_ComboBoxLayoutItem, SE_PushButtonLayoutItem, SE_RadioButtonLayoutItem,
                          SE_GroupBoxLayoutItem, SE_ItemViewItemDecoration, SE_ItemViewItemText,
                          SE_ItemViewItemFocusRect}))
        return plastique_->subElementRect(element, option, widget);
    if (isOneOf(element, {SE_SliderFocusRect, SE_ProgressBarGroove, SE_ProgressBarContents,
                          SE_ProgressBarLabel, SE_TabWidgetTabBar, SE_TabWidgetTabPane,
                          SE_TabWidgetTabContents, SE_TabWidgetLeftCorner, SE_TabWidgetRightCorner,
                          SE_ProgressBarLayoutItem, SE_SliderLayoutItem, SE_TabWidgetLayoutItem}))
        return cleanlooks_->subElementRect(element, option, widget);
    return QProxyStyle::subElementRect(element, option, widget);
}

void VelmoraStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                      QPainter* painter, const QWidget* widget) const
{
    switch (control) {
    case CC_ComboBox:
        if (const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(option)) {
            QStyleOptionComboBox copy = *combo;
            clearHoverUnlessSunken(copy);
            plastique_->drawComplexControl(control, &copy, painter, widget);
            return;
        }
        break;
    case CC_Slider:
        cleanlooks_->drawComplexControl(control, option, painter, widget);
        return;
    case CC_ScrollBar:
        // The common implementation draws each part through drawControl
        // above.
        QCommonStyle::drawComplexControl(control, option, painter, widget);
        return;
    default:
        break;
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

QStyle::SubControl VelmoraStyle::hitTestComplexControl(ComplexControl control,
                                                       const QStyleOptionComplex* option,
                                                       const QPoint& position, const QWidget* widget) const
{
    // The style that lays out combo boxes and sliders in subControlRect also does their hit tests,
    // so clicks land on the parts as placed.
    if (control == CC_ComboBox)
        return plastique_->hitTestComplexControl(control, option, position, widget);
    if (control == CC_ScrollBar || control == CC_Slider)
        return cleanlooks_->hitTestComplexControl(control, option, position, widget);
    // Named explicitly, the call goes past QProxyStyle and so past the Windows base style.
    return QCommonStyle::hitTestComplexControl(control, option, position, widget);
}

QRect VelmoraStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                                   SubControl subControl, const QWidget* widget) const
{
    if (control == CC_ComboBox)
        return plastique_->subControlRect(control, option, subControl, widget);
    if (control == CC_Slider)
        return cleanlooks_->subControlRect(control, option, subControl, widget);
    // Scroll bars take this path, the same common implementation that paints them in
    // drawComplexControl, so parts are placed and painted by one set of rules.
    return QCommonStyle::subControlRect(control, option, subControl, widget);
}

int VelmoraStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    // Metrics follow the drawing: tool bars are painted by plastique_, tabs and progress bars by
    // cleanlooks_, and spacing from another style might not fit what they draw.
    if (isOneOf(metric, {PM_ToolBarFrameWidth, PM_ToolBarHandleExtent, PM_ToolBarItemSpacing,
                         PM_ToolBarItemMargin, PM_ToolBarSeparatorExtent, PM_ToolBarExtensionExtent,
                         PM_ToolBarIconSize, PM_FocusFrameVMargin, PM_FocusFrameHMargin}))
        return plastique_->pixelMetric(metric, option, widget);
    if (isOneOf(metric, {PM_TabBarTabOverlap, PM_TabBarTabHSpace, PM_TabBarTabVSpace, PM_TabBarBaseHeight,
                         PM_TabBarBaseOverlap, PM_ProgressBarChunkWidth, PM_TabBarTabShiftHorizontal,
                         PM_TabBarTabShiftVertical, PM_TabBarScrollButtonWidth, PM_TabBarIconSize,
                         PM_TabBar_ScrollButtonOverlap}))
        return cleanlooks_->pixelMetric(metric, option, widget);
    return QProxyStyle::pixelMetric(metric, option, widget);
}

QSize VelmoraStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contentsSize,
                                     const QWidget* widget) const
{
    if (isOneOf(type, {CT_PushButton, CT_CheckBox, CT_RadioButton, CT_ComboBox, CT_HeaderSection}))
        return plastique_->sizeFromContents(type, option, contentsSize, widget);
    if (isOneOf(type, {CT_ProgressBar, CT_TabBarTab, CT_Slider, CT_ScrollBar, CT_TabWidget}))
        return cleanlooks_->sizeFromContents(type, option, contentsSize, widget);
    return QProxyStyle::sizeFromContents(type, option, contentsSize, widget);
}

int VelmoraStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                            QStyleHintReturn* returnData) const
{
    int answer = 0;
    if (commonStyleHint(hint, answer))
        return answer;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

QIcon VelmoraStyle::standardIcon(StandardPixmap standardIcon, const QStyleOption* option,
                                 const QWidget* widget) const
{
    QIcon icon = QProxyStyle::standardIcon(standardIcon, option, widget);
    if (isOneOf(standardIcon, {SP_TitleBarCloseButton, SP_TitleBarNormalButton,
                               SP_ToolBarHorizontalExtensionButton, SP_ToolBarVerticalExtensionButton}) &&
        applicationPaletteIsDark())
        return invertedIcon(icon);
    return icon;
}

int VelmoraStyle::layoutSpacing(QSizePolicy::ControlType control1, QSizePolicy::ControlType control2,
                                Qt::Orientation orientation, const QStyleOption* option,
                                const QWidget* widget) const
{
    // combinedLayoutSpacing takes non-const pointers, while this override receives const ones.
    QStyleOption* mutableOption = const_cast<QStyleOption*>(option);
    QWidget* mutableWidget = const_cast<QWidget*>(widget);
    // One push button or combo box on either side is enough for cleanlooks_ to decide the spacing.
    if (isOneOf(control1, {QSizePolicy::PushButton, QSizePolicy::ComboBox}) ||
        isOneOf(control2, {QSizePolicy::PushButton, QSizePolicy::ComboBox}))
        return cleanlooks_->combinedLayoutSpacing(control1, control2, orientation, mutableOption,
                                                  mutableWidget);
    // The base style's answer: asking this style's own combined spacing would
    // come straight back here.
    return baseStyle()->combinedLayoutSpacing(control1, control2, orientation, mutableOption, mutableWidget);
}

void reloadStyle()
{
    auto* style = new VelmoraStyle();
    // The order matters: the table is built from the new style's palette, and is installed before
    // setStyle, which repolishes the widgets, so that they find the new colours.
    AppearanceColours* table = new AppearanceColours(style->standardPalette());
    installAppearanceColours(table);
    AppearanceColours::release(table);
    // The application takes ownership of the style and deletes the one before.
    QApplication::setStyle(style);
}
