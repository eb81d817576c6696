// Memo rich text on a generated catalogue's 16,383 memos (zlib streams of RTF, some plain text):
// reading all (inflate and parse), parsing the RTF alone, and writing all (RTF and deflate).
#include "client/memo/memo_codec.h"
#include "client/memo/rtf_reader.h"
#include "client/memo/rtf_writer.h"
#include "common/catalogue_generator.h"
#include "common/dataset.h"

#include <benchmark/benchmark.h>
#include <string>
#include <vector>

namespace kivo::bench {
double scale();
}

namespace {

using namespace kivo;

// Inputs shared by the memo benchmarks, built once and then only read, so each benchmark times its
// own stage and not the catalogue generation.
struct Memos {
    std::vector<std::string> stored;  // as the MEMO field holds them
    // Only memos for which isRichText holds on the inflated text land here, so rtf can be shorter
    // than stored; rtfBytes is the sum of their sizes.
    std::vector<std::string> rtf;     // the rich ones, inflated
    // One document per stored memo, in the same order, plain-text memos included, because
    // readMemoText is applied to every inflated memo.
    std::vector<memo::Document> read; // every memo as a document
    std::size_t rtfBytes = 0;
};

// The function-local static builds the data on the first call only, and later calls return the
// same object. Tree rows, attachments and links are capped at 200, 10 and 10 whatever the scale;
// only the records table is read here.
const Memos& memos() {
    static const Memos m = [] {
        Memos out;
        GeneratedTables tables;
        GeneratorOptions o;
        o.size = CatalogueSize::scaled(kivo::bench::scale());
        o.size.treeRows = std::min(o.size.treeRows, 200);
        o.size.attachments = std::min(o.size.attachments, 10);
        o.size.links = std::min(o.size.links, 10);
        generateCatalogue(o, tables.targets());
        Dataset& records = *tables.records;
        for (int i = 0; i < records.recordCount(); ++i) {
            const auto text = records.rowAt(i).value("MEMO").textOrEmpty();
            out.stored.emplace_back(text);
            // Every stored memo is inflated before the rich-text test; a memo that fails the test
            // is still parsed into read.
            const std::string inflated = memo::decode(text);
            if (memo::isRichText(inflated)) {
                out.rtfBytes += inflated.size();
                out.rtf.push_back(inflated);
            }
            out.read.push_back(memo::readMemoText(inflated));
        }
        return out;
    }();
    return m;
}

// Times the whole read path per memo, decode then readMemoText; the paragraph total goes to
// DoNotOptimize so the parsing cannot be optimised away.
void BM_MemoReadAll(benchmark::State& state) {
    const Memos& m = memos();
    for (auto _ : state) {
        std::size_t paragraphs = 0;
        for (const std::string& stored : m.stored)
            paragraphs += memo::readMemoText(memo::decode(stored)).paragraphs.size();
        benchmark::DoNotOptimize(paragraphs);
    }
    state.counters["memos"] = static_cast<double>(m.stored.size());
}

// Parses only the pre-inflated RTF of the rich memos, so inflating is kept out of the timing.
void BM_RtfParse(benchmark::State& state) {
    const Memos& m = memos();
    for (auto _ : state) {
        for (const std::string& rtf : m.rtf)
            benchmark::DoNotOptimize(memo::readRtf(rtf));
    }
    // kIsIterationInvariantRate multiplies the value by the iteration count and divides by the
    // elapsed time, so the counter reads as megabytes of RTF parsed per second.
    state.counters["rtf_mb_per_s"] = benchmark::Counter(static_cast<double>(m.rtfBytes) / 1e6,
                                                        benchmark::Counter::kIsIterationInvariantRate);
    state.counters["rtf_memos"] = static_cast<double>(m.rtf.size());
}

// Text in code pages read through glibc's converter: Shift-JIS pairs (one conversion a character) and
// Thai (a table made once from the converter).
void BM_RtfParseConvertedCodePages(benchmark::State& state) {
    // Arg 0 builds the text with font charset 128 and the two-escape pairs; arg 1 uses charset 222
    // and single escapes.
    const bool doubleByte = state.range(0) == 0;
    std::string rtf = doubleByte ? R"({\rtf1\ansi{\fonttbl{\f0\fcharset128 MS Mincho;}}\pard\f0 )"
                                 : R"({\rtf1\ansi{\fonttbl{\f0\fcharset222 Tahoma;}}\pard\f0 )";
    // The 100,000 repeats give 800,000 body bytes for arg 0 (eight characters each) and 500,000
    // for arg 1 (five characters each, trailing space included).
    for (int i = 0; i < 100'000; ++i)
        rtf += doubleByte ? R"(\'82\'a0)" : R"(\'e0 )";
    rtf += "\\par}";
    for (auto _ : state)
        benchmark::DoNotOptimize(memo::readRtf(rtf));
    state.counters["rtf_mb_per_s"] = benchmark::Counter(static_cast<double>(rtf.size()) / 1e6,
                                                        benchmark::Counter::kIsIterationInvariantRate);
}

// The documents were parsed during setup, so only writeRtf and encode are timed; the summed output
// size goes to DoNotOptimize.
void BM_MemoWriteAll(benchmark::State& state) {
    const Memos& m = memos();
    for (auto _ : state) {
        std::size_t bytes = 0;
        for (const memo::Document& d : m.read)
            bytes += memo::encode(memo::writeRtf(d)).size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["memos"] = static_cast<double>(m.read.size());
}

} // namespace

BENCHMARK(BM_MemoReadAll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RtfParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemoWriteAll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RtfParseConvertedCodePages)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
