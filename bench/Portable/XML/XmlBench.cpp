// Throughput of the XML writers and parser on a generated document of about
// 50 MB (rates in MB/s, 10^6 bytes of the document per second), and, in the
// closing note, our parser beside the system's XML tool on the same files in
// the same run: each side in a child process of its own, parsing
// (`xmllint --noout`) and parsing and writing the document back out
// (`xmllint -o /dev/null`), with the ratio of their CPU times and their peak
// memory. Each file is first checked: our save of it must hold the tree that
// Python's xml.etree reads from it.

#include "Portable/XML/BasicDom.h"
#include "Portable/XML/DomSerializer.h"
#include "Portable/XML/OStreamXmlWriter.h"
#include "Portable/XML/XmlParser.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t kDocumentSize = 50'000'000;

// A patch-like document: contraptions with attributes, property values,
// escaped text and base64 state, written with indentation as documents are.
void writeDocument(std::ostream& out)
{
    static const char* const propertyNames[] = {"gain",   "pan",       "mute", "solo",
                                                "cutoff", "resonance", "mix",  "time"};
    unsigned char state[48];
    for (unsigned i = 0; i < sizeof state; ++i)
        state[i] = static_cast<unsigned char>(i * 37 + 11);

    OStreamXmlWriter w(out, true);
    w.beginElement("velmora-document");
    w.stringAttribute("version", "2.0");
    w.beginElement("patch");
    for (int32_t i = 0; static_cast<std::size_t>(out.tellp()) < kDocumentSize; ++i) {
        const std::string name = "Contraption " + std::to_string(i);
        w.beginElement("contraption");
        w.stringAttribute("class", i % 2 ? "GainSP" : "FilterSP");
        w.stringAttribute("name", name);
        w.longAttribute("x", i % 1000);
        w.longAttribute("y", i / 1000);
        w.beginElement("properties");
        for (int32_t p = 0; p < 8; ++p) {
            w.beginElement("property");
            w.longAttribute("index", p);
            w.stringAttribute("name", propertyNames[p]);
            w.doubleContent(p * 0.125 + i * 1e-3);
            w.endElement();
        }
        w.endElement();
        w.beginElement("comment");
        w.textContent("Level <" + std::to_string(i) + "> & \"notes\" for " + name);
        w.endElement();
        w.beginEmptyElement("position");
        w.doubleAttribute("start", i * 96.0);
        w.boolAttribute("looping", i % 3 == 0);
        w.endElement();
        w.beginElement("state");
        state[0] = static_cast<unsigned char>(i);
        w.base64Content(state, sizeof state);
        w.endElement();
        w.endElement();
    }
    w.endElement();
    w.endElement();
}

std::string generateDocument()
{
    std::ostringstream out;
    writeDocument(out);
    return std::move(out).str();
}

const std::string& document()
{
    static const std::string text = generateDocument();
    return text;
}

std::string tempPath(const std::string& name)
{
    return (std::filesystem::temp_directory_path() /
            ("velmora-xml-bench-" + std::to_string(::getpid()) + "-" + name))
        .string();
}

// The document as a file for the parser's file path and the peer tool, written
// without holding it in memory; removed at exit.
const std::string& documentFile()
{
    static const struct File
    {
        std::string path = tempPath("patch.xml");
        File()
        {
            std::ofstream out(path, std::ios::binary);
            writeDocument(out);
        }
        ~File() { std::remove(path.c_str()); }
    } file;
    return file.path;
}

InstancePtr<DOM::Document> newDocument()
{
    return BasicDOMImplementation::instance()->createDocument(std::string(), std::string(), std::string());
}

void reportRate(benchmark::State& state, std::size_t bytesPerIteration)
{
    state.counters["MB/s"] = benchmark::Counter(static_cast<double>(bytesPerIteration) * 1e-6 *
                                                    static_cast<double>(state.iterations()),
                                                benchmark::Counter::kIsRate);
    state.counters["MB"] = static_cast<double>(bytesPerIteration) * 1e-6;
}

void BM_OStreamXmlWriter(benchmark::State& state)
{
    std::size_t size = 0;
    for (auto _ : state) {
        const std::string text = generateDocument();
        size = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    reportRate(state, size);
}

// Tearing the tree down is not part of parsing: it happens outside the timing.
template <class Parse>
void parseBenchmark(benchmark::State& state, Parse parse)
{
    for (auto _ : state) {
        InstancePtr<DOM::Document> parsed = newDocument();
        parse(parsed);
        state.PauseTiming();
        parsed = nullptr;
        state.ResumeTiming();
    }
    reportRate(state, document().size());
}

void BM_XmlParserParseText(benchmark::State& state)
{
    const std::string& text = document();
    parseBenchmark(state, [&](const InstancePtr<DOM::Document>& d) { XmlParser::parseText(d, text); });
}

void BM_XmlParserParseFile(benchmark::State& state)
{
    const std::string& path = documentFile();
    parseBenchmark(state, [&](const InstancePtr<DOM::Document>& d) { XmlParser::parseFile(d, path); });
}

void BM_SerializeDomDocument(benchmark::State& state)
{
    const InstancePtr<DOM::Document> parsed = newDocument();
    XmlParser::parseText(parsed, document());
    std::size_t size = 0;
    for (auto _ : state) {
        std::ostringstream out;
        serializeDomDocument(parsed, out);
        size = static_cast<std::size_t>(out.tellp());
        benchmark::DoNotOptimize(size);
    }
    reportRate(state, size);
}

// Large documents: a few iterations each are plenty.
BENCHMARK(BM_OStreamXmlWriter)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_XmlParserParseText)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_XmlParserParseFile)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SerializeDomDocument)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---------------------------------------------------------------------------
// Against xmllint, each in a child process: what a user waits for and the
// memory the machine must have, start-up and tear-down included.

constexpr int kRuns = 5;
const char* const kTime = "/usr/bin/time";

// What the child does when this program runs as one.
int childMain(const std::string& mode, const std::string& path)
{
    try {
        InstancePtr<DOM::Document> parsed = newDocument();
        XmlParser::parseFile(parsed, path);
        if (mode == "--child-parse-and-write") {
            std::ofstream out("/dev/null", std::ios::binary);
            serializeDomDocument(parsed, out);
            if (!out)
                return 2;
        }
    } catch (const XmlParserException& e) {
        std::fprintf(stderr, "%s: parser error %d at column %d\n", path.c_str(), e.code(), e.column());
        return 1;
    }
    return 0;
}

struct Measure
{
    double cpuMs = 1e300;  // best of the runs: user plus system time
    double wallMs = 1e300; // best of the runs
    long peakKb = 0;       // the largest of the runs
    bool failed = false;
};

// Runs the command under GNU time, which reports the child's own peak
// memory (a child forked from this larger process would inherit its size in
// the count). The CPU time comes from waiting for it here.
void runOnce(const std::vector<std::string>& command, Measure& measure)
{
    const std::string report = tempPath("time.txt");
    std::vector<std::string> arguments = {kTime, "-f", "%M", "-o", report};
    arguments.insert(arguments.end(), command.begin(), command.end());
    std::vector<char*> argv;
    for (std::string& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // What this process has printed must not be printed again by the child.
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::freopen("/dev/null", "w", stdout);
        ::execv(kTime, argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        measure.failed = true;
        return;
    }
    const double wall =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const double cpu = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                       (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-3;
    long peak = 0;
    std::ifstream(report) >> peak;
    std::remove(report.c_str());
    measure.cpuMs = std::min(measure.cpuMs, cpu);
    measure.wallMs = std::min(measure.wallMs, wall);
    measure.peakKb = std::max(measure.peakKb, peak);
}

struct Comparison
{
    std::string name;
    std::uintmax_t bytes = 0;
    Measure parse, xmllintParse, write, xmllintWrite;
};

std::vector<Comparison> comparisons;

std::string selfPath()
{
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error).string();
}

// Before anything is timed: our save of the file must hold the tree that
// Python's xml.etree reads from the original (text, tails and attributes
// exactly, indentation aside), and xmllint must take it. A benchmark of a
// parser that reads something else measures nothing.
void checkOutput(const std::string& name, const std::string& path)
{
    const std::string copy = tempPath("checked-copy.xml");
    {
        InstancePtr<DOM::Document> parsed = newDocument();
        XmlParser::parseFile(parsed, path);
        std::ofstream out(copy, std::ios::binary);
        serializeDomDocument(parsed, out);
    }
    const std::string script = std::string(VELMORA_SOURCE_DIR) + "/tests/Portable/XML/compare_xml_trees.py";
    const std::string command = "/usr/bin/python3 '" + script + "' --exact '" + path + "' '" + copy + "'";
    std::string verdict;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char chunk[512];
        std::size_t got = 0;
        while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
            verdict.append(chunk, got);
        ::pclose(pipe);
    }
    const bool wellFormed = std::system(("/usr/bin/xmllint --noout '" + copy + "'").c_str()) == 0;
    std::remove(copy.c_str());
    if (verdict != "same\n" || !wellFormed) {
        std::fprintf(stderr, "%s: our save does not hold the original's tree (%s%s)\n", name.c_str(),
                     verdict.empty() ? "no verdict\n" : verdict.c_str(), wellFormed ? "" : "; xmllint refuses it");
        std::exit(1);
    }
    std::printf("%s: our save holds the tree xml.etree reads from the original; xmllint takes it\n",
                name.c_str());
}

void compare(const std::string& name, const std::string& path)
{
    checkOutput(name, path);
    Comparison c;
    c.name = name;
    c.bytes = std::filesystem::file_size(path);
    const std::string self = selfPath();
    // Interleaved, so that a change in the machine's load meets both sides.
    for (int run = 0; run < kRuns; ++run) {
        runOnce({self, "--child-parse", path}, c.parse);
        runOnce({"/usr/bin/xmllint", "--noout", path}, c.xmllintParse);
        runOnce({self, "--child-parse-and-write", path}, c.write);
        runOnce({"/usr/bin/xmllint", "-o", "/dev/null", path}, c.xmllintWrite);
    }
    comparisons.push_back(c);
}

// Debian's MIME database, large and rich in attributes and translated text,
// without its internal DTD subset, which our parser does not read.
std::string mimeDatabaseFile()
{
    std::ifstream in("/usr/share/mime/packages/freedesktop.org.xml", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t doctype = text.find("<!DOCTYPE");
    const std::size_t subsetEnd = text.find("]>", doctype);
    if (text.empty() || doctype == std::string::npos || subsetEnd == std::string::npos)
        return {};
    text.erase(doctype, subsetEnd + 2 - doctype);
    const std::string path = tempPath("mime.xml");
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

void comparePeers()
{
    if (::access(kTime, X_OK) != 0 || ::access("/usr/bin/xmllint", X_OK) != 0) {
        std::printf("xmllint comparison skipped: install time and libxml2-utils (scripts/setup-bench.sh)\n");
        return;
    }
    compare("generated patch (indented, attributes, base64)", documentFile());
    const std::string mime = mimeDatabaseFile();
    if (!mime.empty()) {
        compare("Debian MIME database", mime);
        std::remove(mime.c_str());
    }
    if (std::filesystem::exists("/usr/share/X11/xkb/rules/evdev.xml"))
        compare("Debian xkb rules evdev.xml", "/usr/share/X11/xkb/rules/evdev.xml");
    if (std::filesystem::exists("/usr/share/vulkan/registry/vk.xml"))
        compare("Vulkan API registry vk.xml", "/usr/share/vulkan/registry/vk.xml");
}

void printLine(const char* what, const Measure& ours, const Measure& peer, const char* peerName)
{
    if (ours.failed || peer.failed) {
        std::printf("  %-24s failed\n", what);
        return;
    }
    std::printf("  %-24s %8.1f ms  %s %8.1f ms  ratio %.2f (wall %.2f)  peak %7ld KB vs %7ld KB (%.2f)\n",
                what, ours.cpuMs, peerName, peer.cpuMs, ours.cpuMs / peer.cpuMs, ours.wallMs / peer.wallMs,
                ours.peakKb, peer.peakKb,
                static_cast<double>(ours.peakKb) / static_cast<double>(peer.peakKb));
}

void printClosingNote()
{
    if (comparisons.empty())
        return;
    std::printf(
        "\nAgainst xmllint, each in a child process, best of %d runs (CPU = user + system time; "
        "ratio = ours / xmllint, below 1.00 means faster; peak = maximum resident set):\n",
        kRuns);
    // The targets: at most 0.9 of xmllint's CPU time for parsing and for
    // parsing and writing, and less peak memory.
    constexpr double kTargetRatio = 0.9;
    bool parseFaster = true;
    bool writeFaster = true;
    bool lessMemory = true;
    for (const Comparison& c : comparisons) {
        std::printf("%s, %.1f MB\n", c.name.c_str(), static_cast<double>(c.bytes) * 1e-6);
        printLine("parse", c.parse, c.xmllintParse, "xmllint --noout     ");
        printLine("parse and write", c.write, c.xmllintWrite, "xmllint -o /dev/null");
        parseFaster = parseFaster && !c.parse.failed && c.parse.cpuMs <= kTargetRatio * c.xmllintParse.cpuMs;
        writeFaster = writeFaster && !c.write.failed && c.write.cpuMs <= kTargetRatio * c.xmllintWrite.cpuMs;
        lessMemory =
            lessMemory && c.parse.peakKb < c.xmllintParse.peakKb && c.write.peakKb < c.xmllintWrite.peakKb;
    }
    std::printf("parse within %.2f of xmllint --noout's time on every file: %s\n", kTargetRatio,
                parseFaster ? "yes" : "NO");
    std::printf("parse and write within %.2f of xmllint -o /dev/null's time on every file: %s\n", kTargetRatio,
                writeFaster ? "yes" : "NO");
    std::printf("peak memory below xmllint's on every file: %s\n", lessMemory ? "yes" : "NO");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strncmp(argv[1], "--child-", 8) == 0)
        return childMain(argv[1], argv[2]);

    // The children are measured first, while this process is still small.
    comparePeers();

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printClosingNote();
    return 0;
}
