/*
 * Reads and edits single steps of a pattern held as text, in which each step is a record of fixed
 * length and a cell or note sits at a fixed column. The models share one handle and work on the
 * matrix text of its working copy, fetched anew in every operation. A read turns the step into a
 * character offset and gives a default past the end. A write checks the length limit, grows the
 * text, overwrites its characters and then stores the working copy into the property.
 */
#include "Portable/PatchCore/PatternStepModels.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/PatchCore/SignalProcessor.h"

namespace {

// The matrix text of the working copy's channel, which must exist with the
// model's type.
std::string& channelText(PatternPropertyRef& ref, int32_t channelIndex, const std::string& typeCode)
{
    VL_ASSERT_MSG(ref.workingCopy, "workingCopy");
    VL_ASSERT_MSG(ref.workingCopy->channelHasType(channelIndex, typeCode), "channelHasType( index, type )");
    std::string* text = ref.workingCopy->matrixText(channelIndex);
    VL_ASSERT(text != nullptr);
    return *text;
}

// Whole records only: 12 characters in records of 5 give 12 / 5 - 1 = 1, and an empty text gives
// -1.
int32_t lastIndexOf(const std::string& text, int32_t recordLength)
{
    return static_cast<int32_t>(text.size() / static_cast<std::size_t>(recordLength)) - 1;
}

// Whether step's record ends within the longest matrix text a document
// keeps: a step beyond it would be cut when the document is read back, so
// it is never written (nor the text grown towards it).
bool storable(int32_t step, int32_t recordLength)
{
    // The sign test must come first: -1 cast to an unsigned size and increased by one wraps to 0
    // and would pass the length test.
    return step >= 0 && (static_cast<std::size_t>(step) + 1) * static_cast<std::size_t>(recordLength) <=
                            Pattern::maximumMatrixTextLength;
}

// Makes room for step, filling the new steps with the default record, and
// returns the offset of its record. The step must be storable.
std::size_t recordOffset(std::string& text, int32_t step, int32_t recordLength,
                         const std::string& defaultRecord)
{
    VL_ASSERT(storable(step, recordLength));
    const int32_t last = lastIndexOf(text, recordLength);
    const std::size_t length = static_cast<std::size_t>(recordLength);
    if (step > last) {
        // Drops an incomplete record at the end, so that the appended ones start on a record
        // boundary. With 12 characters, records of 5 and step 3, the text shrinks to 10, grows to
        // 20, and the offset returned is 15.
        text.resize((static_cast<std::size_t>(last) + 1) * length);
        for (int32_t i = last + 1; i <= step; ++i)
            text += defaultRecord;
    }
    return static_cast<std::size_t>(step) * length;
}

void commit(PatternPropertyRef& ref)
{
    setPatternPropertyValue(*ref.contraption, ref.property, ref.workingCopy);
}

// Lower-case letters fall through to 0 as well.
int32_t hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 0;
}

constexpr char hexDigits[] = "0123456789ABCDEF";

} // namespace

PatternPropertyRef::PatternPropertyRef(SignalProcessor& owner, Property* patternProperty)
    : contraption(&owner), property(patternProperty)
{
    // The initialiser list leaves workingCopy empty; it must be filled here, as channelText
    // asserts on it.
    copyPatternPropertyValue(owner, workingCopy, property);
}

XOXPatternModel::~XOXPatternModel() = default;
MidiNotePatternModel::~MidiNotePatternModel() = default;

// '3' and 'C' give 3 * 16 + 12 = 60.
int32_t hexDigitPairValue(char high, char low)
{
    return hexDigitValue(high) * 16 + hexDigitValue(low);
}

// ---- On/off cells ---------------------------------------------------------------

PatternPropertyRefXOXPatternModel::PatternPropertyRefXOXPatternModel(
    int32_t channelIndex, const char* typeCode, PatternPropertyRef& ref, int32_t column, char onCharacter,
    char offCharacter, int32_t recordLength, const char* defaultRecord)
    : ref_(&ref), channelIndex_(channelIndex), typeCode_(typeCode), column_(column),
      recordLength_(recordLength), onCharacter_(onCharacter), offCharacter_(offCharacter),
      defaultRecord_(defaultRecord)
{
    VL_ASSERT(recordLength_ > 0 && column_ >= 0 && column_ < recordLength_);
    // A default record of another length would shift every step appended after it.
    VL_ASSERT(defaultRecord_.size() == static_cast<std::size_t>(recordLength_));
}

int32_t PatternPropertyRefXOXPatternModel::lastStepIndex() const
{
    return lastIndexOf(channelText(*ref_, channelIndex_, typeCode_), recordLength_);
}

bool PatternPropertyRefXOXPatternModel::isStepOn(int32_t step) const
{
    const std::string& text = channelText(*ref_, channelIndex_, typeCode_);
    if (step < 0 || step > lastIndexOf(text, recordLength_))
        return false;
    // Any character other than onCharacter_ reads as off, not just offCharacter_.
    return text[static_cast<std::size_t>(step) * static_cast<std::size_t>(recordLength_) +
                static_cast<std::size_t>(column_)] == onCharacter_;
}

void PatternPropertyRefXOXPatternModel::setStep(int32_t step, bool on)
{
    std::string& text = channelText(*ref_, channelIndex_, typeCode_);
    // Tested before recordOffset, which asserts it. A refused step leaves the text as it was and
    // stores nothing.
    if (!storable(step, recordLength_))
        return;
    const std::size_t offset = recordOffset(text, step, recordLength_, defaultRecord_);
    // Only this column changes; the record's other columns keep their characters, or the default
    // record's if the step is new.
    text[offset + static_cast<std::size_t>(column_)] = on ? onCharacter_ : offCharacter_;
    commit(*ref_);
}

// ---- Notes -------------------------------------------------------------------------

PatternPropertyRefMidiNotePatternModel::PatternPropertyRefMidiNotePatternModel(PatternPropertyRef& ref)
    : ref_(&ref)
{
}

int32_t PatternPropertyRefMidiNotePatternModel::lastStepIndex() const
{
    return lastIndexOf(channelText(*ref_, channelIndex_, typeCode_), recordLength_);
}

int32_t PatternPropertyRefMidiNotePatternModel::noteAt(int32_t step) const
{
    const std::string& text = channelText(*ref_, channelIndex_, typeCode_);
    if (step < 0 || step > lastIndexOf(text, recordLength_))
        return defaultNote;
    // Step 2 starts at 10, so its digits are at 13 and 14, the last two of its record.
    const std::size_t offset = static_cast<std::size_t>(step) * static_cast<std::size_t>(recordLength_) +
                               static_cast<std::size_t>(column_);
    return hexDigitPairValue(text[offset], text[offset + 1]);
}

void PatternPropertyRefMidiNotePatternModel::setNote(int32_t step, int32_t note)
{
    std::string& text = channelText(*ref_, channelIndex_, typeCode_);
    if (!storable(step, recordLength_))
        return;
    const std::size_t offset =
        recordOffset(text, step, recordLength_, defaultRecord_) + static_cast<std::size_t>(column_);
    // 60 is written as "3C". Higher bits are lost: 300 is written as "2C" and reads back as 44.
    text[offset] = hexDigits[(note >> 4) & 15];
    text[offset + 1] = hexDigits[note & 15];
    commit(*ref_);
}
