#pragma once

#include "Qt/ContraptionEditors/Loopers/LooperWatchedProperty.h"
#include "Qt/ContraptionEditors/VLContraptionEditorContentWidget.h"

#include "DiskIO/Soundfile.h"
#include "Portable/Property/SoundfileProperty.h"

#include "ui_FileRecorderForm.h"

#include <QtCore/QBasicTimer>

// The editor of the file recorder and of the sound output, which have the
// same properties under the same names. The target file row, the modes and
// the record duration bind by object name; the form's own code moves the
// location slider with "Location" and seeks on a drag of its handle, runs
// the record and play buttons from "State" and the target file (raising and
// clearing "RecordActive" and "PlayActive" together under the patch lock),
// refuses to record into a file at another rate than the engine's, enables
// the duration only for timed punch-in, and reports a recording error once
// per change of "ErrorReason". The mouse wheel never changes a value here.
class FileRecorderForm : public VLContraptionUiContentWidgetT<Ui_FileRecorderForm>
{
    Q_OBJECT
public:
    FileRecorderForm(QWidget* parent, ContraptionView* view);
    ~FileRecorderForm() override;

    void uiUpdated() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    bool isWaitingForFile() const { return fileReadyTimer_.isActive(); }

    // The refusal of a target at fileSampleRate (Hz).
    static QString sampleRateMismatchText(double fileSampleRate);

protected:
    bool event(QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

protected slots:
    void locationSliderMoved(int value);
    void playButtonClicked(bool checked);
    void recordButtonClicked(bool checked);

private:
    Soundfile file() const;
    void updateTransportButtons();
    void showRecordingError(int code);

    PropertyRef<bool> playActive_;
    PropertyRef<bool> recordActive_;
    WatchedPropertyRef<double> location_;
    WatchedPropertyRef<EnumProperty> state_;
    WatchedPropertyRef<EnumProperty> errorReason_;
    WatchedPropertyRef<Soundfile> file_;
    WatchedPropertyRef<EnumProperty> punchMode_;
    QBasicTimer fileReadyTimer_;
};
