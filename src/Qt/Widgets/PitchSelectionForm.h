#pragma once

#include <QtWidgets/QDialog>

#include <functional>

class QFrame;
class QLabel;
class QPushButton;
class VLPianoKeyboard;

// The popup that lets the user pick a note on a piano keyboard: the
// keyboard, the name of the selected note and a Cancel button. Releasing the
// mouse on a key, Cancel, Escape, a click outside the popup or the
// application losing the focus closes it; the caller reads the keyboard's
// selected key afterwards. GUI thread.
class PitchSelectionForm : public QDialog
{
    Q_OBJECT

public:
    explicit PitchSelectionForm(QWidget* parent = nullptr);
    ~PitchSelectionForm() override;

    VLPianoKeyboard* pianoKeyboard() const { return pianoKeyboard_; }
    QLabel* noteNameLabel() const { return noteNameLabel_; }
    QPushButton* cancelButton() const { return cancelButton_; }
    QFrame* frame() const { return frame_; }

    // A negative leftmostKey or selectedKey keeps the keyboard's.
    void prepare(int leftmostKey, int selectedKey, int keyRange);
    // Sizes the form to its hint, centres it on point (global) and moves it
    // inside the available geometry of the screen under the mouse cursor.
    void placeAt(const QPoint& point);
    // The keyboard's selected key when exactly one is selected, else -1.
    int result() const;

    bool eventFilter(QObject* watched, QEvent* event) override;

public slots:
    void pianoKeyboardSelectionChanged();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QFrame* frame_ = nullptr;
    VLPianoKeyboard* pianoKeyboard_ = nullptr;
    QLabel* noteNameLabel_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    bool eventFilterInstalled_ = false;
};

// Opens the popup at point (global) with the keyboard showing keyRange keys
// from leftmostKey, selectedKey selected (negative values keep the form's
// own), waits until it closes and returns the chosen note, or -1.
int showPitchSelectionPopup(int leftmostKey, int selectedKey, const QPoint& point, int keyRange);

// What showPitchSelectionPopup runs: the popup above unless one has been set
// (tests answer with a function of their own); an empty function restores
// the popup.
using PitchSelectionPopupFunction =
    std::function<int(int leftmostKey, int selectedKey, const QPoint& point, int keyRange)>;
void setPitchSelectionPopupFunction(PitchSelectionPopupFunction function);

// The popup itself, whatever function is set.
int runPitchSelectionPopup(int leftmostKey, int selectedKey, const QPoint& point, int keyRange);
