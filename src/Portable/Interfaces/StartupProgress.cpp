/*
 * Forwards start-up reports to one process-wide receiver, so that reporting code needs no
 * reference to it and may run when none is installed.
 */
#include "Portable/Interfaces/StartupProgress.h"

namespace {

// Not owned, so it must be set back to null before the receiver is destroyed.
StartupProgress* installedProgress = nullptr;

} // namespace

void setStartupProgress(StartupProgress* progress)
{
    installedProgress = progress;
}

StartupProgress* startupProgress()
{
    return installedProgress;
}

void reportStartupProgress(const std::string& text, double weight)
{
    if (installedProgress != nullptr)
        installedProgress->showStartupMessage(text, weight);
}

void reportStartupDetail(const std::string& first, const std::string& second)
{
    if (installedProgress != nullptr)
        installedProgress->showStartupDetail(first, second);
}

void reportStartupSubProgress(double fraction)
{
    if (installedProgress != nullptr)
        installedProgress->setStartupSubProgress(fraction);
}
