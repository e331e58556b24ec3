/*
 * Gives contraption tests a context to build against and two contraptions to build with it.
 * TestPatch answers each request of the context interface with a reference or pointer held in its
 * own public members, so a test can listen on the same notifiers the contraption is given and read
 * the lock's bookkeeping directly. EverythingSP sets its starting values in its constructor but
 * installs its property table only in initPropertyTable, which has to run before its properties
 * are reached through that table.
 */
#pragma once

// Shared fixtures of the contraption tests: a patch stand-in (the context
// contraptions are built with), contraptions to build, and XML helpers.

#include "Portable/PatchCore/ContraptionContext.h"
#include "Portable/PatchCore/ProcessIo.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/PropertyScale.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Property/PropertyUnit.h"
#include "Portable/Property/StaticPropertyTable.h"
#include "Portable/Property/StaticPropertyTableRep.h"
#include "Support/XmlTextSupport.h"

#include <mutex>
#include <string>

namespace patchtest {

// What a patch gives its contraptions: notifiers to chain to, the patch lock
// (counted, so tests can tell whether it was taken) and the engine's forward
// queue (none unless a test sets one).
class TestPatch : public ContraptionContext
{
public:
    Notifier<Notification<SignalProcessor>>& contraptionActivatedNotifier() override { return activated_; }
    Notifier<Notification<SignalProcessor>>& contraptionDeactivatedNotifier() override
    {
        return deactivated_;
    }
    Notifier<SignalProcessor::NameChangeNotification>& contraptionNameChangedNotifier() override
    {
        return nameChanged_;
    }
    Notifier<SignalProcessor::DynamicPropertyNamesChangedNotification>&
    dynamicPropertyNamesChangedNotifier() override
    {
        return dynamicPropertyNamesChanged_;
    }
    AutomationControllerNotifiers& automationNotifiers() override { return automation_; }
    AsyncCommandQueue* forwardCommandQueue() override { return forwardQueue_; }

    void lockPatch() override
    {
        // The count and the flag change only while the mutex is held, so threads competing for the
        // lock cannot corrupt them. The mutex is not recursive: a thread that already holds the
        // patch must not lock it again.
        mutex_.lock();
        ++lockCount_;
        locked_ = true;
    }
    void unlockPatch() override
    {
        // Cleared before the mutex is released; the other way round, a thread that locked in
        // between could have its true overwritten with false.
        locked_ = false;
        mutex_.unlock();
    }

    NonChainingNotifier<Notification<SignalProcessor>> activated_;
    NonChainingNotifier<Notification<SignalProcessor>> deactivated_;
    NonChainingNotifier<SignalProcessor::NameChangeNotification> nameChanged_;
    NonChainingNotifier<SignalProcessor::DynamicPropertyNamesChangedNotification>
        dynamicPropertyNamesChanged_;
    AutomationControllerNotifiers automation_;
    // Not owned: the test that sets a queue keeps it alive for as long as contraptions may ask for
    // it.
    AsyncCommandQueue* forwardQueue_ = nullptr;
    // Counts acquisitions and never goes down: lock, unlock, lock leaves 2.
    int lockCount_ = 0;
    bool locked_ = false;

private:
    // Also makes the class neither copyable nor movable, so references handed out to the members
    // above hold for the patch's lifetime.
    std::mutex mutex_;
};

// A contraption with given port counts and no properties.
class PortsSP : public SignalProcessor
{
public:
    PortsSP(int32_t audioIn, int32_t audioOut, int32_t midiIn, int32_t midiOut,
            ContraptionContext* context = nullptr)
        : SignalProcessor("PortsSP", context, audioIn, audioOut, midiIn, midiOut)
    {
    }
    // Writes nothing, so output vectors keep whatever they held before the call.
    void process(const ProcessIo&) override {}
};

// One property of each kind, and a read-only meter that is never written.
class EverythingSP : public SignalProcessor
{
public:
    EverythingSP(const char* typeName, ContraptionContext* context)
        : SignalProcessor(typeName, context, 2, 3, 1, 2)
    {
        enabled_.initValue(true);
        steps_.initValue(4);
        mode_.initValue(1);
        gain_.initValue(1.0);
        window_.initValue(Range{0.0f, 1.0f});
        label_.initValue("init");
        snapshot_.initValue(0);
        level_.initValue(0.0);
    }

    void initPropertyTable() override
    {
        // Traits and table are function statics: built on the first call, shared by all instances
        // and alive after each of them is gone.
        static PropertyTraits enabled("Enabled");
        static PropertyTraits fire("Fire");
        static ScalarPropertyTraits steps("Steps", 0, 1.0, 16.0, &intNoUnit, &linearScale);
        static ScalarPropertyTraits mode("Mode", 0, 0.0, 3.0, &intNoUnit, &linearScale);
        static ScalarPropertyTraits gain("Gain", 0, 0.0, 4.0, &gainUnit, &linearScale);
        static ScalarPropertyTraits window("Window", 0, 0.0, 1.0, &fractionUnit, &linearScale);
        static PropertyTraits label("Label");
        static ScalarPropertyTraits snapshot("Snapshot", 0, 0.0, 100.0, &intNoUnit, &linearScale);
        static ScalarPropertyTraits level("Level", PropertyTraits::readOnly, 0.0, 1.0, &noUnit, &linearScale);
        static StaticPropertyTable table;
        table.bindOnce([](StaticPropertyTable& t) {
            // Binds pointers to members rather than addresses, which lets one table serve every
            // instance.
            t.bindMember<&EverythingSP::enabled_>(enabled);
            t.bindMember<&EverythingSP::fire_>(fire);
            t.bindMember<&EverythingSP::steps_>(steps);
            t.bindMember<&EverythingSP::mode_>(mode);
            t.bindMember<&EverythingSP::gain_>(gain);
            t.bindMember<&EverythingSP::window_>(window);
            t.bindMember<&EverythingSP::label_>(label);
            t.bindMember<&EverythingSP::snapshot_>(snapshot);
            t.bindMember<&EverythingSP::level_>(level);
        });
        // Runs for each instance, tying this object to the shared table.
        rep_.install(*this, table);
    }

    void process(const ProcessIo&) override {}

    // The presettable values as one comparable text.
    std::string values() const
    {
        const Range w = window_.value();
        // A new instance's text begins "on/4/1/1.000000/0.000000..1.000000/init/". Numbers with
        // fractions print six decimals, so smaller differences do not show. The trigger and the
        // read-only level are left out.
        return std::string(enabled_.value() ? "on" : "off") + "/" + std::to_string(steps_.value()) + "/" +
               std::to_string(mode_.value()) + "/" + std::to_string(gain_.value()) + "/" +
               std::to_string(w.low) + ".." + std::to_string(w.high) + "/" + label_.value() + "/" +
               std::to_string(snapshot_.value());
    }

    BoolProperty enabled_;
    TriggerProperty fire_;
    IntProperty steps_;
    EnumProperty mode_;
    DoubleProperty gain_;
    RangeProperty window_;
    StringProperty label_;
    SnapshotNumberProperty snapshot_;
    DoubleProperty level_;
    // Declared after the properties, so it is destroyed before them.
    StaticPropertyTableRep rep_;
};

using testsupport::ParsedXml;
using testsupport::parseXml;
using testsupport::writtenXmlDocument;

} // namespace patchtest
