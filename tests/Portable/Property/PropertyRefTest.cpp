/*
 * Checks the typed references through which code writes a property and recognises its own writes.
 * A reference checks the property's class when it is made and its writability on a write, then
 * keeps the change counter which that write left. The tests compare that counter with the
 * property's own, which other writers move too. The last test polls from one thread while another
 * writes, to pin the order in which value and counter become visible.
 */
#include "Portable/Property/PropertyRef.h"
#include "Portable/Property/PropertyScale.h"
#include "Portable/Property/PropertyUnit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

ScalarPropertyTraits gainTraits("Gain", 0, 0.0, 4.0, &gainUnit, &linearScale);
ScalarPropertyTraits levelTraits("Level", PropertyTraits::readOnly, 0.0, 1.0, &noUnit, &linearScale);
ScalarPropertyTraits stepsTraits("Steps", 0, 1.0, 16.0, &intNoUnit, &linearScale);
ScalarPropertyTraits modeTraits("Mode", 0, 0.0, 2.0, &intNoUnit, &linearScale);
ScalarPropertyTraits windowTraits("Window", 0, 0.0, 1.0, &fractionUnit, &linearScale);
ScalarPropertyTraits snapshotTraits("Snapshot", 0, 0.0, 64.0, &intNoUnit, &linearScale);
PropertyTraits bypassTraits("Bypass");
PropertyTraits fireTraits("Fire", PropertyTraits::notPresettable);

TEST(PropertyRefs, WritesStoreTheValueAndMoveTheCounterEveryTime)
{
    DoubleProperty gain;
    gain.setTraits(&gainTraits);
    PropertyRef<double> ref(&gain);
    // Property and reference both stand at 1 before any write, so the two writes below give 2 and
    // 3.
    EXPECT_EQ(ref.lastWriteChangeCounter(), 1);

    ref = 0.5;
    EXPECT_EQ(gain.value(), 0.5);
    EXPECT_EQ(gain.changeCounter(), 2);
    ref.set(0.5); // the same value again still counts
    EXPECT_EQ(gain.changeCounter(), 3);
    EXPECT_EQ(ref.lastWriteChangeCounter(), 3);
    EXPECT_EQ(ref.value(), 0.5);

    // A write by someone else shows as a counter the reference did not leave.
    gain.setValue(1.0);
    EXPECT_NE(ref.lastWriteChangeCounter(), gain.changeCounter());
    EXPECT_EQ(ref->maximum(), 4.0);
}

TEST(PropertyRefs, EveryValueTypeHasItsReference)
{
    RangeProperty window;
    window.setTraits(&windowTraits);
    PropertyRef<Range> range(&window);
    range = Range{0.25f, 0.75f};
    EXPECT_EQ(window.value(), (Range{0.25f, 0.75f}));
    EXPECT_EQ(window.changeCounter(), 2); // both bounds, one increment
    EXPECT_EQ(range.lastWriteChangeCounter(), 2);

    BoolProperty bypass;
    bypass.setTraits(&bypassTraits);
    PropertyRef<bool> on(&bypass);
    on = true;
    EXPECT_TRUE(bypass.value());

    IntProperty steps;
    steps.setTraits(&stepsTraits);
    PropertyRef<int32_t> count(&steps);
    count.set(7);
    EXPECT_EQ(steps.value(), 7);

    EnumProperty mode;
    mode.setTraits(&modeTraits);
    PropertyRef<EnumProperty> choice(&mode);
    choice.set(2);
    EXPECT_EQ(mode.value(), 2);

    SnapshotNumberProperty snapshot;
    snapshot.setTraits(&snapshotTraits);
    PropertyRef<SnapshotNumberProperty> number(&snapshot);
    number.set(3);
    EXPECT_EQ(snapshot.value(), 3);

    TriggerProperty fire;
    fire.setTraits(&fireTraits);
    PropertyRef<Trigger> trigger(&fire);
    // A trigger has no value to compare, so the two sets show only as the counter going from 1 to
    // 3.
    trigger.set(Trigger{});
    trigger.set(Trigger{});
    EXPECT_EQ(fire.changeCounter(), 3);

    // Any scalar property through its numeric interface.
    for (Property* p :
         {static_cast<Property*>(&steps), static_cast<Property*>(&mode), static_cast<Property*>(&window)}) {
        PropertyRef<ScalarProperty> scalar(p);
        EXPECT_LE(scalar->minimum(), scalar->maximum());
        EXPECT_EQ(scalar->scale(), &linearScale);
    }
}

TEST(PropertyRefsDeathTest, ClassAndWritabilityAreChecked)
{
    IntProperty steps;
    steps.setTraits(&stepsTraits);
    // A property of the wrong class leaves the reference with a null pointer, which the assertion
    // catches. The null property object fails the same way, although its address is not null.
    EXPECT_DEATH(PropertyRef<double> ref(&steps), "prop_ != 0");
    EXPECT_DEATH(PropertyRef<double> ref(&nullProperty()), "prop_ != 0");
    EXPECT_DEATH(PropertyRef<ScalarProperty> ref(&nullProperty()), "prop_ != 0");

    DoubleProperty level;
    level.setTraits(&levelTraits);
    PropertyRef<double> status(&level);
    EXPECT_EQ(status.value(), 0.0); // reading a status value is fine
    EXPECT_DEATH(status = 0.5, "!isReadOnly\\(\\)");
}

// One thread writes through a reference, the other polls as a contraption
// does: once it sees a counter, it must see at least the value that moved it,
// and it ends on the last value written. Run it under ThreadSanitizer too.
TEST(PropertyRefsThreads, ReaderThatSeesTheCounterSeesTheValue)
{
    constexpr int writes = 20000;
    DoubleProperty gain;
    gain.setTraits(&gainTraits);
    RangeProperty window;
    window.setTraits(&windowTraits);
    // Write number i stores i and moves the counter to start + i, so seen - start is the least
    // value a reader may find. With start 1, a seen counter of 4 means three writes and a value of
    // at least 3.
    const int32_t start = gain.changeCounter();

    std::atomic<bool> done{false};
    std::thread writer([&] {
        PropertyRef<double> ref(&gain);
        PropertyRef<Range> range(&window);
        for (int i = 1; i <= writes; ++i) {
            // These values run far past the Gain maximum of 4 and the final checks expect 20000,
            // so this path must not clamp.
            ref = static_cast<double>(i);
            const float f = static_cast<float>(i);
            // Opposite bounds make a torn read visible: a low from one write beside a high from
            // another breaks low == -high.
            range = Range{-f, f};
        }
        done.store(true);
    });

    bool ordered = true;
    bool whole = true;
    double last = 0.0;
    for (;;) {
        const bool finished = done.load();
        // The change is taken before the value is read. A write in between only makes the value
        // newer, hence >= and not ==.
        if (gain.takeChange()) {
            const int32_t seen = gain.seenCounter();
            const double value = gain.value();
            ordered = ordered && value >= static_cast<double>(seen - start) && value >= last;
            last = value;
        }
        const Range r = window.value();
        whole = whole && r.low == -r.high;
        // Leaving on done alone could skip a last change not yet taken; equal counters show that
        // it was taken.
        if (finished && gain.seenCounter() == gain.changeCounter())
            break;
        std::this_thread::yield();
    }
    writer.join();
    EXPECT_TRUE(ordered);
    EXPECT_TRUE(whole);
    EXPECT_EQ(last, static_cast<double>(writes));
    EXPECT_EQ(gain.value(), static_cast<double>(writes));
}

} // namespace
