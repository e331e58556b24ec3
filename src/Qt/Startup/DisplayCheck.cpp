/*
 * Decides from environment variables alone whether windows can be opened, and otherwise writes one
 * line and returns an exit code. The platform list is examined only when neither display variable
 * is set.
 */
#include "Qt/Startup/DisplayCheck.h"

#include <cstdlib>
#include <string_view>

namespace {

bool isSet(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value;
}

// Qt's platforms that draw without a window system.
bool needsNoDisplay(std::string_view platform)
{
    // Names must match whole and in lower case, so options have to be cut off beforehand.
    for (std::string_view name :
         {"offscreen", "minimal", "minimalegl", "vnc", "linuxfb", "eglfs", "vkkhrdisplay"})
        if (platform == name)
            return true;
    return false;
}

// QT_QPA_PLATFORM is a list of platforms separated by ';' (the later ones
// tried when the earlier fail), each with options after a ':'.
bool platformNeedsNoDisplay()
{
    const char* value = std::getenv("QT_QPA_PLATFORM");
    if (!value)
        return false;
    std::string_view rest(value);
    // For "xcb;offscreen:x" the first pass tests "xcb" and drops four characters; the second cuts
    // "offscreen:x" at the colon and matches.
    while (!rest.empty()) {
        const std::size_t end = rest.find(';');
        std::string_view entry = rest.substr(0, end);
        entry = entry.substr(0, entry.find(':'));
        if (needsNoDisplay(entry))
            return true;
        // On the last entry end is npos, and end + 1 would wrap to 0, removing nothing and looping
        // forever.
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    return false;
}

} // namespace

bool displayIsAvailable()
{
    return isSet("DISPLAY") || isSet("WAYLAND_DISPLAY") || platformNeedsNoDisplay();
}

std::string noDisplayMessage(const char* programName)
{
    // A null or empty program name is replaced by "velmora" in the suggested command.
    return std::string("Velmora needs a display and found none (DISPLAY and WAYLAND_DISPLAY are not set). "
                       "To run it without one: xvfb-run ") +
           (programName && *programName ? programName : "velmora");
}

int reportMissingDisplay(const char* programName, std::FILE* stream)
{
    if (displayIsAvailable())
        return 0;
    const std::string line = noDisplayMessage(programName) + "\n";
    std::fputs(line.c_str(), stream);
    std::fflush(stream);
    return NO_DISPLAY_EXIT_CODE;
}
