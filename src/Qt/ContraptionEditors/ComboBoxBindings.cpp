/*
 * Keeps combo boxes and properties in step, in both directions: updateWidget() turns the stored
 * value into a selected item, and itemActivated() turns a picked item into a property write. Each
 * binding remembers the change counter it last showed, so an unforced update with nothing new
 * leaves the box alone. The scalar binding finds its items by arithmetic or a table. The other two
 * list the entries of a pool reached through the contraption, refill on its notifications, and let
 * go of it on deactivation or destruction, whichever comes first.
 */
#include "Qt/ContraptionEditors/ComboBoxBindings.h"

#include "Portable/Application/VLPatch.h"
#include "Portable/Foundation/Assert.h"
#include "Portable/MusicalTime/RhythmicUnit.h"
#include "Portable/MusicalTime/TimeSignature.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/PropertyRef.h"
#include "Portable/Property/PropertyT.h"
#include "Qt/ContraptionEditors/VLContraptionEditorContentWidget.h"
#include "Qt/SharedUI/VLChoosers.h"
#include "Qt/SharedUI/VLDialogSeam.h"

#include <QtCore/QPointer>
#include <QtCore/QVariant>
#include <QtCore/QtEndian>
#include <QtWidgets/QComboBox>

#include <cmath>

namespace {

// Qt shows ten items by default before the popup scrolls; this lifts that limit for the pool
// lists.
constexpr int kMaxVisibleItems = 32767;

// The box must already sit inside an editor content widget, because the result of the lookup is
// dereferenced at once.
SignalProcessor& contraptionOf(QComboBox* comboBox)
{
    return enclosingContentWidget(comboBox)->contraption();
}

// Needs the context to be a VLPatch. A dynamic_cast of a null context also gives null, so the one
// assertion covers a contraption without a context too.
TimeSignaturePool& timeSignaturePoolOf(SignalProcessor& contraption)
{
    auto* patch = dynamic_cast<VLPatch*>(contraption.context());
    VL_ASSERT_MSG(patch != nullptr, "the contraption is in a patch");
    return patch->timeSignaturePool();
}

RhythmicUnitPool& rhythmicUnitPoolOf(SignalProcessor& contraption)
{
    // A missing context and a context without a pool both end as null here, so a single assertion
    // covers both.
    RhythmicUnitPool* pool = contraption.context() != nullptr ? contraption.context()->rhythmicUnitPool() : nullptr;
    VL_ASSERT_MSG(pool != nullptr, "the contraption is in a patch");
    return *pool;
}

} // namespace

// ---- scalar ----

std::vector<int32_t> ScalarPropertyComboBoxWidgetBinding::readIndexToValue(const QByteArray& bytes)
{
    std::vector<int32_t> table;
    // The integer division drops an incomplete last entry: 10 bytes give 2 entries.
    const auto count = static_cast<size_t>(bytes.size()) / sizeof(qint32);
    table.reserve(count);
    // Decoding from a byte pointer needs no alignment and gives the same values on a big-endian
    // machine.
    for (size_t i = 0; i < count; ++i)
        table.push_back(qFromLittleEndian<qint32>(bytes.constData() + i * sizeof(qint32)));
    return table;
}

// Starting lastSeen_ one behind the counter makes the first unforced updateWidget() go through.
ScalarPropertyComboBoxWidgetBinding::ScalarPropertyComboBoxWidgetBinding(Property& property, QComboBox* comboBox)
    : property_(&property), lastSeen_(property.changeCounter() - 1), comboBox_(comboBox)
{
    const int32_t type = property.typeCode();
    VL_ASSERT_MSG(type == intPropertyType || type == enumPropertyType || type == doublePropertyType,
                  "an int, enum or double property");
    // An invalid variant means the form set no table. The box is then not touched here, and its
    // first selection waits for a call of updateWidget().
    const QVariant table = comboBox->property("VLIndexToValue");
    if (table.isValid()) {
        indexToValue_ = readIndexToValue(table.toByteArray());
        updateWidget(true);
    }
}

int64_t ScalarPropertyComboBoxWidgetBinding::storedValue() const
{
    switch (property_->typeCode()) {
    case intPropertyType:
        return PropertyRef<int32_t>(property_).value();
    case enumPropertyType:
        return PropertyRef<EnumProperty>(property_).value();
    default:
        // Truncation goes toward zero on both sides: 2.9 counts as 2 and -2.9 as -2.
        return static_cast<int64_t>(std::trunc(PropertyRef<double>(property_).value()));
    }
}

// force skips the counter test, for the cases where the box is out of step although the property
// has not changed: a new table, or a pick that was refused.
void ScalarPropertyComboBoxWidgetBinding::updateWidget(bool force)
{
    const int32_t counter = property_->changeCounter();
    if (!force && counter == lastSeen_)
        return;
    lastSeen_ = counter;
    const int64_t value = storedValue();
    if (!indexToValue_.empty()) {
        // The first match wins, so with a value listed twice the later item is never selected from
        // here.
        for (size_t i = 0; i < indexToValue_.size(); ++i) {
            if (indexToValue_[i] == value) {
                comboBox_->setCurrentIndex(static_cast<int>(i));
                return;
            }
        }
        // The counter is already recorded, so an unforced update does not search again until the
        // property changes.
        return;
    }
    // Item 0 stands for the minimum: with a minimum of 3, the value 5 selects item 2.
    const double minimum = static_cast<ScalarProperty*>(property_)->minimum();
    comboBox_->setCurrentIndex(static_cast<int>(std::trunc(static_cast<double>(value) - minimum)));
}

ControllableParameterSpec ScalarPropertyComboBoxWidgetBinding::parameterIdentity(SignalProcessor* contraption) const
{
    return controllableIdentity(*property_, contraption);
}

QWidget* ScalarPropertyComboBoxWidgetBinding::widget() const
{
    return comboBox_;
}

bool ScalarPropertyComboBoxWidgetBinding::itemActivated(int index)
{
    int64_t value = 0;
    if (!indexToValue_.empty()) {
        // An item beyond a short table stands for no value and must not be read from it.
        if (index < 0 || static_cast<size_t>(index) >= indexToValue_.size())
            return false;
        value = indexToValue_[static_cast<size_t>(index)];
    } else {
        const auto* scalar = static_cast<ScalarProperty*>(property_);
        // The reverse of the arithmetic in updateWidget(): with a minimum of 3, item 2 gives 5.
        // With a maximum of 10, item 8 would give 11 and is refused.
        value = static_cast<int64_t>(std::trunc(index + scalar->minimum()));
        if (static_cast<double>(value) > std::trunc(scalar->maximum()))
            return false;
    }
    // Compared in truncated form, so picking item value 2 while a double holds 2.7 counts as no
    // change and keeps the fraction.
    if (value == storedValue())
        return false;
    if (property_->isReadOnly()) {
        // The user's pick has already moved the selection while the counter stood still, so only a
        // forced update puts the old item back.
        updateWidget(true);
        return false;
    }
    switch (property_->typeCode()) {
    case intPropertyType:
        PropertyRef<int32_t>(property_).set(static_cast<int32_t>(value));
        break;
    case enumPropertyType:
        PropertyRef<EnumProperty>(property_).set(static_cast<int32_t>(value));
        break;
    // The constructor admits three types, so what is left here is a double.
    default:
        PropertyRef<double>(property_).set(static_cast<double>(value));
        break;
    }
    return true;
}

// Replaces the whole mapping and selects anew under it. An empty list goes back to counting from
// the minimum.
void ScalarPropertyComboBoxWidgetBinding::setIndexToValue(const QList<int>& table)
{
    indexToValue_.assign(table.begin(), table.end());
    updateWidget(true);
}

// ---- rhythmic unit ----

RhythmicUnitPropertyComboBoxWidgetBinding::RhythmicUnitPropertyComboBoxWidgetBinding(Property& property,
                                                                                     QComboBox* comboBox)
    : property_(&property), lastSeen_(property.changeCounter() - 1), comboBox_(comboBox),
      contraption_(&contraptionOf(comboBox)), pool_(&rhythmicUnitPoolOf(*contraption_))
{
    VL_ASSERT_MSG(property.typeCode() == rhythmicUnitPropertyType, "a rhythmic-unit property");
    comboBox_->setMaxVisibleItems(kMaxVisibleItems);
    // Whatever the box held before is dropped, so the list starts from the pool alone.
    comboBox_->clear();
    fillRhythmicUnitComboBox(*pool_, comboBox_);
    // Each listener added in this constructor has its counterpart in detach(); the two lists must
    // stay in step.
    pool_->documentEntryAddedNotifier_.addListener(this, &RhythmicUnitPropertyComboBoxWidgetBinding::poolChanged);
    pool_->documentEntriesClearedNotifier_.addListener(this,
                                                       &RhythmicUnitPropertyComboBoxWidgetBinding::poolChanged);
    // The patch owns the pool and may go before the editor's widgets do (a
    // frame's deletion is deferred): a removed contraption is always
    // deactivated first, and from then on the pool is not ours to hear.
    contraption_->deactivatedNotifier().addListener(
        this, &RhythmicUnitPropertyComboBoxWidgetBinding::contraptionDeactivated);
}

RhythmicUnitPropertyComboBoxWidgetBinding::~RhythmicUnitPropertyComboBoxWidgetBinding()
{
    detach();
}

// A null pool_ marks the binding as detached, so deactivation followed by destruction removes the
// listeners only once.
void RhythmicUnitPropertyComboBoxWidgetBinding::detach()
{
    if (pool_ == nullptr)
        return;
    pool_->documentEntryAddedNotifier_.removeListener(this, &RhythmicUnitPropertyComboBoxWidgetBinding::poolChanged);
    pool_->documentEntriesClearedNotifier_.removeListener(this,
                                                          &RhythmicUnitPropertyComboBoxWidgetBinding::poolChanged);
    contraption_->deactivatedNotifier().removeListener(
        this, &RhythmicUnitPropertyComboBoxWidgetBinding::contraptionDeactivated);
    pool_ = nullptr;
}

// Removes this listener from the very notifier that is calling it, so the notifier has to allow
// removal during delivery.
void RhythmicUnitPropertyComboBoxWidgetBinding::contraptionDeactivated(const Notification<SignalProcessor>&)
{
    detach();
}

void RhythmicUnitPropertyComboBoxWidgetBinding::updateWidget(bool force)
{
    const int32_t counter = property_->changeCounter();
    if (!force && counter == lastSeen_)
        return;
    lastSeen_ = counter;
    selectRhythmicUnitComboBoxItem(comboBox_, PropertyRef<RhythmicUnitRef>(property_).value());
}

ControllableParameterSpec
RhythmicUnitPropertyComboBoxWidgetBinding::parameterIdentity(SignalProcessor* contraption) const
{
    return controllableIdentity(*property_, contraption);
}

QWidget* RhythmicUnitPropertyComboBoxWidgetBinding::widget() const
{
    return comboBox_;
}

bool RhythmicUnitPropertyComboBoxWidgetBinding::itemActivated(int index)
{
    PropertyRef<RhythmicUnitRef> property(property_);
    // "Other..." runs a modal dialog, in whose event loop a document switch
    // may remove the contraption and close the editor with this binding.
    const QPointer<QComboBox> alive(comboBox_);
    const RhythmicUnitRef unit = rhythmicUnitComboBoxActivated(index, comboBox_, property.value(), comboBox_);
    // The order of the tests matters: if the box is gone this binding may be gone too, and pool_
    // must not be read. A null pool_ with a living box means the contraption was deactivated
    // meanwhile, and nothing is written.
    if (alive.isNull() || pool_ == nullptr)
        return false;
    // An empty unit, as after a cancelled choice, leaves the property as it is.
    if (unit && !property_->isReadOnly())
        property.set(unit);
    return true;
}

void RhythmicUnitPropertyComboBoxWidgetBinding::poolChanged(const Notification<RhythmicUnitPool>&)
{
    if (pool_ == nullptr)
        return;
    // Taken before clear(), which loses the selection. It comes from the box, not the property,
    // and lastSeen_ stays untouched, so a property change not yet shown still gets through the
    // next updateWidget().
    const RhythmicUnitRef current = currentRhythmicUnitComboBoxItem(comboBox_);
    comboBox_->clear();
    fillRhythmicUnitComboBox(*pool_, comboBox_);
    selectRhythmicUnitComboBoxItem(comboBox_, current);
}

// ---- time signature ----

TimeSignaturePropertyComboBoxWidgetBinding::TimeSignaturePropertyComboBoxWidgetBinding(Property& property,
                                                                                       QComboBox* comboBox)
    : property_(&property), lastSeen_(property.changeCounter() - 1), comboBox_(comboBox),
      contraption_(&contraptionOf(comboBox)), pool_(&timeSignaturePoolOf(*contraption_))
{
    VL_ASSERT_MSG(property.typeCode() == timeSignaturePropertyType, "a time-signature property");
    comboBox_->setMaxVisibleItems(kMaxVisibleItems);
    // There is no clear() before the fill, here or in poolChanged(), so the fill function itself
    // has to replace the old items.
    fillTimeSignatureComboBox(*pool_, comboBox_);
    pool_->documentEntryAddedNotifier_.addListener(this, &TimeSignaturePropertyComboBoxWidgetBinding::poolChanged);
    pool_->documentEntriesClearedNotifier_.addListener(this,
                                                       &TimeSignaturePropertyComboBoxWidgetBinding::poolChanged);
    contraption_->deactivatedNotifier().addListener(
        this, &TimeSignaturePropertyComboBoxWidgetBinding::contraptionDeactivated);
}

TimeSignaturePropertyComboBoxWidgetBinding::~TimeSignaturePropertyComboBoxWidgetBinding()
{
    detach();
}

// Undoes the constructor's three registrations; a second call finds pool_ null and returns.
void TimeSignaturePropertyComboBoxWidgetBinding::detach()
{
    if (pool_ == nullptr)
        return;
    pool_->documentEntryAddedNotifier_.removeListener(this, &TimeSignaturePropertyComboBoxWidgetBinding::poolChanged);
    pool_->documentEntriesClearedNotifier_.removeListener(this,
                                                          &TimeSignaturePropertyComboBoxWidgetBinding::poolChanged);
    contraption_->deactivatedNotifier().removeListener(
        this, &TimeSignaturePropertyComboBoxWidgetBinding::contraptionDeactivated);
    pool_ = nullptr;
}

void TimeSignaturePropertyComboBoxWidgetBinding::contraptionDeactivated(const Notification<SignalProcessor>&)
{
    detach();
}

void TimeSignaturePropertyComboBoxWidgetBinding::updateWidget(bool force)
{
    const int32_t counter = property_->changeCounter();
    if (!force && counter == lastSeen_)
        return;
    lastSeen_ = counter;
    selectTimeSignatureComboBoxItem(comboBox_, PropertyRef<TimeSignatureRef>(property_).value());
}

ControllableParameterSpec
TimeSignaturePropertyComboBoxWidgetBinding::parameterIdentity(SignalProcessor* contraption) const
{
    return controllableIdentity(*property_, contraption);
}

QWidget* TimeSignaturePropertyComboBoxWidgetBinding::widget() const
{
    return comboBox_;
}

bool TimeSignaturePropertyComboBoxWidgetBinding::itemActivated(int index)
{
    if (index < 0 || index >= comboBox_->count())
        return false;
    PropertyRef<TimeSignatureRef> property(property_);
    // The last item is taken to be "Other...", so the fill function must put it there: in a box of
    // 8 items, index 7 opens the dialog.
    if (index == comboBox_->count() - 1) {
        // While this is set, poolChanged() refills the list but leaves the selection to the forced
        // update after the dialog.
        dialogOpen_ = true;
        // A document switch in the dialog's event loop may remove the
        // contraption and close the editor with this binding.
        const QPointer<QComboBox> alive(comboBox_);
        const TimeSignatureRef chosen = execTimeSignatureDialog(comboBox_, property.value());
        // Must come before any member is touched, the reset of dialogOpen_ included, since the
        // binding may have gone with the box.
        if (alive.isNull())
            return false;
        dialogOpen_ = false;
        if (pool_ == nullptr)
            return false;
        if (chosen && !property_->isReadOnly())
            property.set(chosen);
        // Shows the property's signature again, so "Other..." never stays
        // selected.
        updateWidget(true);
        return true;
    }
    // The activated item's own data: a separator holds none.
    const TimeSignatureRef chosen(static_cast<const TimeSignature*>(variantToPointer(comboBox_->itemData(index))));
    // A separator gives a null signature and so writes nothing, yet the pick still counts as
    // handled.
    if (chosen && !property_->isReadOnly())
        property.set(chosen);
    return true;
}

void TimeSignaturePropertyComboBoxWidgetBinding::poolChanged(const Notification<TimeSignaturePool>&)
{
    if (pool_ == nullptr)
        return;
    fillTimeSignatureComboBox(*pool_, comboBox_);
    // Forced, because the refill disturbs the selection without moving the property's counter.
    if (!dialogOpen_)
        updateWidget(true);
}
