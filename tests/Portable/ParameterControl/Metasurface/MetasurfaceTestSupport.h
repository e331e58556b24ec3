#pragma once

// A patch-like fixture for the Metasurface tests: a document that counts its
// modifications, contraptions with the kinds of parameters snapshots care
// about, and a patch stand-in that owns them, announces them to the snapshot
// collection as the document's views will, and offers the forward queue.

#include "../../PatchCore/PatchCoreTestSupport.h"

#include "Portable/Foundation/Document.h"
#include "Portable/ParameterControl/Metasurface/SnapshotContraptionSource.h"

#include <list>
#include <memory>
#include <string>

namespace metasurfacetest {

class TestDocument : public Document
{
public:
    bool isModified() const override { return modified_; }
    void clearModified() override { modified_ = false; }
    void setModified() override
    {
        modified_ = true;
        ++modifications_;
    }
    void clear() override {}
    bool load(const PortableFilePath&, bool& discarded) override
    {
        discarded = false;
        return false;
    }
    bool save() override { return false; }
    void contentsReplaced() override {}

    bool modified_ = false;
    int modifications_ = 0;
};

// Every kind of parameter: the snapshottable ones (bool, int -16..16, double
// 0..4, range 0..1) and those that never are (trigger, enum, string,
// snapshot number, a double marked not controllable, a read-only meter).
class KnobsSP : public SignalProcessor
{
public:
    // Table indices of the snapshottable parameters.
    static constexpr int32_t enabledIndex = 0;
    static constexpr int32_t stepsIndex = 2;
    static constexpr int32_t gainIndex = 4;
    static constexpr int32_t windowIndex = 6;

    explicit KnobsSP(ContraptionContext* context) : SignalProcessor("KnobsSP", context, 1, 1, 0, 0)
    {
        enabled_.initValue(false);
        steps_.initValue(4);
        mode_.initValue(1);
        gain_.initValue(1.0);
        fixed_.initValue(0.5);
        window_.initValue(Range{0.25f, 0.75f});
        label_.initValue("knobs");
        meter_.initValue(0.0);
    }

    void initPropertyTable() override
    {
        static PropertyTraits enabled("Enabled");
        static PropertyTraits fire("Fire");
        static ScalarPropertyTraits steps("Steps", 0, -16.0, 16.0, &intNoUnit, &linearScale);
        static ScalarPropertyTraits mode("Mode", 0, 0.0, 3.0, &intNoUnit, &linearScale);
        static ScalarPropertyTraits gain("Gain", 0, 0.0, 4.0, &gainUnit, &linearScale);
        static ScalarPropertyTraits fixed("Fixed", PropertyTraits::notControllable, 0.0, 1.0, &noUnit,
                                          &linearScale);
        static ScalarPropertyTraits window("Window", 0, 0.0, 1.0, &fractionUnit, &linearScale);
        static PropertyTraits label("Label");
        static ScalarPropertyTraits snapshot("Snapshot", 0, 1.0, 128.0, &intNoUnit, &linearScale);
        static ScalarPropertyTraits meter("Meter", PropertyTraits::readOnly, 0.0, 1.0, &noUnit, &linearScale);
        static StaticPropertyTable table;
        table.bindOnce([](StaticPropertyTable& t) {
            t.bindMember<&KnobsSP::enabled_>(enabled);
            t.bindMember<&KnobsSP::fire_>(fire);
            t.bindMember<&KnobsSP::steps_>(steps);
            t.bindMember<&KnobsSP::mode_>(mode);
            t.bindMember<&KnobsSP::gain_>(gain);
            t.bindMember<&KnobsSP::fixed_>(fixed);
            t.bindMember<&KnobsSP::window_>(window);
            t.bindMember<&KnobsSP::label_>(label);
            t.bindMember<&KnobsSP::snapshot_>(snapshot);
            t.bindMember<&KnobsSP::meter_>(meter);
        });
        rep_.install(*this, table);
    }

    void process(const ProcessIo&) override {}

    // Sets the snapshottable values as an editor would.
    void set(bool enabled, int32_t steps, double gain, Range window)
    {
        enabled_.setValue(enabled);
        steps_.setValue(steps);
        gain_.setValue(gain);
        window_.setValue(window);
    }

    BoolProperty enabled_;
    TriggerProperty fire_;
    IntProperty steps_;
    EnumProperty mode_;
    DoubleProperty gain_;
    DoubleProperty fixed_;
    RangeProperty window_;
    StringProperty label_;
    SnapshotNumberProperty snapshot_;
    DoubleProperty meter_;
    StaticPropertyTableRep rep_;
};

// Nothing a snapshot could hold.
class SilentSP : public SignalProcessor
{
public:
    explicit SilentSP(ContraptionContext* context) : SignalProcessor("SilentSP", context, 0, 1, 0, 0) {}

    void initPropertyTable() override
    {
        static PropertyTraits fire("Fire");
        static ScalarPropertyTraits mode("Mode", 0, 0.0, 3.0, &intNoUnit, &linearScale);
        static StaticPropertyTable table;
        table.bindOnce([](StaticPropertyTable& t) {
            t.bindMember<&SilentSP::fire_>(fire);
            t.bindMember<&SilentSP::mode_>(mode);
        });
        rep_.install(*this, table);
    }
    void process(const ProcessIo&) override {}

    TriggerProperty fire_;
    EnumProperty mode_;
    StaticPropertyTableRep rep_;
};

// The patch stand-in: owns its contraptions, announces each one that joins
// or leaves, and gives them (and the pseudo-contraption) the forward queue.
class TestSnapshotPatch : public patchtest::TestPatch, public SnapshotContraptionSource
{
public:
    ~TestSnapshotPatch()
    {
        while (!contraptions_.empty())
            remove(contraptions_.front().get());
    }

    Notifier<Notification<SignalProcessor>>& snapshotContraptionAddedNotifier() override { return added_; }
    Notifier<Notification<SignalProcessor>>& snapshotContraptionAboutToBeRemovedNotifier() override
    {
        return aboutToBeRemoved_;
    }

    template <class SP = KnobsSP>
    SP* add(const std::string& name)
    {
        auto contraption = std::make_unique<SP>(this);
        contraption->setName(name);
        SP* raw = contraption.get();
        contraptions_.push_back(std::move(contraption));
        added_.notify(Notification<SignalProcessor>(raw));
        return raw;
    }

    void remove(SignalProcessor* contraption)
    {
        aboutToBeRemoved_.notify(Notification<SignalProcessor>(contraption));
        contraptions_.remove_if([&](const auto& c) { return c.get() == contraption; });
    }

    NonChainingNotifier<Notification<SignalProcessor>> added_;
    NonChainingNotifier<Notification<SignalProcessor>> aboutToBeRemoved_;
    std::list<std::unique_ptr<SignalProcessor>> contraptions_;
};

// Counts one notifier's notifications.
template <class N>
struct Counter
{
    template <class Notifier>
    explicit Counter(Notifier& notifier)
        : remove_([&notifier, this] { notifier.removeListener(this, &Counter::hear); })
    {
        notifier.addListener(this, &Counter::hear);
    }
    ~Counter() { remove_(); }
    void hear(const N&) { ++count; }

    int count = 0;
    std::function<void()> remove_;
};

} // namespace metasurfacetest
