#pragma once

#include <QtCore/QDate>
#include <QtCore/QRect>
#include <QtCore/QString>
#include <QtWidgets/QSplashScreen>

class QLabel;

// The window shown while the program starts: a picture with the product's
// identification and build date, a message line with two detail lines under
// it and a thin progress bar. The same class in its about mode is the Help
// menu's about box: the identification with the credits, closing itself (and
// deleted) when it loses the keyboard focus.
//
// The start-up code reports its progress in steps, each with a weight (its
// share of the whole start-up); when the weights add up to more than 1 the
// bar is rescaled instead of running past its end.
//
// GUI thread only. The most recently constructed splash is the current one,
// which the free start-up functions below address. The progress calls run
// the event loop once each, so that the splash repaints while start-up work
// goes on on the same thread: input and timers may be handled inside them.
class VLQtSplashScreen : public QSplashScreen
{
    Q_OBJECT

public:
    enum Mode
    {
        StartupMode = 0,
        AboutMode = 1,
    };

    // Composes the picture and makes this the current splash. A start-up
    // splash is closed by QSplashScreen::finish; both modes delete
    // themselves when closed (WA_DeleteOnClose).
    explicit VLQtSplashScreen(Mode mode, QWidget* parent = nullptr);
    ~VLQtSplashScreen() override;

    // The current splash, or null when none exists.
    static VLQtSplashScreen* current();

    Mode mode() const { return mode_; }

    // Starts a step of the given weight (0 to 1) at the end of the steps
    // before it; a null text shows "Starting up...". The detail lines are
    // emptied. An about box ignores it.
    void showStartupMessage(const QString& text, float weight);
    // The two detail lines of the current step (a null line is empty).
    void showStartupDetail(const QString& first, const QString& second);
    // Moves the bar to fraction (0 to 1) of the current step.
    void setStartupSubProgress(float fraction);

    // The full extent of the progress bar in the picture; empty in about mode.
    QRect progressBarRect() const { return progressBarRect_; }

protected:
    void focusOutEvent(QFocusEvent* event) override;

private:
    QPixmap composePicture();
    void updateMessageLabel();
    float divisor() const;
    void moveProgressBar(float fraction);
    static void repaintNow();

    Mode mode_;
    QString message_;
    QString firstDetail_;
    QString secondDetail_;
    QLabel* messageLabel_ = nullptr;
    QLabel* informationLabel_ = nullptr;
    QWidget* progressBar_ = nullptr;
    QRect progressBarRect_;
    float completedWeight_ = 0.0f;
    float currentStepWeight_ = 0.0f;
};

// The Help menu's about box: a new one (several may be open) with parent,
// shown and given the keyboard focus.
void showAboutBox(QWidget* parent);

// The start-up progress of the current splash; each does nothing when no
// splash exists (after the main window has appeared).
void showStartupMessage(const QString& text, float weight);
void showStartupDetail(const QString& first, const QString& second);
void setStartupSubProgress(float fraction);

// The program's version text and the date of the commit it was built from
// (fixed when the program is built, so builds are reproducible).
QString programVersionText();
QDate programBuildDate();
