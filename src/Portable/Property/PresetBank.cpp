#include "Portable/Property/PresetBank.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/Property/Preset.h"
#include "Portable/Property/PropertyScale.h"
#include "Portable/Property/PropertyTableRep.h"
#include "Portable/Property/PropertyUnit.h"
#include "Portable/Property/RetirableValue.h"
#include "Portable/Property/RowMoveOperations.h"
#include "Portable/Property/SharedString.h"
#include "Portable/Utility/AsyncCommandQueue.h"
#include "Portable/Utility/OrderedCommandSender.h"
#include "Portable/XML/ChildElementIterator.h"
#include "Portable/XML/XmlReading.h"
#include "Portable/XML/XmlWriter.h"

#include <cstring>
#include <deque>
#include <type_traits>
#include <utility>
#include <variant>

// What a command that may displace an object on the audio thread carries back
// to the GUI thread. The GUI thread allocates it with the command, so the
// audio thread can hand back whatever it stopped using (or nothing) without
// allocating; it always returns, through the reply queue or, when that is
// full, through the bank's parked stack.
struct PresetBank::RtReturn
{
    RtReturn* next = nullptr;
    PropertyTable::Memento* memento = nullptr;
    PresetMementoArray* array = nullptr;
};

namespace {

const ScalarPropertyTraits& currentPresetTraits()
{
    static const ScalarPropertyTraits traits("CurrentPreset", 0, 0.0, 2147483647.0, &intNoUnit, &linearScale);
    return traits;
}

} // namespace

// The commands the bank sends to the audio thread and the reply that comes
// back. Forward commands run on the audio thread, inside the forward queue's
// executeAll, whose context is the address of a slot holding the reply queue;
// a null context means the bank has no queue and runs them itself on the GUI
// thread.
//
// Every forward command carries the bank's generation as it was made. Reading
// a document starts a new generation and sends one ResetRtPresets with the
// whole new state; commands of an older generation that are still in flight
// then do nothing but hand back what they carry.
class PresetBankCommands
{
public:
    using Memento = PropertyTable::Memento;
    using RtReturn = PresetBank::RtReturn;

    // Puts a memento, whose reference was taken for the audio thread, into
    // the audio thread's array; the one it displaces goes back.
    // A store the audio thread's array has no room for (which the
    // generations rule out) hands its memento straight back: the audio
    // thread must not stop on it.
    struct StoreRtMemento
    {
        PresetBank* bank;
        Memento* memento;
        RtReturn* envelope;
        int32_t index0;
        uint32_t generation;

        static void execute(void* context, void* arguments, int32_t bytes)
        {
            const auto command = readQueuedCommand<StoreRtMemento>(arguments, bytes);
            PresetBank* that = command.bank;
            PresetMementoArray* rt = that->rtPresetMementos_;
            if (isCurrent(*that, command.generation) && rt != nullptr && command.index0 < rt->capacity())
                command.envelope->memento = rt->exchange(command.index0, command.memento);
            else
                command.envelope->memento = command.memento;
            returnToGuiThread(context, that, command.envelope);
        }
    };

    // Installs a new array for the audio thread; the old one goes back.
    struct ReplaceRtMementos
    {
        PresetBank* bank;
        PresetMementoArray* array;
        RtReturn* envelope;
        int32_t capacity;
        uint32_t generation;

        static void execute(void* context, void* arguments, int32_t bytes)
        {
            const auto command = readQueuedCommand<ReplaceRtMementos>(arguments, bytes);
            PresetBank* that = command.bank;
            if (isCurrent(*that, command.generation))
                command.envelope->array = std::exchange(that->rtPresetMementos_, command.array);
            else
                command.envelope->array = command.array;
            returnToGuiThread(context, that, command.envelope);
        }
    };

    // Installs the whole state a document gave the bank (an array, or none,
    // and the current preset with its revision sum) and starts its
    // generation on the audio thread; the old array goes back.
    struct ResetRtPresets
    {
        PresetBank* bank;
        PresetMementoArray* array; // null: the bank has no presets
        RtReturn* envelope;
        int32_t capacity;
        uint32_t generation;
        int32_t currentPreset;
        int32_t revisionSum;

        static void execute(void* context, void* arguments, int32_t bytes)
        {
            const auto command = readQueuedCommand<ResetRtPresets>(arguments, bytes);
            PresetBank* that = command.bank;
            if (isCurrent(*that, command.generation)) {
                command.envelope->array = std::exchange(that->rtPresetMementos_, command.array);
                that->rtGeneration_ = command.generation;
                that->setCurrentRevisionSum(command.revisionSum);
                that->currentPreset_.setValue(command.currentPreset);
            } else {
                command.envelope->array = command.array; // a later document overtook it
            }
            returnToGuiThread(context, that, command.envelope);
        }
    };

    // Takes a preset out of the audio thread's array; it goes back.
    struct DeleteRtMemento
    {
        PresetBank* bank;
        RtReturn* envelope;
        int32_t index0;
        int32_t newCount;
        uint32_t generation;

        static void execute(void* context, void* arguments, int32_t bytes)
        {
            const auto command = readQueuedCommand<DeleteRtMemento>(arguments, bytes);
            PresetBank* that = command.bank;
            PresetMementoArray* rt = that->rtPresetMementos_;
            if (isCurrent(*that, command.generation) && rt != nullptr && command.index0 < rt->count()) {
                if (that->currentPreset() == command.index0 + 1)
                    that->currentPreset_.setValue(0);
                command.envelope->memento = rt->take(command.index0, command.newCount);
            }
            returnToGuiThread(context, that, command.envelope);
        }
    };

    // Makes a stored preset current, unless the audio thread recalled
    // another one after the store took its snapshot: that recall's revision
    // sum is then the newer one, and it wins.
    struct SetCurrentPresetAfterStore
    {
        PresetBank* bank;
        int32_t revisionSum;
        int32_t number;
        uint32_t generation;

        static void execute(void*, void* arguments, int32_t bytes)
        {
            const auto command = readQueuedCommand<SetCurrentPresetAfterStore>(arguments, bytes);
            PresetBank* that = command.bank;
            if (!isCurrent(*that, command.generation))
                return;
            // Sums wrap: compared as a distance modulo 2^32.
            const uint32_t distance = static_cast<uint32_t>(command.revisionSum) -
                                      static_cast<uint32_t>(that->currentRevisionSum());
            if (that->currentPreset() == 0 || distance < 2147483647u) {
                that->setCurrentRevisionSum(command.revisionSum);
                that->currentPreset_.setValue(command.number);
            }
        }
    };

    // A recall asked for before a document was read would overwrite the
    // values read with it: it does nothing.
    struct RecallPreset
    {
        PresetBank* bank;
        int32_t number;
        uint32_t generation;

        static void execute(void*, void* arguments, int32_t bytes)
        {
            const auto command = readQueuedCommand<RecallPreset>(arguments, bytes);
            if (isCurrent(*command.bank, command.generation))
                command.bank->recallPresetRt(command.number);
        }
    };

    struct SetCurrentPreset
    {
        PresetBank* bank;
        int32_t number;
        uint32_t generation;

        static void execute(void*, void* arguments, int32_t bytes)
        {
            const auto command = readQueuedCommand<SetCurrentPreset>(arguments, bytes);
            if (isCurrent(*command.bank, command.generation))
                command.bank->currentPreset_.setValue(command.number);
        }
    };

    // Reply, on the GUI thread: releases what came back. It does not touch
    // the bank, which may be gone by the time replies run.
    struct ReleaseRtReturn
    {
        RtReturn* envelope;

        static void execute(void*, void* arguments, int32_t bytes)
        {
            release(readQueuedCommand<ReleaseRtReturn>(arguments, bytes).envelope);
        }
    };

    using Command = std::variant<StoreRtMemento, ReplaceRtMementos, ResetRtPresets, DeleteRtMemento,
                                 SetCurrentPresetAfterStore, RecallPreset, SetCurrentPreset>;

    // GUI thread. Drops what an envelope carries, then the envelope.
    static void release(RtReturn* envelope)
    {
        if (envelope->memento != nullptr)
            envelope->memento->dropReference();
        delete envelope->array; // clears it, dropping its references
        delete envelope;
    }

    // GUI thread. Releases what a command that was never sent carries.
    static void discard(const Command& command)
    {
        std::visit(Overloaded{[](const StoreRtMemento& c) {
                                  c.memento->dropReference();
                                  delete c.envelope;
                              },
                              [](const ReplaceRtMementos& c) {
                                  delete c.array;
                                  delete c.envelope;
                              },
                              [](const ResetRtPresets& c) {
                                  delete c.array;
                                  delete c.envelope;
                              },
                              [](const DeleteRtMemento& c) { delete c.envelope; }, [](const auto&) {}},
                   command);
    }

    // Sends the command, or keeps it behind those already waiting: the
    // commands reach the audio thread in the order they were made.
    static void post(PresetBank& bank, const Command& command);
    // Sends waiting commands in order while the queue takes them; returns
    // true when none is left.
    static bool sendWaiting(PresetBank& bank);

    // Audio thread: whether a command made in generation still applies.
    static bool isCurrent(const PresetBank& bank, uint32_t generation)
    {
        return generation == bank.generation_.load(std::memory_order_acquire);
    }

private:
    // Audio thread (or the GUI thread without a queue).
    static void returnToGuiThread(void* context, PresetBank* bank, RtReturn* envelope)
    {
        returnEnvelopeToGuiThread<ReleaseRtReturn>(context, envelope, &release,
                                                   [bank](RtReturn* e) { bank->pushParkedReturn(e); });
    }

    // What the GUI thread records once a command has left it.
    static void sent(const Command& command)
    {
        if (const auto* replace = std::get_if<ReplaceRtMementos>(&command))
            replace->bank->mostRecentRtPresetMementosCapacity_ = replace->capacity;
        else if (const auto* reset = std::get_if<ResetRtPresets>(&command))
            reset->bank->mostRecentRtPresetMementosCapacity_ = reset->capacity;
    }
};

struct PresetBank::Pending
{
    OrderedCommandSender<PresetBankCommands::Command> sender;
};

void PresetBankCommands::post(PresetBank& bank, const Command& command)
{
    bank.pending_->sender.post(bank.forwardQueue(), command, &sent);
}

bool PresetBankCommands::sendWaiting(PresetBank& bank)
{
    return bank.pending_->sender.sendWaiting(bank.forwardQueue(), &sent);
}

// ---- Construction -----------------------------------------------------------------

PresetBank::PresetBank(PropertyTable& ownerTable) : table_(ownerTable), pending_(std::make_unique<Pending>())
{
    currentPreset_.setTraits(&currentPresetTraits());
    currentPreset_.initValue(0);
}

PresetBank::~PresetBank()
{
    discardPendingCommands();
    releaseParkedReturns();
    freeRtArray();
}

void PresetBank::freeRtArray()
{
    delete rtPresetMementos_; // clears it, dropping its references
    rtPresetMementos_ = nullptr;
}

void PresetBank::discardPendingCommands()
{
    for (const auto& command : pending_->sender.waiting())
        PresetBankCommands::discard(command);
    pending_->sender.waiting().clear();
}

// ---- Queue hand-over ----------------------------------------------------------------

AsyncCommandQueue* PresetBank::forwardQueue() const
{
    return queueSource_ != nullptr ? queueSource_->forwardCommandQueue() : nullptr;
}

void PresetBank::pushParkedReturn(RtReturn* envelope)
{
    RtReturn* head = parkedReturns_.load(std::memory_order_relaxed);
    do {
        envelope->next = head;
    } while (!parkedReturns_.compare_exchange_weak(head, envelope, std::memory_order_release,
                                                   std::memory_order_relaxed));
}

void PresetBank::releaseParkedReturns()
{
    // Texts and other counted values that recalls on the audio thread
    // displaced from their properties.
    AtomicSharedString::releaseRetired();
    RetirableValue::releaseRetired();
    RtReturn* envelope = parkedReturns_.exchange(nullptr, std::memory_order_acquire);
    while (envelope != nullptr) {
        RtReturn* next = envelope->next;
        PresetBankCommands::release(envelope);
        envelope = next;
    }
}

bool PresetBank::sendPendingCommands()
{
    releaseParkedReturns();
    return PresetBankCommands::sendWaiting(*this);
}

bool PresetBank::hasPendingCommands() const
{
    return !pending_->sender.waiting().empty();
}

void PresetBank::sendMemento(int32_t index0)
{
    VL_ASSERT_MSG(indexHasPreset(index0 + 1), "indexHasPreset( index0 + 1 )");
    VL_ASSERT_MSG(index0 < mostRecentRtPresetMementosCapacity_,
                  "index0 < mostRecentRtPresetMementosCapacity_");
    PropertyTable::Memento* memento = mementos_.get(index0);
    // The audio thread's reference, taken here because it may not take one.
    memento->addReference();
    PresetBankCommands::post(
        *this, PresetBankCommands::StoreRtMemento{this, memento, new RtReturn, index0, generation()});
}

void PresetBank::sendArrayCopy()
{
    // The audio thread's array cannot grow by itself: it gets a whole copy,
    // sharing the mementos. Its capacity counts as sent once it has left.
    auto* copy = new PresetMementoArray(mementos_);
    PresetBankCommands::post(*this, PresetBankCommands::ReplaceRtMementos{this, copy, new RtReturn,
                                                                          copy->capacity(), generation()});
}

// ---- Presets ------------------------------------------------------------------------

bool PresetBank::indexHasPreset(int32_t number) const
{
    return number >= 1 && mementos_.has(number - 1);
}

std::string PresetBank::presetName(int32_t number) const
{
    const int64_t index0 = int64_t{number} - 1;
    if (index0 < 0 || index0 >= static_cast<int64_t>(names_.size()))
        return std::string();
    return names_[static_cast<std::size_t>(index0)];
}

void PresetBank::setNameAt(int32_t index0, const std::string& name)
{
    VL_ASSERT(index0 >= 0);
    const auto i = static_cast<std::size_t>(index0);
    if (name.empty()) {
        if (i < names_.size())
            names_[i].clear();
        return;
    }
    if (names_.size() < i + 1)
        names_.resize(i + 1);
    names_[i] = name;
}

void PresetBank::notifyChanged()
{
    changedNotifier_.notify(this);
}

void PresetBank::setPresetName(int32_t number, const std::string& name)
{
    VL_ASSERT(number >= 1 && number <= maximumPresetNumber);
    setNameAt(number - 1, name);
    notifyChanged();
}

void PresetBank::storePreset(int32_t index0)
{
    VL_ASSERT(index0 >= 0 && index0 < maximumPresetNumber);
    sendPendingCommands();

    auto [memento, revisionSum] = table_.rep().createMemento();
    if (!memento)
        return;
    mementos_.set(memento.release(), index0);

    // One batch: the audio thread sees the new preset and the new current
    // preset in the same block.
    AsyncCommandQueue* queue = forwardQueue();
    if (queue != nullptr)
        queue->beginBatch();
    if (index0 < mostRecentRtPresetMementosCapacity_)
        sendMemento(index0);
    else
        sendArrayCopy();
    PresetBankCommands::post(
        *this, PresetBankCommands::SetCurrentPresetAfterStore{this, revisionSum, index0 + 1, generation()});
    if (queue != nullptr)
        queue->endBatch();

    notifyChanged();
}

void PresetBank::deletePreset(int32_t index0)
{
    VL_ASSERT_MSG(indexHasPreset(index0 + 1), "indexHasPreset( index0 + 1 )");
    sendPendingCommands();
    mementos_.remove(index0);
    if (static_cast<std::size_t>(index0) < names_.size())
        names_[static_cast<std::size_t>(index0)].clear();
    PresetBankCommands::post(*this, PresetBankCommands::DeleteRtMemento{this, new RtReturn, index0,
                                                                        mementos_.count(), generation()});
    notifyChanged();
}

void PresetBank::recallPreset(int32_t number)
{
    sendPendingCommands();
    PresetBankCommands::post(*this, PresetBankCommands::RecallPreset{this, number, generation()});
}

void PresetBank::applyRowMove(const RowMoveOperations& operations)
{
    sendPendingCommands();

    // Every step compares with the number current before the operation.
    const int32_t current = currentPreset();
    int32_t newCurrent = current;
    aboutToReorderNotifier_.notify(Notification<PresetBank>(this));

    const auto isValid = [](int32_t number) { return number >= 1 && number <= maximumPresetNumber; };
    struct Held
    {
        PropertyTable::Memento* memento; // one reference held here
        std::string name;
        int32_t to;
    };

    std::vector<Held> copies;
    for (const auto& [from, to] : operations.copies_) {
        if (!isValid(from) || !isValid(to) || !indexHasPreset(from))
            continue;
        PropertyTable::Memento* clone = mementos_.get(from - 1)->clone().release();
        clone->addReference();
        copies.push_back(Held{clone, presetName(from), to});
    }

    std::vector<Held> moves;
    for (const auto& [from, to] : operations.moves_) {
        // A move from an empty number has nothing to carry.
        if (!isValid(from) || !isValid(to) || !indexHasPreset(from))
            continue;
        if (from == current)
            newCurrent = to;
        PropertyTable::Memento* memento = mementos_.get(from - 1);
        memento->addReference();
        moves.push_back(Held{memento, presetName(from), to});
        mementos_.remove(from - 1);
        setNameAt(from - 1, std::string());
    }

    for (const int32_t number : operations.removals_) {
        if (!isValid(number))
            continue;
        if (number == current)
            newCurrent = 0;
        mementos_.remove(number - 1);
        setNameAt(number - 1, std::string());
    }

    for (std::vector<Held>* held : {&moves, &copies}) {
        for (const Held& entry : *held) {
            mementos_.set(entry.memento, entry.to - 1);
            entry.memento->dropReference();
            setPresetName(entry.to, entry.name);
        }
    }

    AsyncCommandQueue* queue = forwardQueue();
    if (queue != nullptr)
        queue->beginBatch();
    sendArrayCopy();
    if (newCurrent != current)
        PresetBankCommands::post(*this, PresetBankCommands::SetCurrentPreset{this, newCurrent, generation()});
    if (queue != nullptr)
        queue->endBatch();

    reorderedNotifier_.notify(PresetsReorderedNotification(this, operations));
    notifyChanged();
}

bool PresetBank::currentPresetIsDirty() const
{
    if (currentPreset() == 0)
        return false;
    return table_.rep().presettableRevisionSum() != currentRevisionSum();
}

// ---- Audio thread ---------------------------------------------------------------------

void PresetBank::recallPresetRt(int32_t number)
{
    const PresetMementoArray* rt = rtPresetMementos_;
    if (rt == nullptr || number < 1 || number > rt->count())
        return;
    // Between a document's reading and the block that installs its presets
    // the array here is the old one: nothing of it is recalled any more.
    if (!PresetBankCommands::isCurrent(*this, rtGeneration_))
        return;
    const PropertyTable::Memento* memento = rt->get(number - 1);
    if (memento == nullptr)
        return;
    const int32_t revisionSum = table_.rep().restoreMemento(*memento);
    setCurrentRevisionSum(revisionSum);
    currentPreset_.setValue(number);
}

// ---- XML ----------------------------------------------------------------------------

void PresetBank::writeXml(XmlWriter& writer)
{
    writer.beginElement(tagName());
    const int32_t current = currentPreset();
    if (current != 0) {
        writer.longAttribute("current-preset", current);
        writer.boolAttribute("current-preset-dirty", currentPresetIsDirty());
    }
    writer.closeStartTag();
    for (int32_t number = 1; number <= mementos_.count(); ++number)
        writePresetXml(number, writer);
    writer.endElement();
}

void PresetBank::writePresetXml(int32_t number, XmlWriter& writer)
{
    if (!indexHasPreset(number))
        return;
    writer.beginElement(Preset::tagName());
    writer.intAttribute("number", number);
    writer.stringAttribute("name", presetName(number));
    writer.closeStartTag();
    mementos_.get(number - 1)->writeXml(writer);
    writer.endElement();
}

void PresetBank::readXml(const InstancePtr<DOM::Element>& presetsElement)
{
    // Start empty. Commands that wait here are not wanted any more; those
    // already sent belong to the old generation and do nothing when they
    // run. The audio thread's array is replaced by one command, after all of
    // them, so it never sees a mixture of the old presets and the new.
    discardPendingCommands();
    releaseParkedReturns();
    generation_.store(generation() + 1, std::memory_order_release);
    names_.clear();
    mementos_.clear();
    mostRecentRtPresetMementosCapacity_ = 0;
    currentPreset_.setValue(0);

    int32_t current = 0;
    if (presetsElement) {
        VL_ASSERT_MSG(presetsElement->getNodeName().compare(tagName()) == 0,
                      "presetsElement->getNodeName().compare( tagName() ) == 0");

        for (ChildElementIterator it(presetsElement, Preset::tagName()); it.current(); it.next()) {
            const int32_t number = attributeAsLong(it.current(), "number", 0);
            if (number > 0 && number <= maximumPresetNumber)
                readPresetXml(number, it.current(), true);
        }

        const int32_t named = attributeAsLong(presetsElement, "current-preset", -1);
        const bool dirty = attributeAsLong(presetsElement, "current-preset-dirty", 1) != 0;
        // A current number must name a stored preset.
        if (named >= 1 && named <= mementos_.count() && mementos_.has(named - 1)) {
            // Less one when dirty, so that a dirty preset still reads as dirty.
            const uint32_t sum = static_cast<uint32_t>(table_.rep().presettableRevisionSum());
            setCurrentRevisionSum(static_cast<int32_t>(dirty ? sum - 1u : sum));
            currentPreset_.setValue(named);
            current = named;
        }
    }

    // Without an element the bank keeps no array for the audio thread.
    PresetMementoArray* copy = presetsElement ? new PresetMementoArray(mementos_) : nullptr;
    PresetBankCommands::post(*this, PresetBankCommands::ResetRtPresets{
                                        this, copy, new RtReturn, copy != nullptr ? copy->capacity() : 0,
                                        generation(), current, currentRevisionSum()});
}

void PresetBank::readPresetXml(int32_t number, const InstancePtr<DOM::Element>& presetElement, bool batchLoad)
{
    VL_ASSERT(number >= 1 && number <= maximumPresetNumber);
    VL_ASSERT_MSG(presetElement && presetElement->getNodeName().compare(Preset::tagName()) == 0,
                  "element->getNodeName().compare( Preset::tagName() ) == 0");
    if (!batchLoad)
        sendPendingCommands();

    setPresetName(number, attributeAsString(presetElement, "name"));
    std::unique_ptr<PropertyTable::Memento> memento = table_.rep().createMementoFromXml(presetElement);
    // An owner without presettable properties has nothing to keep.
    if (!memento)
        return;
    mementos_.set(memento.release(), number - 1);

    if (batchLoad)
        return;
    // A preset pasted over the current one no longer holds what the
    // contraption plays: like a row copied over it, it stops being current,
    // in the block that takes the new preset.
    AsyncCommandQueue* queue = forwardQueue();
    if (queue != nullptr)
        queue->beginBatch();
    if (number - 1 < mostRecentRtPresetMementosCapacity_)
        sendMemento(number - 1);
    else
        sendArrayCopy();
    if (number == currentPreset())
        PresetBankCommands::post(*this, PresetBankCommands::SetCurrentPreset{this, 0, generation()});
    if (queue != nullptr)
        queue->endBatch();
    notifyChanged();
}
