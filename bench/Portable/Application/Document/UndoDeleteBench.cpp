// Undo and Redo of deleting every contraption of a large patch, against
// opening the same document, in the same run: 500 and 1,000 gains ("MGain")
// chained by audio connections, with a document of the same gains written by
// make_old_document.py. The delete is the user's Select All, then Clear; Undo
// and Redo go through the document's history, as Edit > Undo and Edit > Redo
// do: Undo, Redo, and Undo again (which replays what the Redo recorded).
// Undo brings back as much as opening the document does, so opening is the
// yardstick the three are printed against. Wall clock; the four are
// interleaved, round after round, and the figures are the medians.
//
// Before anything is timed the output is checked, and the run fails when it
// is wrong: the delete leaves no gain; Undo gives back every gain under its
// own name, every connection and the whole selection; Redo leaves no gain
// again; the second Undo gives back the same as the first.

#include "Portable/Application/Document/ContraptionViewCollection.h"
#include "Portable/Application/Document/PatcherSelection.h"
#include "Portable/Application/Document/VLDocument.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/Foundation/PortableFilePath.h"
#include "Portable/Foundation/UndoHistory.h"
#include "Portable/PatchCore/ProcessingConnection.h"
#include "Portable/PatchCore/ProcessingGraph.h"
#include "Portable/PatchCore/ProcessingNode.h"

#include "Support/Median.h"
#include "Support/ReportingDocumentDialogs.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kSizes[] = {500, 1000};
constexpr int kRounds = 5;

[[noreturn]] void fail(const std::string& why)
{
    std::fprintf(stderr, "undo delete bench: %s\n", why.c_str());
    std::exit(1);
}

template <class F>
double timed(F&& f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

using benchstats::median;

std::string gainName(int i)
{
    return "g" + std::to_string(i);
}

// Writes the document of the gains through the script; its path.
std::string writeDocument(int gains)
{
    const std::string path =
        "/tmp/velmora-undo-delete-bench-" + std::to_string(::getpid()) + "-" + std::to_string(gains) + ".vlh";
    const std::string command = "/usr/bin/python3 '" VELMORA_SOURCE_DIR
                                "/bench/Portable/Application/Document/make_old_document.py' current " +
                                std::to_string(gains - 1) + " '" + path + "'";
    if (std::system(command.c_str()) != 0)
        fail("the document could not be written: " + command);
    return path;
}

// Whether the patch holds the chain of gains, each under its own name and
// selected, and nothing else.
bool holdsTheChain(VLDocument& document, int gains)
{
    VLPatch& patch = document.patch();
    const ProcessingGraph& graph = patch.graph();
    if (static_cast<int>(graph.nodes().size()) != gains ||
        static_cast<int>(graph.audioConnections().size()) != gains - 1)
        return false;
    PatcherSelection& selection = document.patcherSelection();
    if (selection.selectedContraptionCount() != gains)
        return false;
    for (int i = 0; i < gains; ++i) {
        SignalProcessor* gain = patch.findContraption(gainName(i));
        if (gain == nullptr || !selection.isContraptionSelected(document.contraptionViews().viewOf(gain)))
            return false;
        if (i > 0 && graph.findAudioConnection(patch.findContraption(gainName(i - 1)), 0, gain, 0) == nullptr)
            return false;
    }
    return true;
}

void runCase(int gains)
{
    const std::string path = writeDocument(gains);
    const PortableFilePath file(path, PortableFilePath::NATIVE_PATH);
    ReportingDialogs dialogs;
    VLDocument document;
    document.setDocumentDialogs(&dialogs);
    bool discarded = false;
    const auto load = [&] {
        if (!document.load(file, discarded))
            fail("the document does not load");
    };
    const auto deleteAll = [&] {
        document.patcherSelection().selectAll();
        document.patcherSelection().clear();
    };
    UndoHistory& history = document.undoHistory();

    // ---- The output, checked before anything is timed.
    load();
    deleteAll();
    if (!document.patch().graph().nodes().empty())
        fail("the delete left contraptions");
    if (!history.undo() || !holdsTheChain(document, gains))
        fail("Undo does not give back the gains, their connections and the selection");
    if (!history.redo() || !document.patch().graph().nodes().empty())
        fail("Redo does not delete the gains again");
    if (!history.undo() || !holdsTheChain(document, gains))
        fail("the second Undo does not give back the gains, their connections and the selection");

    // ---- Interleaved rounds: each loads, deletes, undoes and redoes.
    std::vector<double> loads, undos, redos, againUndos;
    for (int round = 0; round < kRounds; ++round) {
        loads.push_back(timed(load));
        deleteAll();
        undos.push_back(timed([&] {
            if (!history.undo())
                fail("an Undo failed");
        }));
        redos.push_back(timed([&] {
            if (!history.redo())
                fail("a Redo failed");
        }));
        againUndos.push_back(timed([&] {
            if (!history.undo())
                fail("a second Undo failed");
        }));
    }
    std::remove(path.c_str());

    const double undoRatio = median(undos) / median(loads);
    const double redoRatio = median(redos) / median(loads);
    const double againRatio = median(againUndos) / median(loads);
    std::printf("Delete of %d chained MGain; medians of %d interleaved rounds, wall clock:\n", gains,
                kRounds);
    std::printf("  undo  %8.1f ms   open the document  %8.1f ms   ratio %.2f\n", median(undos), median(loads),
                undoRatio);
    std::printf("  redo  %8.1f ms   open the document  %8.1f ms   ratio %.2f\n", median(redos), median(loads),
                redoRatio);
    std::printf("  undo again %6.1f ms   open the document  %8.1f ms   ratio %.2f\n", median(againUndos),
                median(loads), againRatio);
}

} // namespace

int main()
{
    for (const int gains : kSizes)
        runCase(gains);
    return 0;
}
