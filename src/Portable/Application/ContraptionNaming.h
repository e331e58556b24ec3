#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// How contraption classes and instances are named: builders are looked up by
// their short names, plug-in builders carry a "?type=vst" (or "?type=au")
// suffix, and instance names are identifiers that the patch, its XML and
// the views refer to contraptions by. GUI thread.

// The text before the first '?', or the whole text when there is none.
std::string textBeforeQuestionMark(std::string_view text);

// True when the name is not empty and every character is A-Z, a-z, 0-9 or
// '_'. The patcher tests names that the user types with it.
bool isValidContraptionName(std::string_view name);

// The name with every character other than A-Z, a-z, 0-9 and '_' replaced by
// '_': names read from documents are made valid this way.
std::string sanitizeIdentifier(std::string_view name);

// The palette position in Factory<SignalProcessor> of the builder for a
// class name, or -1. A registered short name is found as it is. A name
// without a '?' then resolves to the first builder, in palette order, whose
// short name begins with the name followed by "?type=vst", failing that by
// "?type=au" (a plug-in saved by the base name of its class). A name whose
// suffix from the first '?' is "?type=vst" or "?type=au" resolves to nothing
// more. Any other suffix resolves to the first builder whose short name is
// longer than the suffix and ends with it.
int32_t findContraptionBuilderIndex(const std::string& className);
