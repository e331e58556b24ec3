/*
 * Checks properties whose values are rhythmic units and time signatures. The fixture fills one
 * pool of each kind and publishes both through a scope, since reading XML is handed only an
 * element and has to find its values elsewhere. The tests then follow a value from pool to
 * property to XML text and back, and through mementos and property references. Change counters
 * show how many changes an operation reports.
 */
#include "Portable/MusicalTime/PersistencePoolScope.h"
#include "Portable/Property/PropertyRef.h"
#include "Portable/Property/PropertyT.h"
#include "PropertyTestSupport.h"
#include "Support/MusicalTimePrinting.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using proptest::parseXml;
using proptest::writtenXml;

PropertyTraits unitTraits("ClockSyncedDelayUnit");
PropertyTraits signatureTraits("TimeSignature");

// A patch's two pools, published for reading as the patch reader does.
class MusicalPropertyTest : public testing::Test
{
protected:
    MusicalPropertyTest() : scope_(signatures, units)
    {
        signatures.addStandardEntries();
        units.addStandardUnits();
        unit.setTraits(&unitTraits);
        signature.setTraits(&signatureTraits);
        unit.initValue(units.rhythmicUnit(1, 16, 1, 1));
        signature.initValue(signatures.timeSignature(4, 4));
    }

    // The property writes its index and name as attributes, so an element must already be open
    // when writeXml runs; the value follows as a child element.
    std::string propertyXml(const Property& property)
    {
        return writtenXml([&](XmlWriter& writer) {
            writer.beginElement("property");
            property.writeXml(writer);
            writer.endElement();
        });
    }

    TimeSignaturePool signatures;
    RhythmicUnitPool units;
    RhythmicUnitProperty unit;
    TimeSignatureProperty signature;

private:
    // Declared after the pools so that it is constructed once they exist and destroyed before
    // them.
    PersistencePoolScope scope_;
};

TEST_F(MusicalPropertyTest, TypeCodesAndValueElements)
{
    EXPECT_EQ(unit.typeCode(), 10);
    EXPECT_EQ(signature.typeCode(), 11);
    EXPECT_STREQ(propertyTypeName(unit.typeCode()), "rhythmic-unit");
    EXPECT_STREQ(propertyTypeName(signature.typeCode()), "time-signature");

    // The last two arguments are the ratio shown in brackets: 1, 8, 3, 2 gives "1/8 [3:2]", while
    // a 1, 1 ratio is left out, as in "1/16".
    unit.setValue(units.rhythmicUnit(1, 8, 3, 2));
    signature.setValue(TimeSignaturePool::parse("8", signatures, "3+2+2"));
    EXPECT_EQ(propertyXml(unit),
              "<property index=\"0\" name=\"ClockSyncedDelayUnit\"><rhythmic-unit>1/8 [3:2]</rhythmic-unit>"
              "</property>");
    EXPECT_EQ(propertyXml(signature),
              "<property index=\"0\" name=\"TimeSignature\"><time-signature>3+2+2 | 8</time-signature>"
              "</property>");
}

TEST_F(MusicalPropertyTest, ReadingResolvesThroughThePoolsAndFallsBack)
{
    const struct
    {
        const char* content;
        const char* unit;
        const char* signature;
    } cases[] = {
        {"<rhythmic-unit>3/16</rhythmic-unit><time-signature>(2+2)+3 | 8</time-signature>", "3/16",
         "(2+2)+3 | 8"},
        {"<rhythmic-unit>x-beats</rhythmic-unit><time-signature>5 | 8/3</time-signature>", "x-beats",
         "5 | 8/3"},
        {"<rhythmic-unit>0/0</rhythmic-unit><time-signature>0 | 4</time-signature>", "1/16", "4 | 4"},
        {"<rhythmic-unit/><time-signature/>", "1/2", "2 | 4"}, // empty: unchanged
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        // The starting values differ from the fallbacks, so the outcomes can be told apart: "0/0"
        // turns 1/2 into 1/16 and "0 | 4" turns 2/4 into 4/4, whereas empty elements leave 1/2 and
        // 2/4 in place.
        unit.initValue(units.rhythmicUnit(1, 2, 1, 1));
        signature.initValue(signatures.timeSignature(2, 4));
        const auto parsed = parseXml(std::string("<property>") + c.content + "</property>");
        // Taken after initValue, so that only the effect of readXml is measured.
        const int32_t unitCounter = unit.changeCounter();
        unit.readXml(parsed.root);
        signature.readXml(parsed.root);
        EXPECT_EQ(rhythmicUnitToPersistentString(unit.value()), c.unit);
        EXPECT_EQ(timeSignatureValueText(signature.value()), c.signature);
        EXPECT_EQ(unit.changeCounter(), unitCounter + 1); // also when nothing was read
    }
}

TEST_F(MusicalPropertyTest, MementosAndReferences)
{
    const TimeSignatureRef sevenEight = signatures.timeSignature(7, 8);
    signature.setValue(sevenEight);
    const auto memento = signature.createMemento();
    signature.setValue(signatures.timeSignature(3, 4));
    // Restoring from a clone checks both steps at once: the copy must carry 7/8 even though the
    // property has since moved on to 3/4.
    signature.restoreMemento(*memento->clone());
    EXPECT_EQ(signature.value(), sevenEight);

    // A memento reads and writes its value element alone.
    auto readInto = unit.createMemento();
    readInto->readXml(parseXml("<property><rhythmic-unit>1/4 [5:4]</rhythmic-unit></property>").root);
    EXPECT_EQ(writtenXml([&](XmlWriter& w) { readInto->writeXml(w); }),
              "<rhythmic-unit>1/4 [5:4]</rhythmic-unit>");

    PropertyRef<RhythmicUnitRef> unitRef(&unit);
    PropertyRef<TimeSignatureRef> signatureRef(&signature);
    // Assigning through the reference must reach the property itself and count as exactly one
    // change.
    const int32_t counter = unit.changeCounter();
    unitRef = RhythmicUnit::bars();
    signatureRef.set(signatures.timeSignature(12, 8));
    EXPECT_EQ(unitRef.value(), RhythmicUnit::bars());
    EXPECT_EQ(signature.value(), signatures.timeSignature(12, 8));
    EXPECT_EQ(unit.changeCounter(), counter + 1);
}

} // namespace
