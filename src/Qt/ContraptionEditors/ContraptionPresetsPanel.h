#pragma once

#include "Portable/Foundation/Notifier.h"

#include <QtCore/QTimer>
#include <QtWidgets/QWidget>

#include <cstdint>

class PresetBank;
class QLabel;
class QLineEdit;
class SignalProcessor;
class VLToolButton;

// The first number from 1 up that holds no preset; the preset count + 1 when
// every number up to it holds one.
int32_t firstFreePresetNumber(const PresetBank& bank);
// The next number that holds a preset, stepping by direction (+1 or -1) from
// from (0 for none) and wrapping between 1 and the preset count; each number
// is tried once, and 0 comes back when none holds a preset.
int32_t steppedPresetNumber(const PresetBank& bank, int32_t from, int direction);
// The bank's current preset when it counts as one (it lies within the count
// and holds a preset), else 0.
int32_t validCurrentPreset(const PresetBank& bank);

// The top row of the preset window: the current preset's number and name,
// add, recall, store, clear, previous and next, and the pin that keeps the
// window open. The pin's state outlives the window in the current user's
// setting "AutoHide" of "ContraptionPresetsPanel". GUI thread.
class ContraptionPresetsPanel : public QWidget
{
    Q_OBJECT

public:
    ContraptionPresetsPanel(QWidget* window, SignalProcessor* contraption);
    ~ContraptionPresetsPanel() override;

    bool isPinned() const;

    VLToolButton* addButton() const { return addButton_; }
    VLToolButton* recallButton() const { return recallButton_; }
    VLToolButton* storeButton() const { return storeButton_; }
    VLToolButton* clearButton() const { return clearButton_; }
    VLToolButton* previousButton() const { return previousButton_; }
    VLToolButton* nextButton() const { return nextButton_; }
    VLToolButton* pinButton() const { return pinButton_; }
    QLabel* numberLabel() const { return numberLabel_; }
    QLineEdit* nameField() const { return nameField_; }
    QTimer& pollTimer() { return timer_; }

    // The cached "AutoHide" is read again at the next panel (tests only).
    static void forgetCachedAutoHide();

signals:
    void presetEditorShouldClose();

protected slots:
    void addNewPresetButtonClicked();
    void recallCurrentPresetButtonClicked();
    void storeCurrentPresetButtonClicked();
    void clearCurrentPresetButtonClicked();
    void previousPresetButtonClicked();
    void nextPresetButtonClicked();
    void currentPresetNameTextEdited(const QString& text);

private:
    void showBank();
    // The number to show and its dirty state: the bank's current preset, or
    // the one just added here while the engine has not yet made it current.
    int32_t presetToShow(const PresetBank& presets, bool& dirty);
    void poll();
    void closeUnlessPinned();
    void releaseNameFieldFocus();
    void bankChanged(PresetBank* bank);
    void contraptionDeactivated(const Notification<SignalProcessor>& notification);
    void unregisterListeners();
    PresetBank* bank() const;

    SignalProcessor* contraption_;
    VLToolButton* addButton_;
    QLabel* numberLabel_;
    QLineEdit* nameField_;
    VLToolButton* recallButton_;
    VLToolButton* storeButton_;
    VLToolButton* clearButton_;
    VLToolButton* previousButton_;
    VLToolButton* nextButton_;
    VLToolButton* pinButton_;
    int32_t shownPreset_ = -1;
    bool shownDirty_ = true;
    // The preset "+" stored, until the bank names a current preset other
    // than the one it named before the store (or for a few polls at most).
    int32_t addedPreset_ = 0;
    int32_t currentBeforeAdd_ = 0;
    int addedPresetPolls_ = 0;
    QTimer timer_;
    bool listenersRegistered_ = false;
};
