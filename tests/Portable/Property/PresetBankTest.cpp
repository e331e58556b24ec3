#include "Portable/Property/PresetBank.h"
#include "Portable/Property/HasProperties.h"
#include "Portable/Property/Preset.h"
#include "Portable/Property/PresetMementoArray.h"
#include "Portable/Property/PropertyScale.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Property/PropertyUnit.h"
#include "Portable/Property/RowMoveOperations.h"
#include "Portable/Property/StaticPropertyTable.h"
#include "Portable/Property/StaticPropertyTableRep.h"
#include "Portable/Utility/AsyncCommandQueue.h"
#include "Portable/XML/XmlWriter.h"
#include "PropertyTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <vector>

// ---- Allocation hook ----------------------------------------------------------------
// Counts allocations and frees made on threads marked as audio threads, so
// that the tests can show the audio thread's side of the exchange never uses
// the heap.

namespace {

thread_local bool onMarkedThread = false;
std::atomic<int> markedAllocations{0};
std::atomic<int> markedFrees{0};

// The thread's own start and exit (outside the audio callback) are not
// counted.
void markAsAudioThread(bool marked = true)
{
    onMarkedThread = marked;
}

void* countedAllocation(std::size_t size)
{
    if (onMarkedThread)
        markedAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void countedFree(void* p) noexcept
{
    if (p != nullptr && onMarkedThread)
        markedFrees.fetch_add(1, std::memory_order_relaxed);
    std::free(p);
}

} // namespace

void* operator new(std::size_t size)
{
    return countedAllocation(size);
}
void* operator new[](std::size_t size)
{
    return countedAllocation(size);
}
void operator delete(void* p) noexcept
{
    countedFree(p);
}
void operator delete[](void* p) noexcept
{
    countedFree(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    countedFree(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    countedFree(p);
}

namespace {

using proptest::parseXml;
using proptest::writtenXml;

// ---- Owner of a bank ----------------------------------------------------------------

// Where and how many table mementos were made and destroyed.
struct MementoLog
{
    std::atomic<int> created{0};
    std::atomic<int> destroyed{0};
    std::atomic<int> destroyedOffGuiThread{0};
    std::thread::id guiThread = std::this_thread::get_id();
};

MementoLog* mementoLog = nullptr;

// A table memento that reports its destruction; it wraps the real one.
class TrackedMemento : public PropertyTable::Memento
{
public:
    explicit TrackedMemento(std::unique_ptr<PropertyTable::Memento> inner) : inner_(std::move(inner))
    {
        mementoLog->created.fetch_add(1);
    }
    ~TrackedMemento() override
    {
        mementoLog->destroyed.fetch_add(1);
        if (std::this_thread::get_id() != mementoLog->guiThread)
            mementoLog->destroyedOffGuiThread.fetch_add(1);
    }
    const PropertyTable::Memento& inner() const { return *inner_; }

    std::unique_ptr<PropertyTable::Memento> clone() const override
    {
        return std::make_unique<TrackedMemento>(inner_->clone());
    }
    void readXml(const InstancePtr<DOM::Element>& element) override { inner_->readXml(element); }
    void writeXml(XmlWriter& writer) const override { inner_->writeXml(writer); }

private:
    std::unique_ptr<PropertyTable::Memento> inner_;
};

// The real static representation, with its mementos tracked.
class TrackingRep : public StaticPropertyTableRep
{
public:
    MementoAndSum createMemento() override
    {
        auto [memento, sum] = StaticPropertyTableRep::createMemento();
        return {std::make_unique<TrackedMemento>(std::move(memento)), sum};
    }
    std::unique_ptr<PropertyTable::Memento>
    createMementoFromXml(const InstancePtr<DOM::Element>& element) override
    {
        // The base builds it through createMemento, which tracks it already.
        return StaticPropertyTableRep::createMementoFromXml(element);
    }
    int32_t restoreMemento(const PropertyTable::Memento& memento) override
    {
        return StaticPropertyTableRep::restoreMemento(static_cast<const TrackedMemento&>(memento).inner());
    }
};

// A contraption-like owner: presettable properties of three kinds, a
// read-only meter that presets leave alone, and its bank.
class Voice : public HasProperties
{
public:
    Voice()
    {
        cutoff_.initValue(1000.0);
        steps_.initValue(4);
        enabled_.initValue(true);
        meter_.initValue(0.0);
    }

    void initPropertyTable() override
    {
        static ScalarPropertyTraits cutoff("Cutoff", 0, 20.0, 20000.0, &frequencyUnit, &linearScale);
        static ScalarPropertyTraits steps("Steps", 0, 1.0, 16.0, &intNoUnit, &linearScale);
        static PropertyTraits enabled("Enabled");
        static ScalarPropertyTraits meter("Meter", PropertyTraits::readOnly, 0.0, 1.0, &noUnit, &linearScale);
        static StaticPropertyTable table;
        table.bindOnce([](StaticPropertyTable& t) {
            t.bindMember<&Voice::cutoff_>(cutoff);
            t.bindMember<&Voice::steps_>(steps);
            t.bindMember<&Voice::enabled_>(enabled);
            t.bindMember<&Voice::meter_>(meter);
        });
        rep_.install(*this, table);
    }

    // The values a preset holds, as one comparable text.
    std::string settings() const
    {
        return std::to_string(cutoff_.value()) + "/" + std::to_string(steps_.value()) + "/" +
               (enabled_.value() ? "on" : "off");
    }
    void set(double cutoff, int32_t steps, bool enabled)
    {
        cutoff_.setValue(cutoff);
        steps_.setValue(steps);
        enabled_.setValue(enabled);
    }

    DoubleProperty cutoff_;
    IntProperty steps_;
    BoolProperty enabled_;
    DoubleProperty meter_;
    TrackingRep rep_;
    PresetBank bank_{propertyTable()};
};

// An owner with a text among its presettable properties.
class Labelled : public HasProperties
{
public:
    Labelled()
    {
        label_.initValue(shortText(0));
        level_.initValue(0.0);
    }

    // Short texts fit inside a string; the long ones of the presets do not.
    static std::string shortText(int32_t n) { return "g" + std::to_string(n); }
    static std::string longText(int32_t n)
    {
        return "preset " + std::to_string(n) + ": a label long enough to live on the heap " +
               std::string(static_cast<std::size_t>(20 * n), '~');
    }

    void initPropertyTable() override
    {
        static PropertyTraits label("Label");
        static ScalarPropertyTraits level("Level", 0, 0.0, 100.0, &noUnit, &linearScale);
        static StaticPropertyTable table;
        table.bindOnce([](StaticPropertyTable& t) {
            t.bindMember<&Labelled::label_>(label);
            t.bindMember<&Labelled::level_>(level);
        });
        rep_.install(*this, table);
    }

    StringProperty label_;
    DoubleProperty level_;
    StaticPropertyTableRep rep_;
    PresetBank bank_{propertyTable()};
};

// The engine's two queues, as the audio callback and the GUI's periodic
// service run them.
class Engine : public PresetBank::CommandQueueSource
{
public:
    AsyncCommandQueue* forwardCommandQueue() override { return &forward_; }

    // GUI thread: the reply queue, with the forward queue in the context slot.
    void runReplies()
    {
        AsyncCommandQueue* slot = &forward_;
        reply_.executeAll(&slot);
    }

    AsyncCommandQueue forward_;
    AsyncCommandQueue reply_;
};

void doNothing(void*, void*, int32_t) {}

// Fills a queue until it takes no further command; returns the count.
int fill(AsyncCommandQueue& queue)
{
    int count = 0;
    while (queue.allocate(0) != nullptr) {
        queue.commit(&doNothing);
        ++count;
    }
    return count;
}

// A real thread that plays the audio callback: on request it runs one block
// (optional work, then the forward queue with the reply queue in the context
// slot) while the test thread waits.
class AudioThread
{
public:
    explicit AudioThread(Engine& engine) : engine_(engine), thread_([this] { run(); }) {}
    ~AudioThread()
    {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    void runBlock(std::function<void()> before = {})
    {
        std::unique_lock lock(mutex_);
        work_ = std::move(before);
        requested_ = true;
        wake_.notify_all();
        wake_.wait(lock, [this] { return !requested_; });
    }

private:
    void run()
    {
        markAsAudioThread();
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return requested_ || stop_; });
            if (stop_)
                break;
            if (work_)
                work_();
            AsyncCommandQueue* slot = &engine_.reply_;
            engine_.forward_.executeAll(&slot);
            requested_ = false;
            wake_.notify_all();
        }
        markAsAudioThread(false);
    }

    Engine& engine_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool requested_ = false;
    bool stop_ = false;
    std::function<void()> work_;
    std::thread thread_;
};

// Records the bank's notifications in order.
struct BankListener
{
    explicit BankListener(PresetBank& bank) : bank_(bank)
    {
        bank.aboutToReorderNotifier().addListener(this, &BankListener::aboutToReorder);
        bank.reorderedNotifier().addListener(this, &BankListener::reordered);
        bank.changedNotifier().addListener(this, &BankListener::changed);
    }
    ~BankListener()
    {
        bank_.aboutToReorderNotifier().removeListener(this, &BankListener::aboutToReorder);
        bank_.reorderedNotifier().removeListener(this, &BankListener::reordered);
        bank_.changedNotifier().removeListener(this, &BankListener::changed);
    }
    void aboutToReorder(const Notification<PresetBank>&) { events_ += "about;"; }
    void reordered(const PresetBank::PresetsReorderedNotification& n)
    {
        events_ += "reordered(" + std::to_string(n.operations().moves_.size()) + ");";
    }
    void changed(PresetBank*) { events_ += "changed;"; }

    PresetBank& bank_;
    std::string events_;
};

class PresetBankTest : public testing::Test
{
protected:
    void SetUp() override
    {
        mementoLog = &log_;
        markedAllocations = 0;
        markedFrees = 0;
    }
    void TearDown() override
    {
        voice_.reset();
        audio_.reset();
        // Every memento is gone once the owner is, and none died on the
        // audio thread, which never allocated or freed anything either.
        EXPECT_EQ(log_.destroyed.load(), log_.created.load());
        EXPECT_EQ(log_.destroyedOffGuiThread.load(), 0);
        EXPECT_EQ(markedAllocations.load(), 0);
        EXPECT_EQ(markedFrees.load(), 0);
        mementoLog = nullptr;
    }

    Voice& attach()
    {
        audio_ = std::make_unique<AudioThread>(engine_);
        voice_->bank_.setCommandQueueSource(&engine_);
        return *voice_;
    }

    // One audio block, then the GUI's periodic service.
    void cycle()
    {
        audio_->runBlock();
        engine_.runReplies();
    }

    PresetBank& bank() { return voice_->bank_; }

    // The audio thread's array holds exactly the GUI thread's presets.
    void expectRtMirrorsGui()
    {
        const PresetMementoArray* rt = bank().rtPresetMementos();
        ASSERT_NE(rt, nullptr);
        ASSERT_EQ(rt->count(), bank().presetCount());
        for (int32_t n = 1; n <= bank().presetCount(); ++n)
            EXPECT_EQ(rt->has(n - 1), bank().indexHasPreset(n)) << "preset " << n;
    }

    MementoLog log_;
    Engine engine_;
    std::unique_ptr<AudioThread> audio_;
    std::unique_ptr<Voice> voice_ = std::make_unique<Voice>();
};

// ---- Memento array ----------------------------------------------------------------

TEST_F(PresetBankTest, ArrayGrowsByDoublingAndShrinksPastTrailingGaps)
{
    Voice& v = *voice_;
    PresetMementoArray array;
    auto make = [&] { return v.propertyTable().rep().createMemento().first.release(); };

    // {index set, capacity after, count after}
    const struct
    {
        int32_t index;
        int32_t capacity;
        int32_t count;
    } steps[] = {{0, 1, 1}, {1, 2, 2}, {2, 4, 3}, {3, 4, 4}, {9, 10, 10}, {4, 10, 10}};
    for (const auto& step : steps) {
        array.set(make(), step.index);
        EXPECT_EQ(array.capacity(), step.capacity) << "set at " << step.index;
        EXPECT_EQ(array.count(), step.count) << "set at " << step.index;
    }
    // Replacing an entry drops the memento it held.
    const int destroyedBefore = log_.destroyed.load();
    array.set(make(), 2);
    EXPECT_EQ(log_.destroyed.load(), destroyedBefore + 1);

    array.remove(9); // the highest: shrinks past 8, 7, 6 and 5
    EXPECT_EQ(array.count(), 5);
    array.remove(2); // a gap in the middle leaves the count
    EXPECT_EQ(array.count(), 5);
    EXPECT_FALSE(array.has(2));
    EXPECT_EQ(array.get(7), nullptr);
    array.remove(7); // nothing there: ignored
    EXPECT_EQ(array.count(), 5);
}

TEST_F(PresetBankTest, ArrayCopySharesMementosAndAudioOperationsLeaveCountsAlone)
{
    PresetMementoArray array;
    PropertyTable::Memento* first = voice_->propertyTable().rep().createMemento().first.release();
    array.set(first, 0);
    {
        PresetMementoArray copy(array);
        EXPECT_EQ(copy.get(0), first);
        EXPECT_EQ(copy.capacity(), array.capacity());
        EXPECT_EQ(first->referenceCount(), 2);

        // The audio thread's operations move pointers, never counts.
        PropertyTable::Memento* taken = copy.take(0, 0);
        EXPECT_EQ(taken, first);
        EXPECT_EQ(copy.count(), 0);
        EXPECT_EQ(copy.exchange(0, taken), nullptr);
        EXPECT_EQ(copy.count(), 1);
        EXPECT_EQ(first->referenceCount(), 2);
    }
    EXPECT_EQ(first->referenceCount(), 1);
    EXPECT_EQ(log_.destroyed.load(), 0);
    array.clear();
    EXPECT_EQ(log_.destroyed.load(), 1);
    EXPECT_EQ(array.count(), 0);
    EXPECT_EQ(array.capacity(), 1);
}

// ---- Exchange with the audio thread --------------------------------------------------

TEST_F(PresetBankTest, StoresSendCopiesUntilTheAudioArrayHasRoom)
{
    Voice& v = attach();
    // {number stored, copy sent?, capacity the audio thread then holds}
    const struct
    {
        int32_t number;
        bool copy;
        int32_t capacity;
    } stores[] = {{1, true, 1}, {2, true, 2}, {3, true, 4}, {4, false, 4}, {10, true, 10}};

    for (const auto& store : stores) {
        const PresetMementoArray* before = bank().rtPresetMementos();
        v.set(100.0 * store.number, store.number, store.number % 2 == 0);
        bank().storePreset(store.number - 1);
        EXPECT_EQ(bank().mostRecentRtPresetMementosCapacity(), store.capacity) << "store " << store.number;
        // Nothing reaches the audio thread before its next block.
        EXPECT_EQ(bank().rtPresetMementos(), before);
        EXPECT_NE(bank().currentPreset(), store.number);

        cycle();
        const PresetMementoArray* after = bank().rtPresetMementos();
        ASSERT_NE(after, nullptr);
        EXPECT_EQ(after != before, store.copy) << "store " << store.number;
        EXPECT_EQ(after->capacity(), store.capacity) << "store " << store.number;
        EXPECT_TRUE(after->has(store.number - 1));
        EXPECT_EQ(bank().currentPreset(), store.number);
        EXPECT_FALSE(bank().currentPresetIsDirty());
    }
    expectRtMirrorsGui();

    // Recalls restore the stored values and make the preset current.
    const std::string ten = v.settings();
    bank().recallPreset(2);
    cycle();
    EXPECT_EQ(v.settings(), "200.000000/2/on");
    EXPECT_EQ(bank().currentPreset(), 2);
    bank().recallPreset(10);
    cycle();
    EXPECT_EQ(v.settings(), ten);
}

TEST_F(PresetBankTest, OverwrittenMementoDiesAfterItsReplyOnTheGuiThread)
{
    Voice& v = attach();
    bank().storePreset(0);
    cycle();
    const PresetMementoArray* rt = bank().rtPresetMementos();
    PropertyTable::Memento* original = rt->get(0);

    v.set(5000.0, 8, false);
    bank().storePreset(0);
    // The GUI array holds the new memento at once; the audio thread still
    // holds the old one until its block.
    EXPECT_NE(rt->get(0), nullptr);
    EXPECT_EQ(rt->get(0), original);
    EXPECT_EQ(original->referenceCount(), 1);

    audio_->runBlock();
    EXPECT_EQ(bank().rtPresetMementos(), rt); // a single memento, no copy
    EXPECT_NE(rt->get(0), original);
    EXPECT_EQ(log_.destroyed.load(), 0); // on its way back
    engine_.runReplies();
    EXPECT_EQ(log_.destroyed.load(), 1);

    v.set(100.0, 1, true);
    bank().recallPreset(1);
    cycle();
    EXPECT_EQ(v.settings(), "5000.000000/8/off");
}

TEST_F(PresetBankTest, DeletingTheCurrentPresetClearsItAfterTheNextBlock)
{
    attach();
    for (int32_t index0 : {0, 1, 4})
        bank().storePreset(index0);
    cycle();
    EXPECT_EQ(bank().currentPreset(), 5);

    BankListener listener(bank());
    bank().deletePreset(4);
    EXPECT_EQ(listener.events_, "changed;");
    // Deleting the highest number shrinks past the empty ones below it.
    EXPECT_EQ(bank().presetCount(), 2);
    EXPECT_EQ(bank().currentPreset(), 5);
    cycle();
    EXPECT_EQ(bank().currentPreset(), 0);
    expectRtMirrorsGui();

    // Deleting another preset leaves the current one alone.
    bank().recallPreset(2);
    cycle();
    bank().deletePreset(0);
    cycle();
    EXPECT_EQ(bank().currentPreset(), 2);
    expectRtMirrorsGui();
}

TEST_F(PresetBankTest, AudioThreadRecallOfAMissingPresetChangesNothing)
{
    Voice& v = attach();
    bank().storePreset(0);
    bank().storePreset(2);
    cycle();
    v.set(42.0, 3, false);
    const int32_t counter = bank().currentPresetProperty().changeCounter();
    for (int32_t number : {0, -1, 2, 4, 1000}) {
        audio_->runBlock([&, number] { bank().recallPresetRt(number); });
        EXPECT_EQ(v.settings(), "42.000000/3/off") << "number " << number;
        EXPECT_EQ(bank().currentPreset(), 3) << "number " << number;
        EXPECT_EQ(bank().currentPresetProperty().changeCounter(), counter) << "number " << number;
    }
    EXPECT_TRUE(bank().currentPresetIsDirty());
}

TEST_F(PresetBankTest, RecallOnTheAudioThreadAfterAStoreSnapshotStaysCurrent)
{
    Voice& v = attach();
    v.set(100.0, 1, true);
    bank().storePreset(0);
    cycle();

    // The store takes its snapshot now; before its commands run, preset
    // automation recalls preset 1 on the audio thread.
    v.set(300.0, 3, true);
    bank().storePreset(2);
    audio_->runBlock([&] { bank().recallPresetRt(1); });
    engine_.runReplies();
    EXPECT_EQ(bank().currentPreset(), 1);
    EXPECT_EQ(v.settings(), "100.000000/1/on");
    EXPECT_FALSE(bank().currentPresetIsDirty());
    EXPECT_TRUE(bank().indexHasPreset(3));
}

// ---- Rearranging ------------------------------------------------------------------------

struct RowMoveCase
{
    const char* what;
    std::vector<int32_t> stored; // each stored with cutoff 100 × number
    int32_t current;
    RowMoveOperations operations;
    // number -> the number whose values it holds afterwards
    std::map<int32_t, int32_t> expected;
};

TEST_F(PresetBankTest, RowMovesRearrangePresetsAndNames)
{
    const RowMoveCase cases[] = {
        {"move 2 onto 5", {1, 2, 5}, 2, {{5}, {{2, 5}}, {}}, {{1, 1}, {5, 2}}},
        {"remove a preset", {1, 2}, 2, {{2}, {}, {}}, {{1, 1}}},
        {"move away and remove the old number", {1, 2}, 2, {{2}, {{2, 4}}, {}}, {{1, 1}, {4, 2}}},
        {"copy 1 to 3", {1, 2}, 1, {{}, {}, {{1, 3}}}, {{1, 1}, {2, 2}, {3, 1}}},
        {"move and copy from empty numbers", {1}, 1, {{}, {{6, 2}}, {{7, 3}}}, {{1, 1}}},
        {"swap through moves", {1, 2}, 1, {{}, {{1, 2}, {2, 1}}, {}}, {{1, 2}, {2, 1}}},
        {"numbers outside the range", {1}, 1, {{0, -3, 70000}, {{1, 0}, {1, 70000}}, {{-1, 2}}}, {{1, 1}}},
    };
    for (const RowMoveCase& c : cases) {
        SCOPED_TRACE(c.what);
        voice_ = std::make_unique<Voice>();
        Voice& v = attach();
        for (int32_t number : c.stored) {
            v.set(100.0 * number, 1, true);
            bank().storePreset(number - 1);
            bank().setPresetName(number, "P" + std::to_string(number));
        }
        cycle();
        bank().recallPreset(c.current);
        cycle();

        {
            BankListener listener(bank());
            bank().applyRowMove(c.operations);
            EXPECT_EQ(listener.events_.rfind("about;", 0), 0u);
            EXPECT_NE(listener.events_.find("reordered(" + std::to_string(c.operations.moves_.size()) +
                                            ");changed;"),
                      std::string::npos);
        }
        cycle();

        for (int32_t number = 1; number <= 8; ++number) {
            const auto found = c.expected.find(number);
            ASSERT_EQ(bank().indexHasPreset(number), found != c.expected.end()) << "number " << number;
            if (found == c.expected.end()) {
                EXPECT_EQ(bank().presetName(number), "") << "number " << number;
                continue;
            }
            EXPECT_EQ(bank().presetName(number), "P" + std::to_string(found->second));
            bank().recallPreset(number);
            cycle();
            EXPECT_EQ(v.cutoff_.value(), 100.0 * found->second) << "number " << number;
        }
        bank().recallPreset(0); // changes nothing
        cycle();
        expectRtMirrorsGui();
        voice_ = std::make_unique<Voice>();
        audio_.reset();
    }
}

TEST_F(PresetBankTest, RowMoveSetsTheCurrentPresetInTheSameBlock)
{
    const struct
    {
        const char* what;
        RowMoveOperations operations;
        int32_t expectedCurrent;
    } cases[] = {
        {"moved onto a removed number", {{5}, {{2, 5}}, {}}, 5},
        {"removed", {{2}, {}, {}}, 0},
        {"moved away, old number removed", {{2}, {{2, 4}}, {}}, 0},
        {"untouched", {{1}, {}, {{1, 3}}}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        voice_ = std::make_unique<Voice>();
        attach();
        bank().storePreset(0);
        bank().storePreset(1);
        cycle();
        ASSERT_EQ(bank().currentPreset(), 2);
        bank().applyRowMove(c.operations);
        EXPECT_EQ(bank().currentPreset(), 2); // not before the audio block
        cycle();
        EXPECT_EQ(bank().currentPreset(), c.expectedCurrent);
        expectRtMirrorsGui();
        voice_ = std::make_unique<Voice>();
        audio_.reset();
    }
}

TEST_F(PresetBankTest, CopiedPresetIsAnIndependentClone)
{
    attach();
    bank().storePreset(0);
    bank().setPresetName(1, "Warm");
    bank().applyRowMove({{}, {}, {{1, 3}}});
    cycle();
    const PresetMementoArray* rt = bank().rtPresetMementos();
    EXPECT_NE(rt->get(2), rt->get(0));
    EXPECT_EQ(bank().presetName(3), "Warm");
    const std::string one = writtenXml([&](XmlWriter& w) { bank().writePresetXml(1, w); });
    const std::string three = writtenXml([&](XmlWriter& w) { bank().writePresetXml(3, w); });
    EXPECT_EQ(three.substr(three.find(" name=")), one.substr(one.find(" name=")));
    bank().deletePreset(0);
    cycle();
    EXPECT_TRUE(bank().indexHasPreset(3));
}

// ---- Full queues ------------------------------------------------------------------------

TEST_F(PresetBankTest, CommandsHeldBackByAFullForwardQueueFollowInOrder)
{
    Voice& v = attach();
    bank().storePreset(0);
    cycle();

    ASSERT_GT(fill(engine_.forward_), 0);
    v.set(200.0, 2, true);
    bank().storePreset(1); // a copy: it cannot be sent
    EXPECT_TRUE(bank().hasPendingCommands());
    // The capacity counts only once a copy has left.
    EXPECT_EQ(bank().mostRecentRtPresetMementosCapacity(), 1);
    EXPECT_TRUE(bank().indexHasPreset(2));

    cycle(); // runs the commands that filled the queue
    EXPECT_EQ(bank().currentPreset(), 1);
    EXPECT_FALSE(bank().rtPresetMementos()->has(1));

    // The next operation sends what waited, ahead of its own commands.
    v.set(300.0, 3, true);
    bank().storePreset(2);
    EXPECT_FALSE(bank().hasPendingCommands());
    EXPECT_EQ(bank().mostRecentRtPresetMementosCapacity(), 4);
    cycle();
    EXPECT_EQ(bank().currentPreset(), 3);
    expectRtMirrorsGui();

    // Waiting commands also leave through the periodic service.
    fill(engine_.forward_);
    bank().recallPreset(2);
    cycle();
    EXPECT_EQ(bank().currentPreset(), 3);
    EXPECT_TRUE(bank().sendPendingCommands());
    cycle();
    EXPECT_EQ(bank().currentPreset(), 2);
    EXPECT_EQ(v.settings(), "200.000000/2/on");
}

TEST_F(PresetBankTest, WaitingCommandsAreReleasedWithTheBank)
{
    attach();
    bank().storePreset(0);
    cycle();
    fill(engine_.forward_);
    bank().storePreset(0);
    bank().storePreset(5);
    bank().deletePreset(0);
    EXPECT_TRUE(bank().hasPendingCommands());
    // TearDown destroys the bank first, then checks that every memento,
    // including those the waiting commands carried, was released.
    cycle();
}

TEST_F(PresetBankTest, ObjectsThatAFullReplyQueueCannotTakeAreParkedNotLost)
{
    Voice& v = attach();
    bank().storePreset(0);
    cycle();

    v.set(900.0, 9, true);
    bank().storePreset(0);
    bank().storePreset(3); // a copy: the old array comes back as well
    ASSERT_GT(fill(engine_.reply_), 0);
    audio_->runBlock();
    engine_.runReplies(); // only the fillers were in the reply queue
    EXPECT_EQ(log_.destroyed.load(), 0);
    EXPECT_EQ(bank().currentPreset(), 4);

    EXPECT_TRUE(bank().sendPendingCommands());
    EXPECT_EQ(log_.destroyed.load(), 1); // the memento the first store replaced
    expectRtMirrorsGui();
}

// ---- Without an engine ------------------------------------------------------------------

TEST_F(PresetBankTest, WithoutAQueueCommandsTakeEffectAtOnce)
{
    Voice& v = *voice_;
    v.set(100.0, 1, true);
    bank().storePreset(0);
    EXPECT_EQ(bank().currentPreset(), 1);
    v.set(200.0, 2, false);
    EXPECT_TRUE(bank().currentPresetIsDirty());
    bank().recallPreset(1);
    EXPECT_EQ(v.settings(), "100.000000/1/on");
    EXPECT_FALSE(bank().currentPresetIsDirty());
    bank().deletePreset(0);
    EXPECT_EQ(bank().currentPreset(), 0);
    EXPECT_EQ(bank().rtPresetMementos()->count(), 0);
}

TEST_F(PresetBankTest, OwnerWithoutPropertiesStoresNothing)
{
    struct Bare : HasProperties
    {
        PresetBank bank_{propertyTable()};
    } bare;
    bare.bank_.storePreset(0);
    EXPECT_FALSE(bare.bank_.indexHasPreset(1));
    EXPECT_EQ(bare.bank_.currentPreset(), 0);
    const proptest::ParsedXml parsed =
        parseXml("<presets current-preset=\"1\"><preset number=\"1\" name=\"x\"/></presets>");
    bare.bank_.readXml(parsed.root);
    EXPECT_EQ(bare.bank_.presetCount(), 0);
    EXPECT_EQ(bare.bank_.currentPreset(), 0);
}

// ---- XML -------------------------------------------------------------------------------

std::string presetContent(const char* cutoff, const char* steps, const char* enabled)
{
    return std::string("<property index=\"0\" name=\"Cutoff\"><double>") + cutoff +
           "</double></property><property index=\"1\" name=\"Steps\"><int>" + steps +
           "</int></property><property index=\"2\" name=\"Enabled\"><bool>" + enabled + "</bool></property>";
}

TEST_F(PresetBankTest, WritesThePresetsElement)
{
    Voice& v = *voice_;
    EXPECT_EQ(writtenXml([&](XmlWriter& w) { bank().writeXml(w); }), "<presets></presets>");

    v.set(440.0, 3, true);
    bank().storePreset(0);
    bank().setPresetName(1, "Warm & <bright>");
    v.set(880.5, 16, false);
    bank().storePreset(1);
    const std::string expected = "<presets current-preset=\"2\" current-preset-dirty=\"0\">"
                                 "<preset number=\"1\" name=\"Warm &amp; &lt;bright&gt;\">" +
                                 presetContent("440", "3", "1") + "</preset><preset number=\"2\" name=\"\">" +
                                 presetContent("880.5", "16", "0") + "</preset></presets>";
    EXPECT_EQ(writtenXml([&](XmlWriter& w) { bank().writeXml(w); }), expected);

    // The read-only meter is not part of presets and does not make them dirty;
    // a presettable change does.
    v.meter_.setValue(0.7);
    EXPECT_FALSE(bank().currentPresetIsDirty());
    v.cutoff_.setValue(1.0);
    EXPECT_NE(writtenXml([&](XmlWriter& w) { bank().writeXml(w); }).find("current-preset-dirty=\"1\""),
              std::string::npos);
}

TEST_F(PresetBankTest, ReadsThePresetsElement)
{
    const std::string one =
        "<preset number=\"1\" name=\"One\">" + presetContent("111", "1", "1") + "</preset>";
    const std::string two = "<preset number=\"2\" name=\"\">" + presetContent("222", "2", "0") + "</preset>";
    const struct
    {
        const char* what;
        std::string text;
        int32_t count;
        int32_t current;
        bool dirty;
    } cases[] = {
        {"no attributes", "<presets>" + one + two + "</presets>", 2, 0, false},
        {"current and clean",
         "<presets current-preset=\"2\" current-preset-dirty=\"0\">" + one + two + "</presets>", 2, 2, false},
        {"dirty by default", "<presets current-preset=\"2\">" + one + two + "</presets>", 2, 2, true},
        {"current beyond the presets", "<presets current-preset=\"3\">" + one + two + "</presets>", 2, 0,
         false},
        {"current on an empty number",
         "<presets current-preset=\"2\"><preset number=\"3\"/><preset number=\"1\"/></presets>", 3, 0, false},
        {"current not a number", "<presets current-preset=\"two\">" + one + "</presets>", 1, 0, false},
        {"bad numbers skipped",
         "<presets><preset/><preset number=\"0\"/><preset number=\"-4\"/><preset number=\"x\"/>"
         "<preset number=\"99999999\"/><other number=\"1\"/></presets>",
         0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        voice_ = std::make_unique<Voice>();
        const proptest::ParsedXml parsed = parseXml(c.text);
        bank().readXml(parsed.root);
        EXPECT_EQ(bank().presetCount(), c.count);
        EXPECT_EQ(bank().currentPreset(), c.current);
        EXPECT_EQ(bank().currentPresetIsDirty(), c.dirty);
        ASSERT_NE(bank().rtPresetMementos(), nullptr);
        EXPECT_EQ(bank().mostRecentRtPresetMementosCapacity(), bank().rtPresetMementos()->capacity());
        expectRtMirrorsGui();
    }

    // A later preset of the same number replaces the earlier one; missing
    // values keep the owner's current ones.
    voice_ = std::make_unique<Voice>();
    const proptest::ParsedXml parsed = parseXml("<presets>" + one +
                                                "<preset number=\"1\" name=\"Again\"><property "
                                                "name=\"Steps\"><int>7</int></property></preset></presets>");
    bank().readXml(parsed.root);
    EXPECT_EQ(bank().presetName(1), "Again");
    bank().recallPreset(1);
    EXPECT_EQ(voice_->settings(), "1000.000000/7/on");
}

TEST_F(PresetBankTest, ReadingEmptiesTheBankFirst)
{
    Voice& v = *voice_;
    bank().storePreset(0);
    bank().storePreset(4);
    bank().setPresetName(5, "Five");
    v.set(30.0, 1, true);

    bank().readXml(nullptr);
    EXPECT_EQ(bank().presetCount(), 0);
    EXPECT_EQ(bank().presetName(5), "");
    EXPECT_EQ(bank().currentPreset(), 0);
    EXPECT_EQ(bank().rtPresetMementos(), nullptr);
    EXPECT_EQ(bank().mostRecentRtPresetMementosCapacity(), 0);
    EXPECT_EQ(log_.destroyed.load(), log_.created.load());
}

TEST_F(PresetBankTest, PresetsSurviveARoundTrip)
{
    Voice& v = *voice_;
    for (int32_t number : {1, 2, 6}) {
        v.set(100.0 * number, number, number != 2);
        bank().storePreset(number - 1);
        bank().setPresetName(number, number == 2 ? "" : "N" + std::to_string(number));
    }
    bank().recallPreset(2);
    v.steps_.setValue(9); // dirty
    const std::string written = writtenXml([&](XmlWriter& w) { bank().writeXml(w); });

    Voice copy;
    const proptest::ParsedXml parsed = parseXml(written);
    copy.bank_.readXml(parsed.root);
    EXPECT_EQ(writtenXml([&](XmlWriter& w) { copy.bank_.writeXml(w); }), written);
    EXPECT_TRUE(copy.bank_.currentPresetIsDirty());
    copy.bank_.recallPreset(6);
    EXPECT_EQ(copy.settings(), "600.000000/6/on");
}

TEST_F(PresetBankTest, PastedPresetReachesTheAudioThread)
{
    Voice& v = attach();
    bank().storePreset(0);
    cycle();
    const proptest::ParsedXml parsed =
        parseXml("<preset number=\"9\" name=\"Pasted\">" + presetContent("321", "5", "0") + "</preset>");
    BankListener listener(bank());
    Preset(&bank(), 2).readXml(parsed.root, false);
    EXPECT_EQ(listener.events_, "changed;changed;");
    EXPECT_EQ(bank().presetName(2), "Pasted");
    cycle();
    expectRtMirrorsGui();
    bank().recallPreset(2);
    cycle();
    EXPECT_EQ(v.settings(), "321.000000/5/off");
}

TEST_F(PresetBankTest, APresetPastedOverTheCurrentOneStopsBeingCurrent)
{
    Voice& v = attach();
    v.set(1000.0, 3, true);
    bank().storePreset(2);
    v.set(7000.0, 5, false);
    bank().storePreset(4);
    bank().recallPreset(3);
    cycle();
    ASSERT_EQ(bank().currentPreset(), 3);
    ASSERT_FALSE(bank().currentPresetIsDirty());

    const proptest::ParsedXml pasted =
        parseXml("<preset number=\"5\" name=\"Bright\">" + presetContent("7000", "5", "0") + "</preset>");
    // Over another number the current preset stays as it was.
    Preset(&bank(), 7).readXml(pasted.root, false);
    cycle();
    EXPECT_EQ(bank().currentPreset(), 3);

    // Over the current one the sound no longer matches it.
    Preset(&bank(), 3).readXml(pasted.root, false);
    cycle();
    EXPECT_EQ(bank().currentPreset(), 0);
    EXPECT_EQ(v.settings(), "1000.000000/3/on");
    EXPECT_EQ(bank().presetName(3), "Bright");
    expectRtMirrorsGui();
    const std::string written = writtenXml([&](XmlWriter& w) { bank().writeXml(w); });
    EXPECT_EQ(written.find("current-preset"), std::string::npos) << written;
}

// A document read into a bank whose commands are still on their way to the
// audio thread: whatever was in flight must not bring the old presets back,
// and later commands must match the array the audio thread ends up with.
TEST_F(PresetBankTest, ReadingSupersedesCommandsStillInFlight)
{
    const std::string presets = "<presets current-preset=\"1\" current-preset-dirty=\"0\">"
                                "<preset number=\"1\" name=\"One\">" +
                                presetContent("111", "1", "1") +
                                "</preset><preset number=\"4\" name=\"Four\">" +
                                presetContent("444", "4", "0") + "</preset></presets>";
    Voice& v = attach();
    bank().storePreset(0);
    cycle();
    v.set(200.0, 2, true);
    bank().storePreset(1); // a copy of capacity 2, queued
    const proptest::ParsedXml parsed = parseXml(presets);
    bank().readXml(parsed.root);
    cycle();

    expectRtMirrorsGui();
    EXPECT_EQ(bank().rtPresetMementos()->capacity(), bank().mostRecentRtPresetMementosCapacity());
    EXPECT_EQ(bank().currentPreset(), 1);
    EXPECT_FALSE(bank().currentPresetIsDirty());
    // The preset the document does not hold is gone on the audio thread too.
    v.set(50.0, 5, false);
    audio_->runBlock([&] { bank().recallPresetRt(2); });
    EXPECT_EQ(v.settings(), "50.000000/5/off");
    EXPECT_EQ(bank().currentPreset(), 1);

    // A single memento for the array the document made.
    v.set(300.0, 3, true);
    bank().storePreset(2);
    cycle();
    expectRtMirrorsGui();
    EXPECT_EQ(bank().currentPreset(), 3);
    audio_->runBlock([&] { bank().recallPresetRt(4); });
    EXPECT_EQ(v.settings(), "444.000000/4/off");
}

TEST_F(PresetBankTest, ReadingCancelsAQueuedStoreAndRecallOfAPresetTheDocumentLacks)
{
    Voice& v = attach();
    bank().storePreset(0);
    v.set(200.0, 2, true);
    bank().storePreset(1);
    cycle();

    v.set(222.0, 2, false);
    bank().storePreset(1); // a single memento and a current preset, queued
    bank().recallPreset(1);
    const proptest::ParsedXml parsed =
        parseXml("<presets><preset number=\"1\">" + presetContent("111", "1", "1") + "</preset></presets>");
    bank().readXml(parsed.root);
    v.set(60.0, 6, true); // the document's own values, read after its presets
    cycle();

    expectRtMirrorsGui();
    EXPECT_EQ(bank().presetCount(), 1);
    EXPECT_EQ(bank().currentPreset(), 0);
    EXPECT_EQ(v.settings(), "60.000000/6/on");
    audio_->runBlock([&] { bank().recallPresetRt(2); });
    EXPECT_EQ(bank().currentPreset(), 0);
    bank().recallPreset(1);
    cycle();
    EXPECT_EQ(v.settings(), "111.000000/1/on");
    EXPECT_EQ(bank().currentPreset(), 1);
}

// ---- Two threads ------------------------------------------------------------------------

TEST_F(PresetBankTest, ExchangeUnderLoadKeepsBothArraysInStep)
{
    Voice& v = *voice_;
    v.bank_.setCommandQueueSource(&engine_);
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        markAsAudioThread();
        AsyncCommandQueue* slot = &engine_.reply_;
        int32_t k = 0;
        while (!stop.load(std::memory_order_acquire)) {
            engine_.forward_.executeAll(&slot);
            v.bank_.recallPresetRt(1 + k++ % 7);
            std::this_thread::yield();
        }
        markAsAudioThread(false);
    });

    for (int i = 0; i < 3000; ++i) {
        const int32_t number = 1 + i % 6;
        if (i % 250 == 125) {
            // Reading a document while commands are in flight and the audio
            // thread recalls.
            const proptest::ParsedXml parsed =
                parseXml(writtenXml([&](XmlWriter& w) { bank().writeXml(w); }));
            bank().readXml(parsed.root);
            continue;
        }
        switch (i % 5) {
        case 0:
        case 1:
            v.set(10.0 * i, 1 + i % 16, i % 3 == 0);
            bank().storePreset(number - 1 + (i % 11 == 0 ? 6 : 0));
            break;
        case 2:
            if (bank().indexHasPreset(number))
                bank().deletePreset(number - 1);
            break;
        case 3:
            bank().recallPreset(number);
            bank().setPresetName(number, i % 2 ? "" : "n");
            break;
        default:
            bank().applyRowMove({{number}, {{number + 1, number}}, {{1, 8}}});
            break;
        }
        (void)bank().currentPresetIsDirty();
        engine_.runReplies();
    }
    stop.store(true, std::memory_order_release);
    audio.join();

    // The reader role passes to this thread once the audio thread stopped.
    // Commands that a full queue held back follow once it has room.
    AsyncCommandQueue* slot = &engine_.reply_;
    bool drained = false;
    for (int round = 0; round < 100 && !drained; ++round) {
        drained = bank().sendPendingCommands();
        engine_.forward_.executeAll(&slot);
        engine_.runReplies();
    }
    EXPECT_TRUE(drained);
    expectRtMirrorsGui();
}

// Texts in presets: the audio thread recalls them while the GUI thread
// writes, reads, stores and writes out the same property. Recalling neither
// allocates nor frees (TearDown counts), and under ThreadSanitizer nothing
// races; every text read is one that was written whole.
TEST_F(PresetBankTest, TextsAreRecalledOnTheAudioThreadWithoutAllocatingOrRacing)
{
    Labelled owner;
    owner.bank_.setCommandQueueSource(&engine_);
    std::string presets = "<presets>";
    for (int32_t n = 1; n <= 3; ++n)
        presets += "<preset number=\"" + std::to_string(n) +
                   "\"><property index=\"0\" name=\"Label\"><string>" + Labelled::longText(n) +
                   "</string></property><property index=\"1\" name=\"Level\"><double>" + std::to_string(n) +
                   "</double></property></preset>";
    const proptest::ParsedXml parsed = parseXml(presets + "</presets>");
    owner.bank_.readXml(parsed.root);

    std::set<std::string> written;
    for (int32_t n = 0; n <= 40; ++n) {
        written.insert(Labelled::shortText(n));
        written.insert(Labelled::longText(n));
    }

    std::atomic<bool> stop{false};
    std::atomic<int32_t> recalls{0};
    std::thread audio([&] {
        markAsAudioThread();
        AsyncCommandQueue* slot = &engine_.reply_;
        int32_t k = 0;
        while (!stop.load(std::memory_order_acquire)) {
            engine_.forward_.executeAll(&slot);
            owner.bank_.recallPresetRt(1 + k++ % 3);
            recalls.fetch_add(1, std::memory_order_relaxed);
            std::this_thread::yield();
        }
        markAsAudioThread(false);
    });

    for (int i = 0; i < 2000 || recalls.load() < 200; ++i) {
        const std::string seen = owner.label_.value();
        if (written.count(seen) != 1) {
            ADD_FAILURE() << "a text never written: " << seen;
            break;
        }
        switch (i % 4) {
        case 0:
            owner.label_.setValue(i % 8 == 0 ? Labelled::shortText(i % 41) : Labelled::longText(4 + i % 37));
            break;
        case 1:
            (void)writtenXml([&](XmlWriter& w) { owner.propertyTable().rep().writeXml(w); });
            break;
        case 2:
            if (i % 40 == 2)
                owner.bank_.storePreset(i % 3);
            break;
        default:
            owner.propertyTable().rep().createMemento();
            break;
        }
        engine_.runReplies();
        owner.bank_.sendPendingCommands();
    }
    stop.store(true, std::memory_order_release);
    audio.join();

    // The reader role passes to this thread: a recall here restores what the
    // preset holds.
    AsyncCommandQueue* slot = &engine_.reply_;
    engine_.forward_.executeAll(&slot);
    engine_.runReplies();
    // A text no preset can hold: the loop above may have stored any of the
    // written ones.
    const std::string unstored = "held by no preset";
    ASSERT_EQ(written.count(unstored), 0u);
    owner.label_.setValue(unstored);
    owner.bank_.recallPresetRt(2);
    EXPECT_NE(owner.label_.value(), unstored);
    const std::string stored = writtenXml([&](XmlWriter& w) { owner.bank_.writePresetXml(2, w); });
    EXPECT_NE(stored.find("<string>" + owner.label_.value() + "</string>"), std::string::npos) << stored;
}

} // namespace
