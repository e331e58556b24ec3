#pragma once

#include <QtWidgets/QProxyStyle>

class VelmoraStyle;

// The two inner styles of VelmoraStyle. Each draws with Fusion, takes its
// standard palette from the outer style and answers the hints the outer style
// answers alike. GUI thread; owned by the outer style.

class VLCleanlooksStyle : public QProxyStyle
{
    Q_OBJECT

public:
    explicit VLCleanlooksStyle(VelmoraStyle* outer);
    ~VLCleanlooksStyle() override;

    QPalette standardPalette() const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;

private:
    VelmoraStyle* outer_;
};

class VLPlastiqueStyle : public QProxyStyle
{
    Q_OBJECT

public:
    explicit VLPlastiqueStyle(VelmoraStyle* outer);
    ~VLPlastiqueStyle() override;

    QPalette standardPalette() const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;

private:
    VelmoraStyle* outer_;
};
