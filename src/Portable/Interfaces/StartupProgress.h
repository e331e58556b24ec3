#pragma once

#include <string>

// Where start-up tells how far it has got: the GUI points it at its splash
// screen for as long as that exists. Each message names the step that begins
// and the share of the whole start-up (a weight between 0 and 1) that the
// step adds to the progress shown. GUI thread.
class StartupProgress
{
public:
    virtual ~StartupProgress() = default;

    virtual void showStartupMessage(const std::string& text, double weight) = 0;
};

// Installs the receiver of start-up messages (not owned; null removes it).
void setStartupProgress(StartupProgress* progress);
StartupProgress* startupProgress();

// Passes the message to the installed receiver; nothing without one.
void reportStartupProgress(const std::string& text, double weight);
