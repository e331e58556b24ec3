// Opening documents of growing size through VLDocument::load, the path of
// File > Open, and the time it takes per connection at each size. The
// documents are gains ("MGain") chained by connections, written by a Python
// script (make_old_document.py) in three forms: a legacy text document
// (converted, then upgraded from version 0.9), an XML document of version 0.9
// (upgraded: each connection element is rewritten in place) and an XML
// document of the current version (read as it is). Every size of every form
// is loaded in each round, the rounds interleaved so that a change in the
// machine's load meets all of them; the figures are the medians of the wall
// clock. Each timed load opens the document over one of a single gain.
// Loading should grow with the document: the target is that the time per
// connection at the largest size stays within 2 times that at the smallest,
// for every form.
//
// Before anything is timed each document is loaded once and checked: it
// loads, holds every gain, and every connection joins one gain's output to
// the next one's input.

#include "Portable/Application/Document/VLDocument.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/Foundation/PortableFilePath.h"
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

constexpr const char* kForms[] = {"text", "xml", "current"};
constexpr int kSizes[] = {1000, 4000, 16000};
constexpr int kRounds = 3;
constexpr double kTarget = 2.0;

[[noreturn]] void fail(const std::string& why)
{
    std::fprintf(stderr, "old document load bench: %s\n", why.c_str());
    std::exit(1);
}

PortableFilePath nativePath(const std::string& path)
{
    return PortableFilePath(path, PortableFilePath::NATIVE_PATH);
}

using benchstats::median;

struct GeneratedDocument
{
    std::string form;
    int connections;
    std::string path;
    std::vector<double> milliseconds;
};

std::string contraptionName(const ProcessingNode* node)
{
    return node->contraption()->name();
}

// Empty when the loaded patch is the chain the script wrote.
std::string checkChain(VLDocument& document, int connections)
{
    const ProcessingGraph& graph = document.patch().graph();
    if (graph.nodes().size() != static_cast<std::size_t>(connections) + 1)
        return std::to_string(graph.nodes().size()) + " contraptions";
    if (graph.audioConnections().size() != static_cast<std::size_t>(connections))
        return std::to_string(graph.audioConnections().size()) + " connections";
    std::vector<bool> seen(static_cast<std::size_t>(connections), false);
    for (const ProcessingConnection* connection : graph.audioConnections()) {
        const std::string from = contraptionName(connection->fromNode());
        const int index = from.size() > 1 && from[0] == 'g' ? std::atoi(from.c_str() + 1) : -1;
        if (index < 0 || index >= connections || seen[static_cast<std::size_t>(index)] ||
            connection->fromOutlet() != 0 || connection->toInlet() != 0 ||
            contraptionName(connection->toNode()) != "g" + std::to_string(index + 1))
            return "a wrong connection from " + from;
        seen[static_cast<std::size_t>(index)] = true;
    }
    return std::string();
}

} // namespace

int main()
{
    const char* temporaryRoot = std::getenv("TMPDIR");
    std::string folderTemplate =
        std::string(temporaryRoot != nullptr ? temporaryRoot : "/tmp") + "/old-document-bench-XXXXXX";
    if (::mkdtemp(folderTemplate.data()) == nullptr)
        fail("cannot make a folder for the documents");
    const std::string folder = folderTemplate;
    const std::string script =
        std::string(VELMORA_SOURCE_DIR) + "/bench/Portable/Application/Document/make_old_document.py";

    ReportingDialogs dialogs;
    VLDocument document;
    document.setDocumentDialogs(&dialogs);

    std::vector<GeneratedDocument> documents;
    for (const char* form : kForms) {
        for (const int size : kSizes) {
            GeneratedDocument d{form, size, folder + "/" + form + "-" + std::to_string(size) + ".vlh", {}};
            const std::string command =
                "python3 '" + script + "' " + form + " " + std::to_string(size) + " '" + d.path + "'";
            if (std::system(command.c_str()) != 0)
                fail("the script could not write " + d.path);
            // ---- The output, checked before anything is timed.
            bool discarded = false;
            if (!document.load(nativePath(d.path), discarded))
                fail(d.path + " does not load");
            const std::string wrong = checkChain(document, size);
            if (!wrong.empty())
                fail(d.path + " loads as " + wrong);
            documents.push_back(d);
        }
    }

    // Opening a document first clears the open one. Each timed load follows
    // an untimed one of a single gain, so that it clears the same small patch
    // whatever came before it.
    const std::string single = folder + "/single.vlh";
    if (std::system(("python3 '" + script + "' current 0 '" + single + "'").c_str()) != 0)
        fail("the script could not write " + single);
    for (int round = 0; round < kRounds; ++round) {
        for (GeneratedDocument& d : documents) {
            bool discarded = false;
            if (!document.load(nativePath(single), discarded) || !checkChain(document, 0).empty())
                fail(single + " does not load as one gain");
            const auto start = std::chrono::steady_clock::now();
            if (!document.load(nativePath(d.path), discarded))
                fail(d.path + " failed to load");
            d.milliseconds.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
    }
    for (const GeneratedDocument& d : documents)
        std::remove(d.path.c_str());
    std::remove(single.c_str());
    ::rmdir(folder.c_str());

    std::printf("Loading chained MGain documents; medians of %d interleaved rounds, wall clock:\n", kRounds);
    std::printf("  %-8s %12s %12s %16s\n", "form", "connections", "load ms", "us per connection");
    bool withinTarget = true;
    for (const char* form : kForms) {
        double smallest = 0.0;
        double largest = 0.0;
        for (const GeneratedDocument& d : documents) {
            if (d.form != form)
                continue;
            const double perConnection = 1000.0 * median(d.milliseconds) / d.connections;
            std::printf("  %-8s %12d %12.1f %16.2f\n", form, d.connections, median(d.milliseconds),
                        perConnection);
            if (smallest == 0.0)
                smallest = perConnection;
            largest = perConnection;
        }
        withinTarget = withinTarget && largest <= kTarget * smallest;
    }
    std::printf("time per connection at the largest size within %.0f times that at the smallest: %s\n",
                kTarget, withinTarget ? "yes" : "NO");
    return 0;
}
