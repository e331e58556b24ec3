#pragma once

#include "Portable/MusicalTime/RhythmicUnit.h"

// How a lane snaps a time. Kinds 1, 3 and 4 are snapped by the lane against
// its grid (VLTimelineEditWidget::snapTimeToGrid); quantize leaves them alone.
class VLTimelineQuantizer
{
public:
    enum Kind
    {
        RhythmicUnitKind = 0,
        VisibleGridKind = 1,
        NoSnappingKind = 2,
        BarsKind = 3,
        BeatsKind = 4,
    };

    virtual ~VLTimelineQuantizer();
    virtual int kind() const = 0;
    virtual double quantize(double time) const = 0;
};

// No snapping.
class NullTimelineQuantizer : public VLTimelineQuantizer
{
public:
    int kind() const override;
    double quantize(double time) const override;

    // The one shared instance, made on first use and kept to program exit.
    static NullTimelineQuantizer* instance();
};

// Snaps to a rhythmic unit (nearest multiple, halves up), or names one of the
// grid kinds through the special units. No unit: no snapping.
class RhythmicUnitTimelineQuantizer : public VLTimelineQuantizer
{
public:
    explicit RhythmicUnitTimelineQuantizer(RhythmicUnitRef unit = RhythmicUnitRef()) : unit_(unit) {}

    int kind() const override;
    double quantize(double time) const override;

    RhythmicUnitRef unit() const { return unit_; }
    void setUnit(RhythmicUnitRef unit) { unit_ = unit; }

private:
    RhythmicUnitRef unit_;
};
