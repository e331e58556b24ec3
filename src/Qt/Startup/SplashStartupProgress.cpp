/*
 * Passes start-up messages to the splash screen; the leading :: picks the free function, not this
 * method.
 */
#include "Qt/Startup/SplashStartupProgress.h"

#include "Qt/Startup/VLQtSplashScreen.h"

#include <QtCore/QString>

void SplashStartupProgress::showStartupMessage(const std::string& text, double weight)
{
    ::showStartupMessage(QString::fromStdString(text), static_cast<float>(weight));
}
