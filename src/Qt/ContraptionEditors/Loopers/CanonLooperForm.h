#pragma once

#include "Qt/ContraptionEditors/Loopers/LooperWatchedProperty.h"
#include "Qt/ContraptionEditors/VLContraptionEditorContentWidget.h"

#include "ui_CanonLooperForm.h"

#include <QtGui/QPixmap>

#include <array>

class LoopLocationIndicatorWidget;
class QLabel;

// The canon looper's editor. Its settings bind by object name; the form's
// own code shows the looper's live state: the current phase among six
// labels (with the advance button's caption following it), the repeat count
// while looping, the clock sync, and each track's state glyph and location
// ring.
class CanonLooperForm : public VLContraptionUiContentWidgetT<Ui_CanonLooperForm>
{
    Q_OBJECT
public:
    static constexpr int kTrackCount = 16;
    static constexpr int kPhaseCount = 6;

    CanonLooperForm(QWidget* parent, ContraptionView* view);
    ~CanonLooperForm() override;

    void uiUpdated() override;

    // The advance button's caption during a phase (0 to 5).
    static QString advanceCaption(int phase);

protected:
    bool event(QEvent* event) override;

private:
    void loadImages();
    void updatePhaseDisplay();
    void showTrackGlyph(int track);
    void showSyncImage();
    Property* namedProperty(const char* name) const;

    WatchedPropertyRef<bool> syncedToClock_;
    std::array<WatchedPropertyRef<EnumProperty>, kTrackCount> trackState_;
    std::array<WatchedPropertyRef<double>, kTrackCount> trackLocation_;
    WatchedPropertyRef<int32_t> currentRepeatNumber_;
    WatchedPropertyRef<EnumProperty> phase_;
    std::array<LoopLocationIndicatorWidget*, kTrackCount> trackLocationIndicators_{};
    std::array<QLabel*, kTrackCount> trackStatusLabels_{};
    std::array<QLabel*, kPhaseCount> phaseLabels_{};
    QPixmap syncOnPixmap_;
    QPixmap syncOffPixmap_;
    std::array<QPixmap, 6> trackStateGlyphs_;
};
