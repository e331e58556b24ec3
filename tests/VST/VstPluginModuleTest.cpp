#include "VST/VstPluginModule.h"
#include "Portable/Property/PropertyTraits.h"
#include "VST/GuardedVstPlugin.h"
#include "VST/RunningVstPlugins.h"
#include "VST/TestHostedContraption.h"
#include "VST/TestPluginLibrary.h"
#include "VST/VstFaultGuard.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <thread>

namespace {

class ListenerForTests : public VstClassInfoDeletionListener
{
public:
    void vstClassInfoDeleted(VstClassInfo& classInfo) override
    {
        ++deletions;
        lastTypeName = classInfo.typeName();
        // The library is still loaded when the listener hears of it.
        stillLoaded = !classInfo.library().isNull();
    }
    int deletions = 0;
    std::string lastTypeName;
    bool stillLoaded = false;
};

std::unique_ptr<GuardedVstPlugin> openPlugin(const TestPluginLibrary& library, int32_t vstVersion)
{
    std::unique_ptr<GuardedVstPlugin> plugin = library.instantiate();
    plugin->setVstVersion(vstVersion);
    plugin->dispatcherOrThrow(effOpen);
    return plugin;
}

bool isLoaded(const std::string& path)
{
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr)
        return false;
    ::dlclose(handle);
    return true;
}

// The logging plug-in's names try each rule: blanks around, 40 characters,
// exactly 31, all blank, a filled properties label, an unterminated one.
TEST(VstParameterName, NamesFollowTheRulesDocumentsKeep)
{
    TestPluginLibrary logging(VELMORA_TEST_LOGGING_PLUGIN);
    ASSERT_TRUE(logging.isLoaded());
    struct Case
    {
        int32_t index;
        const char* vst2;
        const char* vst1;
    };
    const Case cases[] = {
        // Ten characters: whole for VST 2; for VST 1 cut after the ninth,
        // which drops the blanks that end the piece.
        {0, "Level   ", "Level"},
        {1, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef", "ABCDEFGHI"},
        {2, "abcdefghijklmnopqrstuvwxyz01234", "abcdefghi"},
        {3, "", ""},
        // The properties label wins for VST 2 plug-ins only.
        {4, "Labelled", "Plain"},
        // An unterminated label falls back to the name.
        {5, "Fallback", "Fallback"},
    };
    std::unique_ptr<GuardedVstPlugin> vst2 = openPlugin(logging, 2400);
    std::unique_ptr<GuardedVstPlugin> vst1 = openPlugin(logging, 1);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.index);
        EXPECT_EQ(vst2->parameterName(test.index), test.vst2);
        EXPECT_EQ(vst1->parameterName(test.index), test.vst1);
    }
    vst2->dispatcherOrThrow(effClose);
    vst1->dispatcherOrThrow(effClose);
}

TEST(VstParameterName, AFaultWhileNamingRaisesTheCrash)
{
    VstFaultGuard::install();
    TestPluginLibrary gain(VELMORA_TEST_GAIN_PLUGIN);
    std::unique_ptr<GuardedVstPlugin> plugin = openPlugin(gain, 2400);
    gain.setFault(plugin->effect(), TestPluginFault::nullWrite, TestPluginCall::dispatcher, effGetParamName);
    EXPECT_THROW(plugin->parameterName(0), VstPluginCrashException);
    EXPECT_FALSE(plugin->isHealthy());
    EXPECT_EQ(plugin->crashRecord().opcode, effGetParamName);
    EXPECT_EQ(plugin->parameterName(0), "");
}

TEST(VstPluginModule, TheClassInfoDescribesTheFirstInstancesParameters)
{
    TestPluginLibrary logging(VELMORA_TEST_LOGGING_PLUGIN);
    std::unique_ptr<GuardedVstPlugin> first = openPlugin(logging, 2400);
    ListenerForTests listener;
    VstPluginModule* module =
        VstPluginModule::create("Logging", logging.library(), logging.entry(), &listener, *first);
    const VstClassInfo& info = module->classInfo();
    EXPECT_EQ(info.typeName(), "Logging");
    EXPECT_EQ(info.vstVersion(), 2400);
    EXPECT_EQ(info.entryPoint(), logging.entry());
    // The logging plug-in keeps its state in chunks: its parameters are not
    // presettable.
    EXPECT_TRUE(info.usesProgramChunks());
    ASSERT_EQ(info.parameterCount(), 7);
    EXPECT_STREQ(info.parameterTraits(0).name(), "Level   ");
    EXPECT_STREQ(info.parameterTraits(4).name(), "Labelled");
    EXPECT_STREQ(info.parameterTraits(6).name(), "Level   ");
    for (int32_t i = 0; i < info.parameterCount(); ++i) {
        const ScalarPropertyTraits& traits = info.parameterTraits(i);
        EXPECT_EQ(traits.index(), i);
        EXPECT_EQ(traits.flags(), PropertyTraits::notPresettable);
        EXPECT_EQ(traits.minimum(), 0.0);
        EXPECT_EQ(traits.maximum(), 1.0);
    }
    // Of two equal names the first keeps the entry.
    EXPECT_EQ(info.parameterIndex("Level   "), 0);
    EXPECT_EQ(info.parameterIndex("Labelled"), 4);
    EXPECT_EQ(info.parameterIndex("Plain"), -1);
    module->release();
    EXPECT_EQ(listener.deletions, 1);
    first->dispatcherOrThrow(effClose);

    TestPluginLibrary gain(VELMORA_TEST_GAIN_PLUGIN);
    std::unique_ptr<GuardedVstPlugin> gainInstance = openPlugin(gain, 2400);
    VstPluginModule* gainModule =
        VstPluginModule::create("Gain", gain.library(), gain.entry(), nullptr, *gainInstance);
    EXPECT_FALSE(gainModule->classInfo().usesProgramChunks());
    ASSERT_EQ(gainModule->classInfo().parameterCount(), 1);
    EXPECT_EQ(gainModule->classInfo().parameterTraits(0).flags(), 0U);
    EXPECT_STREQ(gainModule->classInfo().parameterTraits(0).name(), "Gain");
    gainModule->release();
    gainInstance->dispatcherOrThrow(effClose);
}

// The module keeps the library loaded while it lives; its last release tells
// the listener and unloads the library when nothing else holds it.
TEST(VstPluginModule, TheLastReleaseTellsTheListenerAndUnloadsTheLibrary)
{
    const std::string path = VELMORA_TEST_SYNTH_PLUGIN;
    ASSERT_FALSE(isLoaded(path));
    ListenerForTests listener;
    {
        TestPluginLibrary synth(path);
        std::unique_ptr<GuardedVstPlugin> first = openPlugin(synth, 2400);
        VstPluginModule* module =
            VstPluginModule::create("Synth", synth.library(), synth.entry(), &listener, *first);
        first->dispatcherOrThrow(effClose);
        module->retain();
        EXPECT_EQ(module->referenceCount(), 2);
        // addRef hands out the library, not a module reference.
        SharedLibraryHandle library = module->addRef();
        EXPECT_EQ(library.moduleHandle(), synth.library().moduleHandle());
        EXPECT_EQ(module->referenceCount(), 2);
        library.release();
        module->release();
        EXPECT_EQ(listener.deletions, 0);
        // The test's own handle goes first; the module still holds one.
        synth = TestPluginLibrary("");
        EXPECT_TRUE(isLoaded(path));
        module->release();
    }
    EXPECT_EQ(listener.deletions, 1);
    EXPECT_EQ(listener.lastTypeName, "Synth");
    EXPECT_TRUE(listener.stillLoaded);
    EXPECT_FALSE(isLoaded(path));
}

TEST(VstPluginModule, ACrashWhileNamingLeavesNoModuleBehind)
{
    VstFaultGuard::install();
    TestPluginLibrary gain(VELMORA_TEST_GAIN_PLUGIN);
    std::unique_ptr<GuardedVstPlugin> first = openPlugin(gain, 2400);
    gain.setFault(first->effect(), TestPluginFault::cppThrow, TestPluginCall::dispatcher, effGetParamName);
    ListenerForTests listener;
    EXPECT_THROW(VstPluginModule::create("Gain", gain.library(), gain.entry(), &listener, *first),
                 VstPluginCrashException);
    EXPECT_EQ(listener.deletions, 0);
    EXPECT_FALSE(first->isHealthy());
}

TEST(RunningVstPlugins, ThePollVisitsInOrderAndDropsCrashedInstances)
{
    TestHostedContraption first(nullptr, 0, 0);
    TestHostedContraption second(nullptr, 0, 0);
    TestHostedContraption third(nullptr, 0, 0);
    runningVstPlugins::add(&first);
    runningVstPlugins::add(&second);
    runningVstPlugins::add(&first);
    std::vector<TestHostedContraption*> order;
    first.onVisit = [&] { order.push_back(&first); };
    second.onVisit = [&] {
        order.push_back(&second);
        // A plug-in asking for idle calls from inside a visit joins the
        // list while the walk holds its lock.
        runningVstPlugins::add(&third);
    };
    third.onVisit = [&] { order.push_back(&third); };
    second.healthy = false;
    runningVstPlugins::poll();
    EXPECT_EQ(order, (std::vector<TestHostedContraption*>{&first, &second, &third}));
    EXPECT_TRUE(runningVstPlugins::contains(&first));
    EXPECT_FALSE(runningVstPlugins::contains(&second));
    EXPECT_TRUE(runningVstPlugins::contains(&third));

    order.clear();
    runningVstPlugins::poll();
    EXPECT_EQ(order, (std::vector<TestHostedContraption*>{&first, &third}));
    runningVstPlugins::remove(&first);
    runningVstPlugins::remove(&first);
    runningVstPlugins::remove(&third);
    EXPECT_FALSE(runningVstPlugins::contains(&third));
}

} // namespace
