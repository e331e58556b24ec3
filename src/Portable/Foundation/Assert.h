#pragma once

// Programming errors are caught by an assertion that stays active in every
// build type, including the shipped program: a broken invariant must stop the
// process with a report rather than corrupt a document or the audio stream.
// Input from outside (documents, packets, headers) is never checked with it.

namespace velmora {

// Reports "Assertion failed: <condition>, file <file>, line <line>" on
// standard error and aborts. Never returns.
[[noreturn]] void assertionFailed(const char* condition, const char* file, int line) noexcept;

} // namespace velmora

#define VL_ASSERT(condition)                                                                      \
    ((condition) ? static_cast<void>(0)                                                           \
                 : ::velmora::assertionFailed(#condition, __FILE__, __LINE__))

// For assertions whose report should name a condition text other than the
// expression that is tested (the text is the one a reader of the log expects).
#define VL_ASSERT_MSG(condition, text)                                                            \
    ((condition) ? static_cast<void>(0) : ::velmora::assertionFailed(text, __FILE__, __LINE__))
