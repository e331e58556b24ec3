#pragma once

#include "Qt/ContraptionEditors/Loopers/LooperWatchedProperty.h"
#include "Qt/ContraptionEditors/VLContraptionEditorContentWidget.h"

#include "ui_LiveLooperForm.h"

#include <QtGui/QIcon>
#include <QtGui/QPixmap>

#include <array>

class LoopLocationIndicatorWidget;
class QAbstractButton;
class QAction;
class QLabel;
class QMenu;
class QToolButton;

// The live looper's editor: a record row, a sync row and a grid with one
// column per track (clear button, length relative to track 1, location
// ring, state glyph, control button, enable-mode button). The top-row
// settings bind by object name; everything that depends on several
// properties at once is the form's own code, driven by its refresh.
class LiveLooperForm : public VLContraptionUiContentWidgetT<Ui_LiveLooperForm>
{
    Q_OBJECT
public:
    static constexpr int kTrackCount = 16;
    static constexpr int kGlyphCount = 10;

    LiveLooperForm(QWidget* parent, ContraptionView* view);
    ~LiveLooperForm() override;

    void uiUpdated() override;

    // The length of a track (l frames) relative to track 1 (l1 frames), as
    // its length label shows it; locale-free.
    static QString trackLengthText(int32_t l1, int32_t l, bool recording);
    static QString formatApproximateRatio(double x);
    static QString formatRecordingRatio(double x);
    // The letter an enable-mode button shows for a mode (0 to 4).
    static QString enableModeLetter(int mode);

    static constexpr const char* kResetQuestion =
        "Are you sure you want to reset the LiveLooper and discard any recorded loops?";
    static constexpr const char* kClearQuestion = "Are you sure you want clear this track?";

    QMenu* enableModeMenu() const { return enableModeMenu_; }

protected:
    bool event(QEvent* event) override;

protected slots:
    void recordActiveButtonClicked();
    void m_RecordModeItemActivated(int index);
    void m_TrackSyncModeItemActivated(int index);
    void trackSyncMultiplierDivisorNumberEditValueEdited(double value);
    void resetButtonClicked();
    void trackClearButtonClicked();
    void trackControlButtonClicked();
    void trackEnableModeMenuItemSelected(QAction* action);

private:
    void loadGlyphs();
    void refreshTrackRow(int i);
    void updateTrackLengthLabel(int i);
    void configureSyncMultiplierEdit();
    void refreshSyncControls();
    void updateRecordModeControls();
    void showSyncImage();
    Property* namedProperty(const char* name) const;
    // The sender's "spTrackIndex", or -1 when it is not a track index.
    int senderTrackIndex() const;

    WatchedPropertyRef<int32_t> nextRecordTrack_;
    WatchedPropertyRef<EnumProperty> recordMode_;
    WatchedPropertyRef<EnumProperty> recordState_;
    WatchedPropertyRef<bool> recordActive_;
    WatchedPropertyRef<EnumProperty> trackSyncMode_;
    WatchedPropertyRef<int32_t> trackSync1stTrackMultiplierDivisor_;
    WatchedPropertyRef<double> trackSyncClockMultiplier_;
    WatchedPropertyRef<bool> syncedToClock_;
    WatchedPropertyRef<int32_t> currentRecordChainTrackCount_;
    WatchedPropertyRef<EnumProperty> currentRecordMode_;

    std::array<PropertyRef<Trigger>, kTrackCount> clearTrack_;
    std::array<WatchedPropertyRef<int32_t>, kTrackCount> trackLength_;
    std::array<WatchedPropertyRef<EnumProperty>, kTrackCount> trackState_;
    std::array<WatchedPropertyRef<double>, kTrackCount> trackLocation_;
    std::array<WatchedPropertyRef<bool>, kTrackCount> trackEnable_;
    std::array<WatchedPropertyRef<EnumProperty>, kTrackCount> trackEnableMode_;

    std::array<QAbstractButton*, kTrackCount> clearButtons_{};
    std::array<QLabel*, kTrackCount> lengthLabels_{};
    std::array<LoopLocationIndicatorWidget*, kTrackCount> locationIndicators_{};
    std::array<QLabel*, kTrackCount> statusLabels_{};
    std::array<QAbstractButton*, kTrackCount> controlButtons_{};
    std::array<QToolButton*, kTrackCount> enableModeButtons_{};

    QPixmap syncOnPixmap_;
    QPixmap syncOffPixmap_;
    std::array<QPixmap, kGlyphCount> glyphs_;
    QIcon playIcon_;
    QIcon recordIcon_;
    QIcon stopIcon_;
    QIcon clearIcon_;
    QMenu* enableModeMenu_ = nullptr;
};
