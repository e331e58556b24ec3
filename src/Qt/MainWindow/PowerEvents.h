#pragma once

#include <QtCore/QObject>

// Where the window hears that the system is about to sleep and has woken
// again. The window switches its devices off before a standby and back on
// after it. GUI thread.
class PowerEvents : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

signals:
    // The system is about to sleep.
    void suspending();
    // The system has woken again.
    void resumed();
};

// The login manager's "PrepareForSleep" signal on the system bus: true
// before the sleep, false after it. Without a system bus nothing is ever
// heard.
class LogindPowerEvents : public PowerEvents
{
    Q_OBJECT

public:
    explicit LogindPowerEvents(QObject* parent = nullptr);

    // Whether the signal is being listened to.
    bool isListening() const { return listening_; }

private slots:
    void prepareForSleep(bool sleeping);

private:
    bool listening_ = false;
};
