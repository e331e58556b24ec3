/*
 * Registers LaneKindsSP with the contraption factory, which creates it by name for the fixture.
 */
#include "KindLaneFixture.h"

namespace kindlanes {
namespace {
ContraptionRegistration<LaneKindsSP> laneKinds("KindLanes.LaneKinds", {0, 1, 0, 0});
} // namespace
} // namespace kindlanes
