#pragma once

#include <QtWidgets/QDialog>

#include <functional>
#include <memory>

class QFrame;
class QLabel;
class QPushButton;
class QStackedWidget;
class RealTimeEngineException;

// The three-page wizard that brings the "ASIO" slot (JACK on this platform)
// back into use after the audio-driver crash guard kept it out: it explains
// the risk, runs the crash-guarded probe behind a wait cursor, and ends on a
// page that says whether JACK support is now enabled. GUI thread.
class EnableAsioWizard : public QDialog
{
    Q_OBJECT

public:
    // The probe re-initialises the audio system with the JACK slot admitted;
    // it throws RealTimeEngineException on failure. The check tells whether
    // the slot is enabled once the probe has returned.
    using Probe = std::function<void()>;
    using EnabledCheck = std::function<bool()>;

    EnableAsioWizard(QWidget* parent, QWidget* dialogParent, Probe probe, EnabledCheck enabledCheck);
    ~EnableAsioWizard() override;

    // True when the slot is enabled once the probe has ended, whether or not
    // the probe then reported a problem.
    bool succeeded() const { return succeeded_; }

    QStackedWidget* pageStack() const { return pageStack_; }
    QPushButton* nextButton() const { return nextButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }
    // The finished page's header and text, which say whether it worked.
    QLabel* finishedTitleLabel() const { return finishedTitle_; }
    QLabel* finishedTextLabel() const { return finishedText_; }

public slots:
    void nextButtonClicked();
    void cancelButtonClicked();
    void pageStackCurrentChanged(int index);
    void enableAsio();

private:
    QWidget* buildIntroductionPage();
    QWidget* buildInProgressPage();
    QWidget* buildFinishedPage();

    QWidget* dialogParent_;
    Probe probe_;
    EnabledCheck enabledCheck_;
    bool succeeded_ = false;
    QStackedWidget* pageStack_ = nullptr;
    QPushButton* nextButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QLabel* finishedTitle_ = nullptr;
    QLabel* finishedText_ = nullptr;
};

// "A problem was encountered while enabling JACK:\r\n" + the message, in a
// critical box parented on parent.
void showAsioErrorMessage(const RealTimeEngineException& exception, QWidget* parent);

// Runs the wizard modally over parent with the given probe; true when it
// ended through Finish after a probe that enabled the slot.
bool runEnableAsioWizard(QWidget* parent, EnableAsioWizard::Probe probe, EnableAsioWizard::EnabledCheck enabledCheck);
// The same over the running engine's stream controller (reinitialiseForAsio)
// and the process's asioEnabled.
bool execEnableAsioWizard(QWidget* parent);
