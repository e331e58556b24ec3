/*
 * Turns numerator and denominator texts into shared time signatures and writes them back as
 * display text, value text or XML. Typed and stored texts are parsed into a pulse hierarchy and a
 * pulse fraction, then interned in a pool; signatures given as two integers skip the parsing and
 * get the default hierarchy. Texts are stored and compared without blanks, so spelling differences
 * in spacing do not create extra entries. Failure travels as a null reference until a caller that
 * has a fallback replaces it. The XML reader works on the pool published for the duration of a
 * read.
 */
#include "Portable/MusicalTime/TimeSignature.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/Foundation/TextConversion.h"
#include "Portable/XML/XmlReading.h"
#include "Portable/XML/XmlWriter.h"

#include <cstdio>

namespace {

// Plain comparisons give the same answer in every locale and also hold for bytes that are negative
// as a char.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Blanks inside the text go too, so "3 + 2" becomes "3+2".
std::string withoutBlanks(std::string_view text)
{
    std::string result;
    result.reserve(text.size());
    for (char c : text)
        if (!isBlank(c))
            result += c;
    return result;
}

} // namespace

// ---- TimeSignature ----------------------------------------------------------------

TimeSignature::TimeSignature(std::string_view numeratorText, std::string_view denominatorText,
                             const PulseHierarchy& hierarchy, PulseFraction pulseFraction)
    : numeratorText_(withoutBlanks(numeratorText)), denominatorText_(withoutBlanks(denominatorText)),
      hierarchy_(hierarchy), pulseFraction_(pulseFraction)
{
}

std::pair<std::string, std::string> TimeSignatureRef::textPair() const
{
    // A null reference gives two empty strings, so callers need no check of their own.
    if (signature_ == nullptr)
        return {};
    return {signature_->numeratorText(), signature_->denominatorText()};
}

// ---- TimeSignaturePool ------------------------------------------------------------

TimeSignaturePool::~TimeSignaturePool()
{
    // Withdraws the publication only when it points here; a different pool that is published
    // meanwhile is left alone.
    if (persistenceInstance_ == this)
        persistenceInstance_ = nullptr;
}

void TimeSignaturePool::addStandardEntries()
{
    static constexpr int32_t standard[][2] = {{2, 4}, {3, 4}, {4, 4},  {5, 4}, {6, 8},
                                              {7, 8}, {9, 8}, {11, 8}, {12, 8}};
    // Going through the integer form gives 6/8, 9/8 and 12/8 their groups of three, while 7/8 gets
    // one strong pulse and six weak ones.
    for (const auto& [numerator, denominator] : standard)
        timeSignature(numerator, denominator, true);
}

TimeSignatureRef TimeSignaturePool::timeSignature(int32_t numerator, int32_t denominator, bool standard)
{
    VL_ASSERT_MSG(numerator > 0, "numerator > 0");
    VL_ASSERT_MSG(denominator > 0, "denominator > 0");
    // The numerator becomes the length of the level list, hence the upper bound; the denominator
    // needs only to be positive. For 6/8 the entry gets the texts "6" and "8", levels 2,0,0,1,0,0
    // and the pulse fraction 1/8.
    VL_ASSERT(numerator <= PulseHierarchy::maxBasicPulseCount);
    PulseHierarchy hierarchy;
    hierarchy.setDefaultForNumerator(numerator);
    return intern(std::to_string(numerator), std::to_string(denominator), hierarchy,
                  PulseFraction{1, denominator}, standard);
}

TimeSignatureRef TimeSignaturePool::intern(std::string_view numeratorText, std::string_view denominatorText,
                                           const PulseHierarchy& hierarchy, PulseFraction pulseFraction,
                                           bool standard)
{
    // Compared without blanks, as the entries keep them, so that a text
    // typed with blanks finds the entry its blank-free twin made.
    const std::string numerator = withoutBlanks(numeratorText);
    const std::string denominator = withoutBlanks(denominatorText);
    // The hierarchy takes no part in the match: when an entry with these texts and this fraction
    // exists, it is returned with its own hierarchy and the one passed in is ignored. Because the
    // texts do count, "3+2" and "5" over the same denominator stay separate entries.
    const auto matches = [&](const TimeSignature& e) {
        return e.pulseFraction() == pulseFraction && e.numeratorText() == numerator &&
               e.denominatorText() == denominator;
    };
    return TimeSignatureRef(findOrAdd(standard, matches, [&] {
        return std::make_unique<TimeSignature>(numerator, denominator, hierarchy, pulseFraction);
    }));
}

// The denominator comes first here, unlike in intern and find. Both texts have the same type, so
// swapped arguments would still compile.
TimeSignatureRef TimeSignaturePool::parse(std::string_view denominatorText, TimeSignaturePool& pool,
                                          std::string_view numeratorText)
{
    PulseHierarchy hierarchy;
    PulseFraction fraction;
    const bool numeratorParsed = parseTimeSignatureExpression(numeratorText, hierarchy);
    const bool denominatorParsed = parseFractionText(denominatorText, fraction);
    // Both texts must parse before the pool is touched, so a refused text adds no entry.
    if (!numeratorParsed || !denominatorParsed)
        return TimeSignatureRef();
    return pool.intern(numeratorText, denominatorText, hierarchy, fraction, false);
}

TimeSignatureRef TimeSignaturePool::find(std::string_view numeratorText, std::string_view denominatorText,
                                         PulseFraction pulseFraction) const
{
    const std::string numerator = withoutBlanks(numeratorText);
    const std::string denominator = withoutBlanks(denominatorText);
    // Uses the same comparison as intern but never adds; the result is null when nothing matches.
    return TimeSignatureRef(findEntry([&](const TimeSignature& e) {
        return e.pulseFraction() == pulseFraction && e.numeratorText() == numerator &&
               e.denominatorText() == denominator;
    }));
}

bool TimeSignaturePool::goesBefore(const TimeSignature& e, const TimeSignature& x)
{
    const double ePulse = e.basicPulseTicks();
    const double xPulse = x.basicPulseTicks();
    // The longer basic pulse goes first and, for equal pulses, the shorter bar, so 3/4 stands
    // before 4/4. Entries equal in both go before each other in neither direction.
    return xPulse < ePulse || (xPulse == ePulse && x.barTicks() > e.barTicks());
}

// ---- Text forms ---------------------------------------------------------------------

std::string timeSignatureDisplayString(TimeSignatureRef signature)
{
    if (!signature)
        return {};
    const std::string& denominator = signature->denominatorText();
    // A denominator that is itself a fraction gets brackets: 4 over 3/16 shows as "4/(3/16)",
    // since "4/3/16" could not be told apart.
    if (denominator.find('/') != std::string::npos)
        return signature->numeratorText() + "/(" + denominator + ")";
    return signature->numeratorText() + "/" + denominator;
}

std::string timeSignatureValueText(TimeSignatureRef signature)
{
    if (!signature)
        return {};
    // The bar separates the parts because a denominator may contain a slash;
    // parseTimeSignatureValueText splits at the same character.
    return signature->numeratorText() + " | " + signature->denominatorText();
}

TimeSignatureRef parseTimeSignatureValueText(std::string_view text, TimeSignaturePool& pool,
                                             TimeSignatureRef fallback)
{
    std::size_t position = 0;
    const std::string numerator = readDelimitedToken(text, position, '|');
    // What follows the separator is the denominator, so position must have been advanced by the
    // numerator read first. Blanks around the bar are dropped when the texts are interned.
    const TimeSignatureRef parsed = TimeSignaturePool::parse(text.substr(position), pool, numerator);
    return parsed ? parsed : fallback;
}

// ---- The "time-signature" value element ------------------------------------------------

void writeTimeSignatureValueXml(XmlWriter& writer, TimeSignatureRef signature)
{
    writer.beginElement("time-signature");
    // A null signature leaves the element empty, which readTimeSignatureValueXml reports as no
    // value.
    if (signature)
        writer.textContent(timeSignatureValueText(signature));
    writer.endElement();
}

bool readTimeSignatureValueXml(const InstancePtr<DOM::Element>& element, TimeSignatureRef* signature)
{
    TimeSignaturePool* pool = TimeSignaturePool::persistenceInstance_;
    VL_ASSERT_MSG(pool != nullptr, "persistenceInstance_ != 0");
    const InstancePtr<DOM::Element> found = findDescendantElement(element, "time-signature");
    // With no element or no content the caller's signature stays as it was. Content that does not
    // parse counts as read and stores 4/4, which is requested from the pool on every such read,
    // needed or not.
    if (!found || !found->hasChildNodes())
        return false;
    *signature = parseTimeSignatureValueText(elementText(found), *pool, pool->timeSignature(4, 4));
    return true;
}
