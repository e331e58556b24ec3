#pragma once

#include "Qt/ContraptionEditors/VLContraptionEditorContentWidget.h"

#include "ui_SoundInForm.h"

#include <QtCore/QBasicTimer>

#include <functional>

#include <cstdint>

class Soundfile;

// The editor of the sound input: the device input or, with "Use Input File"
// checked, a sound file played in its place, with the file's controls
// enabled only then. A change of the choice asks the engine to fit the audio
// stream to the patch's use of device channels. Play on a file that the
// stream could not read tries the file again. GUI thread.
class SoundInForm : public VLContraptionUiContentWidgetT<Ui_SoundInForm>
{
    Q_OBJECT

public:
    // How the form treats the file: none or unusable, ready, or on its way
    // (being identified, pending creation, or missing until located).
    enum class FileClass
    {
        Unusable,
        Ready,
        Waiting
    };

    SoundInForm(QWidget* parent, ContraptionView* view);
    ~SoundInForm() override;

    void uiUpdated() override;

    static FileClass classify(const Soundfile& soundfile);
    bool isPolling() const { return pollTimer_.isActive(); }
    // What the form calls when the choice changed: the engine's stream
    // refresh and the main window's control actions. Tests replace it.
    static void setStreamRefreshHook(std::function<void(QWidget*)> hook);

public slots:
    void locationSliderMoved(int value);
    void playButtonClicked(bool checked);

protected:
    bool event(QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    struct Watched
    {
        Property* property;
        int32_t seen;
    };
    static Watched watch(SignalProcessor& contraption, const char* name, int32_t typeCode);
    static bool takeChange(Watched& watched);
    double fileDuration() const;
    void refreshStream();

    Watched location_;
    Watched state_;
    Watched file_;
    Watched useAdc_;
    Property* active_;
    QBasicTimer pollTimer_;
};
