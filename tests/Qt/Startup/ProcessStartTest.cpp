/*
 * Checks two start-up helpers from the outside: the display test, by setting environment variables
 * and reading what gets reported into a temporary stream, and the native event filter, by
 * upsetting the floating-point control register and passing one event. The variables belong to the
 * whole process, so an object saves them when it is built and restores them when it goes. A case
 * must build that object before it sets anything.
 */
#include "Qt/Startup/DisplayCheck.h"
#include "Qt/Startup/FloatingPointResetEventFilter.h"

#include <QtCore/QByteArray>

#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <cfenv>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Sets the display variables for one case and puts the process's own back.
class DisplayEnvironment
{
public:
    DisplayEnvironment()
    {
        for (const char* name : names)
            if (const char* value = std::getenv(name))
                saved_[index(name)] = value;
    }
    ~DisplayEnvironment()
    {
        // A variable that was unset is removed again and not left empty; the optional keeps the
        // two apart.
        for (const char* name : names)
            set(name, saved_[index(name)] ? saved_[index(name)]->c_str() : nullptr);
    }

    static void set(const char* name, const char* value)
    {
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }

private:
    static constexpr const char* names[] = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
    // Called with entries of names only; the match is by text, and its position is the slot in
    // saved_.
    static int index(const char* name)
    {
        for (int i = 0; i < 3; ++i)
            if (std::string(names[i]) == name)
                return i;
        return 0;
    }
    std::optional<std::string> saved_[3];
};

std::string written(std::FILE* stream)
{
    // The report leaves the stream at its end, so reading has to go back to the beginning; an
    // empty stream gives an empty string.
    std::rewind(stream);
    std::string text;
    char buffer[256];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, stream))
        text.append(buffer, n);
    return text;
}

TEST(DisplayCheckTest, WithoutADisplayTheProgramSaysSoInOneLineAndExitsWithTwo)
{
    const struct
    {
        const char* display;
        const char* wayland;
        const char* platform;
        bool available;
    } cases[] = {
        {nullptr, nullptr, nullptr, false},
        {":99", nullptr, nullptr, true},
        {nullptr, "wayland-0", nullptr, true},
        {"", "", nullptr, false}, // set but empty names no display
        {nullptr, nullptr, "xcb", false},
        {nullptr, nullptr, "offscreen", true},
        {nullptr, nullptr, "minimal", true},
        {nullptr, nullptr, "vnc:size=800x600", true},
        {nullptr, nullptr, "wayland;offscreen", true},
        {nullptr, nullptr, "wayland;xcb", false},
        {nullptr, nullptr, "", false},
    };
    const std::string line =
        "Velmora needs a display and found none (DISPLAY and WAYLAND_DISPLAY are not set). "
        "To run it without one: xvfb-run ./build/velmora --open x.vlh\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.display ? c.display : "-") + " " + (c.wayland ? c.wayland : "-") + " " +
                     (c.platform ? c.platform : "-"));
        // Built anew in the loop, so the variables are back after each case, also when the ASSERT
        // below leaves the test early.
        DisplayEnvironment environment;
        DisplayEnvironment::set("DISPLAY", c.display);
        DisplayEnvironment::set("WAYLAND_DISPLAY", c.wayland);
        DisplayEnvironment::set("QT_QPA_PLATFORM", c.platform);
        EXPECT_EQ(displayIsAvailable(), c.available);

        std::FILE* stream = std::tmpfile();
        ASSERT_NE(stream, nullptr);
        // With a display the code is 0 and nothing is written; without one it is 2 and the line
        // ends in the command passed here.
        const int code = reportMissingDisplay("./build/velmora --open x.vlh", stream);
        EXPECT_EQ(code, c.available ? 0 : 2);
        EXPECT_EQ(written(stream), c.available ? std::string() : line);
        std::fclose(stream);
    }
}

TEST(FloatingPointResetEventFilterTest, EveryNativeEventPutsTheFloatingPointStateBack)
{
    FloatingPointResetEventFilter filter;
    // Flush-to-zero, denormals-are-zero, rounding up, division by zero
    // unmasked and the inexact flag pending: what foreign code may leave.
    const unsigned int disturbed = (0x1F80U & ~0x0200U) | 0x8000U | 0x0040U | 0x4000U | 0x0020U;
    // The value is 0xDDE0: 0x1F80 without 0x0200 is 0x1D80, and the other four bits add 0xC060.
    // Reading it back proves the register was upset before the filter ran.
    _mm_setcsr(disturbed);
    ASSERT_EQ(_mm_getcsr(), disturbed);
    qintptr result = 0;
    EXPECT_FALSE(filter.nativeEventFilter(QByteArrayLiteral("xcb_generic_event_t"), nullptr, &result));
    EXPECT_EQ(_mm_getcsr(), 0x1F80U);
    EXPECT_EQ(std::fegetround(), FE_TONEAREST);
    EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), 0);
}

} // namespace
