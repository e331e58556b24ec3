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
    // The two detail lines under the current step's message (an empty text
    // is an empty line). A receiver without detail lines ignores them.
    virtual void showStartupDetail(const std::string& first, const std::string& second)
    {
        static_cast<void>(first);
        static_cast<void>(second);
    }
    // How far the current step has got, as a fraction (0 to 1) of its weight.
    // A receiver without sub-progress ignores it.
    virtual void setStartupSubProgress(double fraction) { static_cast<void>(fraction); }
};

// Installs the receiver of start-up messages (not owned; null removes it).
void setStartupProgress(StartupProgress* progress);
StartupProgress* startupProgress();

// Passes the message to the installed receiver; nothing without one.
void reportStartupProgress(const std::string& text, double weight);
void reportStartupDetail(const std::string& first, const std::string& second = std::string());
void reportStartupSubProgress(double fraction);
