/*
 * Checks and repairs contraption names, and finds the palette position of the builder that a class
 * name stands for. The lookup tries an exact match first and then scans the registry in palette
 * order, by prefix or by suffix depending on whether the name contains a '?'.
 */
#include "Portable/Application/ContraptionNaming.h"

#include "Portable/PatchCore/ContraptionFactory.h"

namespace {

bool isIdentifierCharacter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// The first builder, in palette order, whose short name passes the test.
template <class Test>
int32_t firstBuilderWhere(Test test)
{
    BuilderRegistry<SignalProcessor>& registry = Factory<SignalProcessor>::instance();
    for (int32_t position = 0; position < registry.builderCount(); ++position)
        if (test(std::string_view(registry.builderAt(position)->constructor->shortName())))
            return position;
    return -1;
}

} // namespace

std::string textBeforeQuestionMark(std::string_view text)
{
    // Without a '?' find returns npos, and substr then takes the whole text.
    return std::string(text.substr(0, text.find('?')));
}

bool isValidContraptionName(std::string_view name)
{
    if (name.empty())
        return false;
    for (const char c : name)
        if (!isIdentifierCharacter(c))
            return false;
    return true;
}

std::string sanitizeIdentifier(std::string_view name)
{
    std::string result(name);
    for (char& c : result)
        if (!isIdentifierCharacter(c))
            c = '_';
    return result;
}

int32_t findContraptionBuilderIndex(const std::string& className)
{
    if (BuilderRegistration<SignalProcessor>* registration =
            Factory<SignalProcessor>::instance().findBuilder(className.c_str()))
        return registration->index;

    const std::size_t question = className.find('?');
    // The suffix is a view into className and includes the '?'; it is empty exactly when the name
    // has none.
    const std::string_view suffix =
        question == std::string::npos ? std::string_view() : std::string_view(className).substr(question);
    if (suffix.empty()) {
        // The whole palette is scanned for "?type=vst" before "?type=au" is tried, so a VST
        // builder wins even when an AU one stands earlier.
        for (const char* pluginSuffix : {"?type=vst", "?type=au"}) {
            const std::string prefix = className + pluginSuffix;
            const int32_t found = firstBuilderWhere([&](std::string_view name) { return name.starts_with(prefix); });
            if (found >= 0)
                return found;
        }
        return -1;
    }
    if (suffix == "?type=vst" || suffix == "?type=au")
        return -1;
    // The size test rules out a builder whose whole short name is just the suffix.
    return firstBuilderWhere(
        [&](std::string_view name) { return name.size() > suffix.size() && name.ends_with(suffix); });
}
