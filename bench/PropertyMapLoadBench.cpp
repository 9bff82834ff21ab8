// End-to-end load of a nested property-map file of 10,000 properties: parsing alone against
// parsing and loading into maps with the full core loader registry.
#include "core/refs/KRIntrusivePointer.h"
#include "core/xml/KRUXMLDocument.h"
#include "core/xml/KRUXMLElement.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/PropertyMapFactory.h"
#include "properties/xml/CDataPropertyLoaderRegistry.h"
#include "properties/xml/CorePropertyRegistrations.h"
#include "properties/xml/IErrorSink.h"
#include "properties/xml/PropertyLoaderRegistry.h"
#include "properties/xml/PropertyMapXmlLoader.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace {

// Counts the reports and drops their text, so a load that complains shows up in the results
// without the cost of printing.
class CountingSink final : public IErrorSink {
public:
    void Report(const char*) override { ++reports; }
    int64_t reports = 0;
};

// Groups of 50 properties in nested maps three levels deep, keys repeating across groups as
// data files do: 10,000 "Property" elements in all, containers included.
std::string MakeFile(int properties) {
    // Pairs of type name and value text. The row is chosen by key index modulo 7, so Key0 and Key7
    // are both ints, and a given key has the same type in every group.
    static const char* kTypes[][2] = {{"int", "42"},         {"float", "1.25"},
                                      {"bool", "true"},      {"stringtoken", "Lion"},
                                      {"vector3", "1 2 3"},  {"string", "A longer piece of text"},
                                      {"IntList", "1 2 3 4"}};
    std::string xml = "<Root>";
    int written = 0;
    int group = 0;
    // A full group is two containers and 48 values, 50 elements together, so 10,000 properties
    // make exactly 200 groups. Multiples of 50 come out exact.
    while (written < properties) {
        xml += "<Property name='Group" + std::to_string(group) + "' type='propertymap'>";
        ++written;
        xml += "<Property name='Inner' type='propertymap'>";
        ++written;
        for (int i = 0; i < 48 && written < properties; ++i, ++written) {
            const auto& type = kTypes[i % 7];
            xml += "<Property name='Key" + std::to_string(i) + "' type='" + type[0] + "' val='" +
                   type[1] + "'/>";
        }
        xml += "</Property></Property>";
        ++group;
    }
    xml += "</Root>";
    return xml;
}

const std::string& File() {
    // Built on the first call and kept, so both benchmarks read identical bytes.
    static const std::string file = MakeFile(10000);
    return file;
}

void BM_ParseOnly(benchmark::State& state) {
    for (auto _ : state) {
        // A new document for each iteration, so tearing the tree down is timed along with building
        // it.
        KRUXMLDocument document;
        benchmark::DoNotOptimize(document.Parse(File().c_str()));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(File().size()));
}
BENCHMARK(BM_ParseOnly)->Unit(benchmark::kMillisecond);

void BM_ParseAndLoad(benchmark::State& state) {
    CountingSink sink;
    CDataPropertyLoaderRegistry cdata(nullptr, &sink);
    PropertyLoaderRegistry registry(&sink, &cdata);
    PropertyMapFactory factory;
    CoreLoaderServices services;
    services.registry = &registry;
    services.mapFactory = &factory;
    // Declared after the registry, factory and sink it works with, and therefore destroyed before
    // them.
    CoreLoaderRegistration registration(services);
    for (auto _ : state) {
        KRUXMLDocument document;
        document.Parse(File().c_str());
        // The map is held only for this iteration and let go before the document is, so dropping
        // it is part of the measured time.
        KRIntrusivePointer<IKRPropertyContainer> map =
            registration.GetMapLoader()->LoadNewMap(*document.FirstChild(), nullptr);
        benchmark::DoNotOptimize(map.Get());
    }
    // Counted in file bytes as in the parse-only case, so the two rates compare directly and their
    // gap is the cost of loading.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(File().size()));
    // The sum over all iterations, not a figure per load: 3 reports in each of 100 loads would
    // show as 300.
    state.counters["reports"] = static_cast<double>(sink.reports);
}
BENCHMARK(BM_ParseAndLoad)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
