// Registrations only: nothing in the test program refers to this file, so its
// classes reach the factory only if the library is linked whole.

#include "PatchCoreTestSupport.h"

#include "Portable/PatchCore/ContraptionFactory.h"

namespace {

class PassThroughSP : public SignalProcessor
{
public:
    PassThroughSP(const char* typeName, ContraptionContext* context)
        : SignalProcessor(typeName, context, 1, 1, 0, 0)
    {
    }
    void process(const ProcessIo&) override {}
};

class SilentSP : public SignalProcessor
{
public:
    SilentSP(const char* typeName, ContraptionContext* context)
        : SignalProcessor(typeName, context, 0, 0, 0, 0)
    {
    }
    void process(const ProcessIo&) override {}
};

ContraptionRegistration<patchtest::EverythingSP> everythingRegistration("Test.Kinds.EverythingSP",
                                                                        {2, 3, 1, 2});
ContraptionRegistration<PassThroughSP> passThroughRegistration("Test.PassThroughSP", {1, 1, 0, 0});
ContraptionRegistration<SilentSP> silentRegistration("SilentSP", {0, 0, 0, 0});

} // namespace
