/*
 * Edits the step matrix of one pattern channel, through timeline lanes and through buttons that
 * change the whole sequence at once. The lanes and buttons work on the core's working copy: a
 * button handler changes the channel's text in place, has the core write the copy to the property,
 * then refreshes the timeline. Changes from outside arrive through uiUpdated(), where the core
 * replaces a stale copy. Text taken from stepText() therefore belongs to the current copy and
 * should not be kept across a refresh.
 */
#include "Qt/ContraptionEditors/Patterns/BasslineForm.h"

#include "Qt/ContraptionEditors/Patterns/PatternMatrixEdits.h"
#include "Portable/PatchCore/Pattern.h"
#include "Portable/Utility/MinimalStandardRandom.h"
#include "Qt/Automation/VLTimelineChannelContainer.h"
#include "Qt/ContraptionEditors/TimelineChannelContainerUiUtils.h"
#include "Qt/VLQtThemedIcons.h"

#include <QtCore/QEvent>
#include <QtGui/QAction>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QMenu>

namespace {

constexpr int32_t kChannel = 1;
constexpr int kLabelColumn = 85;

} // namespace

BasslineForm::BasslineForm(QWidget* parent, ContraptionView* view)
    : VLContraptionUiContentWidgetT<Ui_BasslineForm>(parent, view), core_(*this)
{
    connect(reframeLeftButton, &QAbstractButton::clicked, this, &BasslineForm::reframeLeft);
    connect(reframeRightButton, &QAbstractButton::clicked, this, &BasslineForm::reframeRight);
    connect(randomButton, &QAbstractButton::clicked, this, &BasslineForm::randomizeSequence);

    // The menu runs from +12 down to +1, then a separator, then -1 down to -12. Each entry carries
    // its signed amount as data, so transpose() need not parse the label.
    transposeMenu_ = new QMenu(this);
    for (int n = 12; n >= 1; --n)
        transposeMenu_->addAction(QStringLiteral("+%1").arg(n))->setData(n);
    transposeMenu_->addSeparator();
    for (int n = 1; n <= 12; ++n)
        transposeMenu_->addAction(QStringLiteral("-%1").arg(n))->setData(-n);
    // Connected after the menu is filled, so one loop covers both halves; the separator carries no
    // amount and is passed over.
    for (QAction* action : transposeMenu_->actions())
        if (!action->isSeparator())
            connect(action, &QAction::triggered, this, &BasslineForm::transpose);
    transposeButton->setMenu(transposeMenu_);
    setWaveformIcons();

    core_.setUpTimeline(timelineChannelContainer, SLOT(userEditedTimeSignatureSequence()),
                        SLOT(userChangedActiveTimeRange(double, double)),
                        SLOT(patternMatrixResolutionComboBoxItemActivated(int)), kLabelColumn, QString(), false);
    // The three cell lanes share one record layout and differ in column: 0 for on/off, 1 for
    // accents, 2 for ties. Each has its own pair of characters for set and clear.
    const char* record = Pattern::basslineDefaultRecord;
    const auto length = static_cast<int32_t>(Pattern::basslineRecordLength);
    core_.addCellLane(timelineChannelContainer, QStringLiteral("On / Off"), kChannel, "bm", 0, 'x', '.', length, record);
    core_.addCellLane(timelineChannelContainer, QStringLiteral("Accents"), kChannel, "bm", 1, '!', ' ', length, record);
    core_.addCellLane(timelineChannelContainer, QStringLiteral("Ties"), kChannel, "bm", 2, '-', ' ', length, record);
    core_.addNoteLane(timelineChannelContainer, QStringLiteral("Notes"));
    core_.finishTimeline(timelineChannelContainer);

    // The pattern buttons stand in the label column beside the signatures.
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(0);
    for (QWidget* button : {static_cast<QWidget*>(randomButton), static_cast<QWidget*>(transposeButton),
                            static_cast<QWidget*>(reframeLeftButton), static_cast<QWidget*>(reframeRightButton)})
        buttons->addWidget(button);
    buttons->addSpacing(2);
    // The corner holds the resolution box at its bottom, beside the ruler;
    // its top is beside the signatures.
    if (auto* corner = qobject_cast<QBoxLayout*>(timelineChannelContainer->topLeftCornerWidget()->layout()))
        corner->insertLayout(0, buttons);

    // Runs once the lanes exist, because it hands the step length to the lanes the core has
    // registered.
    core_.applyResolution(core_.pattern().matrixResolution());
    core_.listenToRhythmicUnitPool();
    resize(0, 0);
}

BasslineForm::~BasslineForm() = default;

// Called from the constructor and again from event() on a palette change, so that the icons are
// fetched anew for the new colours.
void BasslineForm::setWaveformIcons()
{
    p0_Waveform->setIcon(themedIcon(":images/Bassline_SawWave.png"));
    p1_Waveform->setIcon(themedIcon(":images/Bassline_SquareWave.png"));
}

bool BasslineForm::event(QEvent* event)
{
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange)
        setWaveformIcons();
    // The event still goes to the base class, which has its own handling to do.
    return VLContraptionEditorContentWidget::event(event);
}

void BasslineForm::showEvent(QShowEvent* event)
{
    VLContraptionEditorContentWidget::showEvent(event);
    core_.shown();
}

void BasslineForm::uiUpdated()
{
    core_.uiUpdated();
}

// Gives direct access to the working copy's text, so a change here reaches the property only with
// a later write-back. Fetch it after adoptPropertyValueIfStale(), which may put another copy in
// place.
std::string& BasslineForm::stepText()
{
    return *core_.pattern().matrixText(kChannel);
}

// The copy is brought up to date first, so the rotation starts from the property's present value
// and the unconditional write-back doesn't undo someone else's change. The step count is taken
// after that, since it depends on the adopted pattern.
void BasslineForm::reframe(bool left)
{
    core_.adoptPropertyValueIfStale();
    const int32_t steps = patternStepCount(core_.pattern(), Pattern::basslineRecordLength);
    reframeMatrixSteps(stepText(), steps, Pattern::basslineRecordLength, Pattern::basslineDefaultRecord, left);
    core_.writeBack();
    refreshPatternTimelineChannels(timelineChannelContainer);
}

void BasslineForm::reframeLeft()
{
    reframe(true);
}

void BasslineForm::reframeRight()
{
    reframe(false);
}

void BasslineForm::randomizeSequence()
{
    // Same order as in reframe(): adopt, count the steps, edit, write back, redraw.
    core_.adoptPropertyValueIfStale();
    const int32_t steps = patternStepCount(core_.pattern(), Pattern::basslineRecordLength);
    randomiseBasslineSteps(stepText(), steps, [] { return minimalStandardRandom(); });
    core_.writeBack();
    refreshPatternTimelineChannels(timelineChannelContainer);
}

void BasslineForm::transpose()
{
    // The triggered menu entry is the sender. A direct call has no sender, and the method then
    // returns without touching the pattern.
    auto* action = qobject_cast<QAction*>(sender());
    if (action == nullptr)
        return;
    const int32_t steps = patternStepCount(core_.pattern(), Pattern::basslineRecordLength);
    transposeBasslineSteps(stepText(), steps, action->data().toInt());
    core_.writeBackIfCurrent();
    refreshPatternTimelineChannels(timelineChannelContainer);
}

void BasslineForm::userChangedActiveTimeRange(double, double maximum)
{
    core_.activeRangeChanged(maximum);
}

void BasslineForm::userEditedTimeSignatureSequence()
{
    core_.timeSignaturesEdited();
}

void BasslineForm::patternMatrixResolutionComboBoxItemActivated(int index)
{
    // The core ignores a null box, so a sender that isn't a combo box does no harm.
    core_.resolutionActivated(qobject_cast<QComboBox*>(sender()), index);
}
