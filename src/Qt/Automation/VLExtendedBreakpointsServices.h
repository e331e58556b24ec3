#pragma once

#include <QtCore/QString>

// What a breakpoint lane asks of the party that owns the points it edits:
// the lock that guards the point vector, how values map onto the lane's
// height and how they read as text. The lane holds a pointer and never owns
// the services. GUI thread.
//
// For an automation lane the lock is the automation dispatcher's lock, which
// the audio thread takes every control period; hold it only to copy what a
// paint needs or to change a point, never across a dialog, a menu or an
// event loop.
class VLExtendedBreakpointsServices
{
public:
    virtual ~VLExtendedBreakpointsServices();

    virtual void lock() = 0;
    virtual void unlock() = 0;
    // True when values map linearly onto vertical positions.
    virtual bool scaleIsLinear() = 0;
    // A value's position in the lane's position range, and back.
    virtual double valueToPosition(double value) = 0;
    virtual double positionToValue(double position) = 0;
    // The widest text a value of the lane can have, to size tool tips.
    virtual QString widestValueText() = 0;
    // A value as the tool tip shows it.
    virtual QString formatValue(double value) = 0;

    // The program's one null services object, made on first use.
    static VLExtendedBreakpointsServices* nullServices();
};

// Services of lists nobody shares with the audio thread: no lock, values are
// their own positions, "%f" text (locale-free).
class NullExtendedBreakpointsServices : public VLExtendedBreakpointsServices
{
public:
    void lock() override;
    void unlock() override;
    bool scaleIsLinear() override;
    double valueToPosition(double value) override;
    double positionToValue(double position) override;
    QString widestValueText() override;
    QString formatValue(double value) override;
};

// RAII holder of a services object's lock.
class VLExtendedBreakpointsServicesLocker
{
public:
    explicit VLExtendedBreakpointsServicesLocker(VLExtendedBreakpointsServices* services) : services_(services)
    {
        services_->lock();
    }
    ~VLExtendedBreakpointsServicesLocker() { services_->unlock(); }
    VLExtendedBreakpointsServicesLocker(const VLExtendedBreakpointsServicesLocker&) = delete;
    VLExtendedBreakpointsServicesLocker& operator=(const VLExtendedBreakpointsServicesLocker&) = delete;

private:
    VLExtendedBreakpointsServices* services_;
};
