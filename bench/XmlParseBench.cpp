// Parse and build the tree of property-map files of 1 to 5 MB and of a 5 MB file of long texts,
// and parse and print the property maps, against pugixml, tinyxml2 and libxml2's
// xmlReadMemory as yardsticks. The yardsticks need their libraries linked and
// AMV_XML_YARDSTICKS (pugixml, libxml2) or AMV_XML_TINYXML2 defined; without them only our own
// parser is measured.
#include "app/pools/XMLNodePoolSet.h"
#include "core/xml/KRUXMLDocument.h"
#include "core/xml/XMLNodePools.h"

#include <benchmark/benchmark.h>

#include "core/strings/KRString.h"

#if defined(AMV_XML_YARDSTICKS)
#include <libxml/parser.h>
#include <pugixml.hpp>
#endif
#if defined(AMV_XML_TINYXML2)
#include <tinyxml2.h>
#endif

#include <cstdint>
#include <iterator>
#include <map>
#include <new>
#include <string>
#include <vector>

namespace {

// Deterministic numbers for the generated file, independent of every other sequence.
class Numbers {
public:
    // A linear congruential step that relies on unsigned wrap-around. The result comes from the
    // upper 16 bits, because the low bits of such a generator repeat after short periods. It is
    // below n, which must not be 0, and never above 65535, even for an n of 100000 or 1000000.
    uint32_t Next(uint32_t n) {
        m_state = m_state * 1103515245u + 12345u;
        return (m_state >> 16) % n;
    }

private:
    // Each generator starts from this same state, so a text comes out the same in every run of the
    // program.
    uint32_t m_state = 20240601u;
};

// Appends one property line and draws its kind from six, so attribute lengths and contents vary as
// the parser goes along.
void AppendProperty(std::string& out, Numbers& numbers, int depth, int index) {
    const std::string indent(static_cast<size_t>(depth), '\t');
    // The index differs for each property of a map, so names do not repeat within it, whatever the
    // second number is. Index 3 with a draw of 41 gives Key3_41.
    const std::string name = "Key" + std::to_string(index) + "_" + std::to_string(numbers.Next(97));
    switch (numbers.Next(6)) {
    case 0:
        out += indent + "<Property name=\"" + name + "\" type=\"int\" val=\"" +
               std::to_string(numbers.Next(100000)) + "\" />\n";
        break;
    case 1:
        out += indent + "<Property name=\"" + name + "\" type=\"float\" val=\"" +
               std::to_string(numbers.Next(1000)) + "." + std::to_string(numbers.Next(1000000)) +
               "\" />\n";
        break;
    case 2:
        out += indent + "<Property name=\"" + name + "\" type=\"vector3\" val=\"" +
               std::to_string(numbers.Next(50)) + ".500000 1 -" + std::to_string(numbers.Next(9)) +
               ".250000\" />\n";
        break;
    case 3:
        // Makes the parser decode entities inside an attribute. With a draw of 7 the value reads:
        // Keeper & friends "7".
        out += indent + "<Property name=\"" + name +
               "\" type=\"string\" val=\"Keeper &amp; friends &quot;" +
               std::to_string(numbers.Next(1000)) + "&quot;\" />\n";
        break;
    case 4:
        out += indent + "<Property name=\"" + name + "\" type=\"bool\" val=\"true\" />\n";
        break;
    default:
        // Just 40 different values, Animal0 to Animal39, so the same strings come up again and
        // again.
        out += indent + "<Property name=\"" + name + "\" type=\"StringToken\" val=\"Animal" +
               std::to_string(numbers.Next(40)) + "\" />\n";
        break;
    }
}

// Writes one map and calls itself for nested ones. The outermost call passes depth 1 and nesting
// stops at depth 4, so the recursion is at most four calls deep.
void AppendMap(std::string& out, Numbers& numbers, int depth, size_t target) {
    const std::string indent(static_cast<size_t>(depth), '\t');
    out += indent + "<PropertyMap name=\"Map" + std::to_string(numbers.Next(1000)) + "\">\n";
    // Between 8 and 31 entries, unless the target size is reached first.
    const int entries = 8 + static_cast<int>(numbers.Next(24));
    // The size is checked before every entry. Once the target is reached, all open maps stop
    // adding entries and just write their closing tags, so the text stays well formed and runs
    // over by little.
    for (int i = 0; i < entries && out.size() < target; ++i) {
        // About one entry in eight becomes a nested map. At depth 4 the first test fails and no
        // number is drawn.
        if (depth < 4 && numbers.Next(8) == 0) {
            AppendMap(out, numbers, depth + 1, target);
        } else {
            AppendProperty(out, numbers, depth + 1, i);
        }
    }
    out += indent + "</PropertyMap>\n";
}

// Generates each size once and keeps it. References into a std::map stay valid as other sizes are
// added, so callers can hold the result.
const std::string& PropertyMapText(size_t megabytes) {
    static std::map<size_t, std::string> texts;
    std::string& text = texts[megabytes];
    if (text.empty()) {
        // Shifting by 20 multiplies by 1,048,576, so 5 becomes 5,242,880 bytes.
        const size_t target = megabytes << 20;
        Numbers numbers;
        text = "<PropertyMap>\n";
        while (text.size() < target) {
            AppendMap(text, numbers, 1, target);
        }
        text += "</PropertyMap>\n";
    }
    return text;
}

// Descriptions as long as a page: words of 2 to 11 letters, punctuation, now and then a line
// break or an entity, 300 to 3000 bytes per text.
const std::string& LongText() {
    // An empty string marks a text that has not been generated yet; later calls return the
    // finished one.
    static std::string text;
    if (text.empty()) {
        const size_t target = size_t{5} << 20;
        Numbers numbers;
        text = "<Descriptions>\n";
        int index = 0;
        while (text.size() < target) {
            text += "\t<Description id=\"" + std::to_string(index++) + "\">";
            // From 300 to 2999 bytes. The length is tested between words, so a text can end a few
            // bytes beyond it.
            const size_t length = 300 + numbers.Next(2700);
            const size_t start = text.size();
            while (text.size() - start < length) {
                const uint32_t letters = 2 + numbers.Next(10);
                for (uint32_t i = 0; i < letters; ++i) {
                    text += static_cast<char>('a' + numbers.Next(26));
                }
                // Three draws in 40 add a comma, a full stop with a line break, or an entity; the
                // others add a plain space. So most of the text is long runs without markup.
                switch (numbers.Next(40)) {
                case 0:
                    text += ", ";
                    break;
                case 1:
                    text += ".\n\t\t";
                    break;
                case 2:
                    text += " &amp; ";
                    break;
                default:
                    text += ' ';
                    break;
                }
            }
            text += "</Description>\n";
        }
        text += "</Descriptions>\n";
    }
    return text;
}

// The value 0 must be caught here: as a size in megabytes it would yield a root element with
// nothing in it.
const std::string& BenchText(int64_t which) {
    return which == 0 ? LongText() : PropertyMapText(static_cast<size_t>(which));
}

// Free-list pools as the game installs them, big enough for the largest file.
class BenchPools final : public XMLNodePoolsByKind {
public:
    // Looks up the block size of each kind once, so AllocateBlock only needs an index.
    BenchPools() {
        for (int k = 0; k < kXMLPoolKindCount; ++k) {
            m_size[k] = XMLNodeBlockSize(static_cast<XMLPoolKind>(k));
        }
    }
    // Frees just the blocks that are back in the lists. Documents must therefore be gone before
    // the pools are, which holds in the benchmarks because each document ends within its
    // iteration.
    ~BenchPools() override {
        for (auto& list : m_free) {
            for (void* block : list) {
                ::operator delete(block);
            }
        }
    }

private:
    // Grows on demand during the first iteration; later iterations reuse the same blocks.
    void* AllocateBlock(XMLPoolKind kind) override {
        const auto k = static_cast<size_t>(kind);
        if (m_free[k].empty()) {
            // The nothrow form reports a lack of memory as null instead of throwing.
            return ::operator new(m_size[k], std::nothrow);
        }
        // Takes the block released last, which is the one most likely to be still in the
        // processor's cache.
        void* block = m_free[k].back();
        m_free[k].pop_back();
        return block;
    }
    void ReleaseBlock(XMLPoolKind kind, void* block) override {
        m_free[static_cast<size_t>(kind)].push_back(block);
    }
    // As a free list takes a batch back: the first listed is handed out first again.
    void ReleaseBlocks(XMLPoolKind kind, void* const* blocks, size_t count) override {
        std::vector<void*>& list = m_free[static_cast<size_t>(kind)];
        // The batch goes in backwards because blocks are taken from the end: A, B, C are appended
        // as C, B, A, and the next allocation gets A. A count of 0 adds nothing.
        list.insert(list.end(), std::reverse_iterator(blocks + count),
                    std::reverse_iterator(blocks));
    }
    size_t m_size[kXMLPoolKindCount] = {};
    std::vector<void*> m_free[kXMLPoolKindCount];
};

// Argument: megabytes of property maps, or 0 for the 5 MB of long texts.
// One parse before the timing, so that the pools hold every block that a parse takes.
void WarmUp(const std::string& text) {
    KRUXMLDocument document;
    document.Parse(text.c_str());
}

// Parses the text once an iteration, timing parse, tree and free, and hands each document to
// after before it goes.
template <class After>
void TimeParses(benchmark::State& state, const std::string& text, After after) {
    for (auto _ : state) {
        // Declared inside the loop, so that its destructor runs in every iteration and freeing the
        // tree is part of the time.
        KRUXMLDocument document;
        if (!document.Parse(text.c_str())) {
            state.SkipWithError("the generated file did not parse");
            // SkipWithError only marks the run as failed; the loop has to be left as well.
            break;
        }
        // Runs inside the timing, so whatever the caller does here counts towards the result.
        after(document);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text.size()));
}

void BM_XmlParse(benchmark::State& state) {
    const std::string& text = BenchText(state.range(0));
    // No pool scope is set up here, which makes this the figure to hold the pooled variants
    // against.
    TimeParses(state, text, [](KRUXMLDocument&) {});
}
BENCHMARK(BM_XmlParse)->Arg(1)->Arg(5)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_XmlParsePooled(benchmark::State& state) {
    const std::string& text = BenchText(state.range(0));
    BenchPools pools;
    // Declared after the pools, so it ends before they are destroyed.
    XMLNodePoolScope scope(&pools);
    WarmUp(text);
    TimeParses(state, text, [](KRUXMLDocument&) {});
}
BENCHMARK(BM_XmlParsePooled)->Arg(1)->Arg(5)->Arg(0)->Unit(benchmark::kMillisecond);

// The set the game installs for the whole run: a file this large takes most of its blocks from
// the heap behind the pools.
void BM_XmlParseGamePools(benchmark::State& state) {
    const std::string& text = BenchText(state.range(0));
    ProcessXMLNodePoolSet pools;
    XMLNodePoolScope scope(&pools);
    WarmUp(text);
    TimeParses(state, text, [&](KRUXMLDocument&) {
        if (state.iterations() == 0) {
            // The counts are read while the document still stands, before its destructor gives the
            // blocks back.
            state.counters["heapElements"] =
                static_cast<double>(pools.GetHeapBlockCount(XMLPoolKind::Element));
            state.counters["heapTexts"] =
                static_cast<double>(pools.GetHeapBlockCount(XMLPoolKind::Text));
            state.counters["heapAttributes"] =
                static_cast<double>(pools.GetHeapBlockCount(XMLPoolKind::Attribute));
        }
    });
}
BENCHMARK(BM_XmlParseGamePools)->Arg(5)->Unit(benchmark::kMillisecond);

void BM_XmlParsePrint(benchmark::State& state) {
    const std::string& text = BenchText(state.range(0));
    BenchPools pools;
    XMLNodePoolScope scope(&pools);
    WarmUp(text);
    // Printing happens in the callback, so the time covers parse, print and free. Subtract the
    // pooled parse of the same size to get the printing alone.
    TimeParses(state, text, [&](KRUXMLDocument& document) {
        KRString printed;
        document.Print(printed, 0);
        benchmark::DoNotOptimize(printed.GetData());
    });
}
BENCHMARK(BM_XmlParsePrint)->Arg(5)->Unit(benchmark::kMillisecond);

#if defined(AMV_XML_YARDSTICKS)

void BM_Pugixml(benchmark::State& state) {
    const std::string& text = BenchText(state.range(0));
    for (auto _ : state) {
        pugi::xml_document document;
        // load_buffer works on its own copy, so the shared text stays intact for the next
        // iteration. The copy is part of the time.
        if (!document.load_buffer(text.data(), text.size())) {
            state.SkipWithError("pugixml did not parse the file");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Pugixml)->Arg(1)->Arg(5)->Arg(0)->Unit(benchmark::kMillisecond);

// pugixml delivers its output in pieces, so each call appends to what is already there.
struct StringWriter final : pugi::xml_writer {
    std::string out;
    void write(const void* data, size_t size) override {
        out.append(static_cast<const char*>(data), size);
    }
};

void BM_PugixmlPrint(benchmark::State& state) {
    const std::string& text = BenchText(state.range(0));
    for (auto _ : state) {
        pugi::xml_document document;
        if (!document.load_buffer(text.data(), text.size())) {
            state.SkipWithError("pugixml did not parse the file");
            break;
        }
        // Room for the whole output up front: the yardstick's time is its own, not the
        // string's growth.
        StringWriter writer;
        // The reservation is made anew in each iteration, so one allocation is still in the time.
        writer.out.reserve(text.size() * 2);
        document.save(writer);
        benchmark::DoNotOptimize(writer.out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_PugixmlPrint)->Arg(5)->Unit(benchmark::kMillisecond);

void BM_Libxml2ReadMemory(benchmark::State& state) {
    const std::string& text = BenchText(state.range(0));
    for (auto _ : state) {
        // The size parameter is an int, hence the cast. The file name only serves as the
        // document's base address and in messages; nothing is opened. XML_PARSE_NONET forbids
        // network access.
        xmlDocPtr document = xmlReadMemory(text.data(), static_cast<int>(text.size()), "bench.xml",
                                           nullptr, XML_PARSE_NONET);
        if (document == nullptr) {
            state.SkipWithError("libxml2 did not parse the file");
            break;
        }
        // Freed by hand within the loop, so that tearing down the tree is timed, as it is for the
        // parsers whose documents have destructors.
        xmlFreeDoc(document);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Libxml2ReadMemory)->Arg(1)->Arg(5)->Arg(0)->Unit(benchmark::kMillisecond);

#endif

#if defined(AMV_XML_TINYXML2)

void BM_Tinyxml2(benchmark::State& state) {
    const std::string& text = BenchText(state.range(0));
    for (auto _ : state) {
        tinyxml2::XMLDocument document;
        // Parse copies the text into the document before working on it, so the shared string is
        // not changed.
        if (document.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS) {
            state.SkipWithError("tinyxml2 did not parse the file");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Tinyxml2)->Arg(1)->Arg(5)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_Tinyxml2Print(benchmark::State& state) {
    const std::string& text = BenchText(state.range(0));
    for (auto _ : state) {
        tinyxml2::XMLDocument document;
        if (document.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS) {
            state.SkipWithError("tinyxml2 did not parse the file");
            break;
        }
        // Without a file the printer collects its output in memory, and CStr returns that buffer.
        // It grows as needed within the timing.
        tinyxml2::XMLPrinter printer;
        document.Print(&printer);
        benchmark::DoNotOptimize(printer.CStr());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Tinyxml2Print)->Arg(5)->Unit(benchmark::kMillisecond);

#endif

} // namespace

BENCHMARK_MAIN();
