#pragma once

// What the benchmarks of widgets share: the application they run in. It is
// on the offscreen platform unless QT_QPA_PLATFORM names another, in the
// program's style and default (dark) scheme without the user's own settings,
// and it drops the offscreen platform's note, at every shown window, that it
// cannot pass size hints on; every other message goes through.

#include "Qt/VelmoraStyle.h"
#include "Win32/Settings/Win32Registry.h"

#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>

namespace widgetbench {

namespace detail {

inline QtMessageHandler defaultMessageHandler = nullptr;

inline void dropSizeHintNotes(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.contains(QLatin1String("propagateSizeHints")))
        return;
    if (defaultMessageHandler)
        defaultMessageHandler(type, context, message);
}

// What has to be in place before the application is made.
struct OffscreenPlatform
{
    OffscreenPlatform()
    {
        defaultMessageHandler = qInstallMessageHandler(&dropSizeHintNotes);
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
    }
};

} // namespace detail

// Made first thing in main, and kept until the benchmark ends.
class WidgetBenchApplication
{
public:
    WidgetBenchApplication(int& argc, char** argv) : application_(argc, argv)
    {
        Win32Registry::setSettingsFolder(settings_.path().toStdString());
        reloadStyle();
    }

    WidgetBenchApplication(const WidgetBenchApplication&) = delete;
    WidgetBenchApplication& operator=(const WidgetBenchApplication&) = delete;

private:
    detail::OffscreenPlatform platform_;
    QApplication application_;
    QTemporaryDir settings_;
};

} // namespace widgetbench
