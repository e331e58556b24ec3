// The classes the patcher tests build, registered like any contraption class.

#include "PatcherTestSupport.h"

namespace patchertest {
namespace {

ContraptionRegistration<PinBoxSP<2, 2, 1, 1>> box22("PatcherTest.PtBox22", {2, 2, 1, 1});
ContraptionRegistration<PinBoxSP<1, 1, 1, 1>> box11("PatcherTest.PtBox11", {1, 1, 1, 1});
ContraptionRegistration<PinBoxSP<0, 2, 0, 1>> source("PatcherTest.PtSource", {0, 2, 0, 1});
ContraptionRegistration<PinBoxSP<3, 0, 1, 0>> sink("PatcherTest.PtSink", {3, 0, 1, 0});
ContraptionRegistration<ThrowingSP> throwing("PatcherTest.PtThrows", {1, 1, 0, 0});

} // namespace
} // namespace patchertest
