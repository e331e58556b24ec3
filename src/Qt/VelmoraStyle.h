#pragma once

#include <QtWidgets/QProxyStyle>

#include <memory>

class VLCleanlooksStyle;
class VLPlastiqueStyle;

// The Qt style of the whole program. It answers most questions with the
// toolkit's Windows style; whole families of controls go to two inner styles
// of its own (VLCleanlooksStyle for tabs, progress bars, headers and sliders,
// VLPlastiqueStyle for buttons, check boxes, combo boxes, tool bars and item
// views), which are built on Fusion because the toolkit no longer ships the
// styles they first derived from. It draws the rounded tool-button panels,
// group-box frames, tool-bar separators and the scroll bar parts itself, and
// its standard palette is the palette file of the current colour scheme.
//
// GUI thread. Constructing the first style loads the appearance settings and
// selects the palette (appearanceSettingsSource).
class VelmoraStyle : public QProxyStyle
{
    Q_OBJECT

public:
    VelmoraStyle();
    ~VelmoraStyle() override;

    void polish(QPalette& palette) override;
    void polish(QApplication* application) override;
    void polish(QWidget* widget) override;
    QPalette standardPalette() const override;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    QRect subElementRect(SubElement element, const QStyleOption* option,
                         const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
    SubControl hitTestComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                     const QPoint& position, const QWidget* widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl subControl,
                         const QWidget* widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contentsSize,
                           const QWidget* widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;
    int layoutSpacing(QSizePolicy::ControlType control1, QSizePolicy::ControlType control2,
                      Qt::Orientation orientation, const QStyleOption* option = nullptr,
                      const QWidget* widget = nullptr) const override;

    // The hints every style of the program answers alike (also asked by the
    // inner styles); false for a hint left to each style's base.
    static bool commonStyleHint(StyleHint hint, int& answer);

private:
    void drawToolButtonPanel(const QStyleOption* option, QPainter* painter, const QWidget* widget) const;
    void drawScrollBarLine(ControlElement element, const QStyleOption* option, QPainter* painter,
                           const QWidget* widget) const;

    std::unique_ptr<VLCleanlooksStyle> cleanlooks_;
    std::unique_ptr<VLPlastiqueStyle> plastique_;
};

// Makes a new VelmoraStyle, builds an appearance colour table from its
// standard palette, installs the table and makes the style the application's
// (the application deletes the old one). Every widget repaints with the new
// palette. GUI thread, with a QApplication.
void reloadStyle();
