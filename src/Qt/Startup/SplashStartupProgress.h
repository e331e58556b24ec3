#pragma once

#include "Portable/Interfaces/StartupProgress.h"

// Hands the core's start-up messages to the current splash screen
// (showStartupMessage); nothing is shown once no splash exists. main
// installs one with setStartupProgress for as long as the core starts.
// GUI thread.
class SplashStartupProgress final : public StartupProgress
{
public:
    void showStartupMessage(const std::string& text, double weight) override;
};
