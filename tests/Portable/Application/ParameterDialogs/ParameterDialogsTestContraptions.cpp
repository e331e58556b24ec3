// The class the facades' tests build, registered like any contraption class.

#include "ParameterDialogsTestSupport.h"

namespace dialogtest {
namespace {

ContraptionRegistration<KindsSP> kinds("DialogTest.Kinds", {1, 1, 0, 0});

} // namespace
} // namespace dialogtest
