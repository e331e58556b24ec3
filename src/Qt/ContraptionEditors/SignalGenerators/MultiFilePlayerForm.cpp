/*
 * Shows and drives a group of soundfile properties that play together. The constructor resolves
 * the properties and hands the file references to the table; uiUpdated() then pulls their state
 * into the table, play button, time label and slider. User actions go the other way, with a slider
 * drag writing the location and a press of play retrying unreadable files. The duration and the
 * play state are worked out afresh from the properties, not stored.
 */
#include "Qt/ContraptionEditors/SignalGenerators/MultiFilePlayerForm.h"

#include "Portable/Application/Document/ContraptionView.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/Property.h"
#include "Portable/Property/PropertyRef.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Property/PropertyTableRep.h"
#include "Qt/ContraptionEditors/SoundfilePropertyUiUtils.h"
#include "Qt/VLQtThemedIcons.h"

#include <QtGui/QShowEvent>
#include <QtWidgets/QAbstractButton>

#include <algorithm>
#include <vector>

// The table is given the address of fileProperties_, not a copy, so the vector has to be filled
// before that call and must not change size afterwards. The null third argument means there are no
// requested channel counts, which belong to recorders.
MultiFilePlayerForm::MultiFilePlayerForm(QWidget* parent, ContraptionView* view)
    : VLContraptionUiContentWidgetT<Ui_MultiFilePlayerForm>(parent, view),
      fileProperties_(multifileform::indexedReferences(*this, "File_", contraption().audioOutletCount(),
                                                       soundfilePropertyType)),
      location_(multifileform::namedReference(*this, "Location", doublePropertyType)),
      state_(multifileform::namedReference(*this, "State", enumPropertyType))
{
    setUserResizable(true);
    if (view != nullptr)
        view->setPersistEditorSize(true);
    p_Active->setIcon(playStopIcon());
    p_Active->setToolTip(QStringLiteral("Play / Stop"));
    connect(locationSlider, &QSlider::sliderMoved, this, &MultiFilePlayerForm::locationSliderMoved);
    locationSlider->installEventFilter(this);
    filesTable->setFileProperties(&contraption(), &fileProperties_, nullptr);
    connect(filesTable, &MultiFilePlayerRecorderTableView::fileChanged, this,
            &MultiFilePlayerForm::fileTableFileChanged);
    // Queued: the binding, made when the form is first polished, raises
    // "Active" on the same click, and a try that fails must come after it to
    // take the press back.
    connect(p_Active, &QAbstractButton::clicked, this, &MultiFilePlayerForm::playButtonClicked,
            Qt::QueuedConnection);
}

void MultiFilePlayerForm::playButtonClicked(bool checked)
{
    // Releasing the button needs no retry; only a press goes on.
    if (!checked)
        return;
    std::vector<Property*> files;
    for (const TablePropertyRef& ref : fileProperties_)
        files.push_back(ref.property_);
    Property* active = contraption().propertyTable().rep().findProperty("Active");
    if (active != nullptr && retryUnreadableSoundfiles(this, contraption(), files, *active))
        updateUi();
}

MultiFilePlayerForm::~MultiFilePlayerForm() = default;

bool MultiFilePlayerForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == locationSlider && multifileform::swallowWheel(event))
        return true;
    return VLContraptionUiContentWidgetT<Ui_MultiFilePlayerForm>::eventFilter(watched, event);
}

bool MultiFilePlayerForm::canPlay() const
{
    bool anyReady = false;
    for (const TablePropertyRef& ref : fileProperties_) {
        const Soundfile soundfile = propertySoundfile(*ref.property_);
        if (soundfile.isNull())
            continue;
        // One loading file blocks play even if an earlier row was ready. Files in other states
        // that are not ready neither allow play nor prevent it.
        if (soundfile.state() == Soundfile::sLoading)
            return false;
        anyReady = anyReady || soundfile.state() == Soundfile::sReady;
    }
    return anyReady;
}

double MultiFilePlayerForm::longestFileDuration() const
{
    double longest = 0.0;
    size_t row = 0;
    while (row < fileProperties_.size()) {
        const Soundfile soundfile = propertySoundfile(*fileProperties_[row].property_);
        // A ready file covers as many rows as it has channels, so the walk jumps past them. With a
        // 10 s stereo file in row 0 and a 60 s file in row 1, row 1 is skipped and the result is
        // 10. The minimum step of 1 keeps the loop moving.
        if (!soundfile.isNull() && soundfile.state() == Soundfile::sReady) {
            longest = std::max(longest, soundfileDurationSeconds(soundfile));
            row += static_cast<size_t>(std::max(soundfile.channelCount(), 1));
        } else {
            ++row;
        }
    }
    return longest;
}

void MultiFilePlayerForm::uiUpdated()
{
    filesTable->tableModel()->updateRows(0, filesTable->lastVisibleRow(), false);
    p_Active->setEnabled(canPlay());
    const double total = longestFileDuration();
    const double location = PropertyRef<double>(location_.property_).value();
    multifileform::updateDurationLabel(*durationLabel, durationState_, total, location);
    // setValue() raises sliderMoved only while the handle is held, so a slider that merely follows
    // playback does not seek.
    if (multifileform::takeChange(location_))
        locationSlider->setValue(multifileform::sliderValueForLocation(location, total));
    // State 2 shows the button released and other values show it pressed. setChecked() does not
    // raise clicked, so this cannot start a retry.
    if (multifileform::takeChange(state_))
        p_Active->setChecked(PropertyRef<EnumProperty>(state_.property_).value() != 2);
}

void MultiFilePlayerForm::locationSliderMoved(int value)
{
    multifileform::seekToSliderValue(location_, value, longestFileDuration());
}

void MultiFilePlayerForm::fileTableFileChanged()
{
    aboutToUpdateUi();
    uiUpdated();
}

void MultiFilePlayerForm::showEvent(QShowEvent* event)
{
    VLContraptionUiContentWidgetT<Ui_MultiFilePlayerForm>::showEvent(event);
    // The form may grow until the table reaches its own maximum: with a table maximum of 400, a
    // form height of 300 and a table height of 180, the limit is 520. The sum is 64-bit and
    // clamped to the largest height Qt accepts.
    const qint64 most = qint64(filesTable->maximumHeight()) + height() - filesTable->height();
    setMaximumHeight(static_cast<int>(std::clamp<qint64>(most, 0, QWIDGETSIZE_MAX)));
}
