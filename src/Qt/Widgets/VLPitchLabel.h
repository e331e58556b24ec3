#pragma once

#include <QtWidgets/QLabel>

// Shows a frequency as its nearest note and the deviation in cents ("A5",
// "C♯4 +12"; more than a cent off, in the disabled text colour) and lets the
// user pick a note on the popup keyboard of showPitchSelectionPopup. The
// setters emit valueChanged; a note the user picks emits valueEdited after
// it. GUI thread.
class VLPitchLabel : public QLabel
{
    Q_OBJECT

public:
    explicit VLPitchLabel(QWidget* parent = nullptr);
    ~VLPitchLabel() override;

    double frequency() const { return frequency_; }
    int midiNote() const { return midiNote_; }
    int cents() const { return cents_; }
    int minimumNote() const { return minimumNote_; }
    int maximumNote() const { return maximumNote_; }
    // "color: #rrggbb;" of the disabled text colour, in force while the
    // frequency is more than a cent off its note.
    const QString& offNoteStyleSheet() const { return offNoteStyleSheet_; }

    // Nothing when equal to the frequency shown.
    void setFrequency(double frequencyHz);
    // The note's exact frequency; nothing when the label already shows it.
    void setMidiNote(int note);
    // The notes the popup offers: those whose frequencies lie within the
    // range, limited to 0 .. 127.
    void setFrequencyRange(double minimumHz, double maximumHz);

signals:
    void valueChanged(double frequencyHz, int midiNote);
    void valueEdited(double frequencyHz, int midiNote);

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void buildOffNoteStyleSheet();
    void updateText();
    void applyStyleSheet();

    double frequency_ = 440.0;
    int midiNote_ = 69;
    int cents_ = 0;
    int minimumNote_ = 0;
    int maximumNote_ = 127;
    QString offNoteStyleSheet_;
};
