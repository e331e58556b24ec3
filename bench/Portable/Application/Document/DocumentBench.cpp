// Opening and saving a large document, against the system's XML tool on the
// same file in the same run, in two cases: 1,000 gains ("MGain") chained by
// audio connections, each with a 200-point automation lane on its "Gain";
// and 3,000 such gains without lanes, where the patch itself is large.
//
// Load: VLDocument::load of the file into the program's one document (which
// holds the previous load, as after an Open), against `xmllint --noout` on
// the file. Save: VLDocument::save, the real safe save (temporary file,
// flush, sync, rename) into this program's build folder, against
// `xmllint -o /dev/null` on the file. Wall-clock time, what the user waits
// for; xmllint in a child process of its own. The four are interleaved,
// round after round, so that a change in the machine's load meets all of
// them; the figures are the medians. The target is at most 3 times xmllint.
//
// Before anything is timed the output is checked, and the run fails when it
// is wrong: xmllint reads the saved file; loading it gives the gains, one
// connection fewer, and the lanes with their points; saving the loaded document
// gives the same bytes; and xmllint's own rewrite of the file is the same
// document as ours (canonical forms compared).

#include "Portable/Application/ContraptionNaming.h"
#include "Portable/Application/Document/AutomationChannelViewCollection.h"
#include "Portable/Application/Document/VLDocument.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/ParameterControl/Automation/AbstractTimepointList.h"
#include "Portable/ParameterControl/Automation/AutomationController.h"
#include "Portable/ParameterControl/Automation/AutomationControllerDispatcher.h"
#include "Portable/ParameterControl/ParameterControlSources.h"
#include "Portable/PatchCore/ProcessingGraph.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Property/PropertyTableRep.h"
#include "Win32/Win32FileSystem.h"

#include "Support/Median.h"
#include "Support/ReportingDocumentDialogs.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct Case
{
    int gains;
    int pointsPerLane;
};
constexpr Case kCases[] = {{1000, 200}, {3000, 0}};
constexpr int kRounds = 9;
constexpr double kTarget = 3.0;

[[noreturn]] void fail(const std::string& why)
{
    std::fprintf(stderr, "document bench: %s\n", why.c_str());
    std::exit(1);
}

std::string readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

PortableFilePath nativePath(const std::string& path)
{
    return PortableFilePath(path, PortableFilePath::NATIVE_PATH);
}

void buildDocument(VLDocument& document, int gains, int pointsPerLane)
{
    VLPatch& patch = document.patch();
    const int32_t builder = findContraptionBuilderIndex("MGain");
    if (builder < 0)
        fail("the gain is not registered");
    SignalProcessor* previous = nullptr;
    for (int i = 0; i < gains; ++i) {
        SignalProcessor* gain = patch.createContraption(builder);
        if (previous != nullptr)
            patch.connectAudio(previous, 0, gain, 0);
        previous = gain;
        if (pointsPerLane == 0)
            continue;
        auto& level = dynamic_cast<DoubleProperty&>(*gain->propertyTable().rep().findProperty("Gain"));
        ParameterControlSources& sources = gain->parameterControlSources();
        sources.ensurePropertyTargets();
        // The new lane holds the present value at 0; the rest follow.
        level.setValue(0.5);
        auto& target = sources.propertyTarget(level.index());
        target.enableAutomation();
        for (int p = 1; p < pointsPerLane; ++p) {
            level.setValue(0.001 * ((i * 7 + p * 13) % 1000));
            target.automationController()->addPointWithCurrentValue(24.0 * p);
        }
    }
}

// What the loaded document holds: gains, connections, lanes, points.
std::string contentsOf(VLDocument& document)
{
    VLPatch& patch = document.patch();
    AutomationChannelViewCollection& lanes = document.automationViews();
    int points = 0;
    for (int32_t i = 0; i < lanes.count(); ++i) {
        AutomationController& controller = lanes.viewAt(i)->controller();
        std::lock_guard lock(controller.dispatcher().automationLock());
        points += controller.timepointsConst().pointCount();
    }
    return std::to_string(patch.graph().nodes().size()) + " contraptions, " +
           std::to_string(patch.graph().audioConnections().size()) + " connections, " +
           std::to_string(lanes.count()) + " lanes, " + std::to_string(points) + " points";
}

// Wall-clock milliseconds of a child process; -1 when it did not exit with 0.
double runChild(const std::vector<std::string>& command)
{
    std::vector<char*> argv;
    std::vector<std::string> arguments = command;
    for (std::string& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::freopen("/dev/null", "w", stdout);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1.0;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

template <class F>
double timed(F&& f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

using benchstats::median;

std::string shellOutput(const std::string& command)
{
    std::string text;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        fail("cannot run " + command);
    char chunk[65536];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
        text.append(chunk, got);
    if (::pclose(pipe) != 0)
        fail(command + " failed");
    return text;
}

void runCase(int gains, int pointsPerLane)
{
    const std::string folder = executableFolder().toNativePath();
    const std::string source = folder + "/document-bench-source.vlh";
    const std::string saved = folder + "/document-bench-saved.vlh";
    const std::string peerCopy = folder + "/document-bench-peer.xml";
    ReportingDialogs dialogs;

    {
        VLDocument original;
        original.setDocumentDialogs(&dialogs);
        buildDocument(original, gains, pointsPerLane);
        original.setFilePath(nativePath(source));
        if (!original.save())
            fail("the document could not be saved");
    }
    VLDocument document;
    document.setDocumentDialogs(&dialogs);
    document.setFilePath(nativePath(saved));

    // ---- The output, checked before anything is timed.
    const std::string sourceText = readFile(source);
    if (runChild({"/usr/bin/xmllint", "--noout", source}) < 0)
        fail("xmllint does not read the saved document");
    bool discarded = false;
    if (!document.load(nativePath(source), discarded))
        fail("the saved document does not load");
    const std::string expected = std::to_string(gains) + " contraptions, " + std::to_string(gains - 1) +
                                 " connections, " + std::to_string(pointsPerLane == 0 ? 0 : gains) +
                                 " lanes, " + std::to_string(gains * pointsPerLane) + " points";
    if (contentsOf(document) != expected)
        fail("the loaded document holds " + contentsOf(document) + ", not " + expected);
    if (!document.save() || readFile(saved) != sourceText)
        fail("the loaded document does not save to the same bytes");
    if (runChild({"/usr/bin/xmllint", "-o", peerCopy, source}) < 0 ||
        shellOutput("/usr/bin/xmllint --c14n '" + peerCopy + "'") !=
            shellOutput("/usr/bin/xmllint --c14n '" + saved + "'"))
        fail("xmllint's rewrite is not the same document as ours");
    std::remove(peerCopy.c_str());

    // ---- Interleaved rounds.
    std::vector<double> load, peerLoad, save, peerSave;
    for (int round = 0; round < kRounds; ++round) {
        load.push_back(timed([&] {
            if (!document.load(nativePath(source), discarded))
                fail("a load failed");
        }));
        peerLoad.push_back(runChild({"/usr/bin/xmllint", "--noout", source}));
        save.push_back(timed([&] {
            if (!document.save())
                fail("a save failed");
        }));
        peerSave.push_back(runChild({"/usr/bin/xmllint", "-o", "/dev/null", source}));
        if (peerLoad.back() < 0 || peerSave.back() < 0)
            fail("xmllint failed");
    }
    std::remove(saved.c_str());
    std::remove(source.c_str());

    const double loadRatio = median(load) / median(peerLoad);
    const double saveRatio = median(save) / median(peerSave);
    if (pointsPerLane == 0)
        std::printf("Document of %d chained MGain, %.1f MB; medians of %d interleaved rounds, wall clock:\n",
                    gains, static_cast<double>(sourceText.size()) * 1e-6, kRounds);
    else
        std::printf("Document of %d chained MGain with a %d-point lane on each gain, %.1f MB; medians of %d "
                    "interleaved rounds, wall clock:\n",
                    gains, pointsPerLane, static_cast<double>(sourceText.size()) * 1e-6, kRounds);
    std::printf("  load  %8.1f ms   xmllint --noout       %8.1f ms   ratio %.2f\n", median(load),
                median(peerLoad), loadRatio);
    std::printf("  save  %8.1f ms   xmllint -o /dev/null  %8.1f ms   ratio %.2f\n", median(save),
                median(peerSave), saveRatio);
    std::printf("load and save within %.0f times xmllint: %s\n", kTarget,
                loadRatio <= kTarget && saveRatio <= kTarget ? "yes" : "NO");
}

} // namespace

int main()
{
    if (::access("/usr/bin/xmllint", X_OK) != 0)
        fail("xmllint is missing: install libxml2-utils (scripts/setup.sh)");
    for (const Case& c : kCases)
        runCase(c.gains, c.pointsPerLane);
    return 0;
}
