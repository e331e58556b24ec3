#pragma once

#include <QtWidgets/QLabel>

#include <memory>

class VLWidgetClock;
class VLWidgetTimer;

// The program's one tool-tip window, placed by the program next to a given
// rectangle instead of at the mouse: it shows a value while the user drags or
// hovers over an element. It stays up during left-button drags; a right
// press anywhere, a window (de)activation or the mouse entering it hides it
// at once, the mouse leaving any widget 300 ms later unless showText comes
// again first (the delay runs on an injectable clock). It filters the
// application's events only while shown. GUI thread.
class VLToolTipLabel : public QLabel
{
    Q_OBJECT

public:
    enum Placement
    {
        RightOf = 0,
        Above = 1,
        Below = 2,
    };

    static constexpr int HIDE_DELAY = 300;

    // Made at the first call and kept for the rest of the program.
    static VLToolTipLabel* instance();

    // Shows text next to rectangle (global) as placement says, within 5
    // pixels of widget when one is given and inside the screen. The text
    // area is at least minimumTextWidth wide: pass textWidth of the widest
    // text a value can have to keep the label steady while it changes.
    static void showText(const QString& text, int minimumTextWidth, QWidget* widget, const QRect& rectangle,
                         Placement placement);
    // Hides the label after the hide delay unless showText comes again
    // first.
    static void hideTextLater();
    // The width the label's text area needs for text.
    static int textWidth(const QString& text);

    // The hide delay comes from clock (the system clock by default).
    void setClock(VLWidgetClock& clock);

    int minimumTextWidth() const { return minimumTextWidth_; }

    ~VLToolTipLabel() override;

    bool eventFilter(QObject* watched, QEvent* event) override;

protected:
    void enterEvent(QEnterEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    VLToolTipLabel();
    void adjustToText();
    void placeNear(Placement placement, const QRect& rectangle, QWidget* widget);

    int minimumTextWidth_ = 0;
    std::unique_ptr<VLWidgetTimer> hideTimer_;
    bool eventFilterInstalled_ = false;
    std::unique_ptr<QLabel> measure_;
};
