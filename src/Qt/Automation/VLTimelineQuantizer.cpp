/*
 * Classifies a snapping choice and rounds times to a plain rhythmic unit, passing them through
 * otherwise.
 */
#include "Qt/Automation/VLTimelineQuantizer.h"

#include <cmath>

VLTimelineQuantizer::~VLTimelineQuantizer() = default;

int NullTimelineQuantizer::kind() const
{
    return NoSnappingKind;
}

double NullTimelineQuantizer::quantize(double time) const
{
    return time;
}

NullTimelineQuantizer* NullTimelineQuantizer::instance()
{
    static NullTimelineQuantizer shared;
    return &shared;
}

int RhythmicUnitTimelineQuantizer::kind() const
{
    if (!unit_)
        return NoSnappingKind;
    if (unit_ == RhythmicUnit::visibleGrid())
        return VisibleGridKind;
    if (unit_ == RhythmicUnit::bars())
        return BarsKind;
    if (unit_ == RhythmicUnit::beats())
        return BeatsKind;
    return RhythmicUnitKind;
}

double RhythmicUnitTimelineQuantizer::quantize(double time) const
{
    // The null test comes first, as the unit is dereferenced next.
    if (!unit_ || unit_->isSpecial())
        return time;
    const double u = unit_->ticks();
    // With 24 ticks, 36 gives 48 and -36 gives -24: halves go up for negative times too.
    return u * std::floor(time / u + 0.5);
}
