/*
 * Checks how a class publishes its member properties as a table, and what is built on that table:
 * lookup, presets, XML and the index map for old documents. Each test class binds its members once
 * into a static table shared by its objects, then installs a per-object representation that
 * reaches that object's own members. This happens when the representation is first asked for, not
 * at construction. Names decide where a loaded value goes, while the file's indices only feed the
 * map from old to current positions.
 */
#include "Portable/Property/HasProperties.h"
#include "Portable/Property/PropertyScale.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Property/PropertyTableRep.h"
#include "Portable/Property/PropertyUnit.h"
#include "Portable/Property/StaticPropertyTable.h"
#include "Portable/Property/StaticPropertyTableRep.h"
#include "Portable/XML/XmlWriter.h"
#include "PropertyTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using proptest::parseXml;
using proptest::writtenXml;

// A contraption-like class with every kind of entry a table holds: plain
// members, a read-only status value, a property kept out of presets, and an
// array of like properties with descriptors named at run time.
class Mixer : public HasProperties
{
public:
    Mixer()
    {
        // initValue leaves each counter at 1, which the memento test relies on when it expects a
        // revision sum of 6.
        gain_.initValue(1.0);
        steps_.initValue(4);
        level_.initValue(0.0);
        bypass_.initValue(false);
        mode_.initValue(1);
        window_.initValue(Range{0.0f, 1.0f});
        channelGains_[0].initValue(0.5);
        channelGains_[1].initValue(0.25);
    }

    void initPropertyTable() override
    {
        static ScalarPropertyTraits gain("Gain", 0, 0.0, 4.0, &gainUnit, &linearScale);
        static ScalarPropertyTraits steps("Steps", 0, 1.0, 16.0, &intNoUnit, &linearScale);
        static ScalarPropertyTraits level("Level", PropertyTraits::readOnly, 0.0, 1.0, &noUnit, &linearScale);
        static PropertyTraits bypass("Bypass", PropertyTraits::notPresettable);
        static ScalarPropertyTraits mode("Mode", 0, 0.0, 2.0, &intNoUnit, &linearScale);
        static ScalarPropertyTraits window("Window", 0, 0.0, 1.0, &fractionUnit, &linearScale);
        // Static and declared before the traits, so the pointers from c_str() stay valid as long
        // as the traits that receive them.
        static const std::string channelNames[2] = {"Gain_1", "Gain_2"};
        static ScalarPropertyTraits channel0(channelNames[0].c_str(), 0, 0.0, 1.0, &gainUnit, &linearScale);
        static ScalarPropertyTraits channel1(channelNames[1].c_str(), 0, 0.0, 1.0, &gainUnit, &linearScale);
        static StaticPropertyTable table;
        // The callback runs for the first object only; later objects find the table filled. The
        // order of binding fixes the indices, from Gain at 0 to Gain_2 at 7, and the expected XML
        // depends on them.
        table.bindOnce([](StaticPropertyTable& t) {
            ++bindCount;
            t.bindMember<&Mixer::gain_>(gain);
            t.bindMember<&Mixer::steps_>(steps);
            t.bindMember<&Mixer::level_>(level);
            t.bindMember<&Mixer::bypass_>(bypass);
            t.bindMember<&Mixer::mode_>(mode);
            t.bindMember<&Mixer::window_>(window);
            t.bindElement<&Mixer::channelGains_>(channel0, 0);
            t.bindElement<&Mixer::channelGains_>(channel1, 1);
        });
        // Outside the callback because each object needs its own installation over the shared
        // table.
        rep_.install(*this, table);
    }

    // Asking for the representation is what triggers initPropertyTable() on first use.
    PropertyTableRep& rep() { return propertyTable().rep(); }

    static inline int bindCount = 0;

    DoubleProperty gain_;
    IntProperty steps_;
    DoubleProperty level_;
    BoolProperty bypass_;
    EnumProperty mode_;
    RangeProperty window_;
    DoubleProperty channelGains_[2];
    StaticPropertyTableRep rep_;
};

// A class of N double properties "P0" ... "P<N-1>", for the document index map.
template <int N>
class Bank : public HasProperties
{
public:
    void initPropertyTable() override
    {
        // Each N is a class of its own, so Bank<12> and Bank<13> have separate names, traits and
        // tables.
        static std::vector<std::string> names;
        static std::vector<std::unique_ptr<ScalarPropertyTraits>> traits;
        static StaticPropertyTable table;
        table.bindOnce([](StaticPropertyTable& t) {
            // The names are completed before any c_str() is taken, because a growing vector moves
            // its strings and the pointers to them could go stale.
            for (int i = 0; i < N; ++i) {
                names.push_back("P" + std::to_string(i));
            }
            for (int i = 0; i < N; ++i) {
                // Held by pointer so that a descriptor keeps its address while the vector grows.
                traits.push_back(std::make_unique<ScalarPropertyTraits>(
                    names[static_cast<std::size_t>(i)].c_str(), 0, 0.0, 100.0, &noUnit, &linearScale));
                t.bindElement<&Bank::values_>(*traits.back(), i);
            }
        });
        rep_.install(*this, table);
    }

    PropertyTableRep& rep() { return propertyTable().rep(); }

    DoubleProperty values_[N];
    StaticPropertyTableRep rep_;
};

// Used only by the test of concurrent first use.
struct Racer : HasProperties
{
    void initPropertyTable() override
    {
        static ScalarPropertyTraits value("Value", 0, 0.0, 1.0, &noUnit, &linearScale);
        static StaticPropertyTable table;
        table.bindOnce([](StaticPropertyTable& t) {
            binds.fetch_add(1);
            t.bindMember<&Racer::value_>(value);
        });
        rep_.install(*this, table);
    }
    // Atomic so that a second bind on another thread would be counted reliably.
    static inline std::atomic<int> binds{0};
    DoubleProperty value_;
    StaticPropertyTableRep rep_;
};

// Used only by the test of first use.
struct Fresh : HasProperties
{
    void initPropertyTable() override
    {
        static PropertyTraits on("On");
        static StaticPropertyTable table;
        table.bindOnce([](StaticPropertyTable& t) {
            ++binds;
            t.bindMember<&Fresh::on_>(on);
        });
        rep_.install(*this, table);
    }
    // The test expects 0 before first use, so asking another Fresh for its representation earlier
    // in the process would break it.
    static inline int binds = 0;
    BoolProperty on_;
    StaticPropertyTableRep rep_;
};

std::string tableXml(PropertyTableRep& rep)
{
    return writtenXml([&](XmlWriter& writer) { rep.writeXml(writer); });
}

TEST(PropertyTables, ClassTableIsBuiltOnFirstUseAndShared)
{
    Fresh fresh;
    EXPECT_EQ(Fresh::binds, 0); // nothing is bound before the table is asked
    // Getting the table is not enough to build it; the call to rep() on the next line does that.
    EXPECT_TRUE(fresh.propertyTable().isInitialising());
    EXPECT_EQ(fresh.propertyTable().rep().propertyCount(), 1);
    EXPECT_EQ(Fresh::binds, 1);
    EXPECT_FALSE(fresh.propertyTable().isInitialising());
    EXPECT_EQ(&fresh.propertyTable().rep(), &fresh.rep_);
    EXPECT_EQ(fresh.on_.traits(), &fresh.rep_.classTable().traits(0));
    Fresh again;
    EXPECT_EQ(again.propertyTable().rep().findProperty("On"), &again.on_);
    EXPECT_EQ(Fresh::binds, 1);

    Mixer first;
    EXPECT_EQ(first.rep().propertyCount(), 8);
    // Still 1 if another test used Mixer earlier, because the binding is per process and not per
    // test.
    EXPECT_EQ(Mixer::bindCount, 1);

    Mixer second;
    EXPECT_EQ(second.rep().propertyCount(), 8);
    EXPECT_EQ(Mixer::bindCount, 1);
    EXPECT_EQ(&first.rep_.classTable(), &second.rep_.classTable());

    // Each object reaches its own members; the descriptor gives name and index.
    EXPECT_EQ(second.rep().property(0), &second.gain_);
    EXPECT_EQ(second.rep().property(7), &second.channelGains_[1]);
    for (int32_t i = 0; i < 8; ++i)
        EXPECT_EQ(second.rep().property(i)->index(), i);
    EXPECT_STREQ(second.rep().property(6)->name(), "Gain_1");
    EXPECT_EQ(second.rep().findProperty("Mode"), &second.mode_);
    // An installed table answers an unknown name with the null property, while the null
    // representation tested below answers with nullptr.
    EXPECT_EQ(second.rep().findProperty("Nope"), &nullProperty());
    // Read-only and non-presettable properties are still found.
    EXPECT_EQ(second.rep().findProperty("Level"), &second.level_);
    EXPECT_EQ(second.rep().findProperty("Bypass"), &second.bypass_);
    EXPECT_TRUE(second.level_.isReadOnly());
}

TEST(PropertyTables, FirstUseOnSeveralThreadsBindsOnce)
{
    std::vector<std::thread> threads;
    std::atomic<int> counted{0};
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&counted] {
            Racer racer;
            // Each table has one property, so a total of 8 shows that no thread saw a table before
            // its binding was complete.
            counted.fetch_add(racer.propertyTable().rep().propertyCount());
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(Racer::binds.load(), 1);
    EXPECT_EQ(counted.load(), 8);
}

TEST(PropertyTables, ObjectWithoutPropertiesUsesTheNullRepresentation)
{
    // HasProperties itself installs nothing, so the shared null instance answers: no properties,
    // no memento, and document indices passed through unchanged.
    HasProperties plain;
    PropertyTableRep& rep = plain.propertyTable().rep();
    EXPECT_EQ(rep.propertyCount(), 0);
    EXPECT_EQ(&plain.propertyTable().rep(), &NullPropertyTableRep::instance());
    EXPECT_EQ(rep.findProperty("Gain"), nullptr);
    EXPECT_EQ(rep.createMemento().first, nullptr);
    EXPECT_EQ(rep.presettableRevisionSum(), 0);
    EXPECT_EQ(tableXml(rep), "");
    EXPECT_EQ(rep.mapDocumentFilePropertyIndex(7), 7);
}

TEST(PropertyTables, DocumentHoldsOnlyPresettableProperties)
{
    Mixer mixer;
    // Indices 2 and 3 are missing because Level is read-only and Bypass is not presettable; the
    // others keep their table index instead of being renumbered.
    EXPECT_EQ(tableXml(mixer.rep()),
              "<properties>"
              "<property index=\"0\" name=\"Gain\"><double>1</double></property>"
              "<property index=\"1\" name=\"Steps\"><int>4</int></property>"
              "<property index=\"4\" name=\"Mode\"><enum>1</enum></property>"
              "<property index=\"5\" name=\"Window\"><range><min>0</min><max>1</max></range></property>"
              "<property index=\"6\" name=\"Gain_1\"><double>0.5</double></property>"
              "<property index=\"7\" name=\"Gain_2\"><double>0.25</double></property>"
              "</properties>");
}

TEST(PropertyTables, DocumentRoundTripAndUnknownNames)
{
    Mixer source;
    source.gain_.setValue(2.5);
    source.mode_.setValue(2);
    source.channelGains_[1].setValue(0.75);
    const std::string written = tableXml(source.rep());

    Mixer target;
    const proptest::ParsedXml parsed = parseXml(written);
    target.rep().readXml(parsed.root);
    EXPECT_EQ(target.gain_.value(), 2.5);
    EXPECT_EQ(target.mode_.value(), 2);
    EXPECT_EQ(target.channelGains_[1].value(), 0.75);
    EXPECT_EQ(tableXml(target.rep()), written);

    // Unknown names and nameless elements are passed over; the rest loads.
    Mixer other;
    // The indices point elsewhere on purpose: 0 is Gain and 2 is Level in this table, yet Gain
    // keeps 1.0 and the value 9 reaches Steps, because the name decides.
    other.rep().readXml(parseXml("<properties>"
                                 "<property index=\"0\" name=\"Gone\"><double>3</double></property>"
                                 "<property index=\"1\"><int>9</int></property>"
                                 "<property index=\"2\" name=\"Steps\"><int>9</int></property>"
                                 "</properties>")
                            .root);
    EXPECT_EQ(other.gain_.value(), 1.0);
    EXPECT_EQ(other.steps_.value(), 9);
}

TEST(PropertyTables, MementosHoldPresettableValuesAndTheRevisionSum)
{
    Mixer mixer;
    auto [memento, sum] = mixer.rep().createMemento();
    ASSERT_NE(memento, nullptr);
    EXPECT_EQ(memento->referenceCount(), 0);
    EXPECT_EQ(sum, mixer.rep().presettableRevisionSum());
    EXPECT_EQ(sum, 6); // six presettable properties, each at counter 1

    mixer.gain_.setValue(3.0);
    mixer.bypass_.setValue(true);
    mixer.level_.setValue(0.9);
    EXPECT_EQ(mixer.rep().presettableRevisionSum(), 7); // only the gain counts

    // The result is the sum after the restore, so a caller can keep it and later tell whether
    // presettable values were written since.
    const int32_t restored = mixer.rep().restoreMemento(*memento);
    EXPECT_EQ(restored, mixer.rep().presettableRevisionSum());
    EXPECT_EQ(mixer.gain_.value(), 1.0);
    EXPECT_TRUE(mixer.bypass_.value()); // not presettable: untouched
    EXPECT_EQ(mixer.level_.value(), 0.9);

    // A memento serves every object of the class and outlives its maker.
    std::unique_ptr<PropertyTable::Memento> clone;
    {
        Mixer maker;
        maker.steps_.setValue(12);
        // The maker is gone at the end of this block, so the clone must hold its values itself and
        // not point into the object.
        clone = maker.rep().createMemento().first->clone();
    }
    mixer.rep().restoreMemento(*clone);
    EXPECT_EQ(mixer.steps_.value(), 12);
}

TEST(PropertyTables, MementoXml)
{
    Mixer mixer;
    const auto memento = mixer.rep().createMemento().first;
    // A memento writes bare property elements with no wrapper, so the test supplies one; the
    // table's own writeXml adds the properties element itself.
    const std::string written = writtenXml([&](XmlWriter& writer) {
        writer.beginElement("preset");
        memento->writeXml(writer);
        writer.endElement();
    });
    EXPECT_EQ(written,
              "<preset>"
              "<property index=\"0\" name=\"Gain\"><double>1</double></property>"
              "<property index=\"1\" name=\"Steps\"><int>4</int></property>"
              "<property index=\"4\" name=\"Mode\"><enum>1</enum></property>"
              "<property index=\"5\" name=\"Window\"><range><min>0</min><max>1</max></range></property>"
              "<property index=\"6\" name=\"Gain_1\"><double>0.5</double></property>"
              "<property index=\"7\" name=\"Gain_2\"><double>0.25</double></property>"
              "</preset>");

    // An empty element gives the current values; a partial one changes only
    // what it names, by name (the index attribute is not used), and never a
    // property kept out of presets.
    mixer.gain_.setValue(2.0);
    const auto empty = mixer.rep().createMementoFromXml(parseXml("<preset/>").root);
    // Index 5 is Window's in this table, so a lookup by index would miss Mode.
    const auto partial = mixer.rep().createMementoFromXml(
        parseXml("<preset>"
                 "<property index=\"5\" name=\"Mode\"><enum>2</enum></property>"
                 "<property index=\"0\" name=\"Bypass\"><bool>1</bool></property>"
                 "<property index=\"2\" name=\"Level\"><double>1</double></property>"
                 "<property name=\"Gone\"><double>1</double></property>"
                 "<property index=\"7\" name=\"Gain_2\"><double>9</double></property>"
                 "</preset>")
            .root);
    mixer.gain_.setValue(0.0);
    mixer.rep().restoreMemento(*empty);
    EXPECT_EQ(mixer.gain_.value(), 2.0);
    EXPECT_EQ(mixer.mode_.value(), 1);

    mixer.rep().restoreMemento(*partial);
    EXPECT_EQ(mixer.gain_.value(), 2.0);
    EXPECT_EQ(mixer.mode_.value(), 2);
    EXPECT_EQ(mixer.channelGains_[1].value(), 1.0); // clamped to its range
    EXPECT_FALSE(mixer.bypass_.value());
    EXPECT_EQ(mixer.level_.value(), 0.0);
}

TEST(PropertyTablesDeathTest, MementoOfAnotherClassIsRefused)
{
    Mixer mixer;
    Bank<3> bank;
    // Bank<3> has its own class table, and the memento's values only make sense in the layout of
    // that table.
    const auto memento = bank.rep().createMemento().first;
    EXPECT_DEATH(mixer.rep().restoreMemento(*memento), "belongs to this property table's class");
}

// A document whose property indices come from an older layout: file index 1
// named what is now property 5, file index 3 what is now property 9.
template <int N>
void readOldLayout(Bank<N>& bank, const std::string& extra = "")
{
    // Values go in by name, and each element also records its file index: 1 leads to 5 and 3 leads
    // to 9. The extra text lands inside the same properties element.
    bank.rep().readXml(parseXml("<properties>"
                                "<property index=\"1\" name=\"P5\"><double>1</double></property>"
                                "<property index=\"3\" name=\"P9\"><double>2</double></property>" +
                                extra + "</properties>")
                           .root);
}

TEST(PropertyTables, DocumentIndexMapFindsTheNearestMappedNeighbour)
{
    Bank<13> bank;
    EXPECT_EQ(bank.rep().mapDocumentFilePropertyIndex(6), 6); // no map yet: identity
    readOldLayout(bank);
    EXPECT_EQ(bank.values_[5].value(), 1.0);
    EXPECT_EQ(bank.rep().mapDocumentFilePropertyIndex(1), 5);
    EXPECT_EQ(bank.rep().mapDocumentFilePropertyIndex(3), 9);
    // The distance from the nearest recorded index is carried over: 0 is one below 1, so 5 - 1 =
    // 4. Index 2 lies equally near 1 and 3 and takes the lower, 5 + 1 = 6, where the upper would
    // give 8. Index 6 is three past 3, so 9 + 3 = 12, the last of 13 properties.
    EXPECT_EQ(bank.rep().mapDocumentFilePropertyIndex(0), 4);  // through its upper neighbour
    EXPECT_EQ(bank.rep().mapDocumentFilePropertyIndex(2), 6);  // through its lower neighbour
    EXPECT_EQ(bank.rep().mapDocumentFilePropertyIndex(6), 12); // beyond the map
    // 9 + 4 = 13 is one past the last index, 12.
    EXPECT_EQ(bank.rep().mapDocumentFilePropertyIndex(7), StaticPropertyTableRep::noProperty);
    EXPECT_EQ(bank.rep().mapDocumentFilePropertyIndex(2000000000), StaticPropertyTableRep::noProperty);
    // Counting back from the entry for 1 would give 3, but a negative file index is refused.
    EXPECT_EQ(bank.rep().mapDocumentFilePropertyIndex(-1), StaticPropertyTableRep::noProperty);

    // Releasing the cache drops the map too, so the identity returns.
    bank.rep().releaseCache();
    EXPECT_EQ(bank.rep().mapDocumentFilePropertyIndex(6), 6);

    Bank<12> smaller;
    readOldLayout(smaller);
    // The same 9 + 3 = 12 is out of range here, where the last index is 11.
    EXPECT_EQ(smaller.rep().mapDocumentFilePropertyIndex(6), StaticPropertyTableRep::noProperty);
}

TEST(PropertyTables, DocumentIndexOfARemovedPropertyMapsToNothing)
{
    Bank<13> bank;
    // The unknown name still leaves a mark: file index 4 is recorded as leading to no property.
    readOldLayout(bank, "<property index=\"4\" name=\"Gone\"><double>3</double></property>");
    // Never index 0, nor a neighbour: its automation must not move elsewhere.
    EXPECT_EQ(bank.rep().mapDocumentFilePropertyIndex(4), StaticPropertyTableRep::noProperty);
    // Its neighbours still map through the entries that name real properties.
    EXPECT_EQ(bank.rep().mapDocumentFilePropertyIndex(5), 11);
    EXPECT_EQ(bank.values_[0].value(), 0.0);
}

TEST(PropertyTables, UnusableDocumentIndicesRecordNothing)
{
    Bank<13> bank;
    // The four indices are absent, not a number, negative, and far beyond the size of the table.
    bank.rep().readXml(parseXml("<properties>"
                                "<property name=\"P5\"><double>1</double></property>"
                                "<property index=\"abc\" name=\"P6\"><double>1</double></property>"
                                "<property index=\"-3\" name=\"P7\"><double>1</double></property>"
                                "<property index=\"2000000000\" name=\"P8\"><double>1</double></property>"
                                "</properties>")
                           .root);
    EXPECT_EQ(bank.values_[8].value(), 1.0);                  // the values still load
    EXPECT_EQ(bank.rep().mapDocumentFilePropertyIndex(1), 1); // and no map was made
}

} // namespace
