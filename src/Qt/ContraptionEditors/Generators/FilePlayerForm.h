#pragma once

#include "Qt/ContraptionEditors/Loopers/LooperWatchedProperty.h"
#include "Qt/ContraptionEditors/VLContraptionEditorContentWidget.h"

#include "DiskIO/Soundfile.h"
#include "Portable/Property/SoundfileProperty.h"

#include "ui_FilePlayerForm.h"

#include <QtCore/QBasicTimer>

class QAbstractButton;

// The file player's editor. The file row, the switches and the loop delay
// bind by object name; the form's own code moves the position slider with
// "Location" and seeks when its handle is dragged, shows "State" on the play
// button, and enables that button only while the file is ready, polling a
// file that is loading or missing every 50 ms until it is ready or fails.
// Play on a file that the player's stream could not read tries the file
// again. The mouse wheel never changes a value here: it scrolls the editors
// pane.
class FilePlayerForm : public VLContraptionUiContentWidgetT<Ui_FilePlayerForm>
{
    Q_OBJECT
public:
    FilePlayerForm(QWidget* parent, ContraptionView* view);
    ~FilePlayerForm() override;

    void uiUpdated() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    bool isPollingReadiness() const { return readinessTimer_.isActive(); }

    // The slider's value for a location (ms) in a file of duration seconds.
    static int sliderValue(double locationMs, double durationSeconds);

protected:
    bool event(QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

protected slots:
    void locationSliderMoved(int value);
    void playButtonClicked(bool checked);

private:
    Soundfile file() const;

    WatchedPropertyRef<double> location_;
    WatchedPropertyRef<EnumProperty> state_;
    WatchedPropertyRef<Soundfile> file_;
    QBasicTimer readinessTimer_;
};

// The wheel over a file form's widget: ignored and reported handled, so the
// widget keeps its value and the enclosing widgets (the editors pane) scroll.
bool fileFormSwallowsWheel(QEvent* event);

// Play follows a file form's file: enabled once it is ready, and while it is
// on its way (loading, or missing and perhaps located again) `poll` runs
// every 50 ms on `owner` so that play follows it at the next tick.
void fileFormFollowFile(const Soundfile& file, QAbstractButton& play, QBasicTimer& poll, QObject* owner);
// One tick of that poll: it stops once the file is ready (play enabled) or
// can no longer become so.
void fileFormPollFile(const Soundfile& file, QAbstractButton& play, QBasicTimer& poll);
// Seeks to where a location slider's handle was dragged, over a file of
// duration seconds; nothing without a file to seek in.
void fileFormSeek(WatchedPropertyRef<double>& location, int sliderValue, double durationSeconds);
