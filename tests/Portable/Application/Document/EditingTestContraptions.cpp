// The classes the editing tests build, registered like any contraption class.

#include "EditingTestSupport.h"

namespace editingtest {
namespace {

ContraptionRegistration<PinBoxSP<1, 1, 1, 1>> box11("EditTest.Box11", {1, 1, 1, 1});
ContraptionRegistration<PinBoxSP<2, 2, 1, 1>> box22("EditTest.Box22", {2, 2, 1, 1});
ContraptionRegistration<PinBoxSP<2, 1, 0, 0>> box21("EditTest.Box21", {2, 1, 0, 0});
ContraptionRegistration<PinBoxSP<4, 4, 2, 2>> box44("EditTest.Box44", {4, 4, 2, 2});
ContraptionRegistration<PinBoxSP<0, 2, 0, 1>> source02("EditTest.Source02", {0, 2, 0, 1});

// A builder that builds nothing: creation fails and the verb is cancelled.
Constructor<SignalProcessor> nothingBuilder("EditTest.Nothing");
BuilderRegistration<SignalProcessor> nothingRegistration(&nothingBuilder);

} // namespace
} // namespace editingtest
