#include "Qt/MainWindow/PowerEvents.h"

#include <QtDBus/QDBusConnection>

LogindPowerEvents::LogindPowerEvents(QObject* parent) : PowerEvents(parent)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return;
    // Any sender: on the system bus only the login manager may send it there.
    listening_ = bus.connect(QString(), QStringLiteral("/org/freedesktop/login1"),
                             QStringLiteral("org.freedesktop.login1.Manager"),
                             QStringLiteral("PrepareForSleep"), this, SLOT(prepareForSleep(bool)));
}

void LogindPowerEvents::prepareForSleep(bool sleeping)
{
    if (sleeping)
        emit suspending();
    else
        emit resumed();
}
