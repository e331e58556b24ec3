/*
 * Pins down the text form of a device descriptor and the behaviour of the ordered list that holds
 * descriptors. The descriptor tests join a display name and a unique name into one text and read
 * it back, then feed the reader texts with loose '#' signs. The list tests start from the three
 * entries SetUp appends, so their counts and indices rest on that order.
 */
#include "Portable/Foundation/DeviceList.h"

#include <gtest/gtest.h>

namespace {

struct TextCase
{
    const char* display;
    const char* unique;
    const char* text;
};

TEST(DeviceDescriptorTest, TextFormRoundTrips)
{
    // Each '#' inside either name is doubled and "#!" stands between the names, so "a#" and "#b"
    // become "a##", "#!" and "##b", joined as "a###!##b".
    const TextCase cases[] = {
        {"A#B", "x", "A##B#!x"},  {"None", "", "None#!"},   {"", "", "#!"},
        {"a#", "#b", "a###!##b"}, {"#!", "!#", "##!#!!##"}, {"In 1", "hw:1,0", "In 1#!hw:1,0"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.text);
        DeviceDescriptor descriptor(c.display, c.unique);
        EXPECT_EQ(descriptor.toText(), c.text);
        DeviceDescriptor back = DeviceDescriptor::fromText(c.text);
        EXPECT_EQ(back.displayName(), c.display);
        EXPECT_EQ(back.uniqueName(), c.unique);
    }
}

TEST(DeviceDescriptorTest, FromTextReadsLooseHashesAsThemselves)
{
    const TextCase cases[] = {
        {"plain", "", "plain"}, // no separator: all display name
        {"a#b", "c", "a#b#!c"}, // '#' before another character
        {"end#", "", "end#"},   // '#' standing last
        {"x#", "y", "x###!y"},  // "##" then the separator
        {"", "only", "#!only"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.text);
        DeviceDescriptor descriptor = DeviceDescriptor::fromText(c.text);
        EXPECT_EQ(descriptor.displayName(), c.display);
        EXPECT_EQ(descriptor.uniqueName(), c.unique);
    }
}

TEST(DeviceDescriptorTest, NoneAndNullDescriptors)
{
    EXPECT_TRUE(DeviceDescriptor::none().isNone());
    EXPECT_FALSE(DeviceDescriptor::none().isNull());
    EXPECT_TRUE(DeviceDescriptor().isNull());
    EXPECT_FALSE(DeviceDescriptor().isNone());
    // The display name "None" is not enough: a descriptor with a unique name is a real device.
    EXPECT_FALSE(DeviceDescriptor("None", "port").isNone());
}

class DeviceListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        list_.append(DeviceDescriptor("Keys", "alsa:keys"));
        list_.append(DeviceDescriptor("Pads", "alsa:pads"));
        list_.append(DeviceDescriptor("Keys (2)", "alsa:keys-2"));
    }

    DeviceList list_;
};

TEST_F(DeviceListTest, KeepsOrderAndCopiesOut)
{
    ASSERT_EQ(list_.count(), 3);
    EXPECT_EQ(list_.device(0).displayName(), "Keys");
    EXPECT_EQ(list_.device(2).uniqueName(), "alsa:keys-2");
}

TEST_F(DeviceListTest, LooksUpByUniqueNameOnly)
{
    DeviceDescriptor found = list_.findByName("alsa:pads");
    EXPECT_EQ(found.displayName(), "Pads");

    // The display name is no key here, and a miss gives back an empty descriptor rather than
    // failing.
    DeviceDescriptor missing = list_.findByName("Pads");
    EXPECT_TRUE(missing.displayName().empty());
    EXPECT_TRUE(missing.uniqueName().empty());

    EXPECT_TRUE(list_.contains(DeviceDescriptor("Renamed", "alsa:keys")));
    EXPECT_FALSE(list_.contains(DeviceDescriptor("Keys", "alsa:other")));
}

TEST_F(DeviceListTest, EraseAndCloneInto)
{
    DeviceList copy;
    // This entry must be gone afterwards, which shows that cloneInto replaces the target's
    // contents instead of adding to them.
    copy.append(DeviceDescriptor("Stale", "stale"));
    list_.cloneInto(copy);
    ASSERT_EQ(copy.count(), 3);
    EXPECT_FALSE(copy.contains(DeviceDescriptor("Stale", "stale")));

    list_.erase(0, 2);
    ASSERT_EQ(list_.count(), 1);
    EXPECT_EQ(list_.device(0).uniqueName(), "alsa:keys-2");
    EXPECT_EQ(copy.count(), 3); // the clone is independent
}

TEST_F(DeviceListTest, IndexOutsideTheListIsAProgrammingError)
{
    // The expected text is a regular expression, hence the escaped parentheses. One assertion
    // guards both bounds, so 3 and -1 give the same message.
    EXPECT_DEATH(list_.device(3), "index >= 0 && index < devices_.size\\(\\)");
    EXPECT_DEATH(list_.device(-1), "index >= 0 && index < devices_.size\\(\\)");
}

} // namespace
