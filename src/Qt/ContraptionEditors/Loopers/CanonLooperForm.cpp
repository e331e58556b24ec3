/*
 * Mirrors the properties of a canon looper into the form's labels, glyphs and location rings. The
 * constructor looks up the watched properties and the per-track child widgets by name; from then
 * on uiUpdated() asks the watched properties what changed and redraws just the parts that depend
 * on it. A palette change takes another path: event() reloads the images and puts them back on the
 * labels from the current property values. The code here only reads the looper's properties and
 * writes none of them.
 */
#include "Qt/ContraptionEditors/Loopers/CanonLooperForm.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/PropertyTableRep.h"
#include "Qt/ContraptionEditors/Loopers/LoopLocationIndicatorWidget.h"
#include "Qt/ContraptionEditors/Loopers/LooperFormSupport.h"
#include <QtWidgets/QLabel>

namespace {

// Indexed by the value of a track's state property, so the order must follow the states: state 1
// picks the recording glyph, state 4 the stopped one.
constexpr const char* kTrackStateGlyphPaths[6] = {
    ":/images/Looper_TrackStateGlyph_trackempty.png", ":/images/Looper_TrackStateGlyph_recording.png",
    ":/images/Looper_TrackStateGlyph_playing.png",    ":/images/Looper_TrackStateGlyph_stopagainnextsync.png",
    ":/images/Looper_TrackStateGlyph_stopped.png",    ":/images/Looper_TrackStateGlyph_playagainnextsync.png",
};

// Entry 0 goes on the button p0_EndingType and entry 3 on p3_EndingType, so a reordering here must
// be matched in loadImages().
constexpr const char* kEndingModeIconPaths[4] = {
    ":/images/Looper_EndingMode_endV1end.png",
    ":/images/Looper_EndingMode_endV1endeachend.png",
    ":/images/Looper_EndingMode_eachend.png",
    ":/images/Looper_EndingMode_endimmediately.png",
};

} // namespace

CanonLooperForm::CanonLooperForm(QWidget* parent, ContraptionView* view)
    : VLContraptionUiContentWidgetT<Ui_CanonLooperForm>(parent, view),
      syncedToClock_(namedProperty("SyncedToClock")),
      trackState_(looperform::perTrack<WatchedPropertyRef<EnumProperty>>(
          *this, "TrackState_", std::make_index_sequence<kTrackCount>())),
      trackLocation_(looperform::perTrack<WatchedPropertyRef<double>>(
          *this, "TrackLocation_", std::make_index_sequence<kTrackCount>())),
      currentRepeatNumber_(namedProperty("CurrentRepeatNumber")), phase_(namedProperty("Phase"))
{
    // Has to run before the sync label is set up below, because syncOffPixmap_ is a null pixmap
    // until then.
    loadImages();
    for (int i = 0; i < kTrackCount; ++i) {
        // Object names count tracks from 1 while the arrays count from 0: i = 0 finds
        // track1StatusLabel and track1LocationIndicator.
        const QString n = QString::number(i + 1);
        trackStatusLabels_[i] =
            findChild<QLabel*>(QStringLiteral("track") + n + QStringLiteral("StatusLabel"));
        trackLocationIndicators_[i] = findChild<LoopLocationIndicatorWidget*>(
            QStringLiteral("track") + n + QStringLiteral("LocationIndicator"));
        VL_ASSERT(trackStatusLabels_[i] != nullptr && trackLocationIndicators_[i] != nullptr);
    }
    // The position of a label is the phase value it stands for, as updatePhaseDisplay() compares
    // the array index with the phase.
    phaseLabels_ = {idlePhaseLabel,
                    initialIntervalPhaseLabel,
                    recordingActivatingVoicesPhaseLabel,
                    recordingAllVoicesAddedPhaseLabel,
                    loopingPhaseLabel,
                    endingPhaseLabel};
    syncedToClockIndicatorLabel->setText(QString());
    syncedToClockIndicatorLabel->setPixmap(syncOffPixmap_);

    // Reserves room for the longest of the captions in advanceCaption(), so that the button need
    // not grow when the phase changes.
    p_AdvanceToNextPhase->setMinimumWidth(looperform::widthFor(
        p_AdvanceToNextPhase, p_AdvanceToNextPhase->text(), QStringLiteral("Stop adding canon tracks")));
    // Reserves room for a repeat count of eight digits.
    loopingPhaseLabel->setMinimumWidth(looperform::widthFor(loopingPhaseLabel, loopingPhaseLabel->text(),
                                                            QStringLiteral("Looping( 99999999 )")));
}

CanonLooperForm::~CanonLooperForm() = default;

Property* CanonLooperForm::namedProperty(const char* name) const
{
    return contraption().propertyTable().rep().findProperty(name);
}

QString CanonLooperForm::advanceCaption(int phase)
{
    static const char* const captions[kPhaseCount] = {"Start recording",
                                                      "Start first canon track",
                                                      "Stop adding canon tracks",
                                                      "Stop recording",
                                                      "End",
                                                      " "};
    // A phase outside 0 to 5 gives a null string, while phase 5 gives a single space, so the
    // button then looks blank.
    return phase >= 0 && phase < kPhaseCount ? QString::fromLatin1(captions[phase]) : QString();
}

void CanonLooperForm::loadImages()
{
    QAbstractButton* endingButtons[4] = {p0_EndingType, p1_EndingType, p2_EndingType, p3_EndingType};
    for (int i = 0; i < 4; ++i)
        endingButtons[i]->setIcon(looperform::icon(kEndingModeIconPaths[i]));
    for (int s = 0; s < 6; ++s)
        trackStateGlyphs_[s] = looperform::pixmap(kTrackStateGlyphPaths[s]);
    syncOnPixmap_ = looperform::pixmap(":/images/Looper_SyncOn.png");
    syncOffPixmap_ = looperform::pixmap(":/images/Looper_SyncOff.png");
}

void CanonLooperForm::showTrackGlyph(int track)
{
    // A state outside 0 to 5 has no glyph; the label then keeps the one it has.
    const int state = trackState_[track].value();
    if (state >= 0 && state < 6)
        trackStatusLabels_[track]->setPixmap(trackStateGlyphs_[state]);
}

void CanonLooperForm::showSyncImage()
{
    syncedToClockIndicatorLabel->setPixmap(syncedToClock_.value() ? syncOnPixmap_ : syncOffPixmap_);
}

bool CanonLooperForm::event(QEvent* event)
{
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange) {
        // The labels hold their own copies of the old pixmaps, so reloading alone would change
        // nothing on screen; the glyphs and the sync image must be set again afterwards.
        loadImages();
        for (int i = 0; i < kTrackCount; ++i)
            showTrackGlyph(i);
        showSyncImage();
    }
    return VLContraptionUiContentWidgetT<Ui_CanonLooperForm>::event(event);
}

void CanonLooperForm::uiUpdated()
{
    if (syncedToClock_.changed())
        showSyncImage();

    for (int i = 0; i < kTrackCount; ++i) {
        LoopLocationIndicatorWidget* indicator = trackLocationIndicators_[i];
        if (trackState_[i].changed()) {
            const int state = trackState_[i].value();
            showTrackGlyph(i);
            // States 0 and 4 both draw as an empty ring, although their glyphs differ.
            const bool empty = state == 0 || state == 4;
            if (indicator->empty_ != empty) {
                indicator->empty_ = empty;
                indicator->update();
            }
            indicator->colourMode_ = state == 1 ? 1 : 2;
            indicator->update();
        }
        if (trackLocation_[i].changed()) {
            // A recording track's loop has no length yet: its ring stays full.
            if (trackState_[i].value() == 1) {
                if (indicator->location_ != 0.0f) {
                    indicator->location_ = 0.0f;
                    // An empty ring is not redrawn for a new location. The value is stored all the
                    // same, and the update() that follows a change of empty_ picks it up.
                    if (!indicator->empty_)
                        indicator->update();
                }
            } else {
                // The comparison is made in float, the indicator's own precision, so a change of
                // the double too small to show in a float causes no redraw.
                const float location = static_cast<float>(trackLocation_[i].value());
                if (indicator->location_ != location) {
                    indicator->location_ = location;
                    if (!indicator->empty_)
                        indicator->update();
                }
            }
        }
    }

    if (currentRepeatNumber_.changed()) {
        const int32_t repeats = currentRepeatNumber_.value();
        // The conditional spans the whole sum: 0 repeats gives "Looping", 3 repeats gives "Looping
        // (3)".
        loopingPhaseLabel->setText(repeats == 0 ? QStringLiteral("Looping")
                                                : QStringLiteral("Looping (") + QString::number(repeats) +
                                                      QStringLiteral(")"));
    }

    if (phase_.changed())
        updatePhaseDisplay();
}

void CanonLooperForm::updatePhaseDisplay()
{
    const int phase = phase_.value();
    p_AdvanceToNextPhase->setText(advanceCaption(phase));
    const QString highlight = QStringLiteral("color: ") + palette().color(QPalette::HighlightedText).name() +
                              QStringLiteral("; background-color: ") +
                              palette().color(QPalette::Highlight).name() + QStringLiteral(";");
    // An empty style sheet takes the highlight off the label of the previous phase, so at most one
    // label is highlighted; a phase outside 0 to 5 highlights none.
    for (int i = 0; i < kPhaseCount; ++i)
        phaseLabels_[i]->setStyleSheet(i == phase ? highlight : QString());
}
