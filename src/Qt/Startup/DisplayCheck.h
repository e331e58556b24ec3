#pragma once

#include <cstdio>
#include <string>

// Whether the program can open windows: DISPLAY or WAYLAND_DISPLAY is set
// (not empty), or QT_QPA_PLATFORM names a platform that needs no display
// (offscreen, minimal, vnc, ...). Reads the environment only, so main can
// ask before any Qt object exists.
bool displayIsAvailable();

// The one line main writes when there is no display: what is missing and
// how to run the program under xvfb-run, as it was started.
std::string noDisplayMessage(const char* programName);

// The exit code of a start without a display.
constexpr int NO_DISPLAY_EXIT_CODE = 2;

// 0 when a display is available; otherwise writes noDisplayMessage and a
// line end to stream and returns NO_DISPLAY_EXIT_CODE.
int reportMissingDisplay(const char* programName, std::FILE* stream = stderr);
