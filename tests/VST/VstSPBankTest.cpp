// The plug-in contraption's programs and bank files: banks written here and
// read with Python's struct, banks made by Python (good and bad) read here,
// Debian's plug-ins' banks saved, reloaded and saved again unchanged, program
// numbers as a misbehaving plug-in answers them, and crashes during bank
// operations.

#include "VstSPTestSupport.h"

#include "Portable/Application/VLPatch.h"
#include "Portable/Property/PropertyT.h"
#include "Support/PythonPeer.h"
#include "Support/ScratchFolder.h"
#include "Support/TestFifo.h"
#include "Support/TestSourceFiles.h"
#include "VST/Plugins/TestPluginFaults.h"
#include "VST/VstBankFile.h"
#include "VST/VstCrashRecord.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace vsptest;

constexpr int32_t bankPluginId = 0x424E4B31;

using ConfigureProc = void (*)(int32_t programs, int32_t parameters, int32_t uniqueId, int32_t chunkBytes);

void configureBankPlugin(int32_t programs, int32_t parameters, int32_t chunkBytes = 0, int32_t id = bankPluginId)
{
    void* handle = dlopen(VELMORA_TEST_BANK_PLUGIN, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    auto configure = reinterpret_cast<ConfigureProc>(dlsym(handle, "velmoraBankPluginConfigure"));
    ASSERT_NE(configure, nullptr);
    configure(programs, parameters, id, chunkBytes);
    dlclose(handle);
}

void setFault(AEffect* effect, TestPluginFault fault, TestPluginCall call, int32_t opcode)
{
    void* handle = dlopen(VELMORA_TEST_BANK_PLUGIN, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    auto setFaultProc = reinterpret_cast<TestPluginSetFaultProc>(dlsym(handle, kTestPluginSetFaultSymbol));
    ASSERT_NE(setFaultProc, nullptr);
    setFaultProc(effect, TestPluginFaultSwitch{fault, call, opcode});
    dlclose(handle);
}

std::string peerScript()
{
    return testsupport::testSourceFile("VST", "bank_peer.py");
}

// The peer's "name value" lines.
std::map<std::string, std::string> describeBank(const std::string& path)
{
    std::map<std::string, std::string> fields;
    std::istringstream lines(testsupport::runPythonPeer(peerScript() + " describe '" + path + "'"));
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t space = line.find(' ');
        if (space != std::string::npos)
            fields[line.substr(0, space)] = line.substr(space + 1);
    }
    return fields;
}

std::vector<char> fileBytes(const std::string& path)
{
    std::ifstream stream(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

std::string floatList(VstSP& sp)
{
    std::string text;
    for (int32_t k = 0; k < sp.effect()->numParams; ++k) {
        float value = 0.0F;
        sp.plugin().getParameter(value, k);
        std::ostringstream one;
        one.precision(9);
        one << value;
        text += (k > 0 ? "," : "") + one.str();
    }
    return text;
}

// What a refused bank must leave alone: every program's name and values and
// the number of program changes and parameter writes the plug-in saw.
struct Snapshot
{
    std::vector<std::string> names;
    std::vector<std::string> values;
    intptr_t setProgramCalls = 0;
    intptr_t setParameterCalls = 0;
    bool operator==(const Snapshot&) const = default;
};

void PrintTo(const Snapshot& snapshot, std::ostream* stream)
{
    for (std::size_t p = 0; p < snapshot.names.size(); ++p)
        *stream << "[" << snapshot.names[p] << ": " << snapshot.values[p] << "] ";
    *stream << snapshot.setProgramCalls << " program changes, " << snapshot.setParameterCalls << " writes";
}

Snapshot snapshotOf(VstSP& sp)
{
    Snapshot snapshot;
    snapshot.setProgramCalls = vendorCall(sp, 4);
    snapshot.setParameterCalls = vendorCall(sp, 6);
    for (int32_t p = 0; p < sp.effect()->numPrograms; ++p) {
        intptr_t ignored = 0;
        sp.plugin().dispatcher(ignored, effSetProgram, 0, p, nullptr, 0.0F);
        char name[kVstSafeStringBuffer] = {};
        sp.plugin().dispatcher(ignored, effGetProgramName, 0, 0, name, 0.0F);
        snapshot.names.push_back(name);
        snapshot.values.push_back(floatList(sp));
    }
    intptr_t ignored = 0;
    sp.plugin().dispatcher(ignored, effSetProgram, 0, 0, nullptr, 0.0F);
    // The look itself changed programs: only what the bank did counts.
    snapshot.setProgramCalls = 0;
    return snapshot;
}

class VstSPBankTest : public ::testing::Test
{
protected:
    VstSP* make(int32_t programs, int32_t parameters, int32_t chunkBytes = 0)
    {
        configureBankPlugin(programs, parameters, chunkBytes);
        auto* sp = dynamic_cast<VstSP*>(patch_.createContraption(builder_.index()));
        EXPECT_NE(sp, nullptr);
        return sp;
    }

    std::string file(const std::string& name) const { return scratch_.path() + "/" + name; }

    VLPatch patch_;
    TestPluginBuilder builder_{"Plugins.TestBank", VELMORA_TEST_BANK_PLUGIN};
    testsupport::ScratchFolder scratch_{"vst-banks"};
};

TEST_F(VstSPBankTest, ARegularBankOfThreeProgramsOfTwoParametersReadsBackInPython)
{
    VstSP* sp = make(3, 2);
    ASSERT_NE(sp, nullptr);
    sp->setProgram(1);
    ASSERT_EQ(sp->loadBank(file("absent.fxb")).outcome, VstBankOutcome::cannotOpen);

    const VstBankResult result = sp->saveBank(file("three.fxb"));
    ASSERT_EQ(result.outcome, VstBankOutcome::done) << result.errorText;
    // The plug-in is back on the program it was on.
    EXPECT_EQ(sp->currentProgram(), 1);

    const auto fields = describeBank(file("three.fxb"));
    EXPECT_EQ(fields.at("size"), "348");
    EXPECT_EQ(fields.at("magic"), "CcnK");
    EXPECT_EQ(fields.at("byteSize"), "340");
    EXPECT_EQ(fields.at("fxMagic"), "FxBk");
    EXPECT_EQ(fields.at("version"), "1");
    EXPECT_EQ(fields.at("id"), std::to_string(bankPluginId));
    EXPECT_EQ(fields.at("pluginVersion"), "1");
    EXPECT_EQ(fields.at("count"), "3");
    EXPECT_EQ(fields.at("reservedZero"), "1");
    EXPECT_EQ(fields.at("end"), "348");
    // Program p's parameter k is (2p + k + 1) / 256, exact in a float.
    const char* const values[3] = {"0.00390625,0.0078125", "0.01171875,0.015625", "0.01953125,0.0234375"};
    for (int p = 0; p < 3; ++p) {
        EXPECT_EQ(fields.at("program" + std::to_string(p)), "CcnK 56 FxCk 1 " + std::to_string(bankPluginId) +
                                                                " 1 2 Program_" + std::to_string(p + 1) + " " +
                                                                values[p]);
    }
}

TEST_F(VstSPBankTest, AChunkBankHoldsTheChunkAfterItsLengthAt156)
{
    VstSP* sp = make(4, 2, 1000);
    ASSERT_NE(sp, nullptr);
    ASSERT_EQ(sp->saveBank(file("chunk.fxb")).outcome, VstBankOutcome::done);
    const auto fields = describeBank(file("chunk.fxb"));
    EXPECT_EQ(fields.at("size"), "1160");
    EXPECT_EQ(fields.at("byteSize"), "1152");
    EXPECT_EQ(fields.at("fxMagic"), "FBCh");
    EXPECT_EQ(fields.at("count"), "4");
    EXPECT_EQ(fields.at("chunkSize"), "1000");
    EXPECT_EQ(fields.at("chunkBytesPresent"), "1000");
    EXPECT_EQ(fields.at("chunkPatternFrom64"), "1");

    // Loaded into another instance, the chunk arrives whole, with its values.
    sp->plugin().setParameter(0, 0.75F);
    ASSERT_EQ(sp->saveBank(file("chunk.fxb")).outcome, VstBankOutcome::done);
    VstSP* other = make(4, 2, 1000);
    ASSERT_EQ(other->loadBank(file("chunk.fxb")).outcome, VstBankOutcome::done);
    EXPECT_EQ(vendorCall(*other, 3), 1000);
    EXPECT_EQ(dynamic_cast<DoubleProperty*>(other->propertyTable().rep().property(0))->value(), 0.75);

    // Python's chunk banks: a chunk longer than the file is refused.
    testsupport::runPythonPeer(peerScript() + " make '" + scratch_.path() + "' " + std::to_string(bankPluginId));
    EXPECT_EQ(other->loadBank(file("chunk-huge-size.fxb")).outcome, VstBankOutcome::notABank);
    EXPECT_EQ(other->loadBank(file("good.fxb")).outcome, VstBankOutcome::notABank);
    ASSERT_EQ(other->loadBank(file("chunk-bank.fxb")).outcome, VstBankOutcome::done);
    EXPECT_EQ(vendorCall(*other, 3), 16);
}

// Chunk banks as other hosts write them: with a version 2 header, another
// plug-in version, a byte size that disagrees and bytes after the chunk, the
// chunk alone arrives; an empty chunk is handed on as one; another
// plug-in's chunk never reaches the plug-in.
TEST_F(VstSPBankTest, ChunkBanksOfOtherHostsHandOnTheirChunkExactly)
{
    testsupport::runPythonPeer(peerScript() + " make '" + scratch_.path() + "' " +
                               std::to_string(bankPluginId));
    struct Case
    {
        const char* file;
        VstBankOutcome outcome;
        // As the plug-in saw it: -1 for none.
        intptr_t chunkLength;
        const char* values;
    };
    const Case cases[] = {
        {"chunk-version-2.fxb", VstBankOutcome::done, 1000, "0.25,0.5"},
        {"chunk-empty.fxb", VstBankOutcome::done, 0, "0.00390625,0.0078125"},
        {"chunk-another-id.fxb", VstBankOutcome::anotherPlugin, -1, "0.00390625,0.0078125"},
    };
    for (const Case& c : cases) {
        VstSP* sp = make(4, 2, 1000);
        ASSERT_NE(sp, nullptr);
        EXPECT_EQ(sp->loadBank(file(c.file)).outcome, c.outcome) << c.file;
        EXPECT_EQ(vendorCall(*sp, 3), c.chunkLength) << c.file;
        EXPECT_EQ(floatList(*sp), c.values) << c.file;
    }
}

TEST_F(VstSPBankTest, ABankSavedByOneInstanceLoadsIntoAnotherWithNamesAndValues)
{
    VstSP* source = make(3, 2);
    ASSERT_NE(source, nullptr);
    source->setProgram(2);
    source->plugin().setParameter(1, 0.875F);
    char name[] = "Renamed";
    intptr_t ignored = 0;
    source->plugin().dispatcher(ignored, effVendorSpecific, 2, 0, name, 0.0F);
    ASSERT_EQ(source->saveBank(file("copy.fxb")).outcome, VstBankOutcome::done);
    const Snapshot saved = snapshotOf(*source);

    VstSP* target = make(3, 2);
    ASSERT_NE(target, nullptr);
    target->setProgram(1);
    ASSERT_EQ(target->loadBank(file("copy.fxb")).outcome, VstBankOutcome::done);
    // A bank of several programs ends on program 0, and the name cache and
    // the properties follow what was loaded.
    EXPECT_EQ(target->currentProgram(), 0);
    EXPECT_STREQ(target->programName(2), "Renamed");
    EXPECT_EQ(dynamic_cast<DoubleProperty*>(target->propertyTable().rep().property(0))->value(),
              static_cast<float>(1 / 256.0));
    Snapshot loaded = snapshotOf(*target);
    loaded.setParameterCalls = saved.setParameterCalls;
    EXPECT_EQ(loaded, saved);
}

// Banks made by Python: which are taken, which refused, and that a refused
// one changes nothing at all.
TEST_F(VstSPBankTest, PythonMadeBanksAreTakenOrRefusedWhole)
{
    testsupport::runPythonPeer(peerScript() + " make '" + scratch_.path() + "' " + std::to_string(bankPluginId));
    struct Case
    {
        const char* file;
        VstBankOutcome outcome;
    };
    const Case cases[] = {
        {"another-id.fxb", VstBankOutcome::anotherPlugin},
        {"record-of-another-id.fxb", VstBankOutcome::anotherPlugin},
        {"single-program.fxp", VstBankOutcome::notABank},
        {"truncated.fxb", VstBankOutcome::notABank},
        {"header-only.fxb", VstBankOutcome::notABank},
        {"huge-count.fxb", VstBankOutcome::notABank},
        {"negative-count.fxb", VstBankOutcome::notABank},
        {"huge-parameter-count.fxb", VstBankOutcome::notABank},
        {"chunk-bank.fxb", VstBankOutcome::notABank},
        {"empty.fxb", VstBankOutcome::notABank},
    };
    VstSP* sp = make(4, 2);
    ASSERT_NE(sp, nullptr);
    for (const Case& c : cases) {
        const Snapshot before = snapshotOf(*sp);
        EXPECT_EQ(sp->loadBank(file(c.file)).outcome, c.outcome) << c.file;
        EXPECT_EQ(snapshotOf(*sp), before) << c.file;
    }

    // Eight programs into four: the first four are read.
    ASSERT_EQ(sp->loadBank(file("eight-programs.fxb")).outcome, VstBankOutcome::done);
    for (int32_t p = 0; p < 4; ++p)
        EXPECT_EQ(std::string(sp->programName(p)), "Eight " + std::to_string(p));

    // Values for parameters the plug-in lacks are skipped; the others are
    // clamped to 0..1 (a NaN becomes 0).
    const intptr_t badBefore = vendorCall(*sp, 5);
    ASSERT_EQ(sp->loadBank(file("wide.fxb")).outcome, VstBankOutcome::done);
    EXPECT_EQ(vendorCall(*sp, 5), badBefore);
    const Snapshot wide = snapshotOf(*sp);
    EXPECT_EQ(wide.values[0], "1,0");
    EXPECT_EQ(wide.values[1], "0,0.75");
    EXPECT_EQ(wide.values[2], "1,0");
    EXPECT_EQ(wide.names[1], "Wide NaN");
    EXPECT_EQ(wide.names[3], "Eight 3");
}

// Banks as other hosts and plug-in versions write them: fewer programs than
// the plug-in has (the first ones are replaced, the others kept, whichever
// program was current), a version 2 header with another plug-in version, a
// byte size that disagrees and bytes after the end, and records of fewer
// values than the plug-in has (the others kept). Names that fill the file's
// 28 bytes reach the plug-in cut to the interface's 24 characters, which is
// all a plug-in has room for; other bytes pass unchanged.
TEST_F(VstSPBankTest, BanksOfOtherHostsFillTheFirstProgramsAndKeepTheRest)
{
    testsupport::runPythonPeer(peerScript() + " make '" + scratch_.path() + "' " +
                               std::to_string(bankPluginId));
    struct Case
    {
        const char* file;
        std::vector<std::string> names;
        std::vector<std::string> values;
    };
    // Program p's parameter k starts at (2p + k + 1) / 256.
    const std::string initial[4] = {"0.00390625,0.0078125", "0.01171875,0.015625", "0.01953125,0.0234375",
                                    "0.02734375,0.03125"};
    const Case cases[] = {
        {"one-program.fxb",
         {"One", "Program 2", "Program 3", "Program 4"},
         {"0.5,0.25", initial[1], initial[2], initial[3]}},
        {"version-2.fxb",
         {"Two 0", "Two 1", "Program 3", "Program 4"},
         {"0.5,0.125", "0.5,0.25", initial[2], initial[3]}},
        {"full-names.fxb",
         {"ABCDEFGHIJKLMNOPQRSTUVWX", "Caf\xc3\xa9 \xc3\xbc", "Program 3", "Program 4"},
         {"0.5,0.5", "0.5,0.5", initial[2], initial[3]}},
        {"fewer-parameters.fxb",
         {"Fewer 0", "Fewer 1", "Fewer 2", "Fewer 3"},
         {"0.75,0.0078125", "0.75,0.015625", "0.75,0.0234375", "0.75,0.03125"}},
    };
    for (const Case& c : cases) {
        VstSP* sp = make(4, 2);
        ASSERT_NE(sp, nullptr);
        sp->setProgram(2);
        ASSERT_EQ(sp->loadBank(file(c.file)).outcome, VstBankOutcome::done) << c.file;
        EXPECT_EQ(sp->currentProgram(), 0) << c.file;
        for (int32_t p = 0; p < 4; ++p)
            EXPECT_EQ(std::string(sp->programName(p)), c.names[static_cast<std::size_t>(p)]) << c.file;
        const Snapshot loaded = snapshotOf(*sp);
        EXPECT_EQ(loaded.names, c.names) << c.file;
        EXPECT_EQ(loaded.values, c.values) << c.file;
        EXPECT_LE(vendorCall(*sp, 9), static_cast<intptr_t>(kVstMaxProgNameLen)) << c.file;
    }
}

TEST_F(VstSPBankTest, CurrentProgramIsClampedToThePluginsPrograms)
{
    VstSP* sp = make(4, 2);
    ASSERT_NE(sp, nullptr);
    const std::pair<intptr_t, int32_t> answers[] = {{7, 3}, {-2, 0}, {2, 2}, {3, 3}, {4, 3}};
    for (const auto& [answer, expected] : answers) {
        vendorCall(*sp, 1, answer);
        EXPECT_EQ(sp->currentProgram(), expected) << "answer " << answer;
    }

    VstSP* none = make(0, 2);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->currentProgram(), -1);
    EXPECT_STREQ(none->programName(0), "");
}

TEST_F(VstSPBankTest, SelectingTheCurrentProgramSendsNothing)
{
    VstSP* sp = make(4, 2);
    ASSERT_NE(sp, nullptr);
    const intptr_t before = vendorCall(*sp, 4);
    sp->setProgram(0);
    EXPECT_EQ(vendorCall(*sp, 4), before);
    sp->setProgram(3);
    EXPECT_EQ(vendorCall(*sp, 4), before + 1);
    // The new program's values are read into the properties.
    EXPECT_EQ(dynamic_cast<DoubleProperty*>(sp->propertyTable().rep().property(1))->value(),
              static_cast<float>(8 / 256.0));
}

// Banks saved from plug-ins of odd shapes, as Python reads them: no
// parameters, a single program, a name the plug-in writes past the
// interface's 24 characters (cut there) and a name of UTF-8 bytes (kept as
// they are); every name field is zero-padded to its 28 bytes.
TEST_F(VstSPBankTest, BanksOfOddlyShapedPluginsAreSavedFieldByField)
{
    struct Case
    {
        int32_t programs;
        int32_t parameters;
        const char* name; // given to program 0
        const char* saved;
    };
    const Case cases[] = {
        {1, 0, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", "ABCDEFGHIJKLMNOPQRSTUVWX"},
        {3, 0, "Caf\xc3\xa9 \xc3\xbc", "Caf\xc3\xa9 \xc3\xbc"},
        {1, 3, "ABCDEFGHIJKLMNOPQRSTUVWX", "ABCDEFGHIJKLMNOPQRSTUVWX"},
    };
    const auto field = [](const std::string& name) {
        std::string hex;
        for (std::size_t i = 0; i < 28; ++i) {
            char pair[3] = {};
            std::snprintf(pair, sizeof pair, "%02x",
                          i < name.size() ? static_cast<unsigned char>(name[i]) : 0U);
            hex += pair;
        }
        return hex;
    };
    for (const Case& c : cases) {
        const std::string shape = std::to_string(c.programs) + "x" + std::to_string(c.parameters);
        VstSP* sp = make(c.programs, c.parameters);
        ASSERT_NE(sp, nullptr);
        char text[64] = {};
        std::strcpy(text, c.name);
        intptr_t ignored = 0;
        sp->plugin().dispatcher(ignored, effVendorSpecific, 2, 0, text, 0.0F);
        const std::string path = file(shape + ".fxb");
        ASSERT_EQ(sp->saveBank(path).outcome, VstBankOutcome::done) << shape;

        const auto fields = describeBank(path);
        const std::size_t recordBytes = 56 + 4 * static_cast<std::size_t>(c.parameters);
        const std::size_t size = 156 + recordBytes * static_cast<std::size_t>(c.programs);
        EXPECT_EQ(fields.at("size"), std::to_string(size)) << shape;
        EXPECT_EQ(fields.at("byteSize"), std::to_string(size - 8)) << shape;
        EXPECT_EQ(fields.at("count"), std::to_string(c.programs)) << shape;
        EXPECT_EQ(fields.at("end"), std::to_string(size)) << shape;
        for (int32_t p = 0; p < c.programs; ++p) {
            const std::string record = fields.at("program" + std::to_string(p));
            const std::string header = "CcnK " + std::to_string(recordBytes - 8) + " FxCk 1 " +
                                       std::to_string(bankPluginId) + " 1 " + std::to_string(c.parameters) +
                                       " ";
            EXPECT_TRUE(record.starts_with(header)) << shape << ": " << record;
            EXPECT_EQ(fields.at("name" + std::to_string(p)),
                      field(p == 0 ? c.saved : "Program " + std::to_string(p + 1)))
                << shape;
        }
    }
}

TEST_F(VstSPBankTest, ProgramNamesAreCutTo24Characters)
{
    VstSP* sp = make(2, 1);
    ASSERT_NE(sp, nullptr);
    const std::pair<const char*, const char*> names[] = {
        {"ABCDEFGHIJKLMNOPQRSTUVWX", "ABCDEFGHIJKLMNOPQRSTUVWX"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", "ABCDEFGHIJKLMNOPQRSTUVWX"},
    };
    for (const auto& [given, kept] : names) {
        char text[64] = {};
        std::strcpy(text, given);
        intptr_t ignored = 0;
        sp->plugin().dispatcher(ignored, effVendorSpecific, 2, 0, text, 0.0F);
        sp->refreshProgramNames();
        EXPECT_STREQ(sp->programName(0), kept);
        EXPECT_STREQ(sp->programName(1), "Program 2");
        EXPECT_STREQ(sp->programName(2), "");
        EXPECT_STREQ(sp->programName(-1), "");
    }
}

// The plug-in may report more programs after its names were cached: the
// cache grows with them when the names are read again, and until then a
// program beyond it has no name.
TEST_F(VstSPBankTest, ProgramsAddedLaterAreNamedOnlyOnceTheCacheHoldsThem)
{
    VstSP* sp = make(2, 1);
    ASSERT_NE(sp, nullptr);
    ASSERT_EQ(vendorCall(*sp, 8, 40), 1);
    ASSERT_EQ(sp->effect()->numPrograms, 40);
    EXPECT_STREQ(sp->programName(1), "Program 2");
    EXPECT_STREQ(sp->programName(39), "");
    sp->refreshProgramNames();
    EXPECT_STREQ(sp->programName(1), "Program 2");
    EXPECT_STREQ(sp->programName(20), "Program 21");
    EXPECT_STREQ(sp->programName(39), "Program 40");
    EXPECT_STREQ(sp->programName(40), "");
}

TEST_F(VstSPBankTest, ACrashDuringASaveLeavesTheOldFileAndAnswersCrashed)
{
    VstSP* sp = make(3, 2);
    ASSERT_NE(sp, nullptr);
    ASSERT_EQ(sp->saveBank(file("kept.fxb")).outcome, VstBankOutcome::done);
    const std::vector<char> before = fileBytes(file("kept.fxb"));
    // Unwritable: a folder that does not exist gives the system's text.
    const VstBankResult missing = sp->saveBank(file("no-such-folder/x.fxb"));
    EXPECT_EQ(missing.outcome, VstBankOutcome::cannotOpen);
    EXPECT_FALSE(missing.errorText.empty());

    setFault(sp->effect(), TestPluginFault::nullWrite, TestPluginCall::dispatcher, effGetProgramName);
    EXPECT_EQ(sp->saveBank(file("kept.fxb")).outcome, VstBankOutcome::crashed);
    EXPECT_FALSE(sp->isHealthy());
    EXPECT_EQ(sp->plugin().crashRecord().opcode, effGetProgramName);
    EXPECT_EQ(fileBytes(file("kept.fxb")), before);
    // Once crashed, nothing is written or read, and names are empty.
    EXPECT_EQ(sp->saveBank(file("after.fxb")).outcome, VstBankOutcome::crashed);
    EXPECT_FALSE(std::filesystem::exists(file("after.fxb")));
    EXPECT_EQ(sp->loadBank(file("kept.fxb")).outcome, VstBankOutcome::crashed);
    EXPECT_EQ(sp->currentProgram(), 0);
    EXPECT_STREQ(sp->programName(1), "");
}

// A named pipe chosen as a bank is refused at once, not waited on for a
// writer that never comes.
TEST_F(VstSPBankTest, ANamedPipeIsRefusedWithoutWaiting)
{
    VstSP* sp = make(3, 2);
    ASSERT_NE(sp, nullptr);
    const testsupport::TestFifo fifo(file("pipe.fxb"));
    ASSERT_TRUE(fifo.made());
    VstBankResult result;
    EXPECT_TRUE(fifo.returnsWithoutAPeer([&] { result = sp->loadBank(fifo.path()); }));
    EXPECT_EQ(result.outcome, VstBankOutcome::cannotOpen);
    EXPECT_FALSE(result.errorText.empty());
    EXPECT_TRUE(sp->isHealthy());
}

TEST_F(VstSPBankTest, ACrashDuringALoadStopsItAndAnswersCrashed)
{
    VstSP* sp = make(3, 2);
    ASSERT_NE(sp, nullptr);
    ASSERT_EQ(sp->saveBank(file("bank.fxb")).outcome, VstBankOutcome::done);
    setFault(sp->effect(), TestPluginFault::cppThrow, TestPluginCall::setParameter, -1);
    EXPECT_EQ(sp->loadBank(file("bank.fxb")).outcome, VstBankOutcome::crashed);
    EXPECT_FALSE(sp->isHealthy());
    EXPECT_EQ(sp->plugin().crashRecord().callKind, VstCrashRecord::setParameterCall);
}

// Debian's own plug-ins: a bank saved, loaded into a fresh instance and
// saved again is the same file.
class VstSPDebianBankTest : public ::testing::TestWithParam<const char*>
{
};

TEST_P(VstSPDebianBankTest, ABankSavedReloadedAndSavedAgainIsUnchanged)
{
    const std::string path = std::string("/usr/lib/vst/") + GetParam();
    ASSERT_TRUE(std::filesystem::exists(path)) << path << " comes with dpf-plugins-vst (scripts/setup.sh)";
    const std::string typeName = std::filesystem::path(path).stem().string();
    TestPluginBuilder builder("Plugins." + typeName, path);
    testsupport::ScratchFolder scratch("debian-banks");
    VLPatch patch;
    auto* first = dynamic_cast<VstSP*>(patch.createContraption(builder.index()));
    ASSERT_NE(first, nullptr);
    for (int32_t i = 0; i < first->effect()->numParams; ++i)
        first->plugin().setParameter(i, static_cast<float>(std::fmod(0.37 + 0.13 * i, 1.0)));
    ASSERT_EQ(first->saveBank(scratch.path() + "/first.fxb").outcome, VstBankOutcome::done);

    auto* second = dynamic_cast<VstSP*>(patch.createContraption(builder.index()));
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(second->loadBank(scratch.path() + "/first.fxb").outcome, VstBankOutcome::done);
    ASSERT_EQ(second->saveBank(scratch.path() + "/second.fxb").outcome, VstBankOutcome::done);
    const std::vector<char> firstBytes = fileBytes(scratch.path() + "/first.fxb");
    EXPECT_GT(firstBytes.size(), 156U);
    EXPECT_EQ(fileBytes(scratch.path() + "/second.fxb"), firstBytes);
    const auto fields = describeBank(scratch.path() + "/first.fxb");
    EXPECT_EQ(fields.at("id"), std::to_string(first->effect()->uniqueID));
    EXPECT_EQ(fields.at("size"), std::to_string(firstBytes.size()));
    EXPECT_EQ(fields.at("byteSize"), std::to_string(firstBytes.size() - 8));
}

INSTANTIATE_TEST_SUITE_P(DpfPlugins, VstSPDebianBankTest,
                         ::testing::Values("3BandEQ-vst.so", "MVerb-vst.so", "Kars-vst.so", "MaFreeverb-vst.so"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             return name.substr(0, name.find('-'));
                         });

// A plug-in that states more programs after it opened than can be hosted:
// its names are read again and its bank saved for the programs up to the
// limit, instead of allocating for billions and failing.
TEST_F(VstSPBankTest, AProgramCountRaisedBeyondTheLimitAfterOpeningIsTakenUpToTheLimit)
{
    TestPluginBuilder counts("Plugins.TestCounts", VELMORA_TEST_COUNTS_PLUGIN);
    const CountsPluginConfigure configure = countsPluginConfigure(VELMORA_TEST_COUNTS_PLUGIN);
    ASSERT_NE(configure, nullptr);
    configure(1, 2, 2, 2);
    auto* sp = dynamic_cast<VstSP*>(patch_.createContraption(counts.index()));
    ASSERT_NE(sp, nullptr);
    ASSERT_FALSE(sp->hasIndexedProgramNames());
    vendorCall(*sp, 1, std::numeric_limits<int32_t>::max());

    ASSERT_NO_THROW(sp->refreshProgramNames());
    const int32_t last = VstSP::maximumProgramCount - 1;
    EXPECT_STREQ(sp->programName(last), ("Program " + std::to_string(last)).c_str());
    EXPECT_STREQ(sp->programName(VstSP::maximumProgramCount), "");

    const std::string bank = file("counts.fxb");
    VstBankResult saved;
    EXPECT_NO_THROW(saved = sp->saveBank(bank));
    EXPECT_EQ(saved.outcome, VstBankOutcome::done) << saved.errorText;
    // 156 bytes of header, then a record of 56 + 4 bytes a program.
    EXPECT_EQ(std::filesystem::file_size(bank),
              156u + 60u * static_cast<uint64_t>(VstSP::maximumProgramCount));
    patch_.destroyContraption(sp);
}

// The same for a parameter count raised after opening: each program record
// of a saved bank holds the parameters up to the limit.
TEST_F(VstSPBankTest, AParameterCountRaisedBeyondTheLimitAfterOpeningIsTakenUpToTheLimit)
{
    TestPluginBuilder counts("Plugins.TestCounts", VELMORA_TEST_COUNTS_PLUGIN);
    const CountsPluginConfigure configure = countsPluginConfigure(VELMORA_TEST_COUNTS_PLUGIN);
    ASSERT_NE(configure, nullptr);
    configure(1, 2, 2, 2);
    auto* sp = dynamic_cast<VstSP*>(patch_.createContraption(counts.index()));
    ASSERT_NE(sp, nullptr);
    for (const int32_t raised : {VstSP::maximumParameterCount + 1, std::numeric_limits<int32_t>::max()}) {
        vendorCall(*sp, 2, raised);
        const std::string bank = file("parameters.fxb");
        VstBankResult saved;
        EXPECT_NO_THROW(saved = sp->saveBank(bank)) << raised;
        EXPECT_EQ(saved.outcome, VstBankOutcome::done) << saved.errorText;
        // 156 bytes of header, then per program 56 bytes and 4 a parameter.
        EXPECT_EQ(std::filesystem::file_size(bank),
                  156u + 2u * (56u + 4u * static_cast<uint64_t>(VstSP::maximumParameterCount)))
            << raised;
    }
    patch_.destroyContraption(sp);
}

} // namespace
