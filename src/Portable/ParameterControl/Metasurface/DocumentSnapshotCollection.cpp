/*
 * Keeps the document's snapshots in a slot vector where a null entry is an empty slot, and keeps
 * that vector in step with the snapshot target as contraptions come and go. Storing, deleting and
 * moving work on the slots, trim empty ones from the end, notify listeners and mark the document
 * modified. Target changes, clearing and reading XML run inside a nesting batch count, so
 * listeners get one changed notification when the outermost batch closes. Ids come from a growing
 * counter, and names are made unique by a number in brackets when a snapshot is stored.
 */
#include "Portable/ParameterControl/Metasurface/DocumentSnapshotCollection.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/ParameterControl/Metasurface/DocumentSnapshot.h"
#include "Portable/ParameterControl/Metasurface/DocumentSnapshotTarget.h"
#include "Portable/ParameterControl/Metasurface/SnapshotContraptionSource.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/RowMoveOperations.h"
#include "Portable/XML/ChildElementIterator.h"
#include "Portable/XML/XmlReading.h"
#include "Portable/XML/XmlWriter.h"

#include <algorithm>
#include <climits>
#include <cstdio>

namespace {

// Splits "<base> (<n>)", with one to four digits and a space that is not the
// first character, into base and n; any other name is its own base with 1.
void splitName(const std::string& name, std::string& base, int32_t& number)
{
    // The defaults are set first and overwritten only at the very end, so each early return below
    // leaves the whole name as base with number 1.
    base = name;
    number = 1;
    const auto n = static_cast<std::ptrdiff_t>(name.size());
    if (n == 0 || name[static_cast<std::size_t>(n - 1)] != ')')
        return;
    // Scans backwards from the character before ')'. For "Pad (12)", i starts at 6, the digits
    // give 2 and then 2 + 1 * 10 = 12, '(' is found at 4 and the space at 3, so base is "Pad" and
    // number 12.
    std::ptrdiff_t i = n - 2;
    int32_t value = 0;
    int32_t digits = 0;
    int32_t scale = 1;
    while (i >= 0 && name[static_cast<std::size_t>(i)] >= '0' && name[static_cast<std::size_t>(i)] <= '9') {
        // The limit of four digits also keeps value (at most 9999) and scale (at most 10000) far
        // from overflowing.
        if (++digits > 4)
            return;
        value += (name[static_cast<std::size_t>(i)] - '0') * scale;
        scale *= 10;
        --i;
    }
    // "Pad ()" stops here because it has no digits, and "12)" because the scan ran off the front;
    // i < 0 has to be tested before the character is read.
    if (digits == 0 || i < 0 || name[static_cast<std::size_t>(i)] != '(')
        return;
    --i;
    // Requiring i >= 1 keeps the base from being empty: " (3)" reaches this line with i = 0 and
    // "(3)" with i = -1, and both stay whole names.
    if (i < 1 || name[static_cast<std::size_t>(i)] != ' ')
        return;
    base = name.substr(0, static_cast<std::size_t>(i));
    number = value;
}

} // namespace

DocumentSnapshotCollection::DocumentSnapshotCollection(Document* document,
                                                       SnapshotContraptionSource& contraptions)
    : contraptions_(contraptions), target_(std::make_unique<DocumentSnapshotTarget>(document))
{
    // From here on the collection only hears of contraptions that join later; those already in the
    // source are not walked.
    contraptions_.snapshotContraptionAddedNotifier().addListener(
        this, &DocumentSnapshotCollection::contraptionAdded);
    contraptions_.snapshotContraptionAboutToBeRemovedNotifier().addListener(
        this, &DocumentSnapshotCollection::contraptionAboutToBeRemoved);
    // The two target notifications act as a bracket: the first opens a batch and the second closes
    // it, so they must arrive in pairs.
    target_->aboutToChangeNotifier().addListener(this, &DocumentSnapshotCollection::targetAboutToChange);
    target_->changedNotifier().addListener(this, &DocumentSnapshotCollection::targetChanged);
}

DocumentSnapshotCollection::~DocumentSnapshotCollection()
{
    // The snapshots must go while the collection's notifiers and target still exist: they hold a
    // reference to the target, and their notifiers chain to members that are declared after
    // snapshots_ and so would be destroyed before it.
    clear();
    contraptions_.snapshotContraptionAddedNotifier().removeListener(
        this, &DocumentSnapshotCollection::contraptionAdded);
    contraptions_.snapshotContraptionAboutToBeRemovedNotifier().removeListener(
        this, &DocumentSnapshotCollection::contraptionAboutToBeRemoved);
    target_->aboutToChangeNotifier().removeListener(this, &DocumentSnapshotCollection::targetAboutToChange);
    target_->changedNotifier().removeListener(this, &DocumentSnapshotCollection::targetChanged);
}

// ---- Queries ----------------------------------------------------------------------

DocumentSnapshot* DocumentSnapshotCollection::snapshotAt(int32_t index) const
{
    // The range check lets callers such as indexHasSnapshot pass an unchecked index, including one
    // past the end.
    if (index < 0 || index >= slotCount())
        return nullptr;
    return snapshots_[static_cast<std::size_t>(index)].get();
}

bool DocumentSnapshotCollection::indexHasSnapshot(int32_t index) const
{
    return snapshotAt(index) != nullptr;
}

int32_t DocumentSnapshotCollection::indexOfSnapshot(const DocumentSnapshot* snapshot) const
{
    // The null test keeps a null argument from matching an empty slot, which holds null too.
    for (std::size_t i = 0; i < snapshots_.size(); ++i)
        if (snapshot != nullptr && snapshots_[i].get() == snapshot)
            return static_cast<int32_t>(i);
    return -1;
}

DocumentSnapshot* DocumentSnapshotCollection::findByName(const std::string& name) const
{
    for (const auto& snapshot : snapshots_)
        if (snapshot && snapshot->name() == name)
            return snapshot.get();
    return nullptr;
}

DocumentSnapshot* DocumentSnapshotCollection::findById(int32_t id) const
{
    for (const auto& snapshot : snapshots_)
        if (snapshot && snapshot->id() == id)
            return snapshot.get();
    return nullptr;
}

// ---- Helpers ----------------------------------------------------------------------

void DocumentSnapshotCollection::markDocumentModified()
{
    target_->markDocumentModified();
}

void DocumentSnapshotCollection::notifyChanged()
{
    changedNotifier_.notify(Notification<DocumentSnapshotCollection>(this));
}

void DocumentSnapshotCollection::beginBatchUpdate()
{
    ++batchUpdateCount_;
}

void DocumentSnapshotCollection::endBatchUpdate()
{
    VL_ASSERT(batchUpdateCount_ > 0);
    // Changed goes out when the count returns to 0, whether or not something changed within the
    // batch. With nested batches, 2 to 1 sends nothing and 1 to 0 sends once.
    if (--batchUpdateCount_ == 0)
        notifyChanged();
}

void DocumentSnapshotCollection::trimTrailingEmptySlots()
{
    while (!snapshots_.empty() && !snapshots_.back())
        snapshots_.pop_back();
}

int32_t DocumentSnapshotCollection::takeSnapshotId()
{
    // Ids only grow; should they ever run out, they start again from 1,
    // passing over those still in use.
    for (;;) {
        // The counter moves on even if the id is then rejected, so the loop tries the next one. It
        // ends because the slot bound keeps the live snapshots far fewer than the positive ids.
        const int32_t id = nextSnapshotId_;
        nextSnapshotId_ = id == INT32_MAX ? 1 : id + 1;
        if (findById(id) == nullptr)
            return id;
    }
}

DocumentSnapshot* DocumentSnapshotCollection::makeSnapshot(const std::string& name, int32_t index)
{
    // Growing fills the gap with empty slots: with 3 slots and index 5, slots 3 and 4 become null.
    if (slotCount() <= index)
        snapshots_.resize(static_cast<std::size_t>(index) + 1);
    auto& slot = snapshots_[static_cast<std::size_t>(index)];
    // Unlike storeSnapshotAt, this takes the name as given, captures nothing and notifies nobody;
    // readXml fills in the values and sends created itself.
    slot = std::make_unique<DocumentSnapshot>(*this, *target_, name, index, takeSnapshotId());
    return slot.get();
}

// ---- Storing and deleting -----------------------------------------------------------

DocumentSnapshot* DocumentSnapshotCollection::storeNewSnapshot(const std::string& name)
{
    // Finds the first hole; without one, index ends at slotCount(), which appends.
    int32_t index = 0;
    while (index < slotCount() && snapshots_[static_cast<std::size_t>(index)])
        ++index;
    // A document may fill every slot the bound allows.
    if (index >= maximumSlotCount)
        return nullptr;
    return storeSnapshotAt(name, index);
}

DocumentSnapshot* DocumentSnapshotCollection::storeSnapshotAt(const std::string& name, int32_t index)
{
    VL_ASSERT_MSG(index >= 0 && (index >= slotCount() || !snapshots_[static_cast<std::size_t>(index)]),
                  "index >= 0 && index >= snapshots_.size() || snapshots_[ index ] == 0");
    VL_ASSERT(index < maximumSlotCount);
    const std::string unique = defaultSnapshotName(name);
    // Made and captured before it takes its slot, so that no listener sees
    // a snapshot without values.
    auto snapshot = std::make_unique<DocumentSnapshot>(*this, *target_, unique, index, takeSnapshotId());
    snapshot->capture();
    if (slotCount() <= index)
        snapshots_.resize(static_cast<std::size_t>(index) + 1);
    // The plain pointer is taken before the move, which leaves the unique_ptr null.
    DocumentSnapshot* stored = snapshot.get();
    snapshots_[static_cast<std::size_t>(index)] = std::move(snapshot);
    notifyChanged();
    stored->createdNotifier().notify(Notification<DocumentSnapshot>(stored));
    markDocumentModified();
    return stored;
}

void DocumentSnapshotCollection::overwriteSnapshot(int32_t index)
{
    VL_ASSERT_MSG(indexHasSnapshot(index),
                  "index >= 0 && index < snapshots_.size() && snapshots_[ index ] != 0");
    // The capture marks the document modified, so only changed remains to be sent here.
    snapshots_[static_cast<std::size_t>(index)]->capture();
    notifyChanged();
}

void DocumentSnapshotCollection::deleteSnapshot(int32_t index)
{
    VL_ASSERT_MSG(indexHasSnapshot(index),
                  "index >= 0 && index < snapshots_.size() && snapshots_[ index ] != 0");
    // Taken out of its slot before listeners hear of it: they can still use the snapshot, but
    // looking it up in the collection no longer finds it, and its index() may lie past the trimmed
    // end.
    std::unique_ptr<DocumentSnapshot> snapshot = std::move(snapshots_[static_cast<std::size_t>(index)]);
    trimTrailingEmptySlots();
    snapshot->aboutToBeDeletedNotifier().notify(Notification<DocumentSnapshot>(snapshot.get()));
    snapshot.reset();
    notifyChanged();
    markDocumentModified();
}

void DocumentSnapshotCollection::moveSnapshots(const RowMoveOperations& moves)
{
    // Sent before anything moves, so listeners still see the old arrangement.
    aboutToReorderNotifier_.notify(Notification<DocumentSnapshotCollection>(this));
    for (int32_t index : moves.removals_)
        if (index >= 0 && index < slotCount())
            VL_ASSERT_MSG(!indexHasSnapshot(index), "!indexHasSnapshot(*i)");

    // All moving snapshots are lifted out before one is put down, so that plans with overlapping
    // slots work. With the moves {0, 1} and {1, 0}, both slots are empty before either is filled,
    // and the two swap.
    std::vector<std::unique_ptr<DocumentSnapshot>> taken;
    taken.reserve(moves.moves_.size());
    int32_t largestTarget = -1;
    for (const auto& [from, to] : moves.moves_) {
        VL_ASSERT(indexHasSnapshot(from));
        VL_ASSERT(to >= 0 && to < maximumSlotCount);
        taken.push_back(std::move(snapshots_[static_cast<std::size_t>(from)]));
        largestTarget = std::max(largestTarget, to);
    }
    if (slotCount() <= largestTarget)
        snapshots_.resize(static_cast<std::size_t>(largestTarget) + 1);
    // taken has the same order as moves_, so entry i belongs to the target of move i.
    for (std::size_t i = 0; i < taken.size(); ++i) {
        const int32_t to = moves.moves_[i].second;
        auto& slot = snapshots_[static_cast<std::size_t>(to)];
        // A plan that moves a snapshot onto one that stays would lose it.
        VL_ASSERT(!slot);
        taken[i]->setIndex(to);
        slot = std::move(taken[i]);
    }
    trimTrailingEmptySlots();
    // The notification refers to the caller's plan rather than copying it, so listeners must not
    // keep it. No changed notification is sent for a move.
    reorderedNotifier_.notify(DocumentSnapshotsReorderedNotification(this, moves));
    markDocumentModified();
}

void DocumentSnapshotCollection::clear()
{
    beginBatchUpdate();
    while (!snapshots_.empty()) {
        // Popped before its listeners are told, and destroyed at the end of each pass, after the
        // notification.
        std::unique_ptr<DocumentSnapshot> snapshot = std::move(snapshots_.back());
        snapshots_.pop_back();
        if (snapshot)
            snapshot->aboutToBeDeletedNotifier().notify(Notification<DocumentSnapshot>(snapshot.get()));
    }
    endBatchUpdate();
}

std::string DocumentSnapshotCollection::defaultSnapshotName(const std::string& requested) const
{
    const std::string name = requested.empty() ? std::string(defaultName) : requested;
    if (findByName(name) == nullptr)
        return name;
    std::string base;
    int32_t number = 1;
    // If "Pad (2)" is requested and taken while "Pad (5)" exists, base is "Pad", next starts at 3,
    // the scan raises it to 6, and the result is "Pad (6)".
    splitName(name, base, number);
    int32_t next = number + 1;
    for (const auto& snapshot : snapshots_) {
        // A cheap prefix test before splitting; "Padding (7)" passes it for base "Pad" but fails
        // the exact comparison below.
        if (!snapshot || snapshot->name().compare(0, base.size(), base) != 0)
            continue;
        std::string otherBase;
        int32_t otherNumber = 1;
        splitName(snapshot->name(), otherBase, otherNumber);
        if (otherBase == base)
            next = std::max(next, otherNumber + 1);
    }
    // Numbers of five digits do not split off, so a name made past 9999 is
    // not seen by the scan above: count on until the name is free.
    for (;;) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, " (%d)", next);
        std::string candidate = base + suffix;
        if (findByName(candidate) == nullptr)
            return candidate;
        ++next;
    }
}

// ---- Contraptions and enable flags ------------------------------------------------

void DocumentSnapshotCollection::contraptionAdded(const Notification<SignalProcessor>& notification)
{
    // The target and the snapshots must grow together, since a contraption's position in the
    // target is also its position in each snapshot.
    target_->addContraption(*notification.subject());
    for (auto& snapshot : snapshots_)
        if (snapshot)
            snapshot->appendNullContraptionSnapshot();
}

void DocumentSnapshotCollection::contraptionAboutToBeRemoved(
    const Notification<SignalProcessor>& notification)
{
    // A contraption that joined before the collection existed has no target.
    if (target_->indexOfContraption(notification.subject()) < 0)
        return;
    // The index returned by the target says which entry each snapshot has to drop to stay aligned
    // with it.
    const int32_t index = target_->removeContraption(*notification.subject());
    for (auto& snapshot : snapshots_)
        if (snapshot)
            snapshot->removeContraptionSnapshot(index);
    // Inside an open batch the closing call sends changed instead.
    if (batchUpdateCount_ == 0)
        notifyChanged();
}

void DocumentSnapshotCollection::targetAboutToChange(const Notification<DocumentSnapshotTarget>&)
{
    beginBatchUpdate();
}

void DocumentSnapshotCollection::targetChanged(const Notification<DocumentSnapshotTarget>&)
{
    endBatchUpdate();
}

// ---- XML --------------------------------------------------------------------------

void DocumentSnapshotCollection::readXml(const InstancePtr<DOM::Element>& root)
{
    // Keeps the count above 0 throughout, so the batch that clear() opens and closes sends no
    // changed notification of its own.
    beginBatchUpdate();
    clear();
    // Everything is switched off first, so that properties enabled for the previous contents do
    // not carry over into the mask read next.
    target_->setAllPropertiesEnabled(false);
    target_->readRestoreMaskXml(root);

    const InstancePtr<DOM::Element> list = findDescendantElement(root, "document-snapshots");
    for (ChildElementIterator i(list, "document-snapshot"); i.current(); i.next()) {
        const std::string name = attributeAsString(i.current(), "name");
        if (name.empty())
            continue;
        // Without an "index" attribute the snapshot goes after the last slot. If two elements
        // claim one slot, the first keeps it and the later one is skipped.
        const int32_t index = attributeAsLong(i.current(), "index", slotCount());
        if (index < 0 || index >= maximumSlotCount || indexHasSnapshot(index))
            continue;
        DocumentSnapshot* snapshot = makeSnapshot(name, index);
        snapshot->readXml(i.current());
        // Sent after the values are read, so listeners see the snapshot filled.
        snapshot->createdNotifier().notify(Notification<DocumentSnapshot>(snapshot));
    }
    // A document's last slot may have been skipped.
    trimTrailingEmptySlots();
    endBatchUpdate();
}

void DocumentSnapshotCollection::writeXml(XmlWriter& writer) const
{
    target_->writeRestoreMaskXml(writer);
    writer.beginElement("document-snapshots");
    // Empty slots are not written; the slot index passed along lets the gaps come back when the
    // document is read.
    for (std::size_t i = 0; i < snapshots_.size(); ++i)
        if (snapshots_[i])
            snapshots_[i]->writeXml(writer, static_cast<int32_t>(i));
    writer.endElement();
}
