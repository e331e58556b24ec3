#pragma once

#include "Portable/PatchCore/Pattern.h"

#include <cstddef>
#include <cstdint>
#include <string>

class SignalProcessor;

// A pattern editor's handle on one pattern property of a contraption: the
// property, the change counter as the editor's last store left it, and the
// editor's private working copy, cloned from the property when the handle is
// made. GUI thread.
struct PatternPropertyRef
{
    // contraption owns property, a pattern property (a programming error
    // otherwise) holding a pattern; both outlive the handle.
    PatternPropertyRef(SignalProcessor& contraption, Property* property);

    SignalProcessor* contraption;
    PropertyRef<Pattern> property;
    PatternRef workingCopy;
};

// A row of on/off cells of a pattern editor (triggers, ties, accents).
class XOXPatternModel
{
public:
    virtual ~XOXPatternModel();
    // The index of the last step written; -1 when there is none.
    virtual int32_t lastStepIndex() const = 0;
    // False for a step past the last.
    virtual bool isStepOn(int32_t step) const = 0;
    // Writes one cell; the contraption hears it at its next block.
    virtual void setStep(int32_t step, bool on) = 0;
};

// A row of MIDI note numbers of a pattern editor.
class MidiNotePatternModel
{
public:
    virtual ~MidiNotePatternModel();
    virtual int32_t lastStepIndex() const = 0;
    // 36 for a step past the last.
    virtual int32_t noteAt(int32_t step) const = 0;
    // Writes the low eight bits of note as two hexadecimal digits.
    virtual void setNote(int32_t step, int32_t note) = 0;
};

// The byte value of two hexadecimal digits, upper case only; any other
// character counts as 0.
int32_t hexDigitPairValue(char high, char low);

// One column of the step records of a matrix channel of the working copy.
// Every edit writes the working copy and at once stores a clone of it into
// the property (setPatternPropertyValue). Writing a step past the end first
// fills the steps between with the default record; nothing is ever cut. A
// step whose record would end past the longest text a document keeps
// (Pattern::maximumMatrixTextLength) is not written.
// The channel must have the given type when an operation runs (a programming
// error otherwise). GUI thread.
class PatternPropertyRefXOXPatternModel : public XOXPatternModel
{
public:
    // step indices are >= 0 in every call (negative ones are refused as
    // programming errors); recordLength is the length of defaultRecord.
    PatternPropertyRefXOXPatternModel(int32_t channelIndex, const char* typeCode, PatternPropertyRef& ref,
                                      int32_t column, char onCharacter, char offCharacter,
                                      int32_t recordLength, const char* defaultRecord);

    int32_t lastStepIndex() const override;
    bool isStepOn(int32_t step) const override;
    void setStep(int32_t step, bool on) override;

private:
    PatternPropertyRef* ref_;
    int32_t channelIndex_;
    std::string typeCode_;
    int32_t column_;
    int32_t recordLength_;
    char onCharacter_;
    char offCharacter_;
    std::string defaultRecord_;
};

// The notes of the bassline channel (channel 1, "bm", the two digits at
// column 3 of the five-character records).
class PatternPropertyRefMidiNotePatternModel : public MidiNotePatternModel
{
public:
    static constexpr int32_t defaultNote = 36;

    explicit PatternPropertyRefMidiNotePatternModel(PatternPropertyRef& ref);

    int32_t lastStepIndex() const override;
    int32_t noteAt(int32_t step) const override;
    void setNote(int32_t step, int32_t note) override;

private:
    PatternPropertyRef* ref_;
    int32_t channelIndex_ = 1;
    std::string typeCode_ = "bm";
    int32_t column_ = 3;
    int32_t recordLength_ = 5;
    std::string defaultRecord_ = Pattern::basslineDefaultRecord;
};
