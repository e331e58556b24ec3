/*
 * Checks a pattern's life: creation from a string of two-letter channel types, cloning, writing to
 * XML and reading back, and storing in a contraption's property. Stores and editor copies go
 * through clones made under the patch lock, while mementos share the property's pattern by
 * reference count. Many checks therefore look at counts and addresses as well as content. A
 * pattern displaced by a memento is retired first and let go later by releaseRetired. The last two
 * tests run these paths against a second thread.
 */
#include "Portable/PatchCore/Pattern.h"

#include "PatternTestSupport.h"
#include "Portable/ParameterControl/Automation/TimeSignatureTimepoints.h"
#include "Portable/ParameterControl/Automation/TriggerTimepoints.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

using namespace patchtest;
using testsupport::writtenXml;

class PatternTest : public ::testing::Test
{
protected:
    PatternTest() : scope_(pools_.signatures, pools_.units) {}

    // Reads a "pattern" element text into a new pattern.
    static PatternRef readPattern(const std::string& text)
    {
        // The reader looks for the "pattern" element inside the element it is given, so the text
        // needs a parent around it.
        const ParsedXml xml = parseXml("<property>" + text + "</property>");
        PatternRef read;
        readPatternValueXml(xml.root, read);
        return read;
    }

    static std::string matrix(const PatternRef& pattern, int32_t index)
    {
        const std::string* text = pattern->matrixText(index);
        return text != nullptr ? *text : std::string("<none>");
    }

    // The pools must be built before the scope that takes them, and outlive it; the declaration
    // order sees to both.
    MusicalPools pools_;
    PersistencePoolScope scope_;
    TestPatch patch_;
};

TEST_F(PatternTest, CreateBuildsEmptyChannelsOfTheGivenTypes)
{
    // Two letters name one channel, so these 8 give "ts" at index 0 and "tt" at 1 to 3.
    const PatternRef pattern = Pattern::create("tstttttt");
    EXPECT_EQ(pattern->channelCount(), 4);
    EXPECT_EQ(pattern->channelTypes(), "tstttttt");
    EXPECT_EQ(pattern->duration(), 192.0);
    // A created pattern has no resolution at all; the sixteenth seen in later tests comes from
    // reading a document.
    EXPECT_FALSE(pattern->matrixResolution());
    EXPECT_EQ(pattern->referenceCount(), 1);
    ASSERT_NE(pattern->timeSignatures(), nullptr);
    EXPECT_TRUE(pattern->timeSignatures()->isEmpty());
    EXPECT_TRUE(pattern->channelHasType(0, "ts"));
    EXPECT_TRUE(pattern->channelHasType(3, "tt"));
    EXPECT_FALSE(pattern->channelHasType(3, "bm"));
    for (int32_t i = 1; i < 4; ++i)
        EXPECT_EQ(matrix(pattern, i), "");
    // Accessors return null when the channel is of another kind, here a signature list asked for
    // its text, so callers must check the type or the pointer.
    EXPECT_EQ(pattern->matrixText(0), nullptr);

    const PatternRef drums = Pattern::create("tstrtr");
    EXPECT_NE(drums->triggerTimepoints(1), nullptr);
    EXPECT_EQ(drums->triggerTimepoints(0), nullptr);
    EXPECT_EQ(Pattern::create("bm")->timeSignatures(), nullptr);
}

TEST_F(PatternTest, ProgrammingErrorsAreCaught)
{
    // An odd number of letters cannot be split into pairs. The parentheses are escaped because the
    // expected message is a regular expression.
    EXPECT_DEATH(Pattern::create("tst"), "channelTypes.size\\(\\) & 0x01");
    EXPECT_DEATH(Pattern::create("tsxx"), "false");
    const PatternRef pattern = Pattern::create("tstt");
    // Two channels have indices 0 and 1, so 2 is the first index out of range.
    EXPECT_DEATH(pattern->channelHasType(2, "tt"), "index >= 0");
}

TEST_F(PatternTest, CloneCopiesEverythingIntoANewPatternWithOneCount)
{
    // One channel of each storage kind, signature points, trigger points and text, so that a clone
    // that missed one would fail the content comparison.
    PatternRef original = Pattern::create("tstrbm");
    original.setDuration(96.0);
    original->setMatrixResolution(pools_.units.rhythmicUnit(1, 8, 1, 1));
    original->timeSignatures()->insertPoint(
        TimeSignatureTimepoint{0.0, pools_.signatures.timeSignature(3, 4)});
    original->triggerTimepoints(1)->insertPoint(TriggerTimepoint{12.0, Trigger{}});
    *original->matrixText(2) = "x!-3E.  24";

    const PatternRef copy = original->clone();
    ASSERT_NE(copy.get(), original.get());
    EXPECT_EQ(copy->referenceCount(), 1);
    EXPECT_EQ(original->referenceCount(), 1);
    EXPECT_TRUE(copy->hasSameContent(*original));
    // The points are copied but the pool is not: the cloned list must go on naming the same pool
    // as its original.
    EXPECT_EQ(copy->timeSignatures()->persistenceContext().pool,
              original->timeSignatures()->persistenceContext().pool);

    // The copy is independent of its original.
    *copy->matrixText(2) = "";
    copy->triggerTimepoints(1)->clear();
    EXPECT_EQ(matrix(original, 2), "x!-3E.  24");
    EXPECT_EQ(original->triggerTimepoints(1)->pointCount(), 1);
    EXPECT_FALSE(copy->hasSameContent(*original));
}

TEST_F(PatternTest, WritesTheGoldenPatternElementAndReadsItBack)
{
    // Puts "ts", "tt", "tr" and "bm" at indices 0 to 3, so that the four element names the
    // document uses are covered in one text.
    PatternRef pattern = Pattern::create("tstttrbm");
    pattern.setDuration(96.0);
    pattern->setMatrixResolution(pools_.units.rhythmicUnit(1, 8, 1, 1));
    pattern->timeSignatures()->insertPoint(
        TimeSignatureTimepoint{0.0, pools_.signatures.timeSignature(4, 4)});
    // The numerator may be a grouping: "3+2+2" over 8 has to come back as written and not as a
    // plain 7.
    pattern->timeSignatures()->insertPoint(
        TimeSignatureTimepoint{48.0, TimeSignaturePool::parse("8", pools_.signatures, "3+2+2")});
    *pattern->matrixText(1) = "x x-";
    pattern->triggerTimepoints(2)->insertPoint(TriggerTimepoint{6.0, Trigger{}});
    *pattern->matrixText(3) = "x!-3E.  24";

    // The exact text is the file format: tabs between the fields of a point, a newline after each
    // point, and whole numbers without a decimal part. A change here changes saved documents.
    const std::string golden = "<pattern duration=\"96\" matrix-resolution=\"1/8\">"
                               "<pattern-channel channel-type=\"time-signatures\">"
                               "<time-signature-timepoints>0\t4\t|\t4\n48\t3+2+2\t|\t8\n"
                               "</time-signature-timepoints></pattern-channel>"
                               "<pattern-channel channel-type=\"trigger-tie-matrix\">x x-</pattern-channel>"
                               "<pattern-channel channel-type=\"trigger-timepoints\">"
                               "<trigger-timepoints>6\n</trigger-timepoints></pattern-channel>"
                               "<pattern-channel channel-type=\"bassline-pattern-matrix\">x!-3E.  24"
                               "</pattern-channel></pattern>";
    const std::string written = writtenXml([&](XmlWriter& writer) { writePatternValueXml(writer, pattern); });
    EXPECT_EQ(written, golden);

    const PatternRef read = readPattern(written);
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->hasSameContent(*pattern));
    EXPECT_EQ(read->referenceCount(), 1);
    // Writing the pattern that was read must give the same bytes, so repeated loading and saving
    // does not alter a document.
    EXPECT_EQ(writtenXml([&](XmlWriter& writer) { writePatternValueXml(writer, read); }), golden);
    // A null pattern writes nothing.
    EXPECT_EQ(writtenXml([&](XmlWriter& writer) { writePatternValueXml(writer, PatternRef()); }), "");
}

TEST_F(PatternTest, ReadingTwoTriggerTieStepsWithoutAResolutionGivesASixteenth)
{
    const PatternRef read =
        readPattern("<pattern duration=\"192\"><pattern-channel channel-type=\"time-signatures\">"
                    "<time-signature-timepoints>0\t4\t|\t4\n</time-signature-timepoints>"
                    "</pattern-channel><pattern-channel channel-type=\"trigger-tie-matrix\">"
                    "x x-</pattern-channel></pattern>");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->channelTypes(), "tstt");
    EXPECT_EQ(read->duration(), 192.0);
    EXPECT_EQ(matrix(read, 1), "x x-");
    // The text holds two records, "x " and "x-", and the element has no resolution attribute, so
    // the reader has to supply one to step by.
    EXPECT_EQ(read->matrixResolution(), pools_.units.rhythmicUnit(1, 16, 1, 1));
}

// Document text is outside input: whatever it holds, the pattern read is
// well formed and bounded.
TEST_F(PatternTest, ReadingDocumentTextIsBoundedAndForgiving)
{
    // Unknown channels and lists that are missing are skipped; a signature
    // channel without points gets 4/4 at 0; points out of order are sorted;
    // an empty matrix element reads as an empty text.
    PatternRef read = readPattern("<pattern duration=\"nan\" matrix-resolution=\"bogus\">"
                                  "<pattern-channel channel-type=\"time-signatures\">"
                                  "<time-signature-timepoints></time-signature-timepoints></pattern-channel>"
                                  "<pattern-channel channel-type=\"drum-kit\">x</pattern-channel>"
                                  "<pattern-channel channel-type=\"trigger-timepoints\"/>"
                                  "<pattern-channel channel-type=\"time-signatures\">"
                                  "<time-signature-timepoints>96\t3\t|\t4\n0\t4\t|\t4\n48\t7\t|\t8\n"
                                  "</time-signature-timepoints></pattern-channel>"
                                  "<pattern-channel channel-type=\"bassline-pattern-matrix\"/>"
                                  "</pattern>");
    ASSERT_TRUE(read);
    // Of the five channels, "drum-kit" is unknown and the "trigger-timepoints" one has no list
    // inside. The remaining three close up, which puts the bassline at index 2.
    EXPECT_EQ(read->channelTypes(), "tstsbm");
    // "nan" may parse as a number but fails every ordinary comparison, so a plain range check
    // could let it through; the default of 192 must replace it.
    EXPECT_EQ(read->duration(), 192.0);
    EXPECT_EQ(read->matrixResolution(), pools_.units.rhythmicUnit(1, 16, 1, 1));
    const TimeSignatureTimepoints* first = read->timeSignatures();
    // timeSignatures() gives the first signature channel, the one whose list was empty; its single
    // point is the 4/4 that was filled in.
    ASSERT_EQ(first->pointCount(), 1);
    EXPECT_EQ(first->point(0).time, 0.0);
    EXPECT_EQ(first->point(0).value, pools_.signatures.timeSignature(4, 4));
    EXPECT_EQ(matrix(read, 2), "");

    // The second signature channel, read through a clone to see its list.
    const std::string secondXml = writtenXml([&](XmlWriter& writer) { writePatternXml(writer, *read); });
    // The document had the points at 96, 0 and 48; they must be written in the order of time.
    EXPECT_NE(secondXml.find("0\t4\t|\t4\n48\t7\t|\t8\n96\t3\t|\t4\n"), std::string::npos) << secondXml;

    // Negative durations read as the default; an over-long matrix text is
    // cut to whole records within the limit.
    const std::string longText(Pattern::maximumMatrixTextLength + 7, 'x');
    read = readPattern("<pattern duration=\"-5\"><pattern-channel channel-type=\"bassline-pattern-matrix\">" +
                       longText + "</pattern-channel><pattern-channel channel-type=\"trigger-tie-matrix\">" +
                       longText + "</pattern-channel></pattern>");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->duration(), 192.0);
    // Dividing and multiplying by 5 rounds down to whole records, as 23 would give 20. The next
    // check expects the full limit for records of 2, so the limit has to stay even.
    EXPECT_EQ(read->matrixText(0)->size(), Pattern::maximumMatrixTextLength / 5 * 5);
    EXPECT_EQ(read->matrixText(1)->size(), Pattern::maximumMatrixTextLength);

    // Channels beyond the limit are skipped.
    std::string many = "<pattern>";
    for (int32_t i = 0; i < Pattern::maximumChannelCount + 10; ++i)
        many += "<pattern-channel channel-type=\"trigger-tie-matrix\">x </pattern-channel>";
    read = readPattern(many + "</pattern>");
    ASSERT_TRUE(read);
    // Ten channels too many are dropped from the end while the pattern itself is still read.
    EXPECT_EQ(read->channelCount(), Pattern::maximumChannelCount);

    // Players step through the cycle by the resolution: an empty cycle or a
    // unit of no length would give them nothing to step by.
    for (const char* attributes : {"duration=\"0\" matrix-resolution=\"x-bars\"",
                                   "duration=\"-0\" matrix-resolution=\"x-beats\""}) {
        read = readPattern(std::string("<pattern ") + attributes +
                           "><pattern-channel channel-type=\"trigger-tie-matrix\">x </pattern-channel></pattern>");
        ASSERT_TRUE(read) << attributes;
        EXPECT_EQ(read->duration(), 192.0) << attributes;
        EXPECT_EQ(read->matrixResolution(), pools_.units.rhythmicUnit(1, 16, 1, 1)) << attributes;
    }
    // A pattern of timepoint lists is not stepped: it keeps the special unit
    // it was saved with (a new drum pattern's visible grid), so that a
    // document saves again as it was read.
    for (const RhythmicUnitRef special :
         {RhythmicUnit::visibleGrid(), RhythmicUnit::bars(), RhythmicUnit::beats()}) {
        const std::string text = "<pattern duration=\"192\" matrix-resolution=\"" +
                                 rhythmicUnitToPersistentString(special) +
                                 "\"><pattern-channel channel-type=\"trigger-timepoints\">"
                                 "<trigger-timepoints></trigger-timepoints></pattern-channel></pattern>";
        read = readPattern(text);
        ASSERT_TRUE(read) << text;
        EXPECT_EQ(read->matrixResolution(), special) << text;
    }
}

TEST_F(PatternTest, APatternValueKeepsTheChannelLayout)
{
    const std::string tsttXml = "<pattern><pattern-channel channel-type=\"time-signatures\">"
                                "<time-signature-timepoints>0\t4\t|\t4\n</time-signature-timepoints>"
                                "</pattern-channel><pattern-channel channel-type=\"trigger-tie-matrix\">x "
                                "</pattern-channel></pattern>";
    const ParsedXml xml = parseXml("<property>" + tsttXml + "</property>");

    // Another layout leaves the value as it was.
    PatternRef bassline = Pattern::create("tsbm");
    // Comparing addresses shows that the very same pattern is kept, which equal content would not
    // prove.
    const Pattern* before = bassline.get();
    // The result is false for "tstt" read into "tsbm", though the document itself is well formed:
    // the layout is what decides.
    EXPECT_FALSE(readPatternValueXml(xml.root, bassline));
    EXPECT_EQ(bassline.get(), before);

    // A null value takes whatever is read.
    PatternRef none;
    EXPECT_TRUE(readPatternValueXml(xml.root, none));
    ASSERT_TRUE(none);
    EXPECT_EQ(none->channelTypes(), "tstt");

    // The same layout replaces it.
    PatternRef same = Pattern::create("tstt");
    EXPECT_TRUE(readPatternValueXml(xml.root, same));
    EXPECT_EQ(matrix(same, 1), "x ");

    // An empty or missing "pattern" element changes nothing.
    for (const char* text : {"<property><pattern/></property>", "<property><int>3</int></property>"}) {
        // The layout would fit here, so the refusal can only come from the document having no
        // channels to give.
        PatternRef kept = Pattern::create("tstt");
        const Pattern* old = kept.get();
        EXPECT_FALSE(readPatternValueXml(parseXml(text).root, kept)) << text;
        EXPECT_EQ(kept.get(), old);
    }
}

TEST_F(PatternTest, StoringSwapsACloneUnderThePatchLockAndLeavesItsOnlyCountInTheProperty)
{
    PatternSP contraption(&patch_, "tstt");
    PropertyRef<Pattern> ref(contraption.patternProperty());

    PatternRef mine = Pattern::create("tstt");
    *mine->matrixText(1) = "x-";
    PatternRef first = contraption.pattern_.value(); // watches the initial pattern's count
    // One count is the property's and one is this handle's. The handle also keeps the old pattern
    // alive, so its count can still be read after the store.
    EXPECT_EQ(first->referenceCount(), 2);

    const int32_t locks = patch_.lockCount_;
    const int32_t counter = contraption.pattern_.changeCounter();
    setPatternPropertyValue(contraption, ref, mine);
    // One lock for the whole store, released again by the time the call returns.
    EXPECT_EQ(patch_.lockCount_, locks + 1);
    EXPECT_FALSE(patch_.locked_);
    EXPECT_EQ(contraption.pattern_.changeCounter(), counter + 1);
    EXPECT_EQ(ref.lastWriteChangeCounter(), contraption.pattern_.changeCounter());

    // A raw pointer adds no count; a PatternRef here would turn the expected 1 into 2.
    Pattern* stored = contraption.pattern_.valueCell().get();
    EXPECT_NE(stored, mine.get());
    EXPECT_TRUE(stored->hasSameContent(*mine));
    EXPECT_EQ(stored->referenceCount(), 1);
    // The caller's pattern is cloned and not shared, so it can be edited further without touching
    // what the property holds.
    EXPECT_EQ(mine->referenceCount(), 1);
    // The property let go of the pattern it held before.
    EXPECT_EQ(first->referenceCount(), 1);

    // Storing again frees the previous one: watch it through a new count,
    // which then is the only one left.
    PatternRef watched(stored);
    setPatternPropertyValue(contraption, ref, mine);
    EXPECT_EQ(watched->referenceCount(), 1);
    EXPECT_NE(contraption.pattern_.valueCell().get(), watched.get());

    // The counter moves also when nothing changed.
    const int32_t again = contraption.pattern_.changeCounter();
    // Even the property's own current pattern counts as a write, so a moved counter does not prove
    // that the content differs.
    setPatternPropertyValue(contraption, ref, contraption.pattern_.value());
    EXPECT_EQ(contraption.pattern_.changeCounter(), again + 1);
}

TEST_F(PatternTest, CopyingForAnEditorClonesUnderTheLock)
{
    PatternSP contraption(&patch_, "tsbm");
    PropertyRef<Pattern> ref(contraption.patternProperty());
    // Its layout differs from the property's on purpose: the copy takes over whatever the property
    // has, without the layout check that reading applies.
    PatternRef copy = Pattern::create("tt"); // replaced, and released
    const int32_t locks = patch_.lockCount_;
    copyPatternPropertyValue(contraption, copy, ref);
    EXPECT_EQ(patch_.lockCount_, locks + 1);
    ASSERT_TRUE(copy);
    EXPECT_NE(copy.get(), contraption.pattern_.valueCell().get());
    EXPECT_TRUE(copy->hasSameContent(*contraption.pattern_.valueCell().get()));
    EXPECT_EQ(copy->referenceCount(), 1);
    // The copy must not leave an extra count on the property's pattern, since after a store the
    // property is expected to be the sole owner.
    EXPECT_EQ(contraption.pattern_.valueCell().get()->referenceCount(), 1);
}

TEST_F(PatternTest, ReadOnlyPatternPropertiesAreNotWritten)
{
    PatternSP contraption(&patch_, "tstt");
    // The handle can be made for a read-only property; it is the store that refuses, by assertion
    // and not by a return value.
    PropertyRef<Pattern> ref(contraption.statusProperty());
    EXPECT_DEATH(setPatternPropertyValue(contraption, ref, Pattern::create("tt")), "!isReadOnly\\(\\)");
}

TEST_F(PatternTest, ThePropertyReadsWritesAndRestoresItsPattern)
{
    PatternSP contraption(&patch_, "tstt");
    PatternProperty& property = contraption.pattern_;
    PatternRef edited = Pattern::create("tstt");
    *edited->matrixText(1) = "x x-";
    PropertyRef<Pattern> ref(contraption.patternProperty());
    setPatternPropertyValue(contraption, ref, edited);

    const std::string text = writtenXml([&](XmlWriter& writer) {
        // The property writes its attributes and its value into an element that the caller has
        // opened and must close.
        writer.beginElement("property");
        property.writeXml(writer);
        writer.endElement();
    });
    // The bracket right after the duration shows that a missing resolution is not written. Reading
    // this text back therefore gives the sixteenth checked below.
    EXPECT_NE(text.find("<property index=\"0\" name=\"Pattern\"><pattern duration=\"192\">"),
              std::string::npos)
        << text;

    const std::unique_ptr<Property::Memento> memento = property.createMemento();
    // A memento shares the pattern by taking a count and does not clone it. This is sound because
    // a store puts a new pattern in the property instead of changing the old one.
    EXPECT_EQ(property.valueCell().get()->referenceCount(), 2);

    // Another pattern read from a document replaces it (same layout).
    PatternSP other(&patch_, "tstt");
    const int32_t counter = other.pattern_.changeCounter();
    other.pattern_.readXml(parseXml(text).root);
    EXPECT_EQ(other.pattern_.changeCounter(), counter + 1);
    const Pattern* read = other.pattern_.valueCell().get();
    EXPECT_EQ(*read->matrixText(1), "x x-");
    EXPECT_EQ(read->matrixResolution(), pools_.units.rhythmicUnit(1, 16, 1, 1));

    // A memento read from XML, then restored: the property holds the
    // memento's pattern, and what it displaced is dropped by the GUI thread.
    std::unique_ptr<Property::Memento> readMemento = other.pattern_.createMemento();
    // Reading makes this memento let go of the pattern it was created with. Had it kept its count,
    // the displaced pattern would show 3 below and not 2.
    readMemento->readXml(parseXml("<property>" +
                                  writtenXml([&](XmlWriter& writer) { memento->writeXml(writer); }) +
                                  "</property>")
                             .root);
    PatternRef displaced = other.pattern_.value();
    other.pattern_.restoreMemento(*memento);
    // Restoring shares as well: both contraptions now hold the one pattern that the memento was
    // made from.
    EXPECT_EQ(other.pattern_.valueCell().get(), property.valueCell().get());
    EXPECT_EQ(displaced->referenceCount(), 2); // ours and the retired one
    // A restore can run on the audio thread, where freeing memory is to be avoided, so the
    // displaced count waits until this call drops it.
    RetirableValue::releaseRetired();
    EXPECT_EQ(displaced->referenceCount(), 1);
}

// The editor's store against a simulated audio thread that reads the
// property's pattern under the patch lock every block and restores preset
// mementos from time to time: the reader never sees a pattern being changed
// or freed (ThreadSanitizer checks the accesses), and after every store the
// property holds the only count of its pattern.
TEST_F(PatternTest, SwapsUnderThePatchLockAgainstAnAudioThreadReader)
{
    PatternSP contraption(&patch_, "tsttbm");
    PropertyRef<Pattern> ref(contraption.patternProperty());
    PatternRef working;
    copyPatternPropertyValue(contraption, working, ref);

    std::atomic<bool> stop{false};
    // Relaxed order is enough, as this number only tells that the reader has started; the pattern
    // data is guarded by the patch lock.
    std::atomic<int64_t> blocks{0};
    std::thread audio([&] {
        size_t sum = 0;
        while (!stop.load(std::memory_order_acquire)) {
            // The lock must span both fetching the pointer and reading through it. Released in
            // between, a store could free the pattern while its text is still being read.
            patch_.lockPatch();
            if (const Pattern* pattern = contraption.pattern_.valueCell().get()) {
                const std::string* triggers = pattern->matrixText(1);
                for (char c : *triggers)
                    sum += static_cast<unsigned char>(c);
                sum += static_cast<size_t>(pattern->timeSignatures()->pointCount());
            }
            patch_.unlockPatch();
            blocks.fetch_add(1, std::memory_order_relaxed);
        }
        // True for any unsigned sum; it uses the result, so that the reads in the loop have a
        // purpose the compiler must respect.
        EXPECT_GE(sum, 0u);
    });

    // Stores begin once the reader runs.
    while (blocks.load(std::memory_order_relaxed) == 0)
        std::this_thread::yield();
    for (int i = 0; i < 300; ++i) {
        *working->matrixText(1) += (i % 2 == 0) ? "x " : ".-";
        // Goes through lengths of 0 to 30 in whole records of 5: round 6 gives 30 characters and
        // round 7 none, so this text shrinks as well as grows.
        working->matrixText(2)->assign(static_cast<size_t>(i % 7) * 5, '.');
        setPatternPropertyValue(contraption, ref, working);
        // Only this thread counts the property's patterns, so the count is
        // exact here.
        patch_.lockPatch();
        const Pattern* stored = contraption.pattern_.valueCell().get();
        // The results are kept in locals and asserted after unlocking, because a failing ASSERT
        // returns from the test at once and would leave the patch locked.
        const int32_t count = stored->referenceCount();
        const bool same = stored->hasSameContent(*working);
        patch_.unlockPatch();
        ASSERT_EQ(count, 1) << "after store " << i;
        ASSERT_TRUE(same);
        EXPECT_NE(stored, working.get());
    }
    // Ask the reader to stop, then wait for it: it uses the contraption and the patch, which must
    // still exist until it has ended.
    stop.store(true, std::memory_order_release);
    audio.join();
}

TEST_F(PatternTest, RecallsOnTheAudioThreadRetireWhatTheyDisplace)
{
    PatternSP contraption(&patch_, "tstt");
    PropertyRef<Pattern> ref(contraption.patternProperty());
    std::unique_ptr<Property::Memento> presets[2];
    for (int i = 0; i < 2; ++i) {
        PatternRef pattern = Pattern::create("tstt");
        *pattern->matrixText(1) = i == 0 ? "x " : "x-x-";
        setPatternPropertyValue(contraption, ref, pattern);
        // The memento takes a count of the pattern just stored. When the second round replaces the
        // first pattern in the property, its memento keeps it alive.
        presets[i] = contraption.pattern_.createMemento();
    }

    std::atomic<bool> stop{false};
    std::thread audio([&] {
        for (int i = 0; !stop.load(std::memory_order_acquire); ++i) {
            patch_.lockPatch();
            // The presets are complete before the thread starts and are not changed afterwards, so
            // reading them needs no lock; the lock is for the property.
            contraption.pattern_.restoreMemento(*presets[i % 2]);
            patch_.unlockPatch();
        }
    });
    PatternRef copy;
    for (int i = 0; i < 300; ++i) {
        copyPatternPropertyValue(contraption, copy, ref); // also drops what is retired
        ASSERT_TRUE(copy);
        const std::string text = *copy->matrixText(1);
        // Either preset may be current, depending on timing, but the text must be one of them
        // whole; anything else would mean that a copy was made during a swap.
        ASSERT_TRUE(text == "x " || text == "x-x-") << text;
    }
    stop.store(true, std::memory_order_release);
    audio.join();
    // Only after the join can no further pattern be retired, so this call leaves none behind to
    // raise the count below.
    RetirableValue::releaseRetired();
    // Each preset pattern: the memento's count and perhaps the property's.
    const int32_t counts = contraption.pattern_.valueCell().get()->referenceCount();
    // Holds whichever preset came last, and even if the thread never restored one, since the
    // second preset was stored before it started.
    EXPECT_EQ(counts, 2);
}

} // namespace
