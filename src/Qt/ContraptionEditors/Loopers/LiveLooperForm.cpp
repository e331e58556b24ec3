/*
 * Shows the state of a live looper track by track and turns clicks on the form into property
 * writes. The constructor binds the properties by name, finds the child widgets of each track and
 * tags its buttons with a zero-based track index, which the shared slots read back through
 * senderTrackIndex(). In the other direction uiUpdated() asks the watched properties what changed
 * and refreshes the rows, length labels, rings and record controls that depend on it. Several
 * slots also refresh their own widgets right after writing, without waiting for the next
 * uiUpdated(). The length labels express a track's length as a ratio to that of the first track.
 */
#include "Qt/ContraptionEditors/Loopers/LiveLooperForm.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/PropertyTableRep.h"
#include "Qt/ContraptionEditors/Loopers/LoopLocationIndicatorWidget.h"
#include "Qt/ContraptionEditors/Loopers/LooperFormSupport.h"
#include "Qt/VLMessageBox.h"

#include <QtGui/QFontMetrics>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>

#include <cstdlib>

namespace {

// In glyph order; stopnextsync is loaded with the others but never shown.
constexpr const char* kGlyphPaths[LiveLooperForm::kGlyphCount] = {
    ":/images/Looper_TrackStateGlyph_trackempty.png",
    ":/images/Looper_TrackStateGlyph_recordnext.png",
    ":/images/Looper_TrackStateGlyph_recordingarmed.png",
    ":/images/Looper_TrackStateGlyph_recording.png",
    ":/images/Looper_TrackStateGlyph_stopnextsync.png",
    ":/images/Looper_TrackStateGlyph_playnextsync.png",
    ":/images/Looper_TrackStateGlyph_playagainnextsync.png",
    ":/images/Looper_TrackStateGlyph_playing.png",
    ":/images/Looper_TrackStateGlyph_stopagainnextsync.png",
    ":/images/Looper_TrackStateGlyph_stopped.png",
};
// Values are indices into kGlyphPaths and glyphs_, so they must move with that table. Only the
// glyphs whose choice depends on more than the track's state are named, plus the empty one; the
// others come from kStateGlyph.
enum Glyph
{
    kTrackEmpty = 0,
    kRecordNext = 1,
    kRecordingArmed = 2,
    kRecording = 3,
    kPlayNextSync = 5,
};
// The glyph of a track in states 0 to 5 once nothing else decides.
constexpr int kStateGlyph[6] = {0, 3, 7, 8, 9, 6};

// The text is the menu entry, the letter the short form shown on the track's button once the mode
// is picked.
struct EnableMode
{
    const char* text;
    const char* letter;
};
// The index of an entry is the value stored in the menu action and written to the track's
// TrackEnableMode_ property, so the order is fixed by that property: "End of Track 1 (1)" is mode
// 3.
constexpr EnableMode kEnableModes[5] = {
    {"Immediate (i)", "i"},      {"End of Track (t)", "t"},           {"End of Sync Cycle (s)", "s"},
    {"End of Track 1 (1)", "1"}, {"End of Composite Cycle (c)", "c"},
};

// Two lengths count as equal when they differ by less than this: 19 apart matches, 20 apart does
// not. trackLengthText() also relies on it to keep its divisor above zero, which needs a value of
// at least 8.
constexpr int32_t kLengthTolerance = 20;

// The first three characters of the integer part, which is all a length
// label has room for once the ratio reaches 1000.
QString leadingDigits(double x)
{
    // 1234.5 gives "123", and so does 123456; the callers append a mark to tell that digits were
    // dropped.
    return QString::number(static_cast<qint64>(x)).left(3);
}

template <class W>
W* childNamed(const QWidget* form, const QString& name)
{
    W* widget = form->findChild<W*>(name);
    VL_ASSERT_MSG(widget != nullptr, "child widget");
    return widget;
}

} // namespace

LiveLooperForm::LiveLooperForm(QWidget* parent, ContraptionView* view)
    : VLContraptionUiContentWidgetT<Ui_LiveLooperForm>(parent, view),
      nextRecordTrack_(namedProperty("NextRecordTrack")), recordMode_(namedProperty("RecordMode")),
      recordState_(namedProperty("RecordState")), recordActive_(namedProperty("RecordActive")),
      trackSyncMode_(namedProperty("TrackSyncMode")),
      trackSync1stTrackMultiplierDivisor_(namedProperty("TrackSync1stTrackMultiplierDivisor")),
      trackSyncClockMultiplier_(namedProperty("TrackSyncClockMultiplier")),
      syncedToClock_(namedProperty("SyncedToClock")),
      currentRecordChainTrackCount_(namedProperty("CurrentRecordChainTrackCount")),
      currentRecordMode_(namedProperty("CurrentRecordMode")),
      clearTrack_(looperform::perTrack<PropertyRef<Trigger>>(*this, "ClearTrack_",
                                                             std::make_index_sequence<kTrackCount>())),
      trackLength_(looperform::perTrack<WatchedPropertyRef<int32_t>>(
          *this, "TrackLength_", std::make_index_sequence<kTrackCount>())),
      trackState_(looperform::perTrack<WatchedPropertyRef<EnumProperty>>(
          *this, "TrackState_", std::make_index_sequence<kTrackCount>())),
      trackLocation_(looperform::perTrack<WatchedPropertyRef<double>>(
          *this, "TrackLocation_", std::make_index_sequence<kTrackCount>())),
      trackEnable_(looperform::perTrack<WatchedPropertyRef<bool>>(*this, "TrackEnable_",
                                                                  std::make_index_sequence<kTrackCount>())),
      trackEnableMode_(looperform::perTrack<WatchedPropertyRef<EnumProperty>>(
          *this, "TrackEnableMode_", std::make_index_sequence<kTrackCount>()))
{
    // Comes first because the code below already uses syncOffPixmap_ and clearIcon_.
    loadGlyphs();
    syncedToClockIndicatorLabel->setText(QString());
    syncedToClockIndicatorLabel->setPixmap(syncOffPixmap_);

    // One menu serves the buttons of all tracks; the form owns it as its parent.
    enableModeMenu_ = new QMenu(this);
    for (int mode = 0; mode < 5; ++mode) {
        QAction* action = enableModeMenu_->addAction(QString::fromLatin1(kEnableModes[mode].text));
        // The mode travels in the action itself, so the slot need not match the menu text.
        action->setData(mode);
    }

    for (int i = 0; i < kTrackCount; ++i) {
        const QString n = QString::number(i + 1);
        // The first track gets no clear button, which is why other loops over clearButtons_ start
        // at 1 and refreshTrackRow() checks the index.
        if (i >= 1) {
            QAbstractButton* clear = childNamed<QAbstractButton>(this, QStringLiteral("m_ClearTrack_") + n);
            clear->setText(QString());
            clear->setIcon(clearIcon_);
            clear->setProperty("spTrackIndex", i);
            connect(clear, &QAbstractButton::clicked, this, &LiveLooperForm::trackClearButtonClicked);
            clearButtons_[i] = clear;
        }
        QLabel* length =
            childNamed<QLabel>(this, QStringLiteral("track") + n + QStringLiteral("LengthLabel"));
        // Sized for five characters, the length to which formatRecordingRatio() cuts its text.
        length->setMinimumWidth(QFontMetrics(length->font()).horizontalAdvance(QStringLiteral("~0/00")));
        lengthLabels_[i] = length;
        locationIndicators_[i] = childNamed<LoopLocationIndicatorWidget>(
            this, QStringLiteral("track") + n + QStringLiteral("LocationIndicator"));
        statusLabels_[i] =
            childNamed<QLabel>(this, QStringLiteral("track") + n + QStringLiteral("StatusLabel"));

        QAbstractButton* control = childNamed<QAbstractButton>(this, QStringLiteral("m_TrackEnable_") + n);
        control->setProperty("spTrackIndex", i);
        connect(control, &QAbstractButton::clicked, this, &LiveLooperForm::trackControlButtonClicked);
        controlButtons_[i] = control;

        // The button that popped the shared menu reports the pick itself, so
        // the track travels with the signal instead of being remembered from
        // an earlier press.
        QToolButton* enableMode = childNamed<QToolButton>(this, QStringLiteral("m_TrackEnableMode_") + n);
        enableMode->setMenu(enableModeMenu_);
        enableMode->setProperty("spTrackIndex", i);
        connect(enableMode, &QToolButton::triggered, this, &LiveLooperForm::trackEnableModeMenuItemSelected);
        enableModeButtons_[i] = enableMode;
    }

    connect(m_RecordActive, &QAbstractButton::clicked, this, &LiveLooperForm::recordActiveButtonClicked);
    connect(m_RecordMode, &QComboBox::activated, this, &LiveLooperForm::m_RecordModeItemActivated);
    connect(m_TrackSyncMode, &QComboBox::activated, this, &LiveLooperForm::m_TrackSyncModeItemActivated);
    connect(trackSyncMultiplierDivisorNumberEdit, &VLNumberEdit::valueEdited, this,
            &LiveLooperForm::trackSyncMultiplierDivisorNumberEditValueEdited);
    connect(m_Reset, &QAbstractButton::clicked, this, &LiveLooperForm::resetButtonClicked);
}

LiveLooperForm::~LiveLooperForm() = default;

Property* LiveLooperForm::namedProperty(const char* name) const
{
    return contraption().propertyTable().rep().findProperty(name);
}

// Works only inside a slot that a signal has called, since sender() is null otherwise. A null
// sender, a sender without the tag or an index out of range all give -1, which callers must check
// before using it as an array index.
int LiveLooperForm::senderTrackIndex() const
{
    const QObject* from = sender();
    if (from == nullptr)
        return -1;
    bool ok = false;
    const int i = from->property("spTrackIndex").toInt(&ok);
    return ok && i >= 0 && i < kTrackCount ? i : -1;
}

QString LiveLooperForm::enableModeLetter(int mode)
{
    return mode >= 0 && mode < 5 ? QString::fromLatin1(kEnableModes[mode].letter) : QString();
}

QString LiveLooperForm::formatApproximateRatio(double x)
{
    if (x >= 1000.0)
        return leadingDigits(x) + QLatin1Char('~');
    // Fewer decimals are kept as the number grows: 3.14159 gives "~3.14", 12.34 gives "~12.3" and
    // 250.6 gives "~251". From 1000 on the tilde moves behind the leading digits, so 1234 gives
    // "123~".
    const int decimals = x >= 100.0 ? 0 : x >= 10.0 ? 1 : 2;
    return QLatin1Char('~') + QString::number(x, 'f', decimals);
}

QString LiveLooperForm::formatRecordingRatio(double x)
{
    if (x >= 1000.0)
        return leadingDigits(x) + QLatin1Char('+');
    QString s = QLatin1Char('~') + QString::number(x, 'f', 2);
    // The padding makes sure there are five characters to cut to, which keeps the label's length
    // steady while the ratio grows during recording: 2.5 becomes "~2.5000" and then "~2.50", 12.34
    // becomes "~12.3400" and then "~12.3".
    s += s.contains(QLatin1Char('.')) ? QStringLiteral("00") : QStringLiteral(".00");
    return s.left(5);
}

// Here l1 is the first track's length and l the length of the track being labelled. Forms are
// tried from simplest to roughest: "1", then "1/q" or a whole multiple, then a fraction with a
// denominator of 2 to 9, and last a decimal with a tilde. A length of zero or less on either side
// gives an empty label.
QString LiveLooperForm::trackLengthText(int32_t l1, int32_t l, bool recording)
{
    if (l1 <= 0 || l <= 0)
        return QString();
    // A length that is still growing would keep jumping between the exact forms below, so it is
    // shown as a decimal throughout.
    if (recording)
        return formatRecordingRatio(double(l) / double(l1));
    const int64_t a = l1;
    const int64_t b = l;
    if (std::llabs(b - a) < kLengthTolerance)
        return QStringLiteral("1");
    if (b < a) {
        // With a = 48000 and b = 11998, q is 4 and 4 * 11998 = 47992 is 8 short, so the label is
        // "1/4".
        const int64_t q = a / b;
        if (std::llabs(q * b - a) < kLengthTolerance)
            return QStringLiteral("1/") + QString::number(q);
    } else {
        // With a = 48000 and b = 96010, q is 2 and 2 * 48000 is 10 short, so the label is "2".
        const int64_t q = b / a;
        if (std::llabs(q * a - b) < kLengthTolerance)
            return QString::number(q);
    }
    // With a = 48000 and b = 72000, k = 2 gives d = 24000 and n = 3, so the label is "3/2". Trying
    // small denominators first means that 6/4 is never shown for the same ratio.
    for (int64_t k = 2; k <= 9; ++k) {
        // d cannot be zero here. Lengths that got past the checks above differ from a match by at
        // least 20, which forces a to be at least 21, so even k = 9 leaves d at 2 or more.
        const int64_t d = a / k;
        const int64_t n = b / d;
        if (std::llabs(n * d - b) < kLengthTolerance)
            return QString::number(n) + QLatin1Char('/') + QString::number(k);
    }
    return formatApproximateRatio(double(l) / double(l1));
}

// Only fills the members. Widgets keep the copies they were given, so after a reload the caller
// has to set the images again, as event() does.
void LiveLooperForm::loadGlyphs()
{
    syncOnPixmap_ = looperform::pixmap(":/images/Looper_SyncOn.png");
    syncOffPixmap_ = looperform::pixmap(":/images/Looper_SyncOff.png");
    for (int g = 0; g < kGlyphCount; ++g)
        glyphs_[g] = looperform::pixmap(kGlyphPaths[g]);
    playIcon_ = looperform::icon(":/images/Looper_Play.png");
    recordIcon_ = looperform::icon(":/images/Looper_Record.png");
    stopIcon_ = looperform::icon(":/images/Looper_Stop.png");
    clearIcon_ = looperform::icon(":/images/clear.png");
}

void LiveLooperForm::showSyncImage()
{
    syncedToClockIndicatorLabel->setPixmap(syncedToClock_.value() ? syncOnPixmap_ : syncOffPixmap_);
}

bool LiveLooperForm::event(QEvent* event)
{
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange) {
        loadGlyphs();
        // refreshTrackRow() enables or disables the clear button but does not set its icon, so the
        // new icon is put on here.
        for (int i = 1; i < kTrackCount; ++i)
            clearButtons_[i]->setIcon(clearIcon_);
        for (int i = 0; i < kTrackCount; ++i)
            refreshTrackRow(i);
        showSyncImage();
    }
    return VLContraptionUiContentWidgetT<Ui_LiveLooperForm>::event(event);
}

// Redraws the row from current values alone, so it may be called at any time. The row depends on
// the track's own state and also on the next record track and the record state, so a change of
// either of those calls for a refresh of all rows.
void LiveLooperForm::refreshTrackRow(int i)
{
    const int state = trackState_[i].value();
    const bool next = i == nextRecordTrack_.value();
    const int recordState = recordState_.value();

    // The default also covers states outside 0 to 5. An empty track that is next to record shows
    // the armed glyph in record state 1 and the record-next glyph otherwise; a track in state 1
    // switches to the play-next-sync glyph in record state 4.
    int glyph = kTrackEmpty;
    if (state == 0)
        glyph = next ? (recordState == 1 ? kRecordingArmed : kRecordNext) : kTrackEmpty;
    else if (state == 1)
        glyph = recordState == 4 ? kPlayNextSync : kRecording;
    else if (state >= 2 && state <= 5)
        glyph = kStateGlyph[state];
    statusLabels_[i]->setPixmap(glyphs_[glyph]);

    // The same rule is checked again in trackClearButtonClicked(): a track in state 0 or 1 cannot
    // be cleared.
    if (i >= 1)
        clearButtons_[i]->setEnabled(state != 0 && state != 1);

    LoopLocationIndicatorWidget* indicator = locationIndicators_[i];
    const bool empty = state == 0;
    if (indicator->empty_ != empty) {
        indicator->empty_ = empty;
        indicator->update();
    }
    indicator->colourMode_ = (state == 2 || state == 3) ? 0 : state == 1 ? 1 : 2;
    indicator->update();

    // The icon shows what a click will do in trackControlButtonClicked(): stop in states 2 and 5,
    // play in 3 and 4, and record for an empty track, which makes it the next one to record. It
    // stays null for a track in state 1 and for an empty track that is already next, where a click
    // would change nothing.
    QIcon icon;
    if (state == 2 || state == 5)
        icon = stopIcon_;
    else if (state == 3 || state == 4)
        icon = playIcon_;
    else if (!next && state != 1)
        icon = recordIcon_;
    controlButtons_[i]->setIcon(icon);
}

void LiveLooperForm::updateTrackLengthLabel(int i)
{
    lengthLabels_[i]->setText(
        trackLengthText(trackLength_[0].value(), trackLength_[i].value(), trackState_[i].value() == 1));
}

// One edit serves two properties: whole numbers from 1 up for the first-track multiplier in modes
// 0 and 1, and fractions down to 1/16 for the clock multiplier in the others. The binding must be
// switched together with the range, and the split must match the one in
// trackSyncMultiplierDivisorNumberEditValueEdited().
void LiveLooperForm::configureSyncMultiplierEdit()
{
    VLNumberEdit* edit = trackSyncMultiplierDivisorNumberEdit;
    const int mode = trackSyncMode_.value();
    if (mode == 0 || mode == 1) {
        edit->setIntegersOnly(true);
        edit->setMinimum(1.0);
        edit->setValue(trackSync1stTrackMultiplierDivisor_.value());
        bindControlOnlyWidget(edit, trackSync1stTrackMultiplierDivisor_.ref().property());
    } else {
        edit->setIntegersOnly(false);
        edit->setMinimum(0.0625);
        edit->setValue(trackSyncClockMultiplier_.value());
        bindControlOnlyWidget(edit, trackSyncClockMultiplier_.ref().property());
    }
}

void LiveLooperForm::refreshSyncControls()
{
    if (trackSyncMode_.changed()) {
        m_TrackSyncMode->setCurrentIndex(trackSyncMode_.value());
        trackSync1stTrackMultiplierDivisor_.show();
        trackSyncClockMultiplier_.show();
        configureSyncMultiplierEdit();
        // The edit has just been given its range, value and binding for the new mode, so there is
        // nothing left to compare.
        return;
    }
    // Only the property that the mode puts in the edit may reach it. In mode 2, for example, a new
    // first-track multiplier must not overwrite the clock multiplier on display.
    const int mode = trackSyncMode_.value();
    if (mode == 0 || mode == 1) {
        trackSyncClockMultiplier_.show();
        if (trackSync1stTrackMultiplierDivisor_.changed())
            trackSyncMultiplierDivisorNumberEdit->setValue(trackSync1stTrackMultiplierDivisor_.value());
    } else {
        trackSync1stTrackMultiplierDivisor_.show();
        if (trackSyncClockMultiplier_.changed())
            trackSyncMultiplierDivisorNumberEdit->setValue(trackSyncClockMultiplier_.value());
    }
}

// While idle the mode picked for the next recording decides; otherwise it is the mode of the
// recording under way, and the combo box is locked. The chain limit applies to modes 1 and 2 only;
// a mode outside 0 to 2 leaves its controls as they are.
void LiveLooperForm::updateRecordModeControls()
{
    const bool idle = recordState_.value() == 0;
    const int mode =
        PropertyRef<EnumProperty>(namedProperty(idle ? "RecordMode" : "CurrentRecordMode")).value();
    m_RecordMode->setEnabled(idle);
    if (mode == 0) {
        chainedTrackLimitLabel->setEnabled(false);
        p_ChainedTrackLimit->setEnabled(false);
    } else if (mode == 1 || mode == 2) {
        chainedTrackLimitLabel->setEnabled(true);
        p_ChainedTrackLimit->setEnabled(true);
    }
}

void LiveLooperForm::uiUpdated()
{
    if (recordMode_.changed())
        m_RecordMode->setCurrentIndex(recordMode_.value());
    refreshSyncControls();
    if (syncedToClock_.changed())
        showSyncImage();

    // Both answers are kept because the row loop and the record controls after it depend on the
    // same change.
    const bool recordStateChanged = recordState_.changed();
    const bool nextTrackChanged = nextRecordTrack_.changed();

    // These two sum up all tracks, so they must be complete before the row loop uses the first for
    // the rings and the button logic uses the second.
    bool anyTrackRunning = false;
    bool onlyFirstTrackUsed = trackState_[0].value() != 0;
    for (int i = 0; i < kTrackCount; ++i) {
        const int state = trackState_[i].value();
        if (state >= 1 && state <= 3)
            anyTrackRunning = true;
        if (i >= 1 && state != 0)
            onlyFirstTrackUsed = false;
    }

    for (int i = 0; i < kTrackCount; ++i) {
        if (trackState_[i].changed() || nextTrackChanged || recordStateChanged) {
            refreshTrackRow(i);
            trackLength_[i].show();
            // The label depends on the state as well as the length, since a track in state 1 uses
            // the recording format.
            updateTrackLengthLabel(i);
        }
        if (trackLength_[i].changed())
            updateTrackLengthLabel(i);
        if (trackEnableMode_[i].changed())
            enableModeButtons_[i]->setText(enableModeLetter(trackEnableMode_[i].value()));
        if (trackLocation_[i].changed()) {
            // The ring goes to its start position when no track is in states 1 to 3 or the track
            // has no length, whatever location the property reports.
            const float location = (!anyTrackRunning || trackLength_[i].value() == 0)
                                       ? 0.0f
                                       : static_cast<float>(trackLocation_[i].value());
            LoopLocationIndicatorWidget* indicator = locationIndicators_[i];
            if (indicator->location_ != location) {
                indicator->location_ = location;
                if (!indicator->empty_)
                    indicator->update();
            }
        }
    }

    if (recordStateChanged) {
        updateRecordModeControls();
        // The caption is more than decoration: recordActiveButtonClicked() compares it with
        // "Start" to decide what to write, so both places must use the same text.
        m_RecordActive->setText(recordState_.value() == 0 ? QStringLiteral("Start") : QStringLiteral("Stop"));
    }

    if (currentRecordChainTrackCount_.changed() || recordStateChanged) {
        const int recordState = recordState_.value();
        if (recordState == 0 || recordState == 1 || recordState == 4) {
            p_AdvanceToNextTrack->setEnabled(false);
        } else if (recordState == 2 || recordState == 3) {
            const int chained = currentRecordChainTrackCount_.value();
            // In record states 2 and 3 the mode decides. Mode 0 lets the user advance at any time,
            // mode 2 only while the chain holds one track, and mode 1 needs in addition that no
            // track but the first is in use. A mode outside these leaves the button as it was.
            switch (currentRecordMode_.value()) {
            case 0:
                p_AdvanceToNextTrack->setEnabled(true);
                break;
            case 1:
                p_AdvanceToNextTrack->setEnabled(onlyFirstTrackUsed && chained == 1);
                break;
            case 2:
                p_AdvanceToNextTrack->setEnabled(chained == 1);
                break;
            default:
                break;
            }
        }
    }
}

void LiveLooperForm::recordActiveButtonClicked()
{
    recordActive_.write(m_RecordActive->text() == QStringLiteral("Start"));
}

void LiveLooperForm::m_RecordModeItemActivated(int index)
{
    recordMode_.write(int32_t(index));
    // uiUpdated() refreshes these controls only when the record state changes, so without this
    // call the chain limit would not follow the newly picked mode.
    updateRecordModeControls();
}

void LiveLooperForm::m_TrackSyncModeItemActivated(int index)
{
    trackSyncMode_.write(int32_t(index));
    configureSyncMultiplierEdit();
}

void LiveLooperForm::trackSyncMultiplierDivisorNumberEditValueEdited(double value)
{
    // Takes the mode from the combo box, the user's current pick. The cast drops any fraction, but
    // the edit accepts whole numbers only in modes 0 and 1.
    const int mode = m_TrackSyncMode->currentIndex();
    if (mode == 0 || mode == 1)
        trackSync1stTrackMultiplierDivisor_.write(static_cast<int32_t>(value));
    else
        trackSyncClockMultiplier_.write(value);
}

void LiveLooperForm::resetButtonClicked()
{
    if (VLMessageBox::question(this, QString::fromLatin1(kResetQuestion)) != QMessageBox::Yes)
        return;
    PropertyRef<Trigger>(namedProperty("Reset")).set(Trigger{});
}

void LiveLooperForm::trackClearButtonClicked()
{
    const int i = senderTrackIndex();
    // Read before the question opens, so it reflects the keys held at the click. Holding Ctrl
    // skips the question.
    const bool ctrl = QApplication::keyboardModifiers().testFlag(Qt::ControlModifier);
    if (!ctrl && VLMessageBox::question(this, QString::fromLatin1(kClearQuestion)) != QMessageBox::Yes)
        return;
    if (i < 0)
        return;
    // The track may have emptied or started recording while the question
    // was open.
    const int state = trackState_[i].value();
    if (state == 0 || state == 1)
        return;
    clearTrack_[i].set(Trigger{});
}

void LiveLooperForm::trackControlButtonClicked()
{
    const int i = senderTrackIndex();
    if (i < 0)
        return;
    switch (trackState_[i].value()) {
    case 0:
        nextRecordTrack_.write(int32_t(i));
        // All rows are redrawn, not just this one, because the track that was next until now has
        // to give up its glyph and get its record icon back.
        for (int t = 0; t < kTrackCount; ++t)
            refreshTrackRow(t);
        break;
    case 2:
    case 5:
        trackEnable_[i].write(false);
        break;
    case 3:
    case 4:
        trackEnable_[i].write(true);
        break;
    // A track in state 1 ignores the click.
    default:
        break;
    }
}

void LiveLooperForm::trackEnableModeMenuItemSelected(QAction* action)
{
    if (action == nullptr)
        return;
    const int i = senderTrackIndex();
    if (i < 0)
        return;
    const int mode = action->data().toInt();
    trackEnableMode_[i].write(int32_t(mode));
    // Shows the letter at once; for a pick of mode 2 the button reads "s".
    enableModeButtons_[i]->setText(enableModeLetter(mode));
}
