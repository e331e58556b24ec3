#include "Qt/Startup/SplashStartupProgress.h"

#include "Qt/Startup/VLQtSplashScreen.h"

#include <QtCore/QString>

void SplashStartupProgress::showStartupMessage(const std::string& text, double weight)
{
    ::showStartupMessage(QString::fromStdString(text), static_cast<float>(weight));
}

void SplashStartupProgress::showStartupDetail(const std::string& first, const std::string& second)
{
    ::showStartupDetail(QString::fromStdString(first), QString::fromStdString(second));
}

void SplashStartupProgress::setStartupSubProgress(double fraction)
{
    ::setStartupSubProgress(static_cast<float>(fraction));
}
