#include "Portable/Foundation/PortableFilePath.h"
#include "VST/GuardedVstPlugin.h"
#include "VST/VstPluginModule.h"
#include "Win32/SharedLibraryHandle.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(GuardedVstPlugin, OpensTheGainPluginAndProcessesABlock)
{
    SharedLibraryHandle library = SharedLibraryHandle::load(PortableFilePath(VELMORA_TEST_GAIN_PLUGIN, PortableFilePath::NATIVE_PATH));
    ASSERT_FALSE(library.isNull());
    VstEntryPoint entry = findVstEntryPoint(library);
    ASSERT_NE(entry, nullptr);
    GuardedVstPlugin plugin(VELMORA_TEST_GAIN_PLUGIN, entry);
    ASSERT_TRUE(plugin.callEntryPoint());
    ASSERT_NE(plugin.effect(), nullptr);
    plugin.dispatcherOrThrow(effOpen);
    std::vector<float> left{1.0F, -0.5F}, right{0.25F, 2.0F}, outLeft(2), outRight(2);
    float* inputs[] = {left.data(), right.data()};
    float* outputs[] = {outLeft.data(), outRight.data()};
    ASSERT_TRUE(plugin.setParameter(0, 1.0F));
    ASSERT_TRUE(plugin.processReplacing(inputs, outputs, 2));
    EXPECT_EQ(outLeft, (std::vector<float>{2.0F, -1.0F}));
    EXPECT_EQ(outRight, (std::vector<float>{0.5F, 4.0F}));
    plugin.dispatcherOrThrow(effClose);
}

} // namespace
