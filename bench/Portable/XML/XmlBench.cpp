// Throughput of the XML writers and parser on a generated document of about
// 50 MB, beside the system's XML tool on the same file in the same run:
// `xmllint --noout` (parse only) and `xmllint --format` (parse and write).
// Every figure is a rate in MB/s (10^6 bytes of the document per second).

#include "Portable/XML/BasicDom.h"
#include "Portable/XML/DomSerializer.h"
#include "Portable/XML/OStreamXmlWriter.h"
#include "Portable/XML/XmlParser.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

constexpr std::size_t kDocumentSize = 50'000'000;

// A patch-like document: contraptions with attributes, property values,
// escaped text and base64 state, written with indentation as documents are.
std::string generateDocument()
{
    static const char* const propertyNames[] = {"gain",   "pan",       "mute", "solo",
                                                "cutoff", "resonance", "mix",  "time"};
    unsigned char state[48];
    for (unsigned i = 0; i < sizeof state; ++i)
        state[i] = static_cast<unsigned char>(i * 37 + 11);

    std::ostringstream out;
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
    return std::move(out).str();
}

const std::string& document()
{
    static const std::string text = generateDocument();
    return text;
}

// The document as a file for the parser's file path and the peer tool;
// removed at exit.
const std::string& documentFile()
{
    static const struct File
    {
        std::string path;
        File()
            : path((std::filesystem::temp_directory_path() /
                    ("velmora-xml-bench-" + std::to_string(::getpid()) + ".xml"))
                       .string())
        {
            std::ofstream(path, std::ios::binary) << document();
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

// The peer tool runs as a subprocess; its wall time is the iteration time.
void runPeer(benchmark::State& state, const std::string& arguments)
{
    const std::string command = "xmllint " + arguments + " '" + documentFile() + "' > /dev/null";
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const int status = std::system(command.c_str());
        const auto end = std::chrono::steady_clock::now();
        if (status != 0) {
            state.SkipWithError(("failed: " + command).c_str());
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    reportRate(state, document().size());
}

void BM_XmllintNoout(benchmark::State& state)
{
    runPeer(state, "--noout");
}

void BM_XmllintFormat(benchmark::State& state)
{
    runPeer(state, "--format");
}

// Large documents: a few iterations each are plenty.
BENCHMARK(BM_OStreamXmlWriter)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_XmlParserParseText)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_XmlParserParseFile)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SerializeDomDocument)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_XmllintNoout)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_XmllintFormat)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

} // namespace

BENCHMARK_MAIN();
