// Writing back the 10,000-property map of the loading benchmark: SaveMap alone (collecting,
// sorting and making the nodes), and SaveMap followed by printing the tree to text. Bytes are
// those of the printed text.
#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/KRString.h"
#include "core/strings/StringToken.h"
#include "core/xml/KRUXMLDocument.h"
#include "core/xml/KRUXMLElement.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "properties/PropertyMapFactory.h"
#include "properties/enums/KRPropertyType.h"
#include "properties/schema/PropertyKeySchema.h"
#include "properties/xml/CorePropertyRegistrations.h"
#include "properties/xml/IErrorSink.h"
#include "properties/xml/PropertyKeySchemaLookup.h"
#include "properties/xml/PropertyLoaderRegistry.h"
#include "properties/xml/PropertyMapXmlLoader.h"
#include "properties/xml/PropertyMapXmlSaver.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace {

// Keeps only the number of reports; the message itself is ignored.
class CountingSink final : public IErrorSink {
public:
    void Report(const char*) override { ++reports; }
    int64_t reports = 0;
};

// One kind of property in both its forms: the type name and value text written to the file, and
// the type code registered in the schema. The two have to agree, since the file is loaded by the
// first and the schema describes its keys by the second.
struct KeyType {
    const char* type;
    const char* val;
    int32_t code;
};

const KeyType kTypes[] = {{"int", "42", KRPropertyType::Int},
                          {"float", "1.25", KRPropertyType::Float},
                          {"bool", "true", KRPropertyType::Bool},
                          {"stringtoken", "Lion", KRPropertyType::StringToken},
                          {"vector3", "1 2 3", KRPropertyType::Vector3},
                          {"string", "A longer piece of text", KRPropertyType::String},
                          {"IntList", "1 2 3 4", KRPropertyType::IntList}};

// The loading benchmark's file: groups of 50 properties in nested maps, keys repeating across
// groups as data files do, 10,000 "Property" elements in all.
std::string MakeFile(int properties, PropertyKeySchema& schema) {
    std::string xml = "<Root>";
    int written = 0;
    int group = 0;
    // Every group uses the same inner name, so one registration before the loop covers them all,
    // while each group key is new and is registered as it is written.
    schema.Register("Inner", KRPropertyType::PropertyMap);
    while (written < properties) {
        const std::string groupKey = "Group" + std::to_string(group);
        schema.Register(groupKey.c_str(), KRPropertyType::PropertyMap);
        xml += "<Property name='" + groupKey + "' type='propertymap'>";
        ++written;
        xml += "<Property name='Inner' type='propertymap'>";
        ++written;
        for (int i = 0; i < 48 && written < properties; ++i, ++written) {
            const KeyType& type = kTypes[i % 7];
            const std::string key = "Key" + std::to_string(i);
            // The same key comes round in every group, and always with the same code because the
            // code depends on i alone: Key8 is a float each time, as 8 % 7 is 1.
            schema.Register(key.c_str(), type.code);
            xml += "<Property name='" + key + "' type='" + type.type + "' val='" + type.val + "'/>";
        }
        xml += "</Property></Property>";
        ++group;
    }
    xml += "</Root>";
    return xml;
}

// The loaded map and a saver over a schema that knows every key of it.
struct SaveWorld {
    // Members are constructed in the order of their declaration, not of this list. The schema has
    // to stay above the lookup, and the lookup above the saver, because each is handed to the next
    // one's constructor.
    SaveWorld() : lookup(schema), saver(&lookup) {
        CorePropertySaverRegistration savers(saver, nullptr, nullptr);
        PropertyLoaderRegistry registry(&sink, nullptr);
        CoreLoaderServices services;
        services.registry = &registry;
        services.mapFactory = &factory;
        CoreLoaderRegistration loaders(services);
        KRUXMLDocument document;
        document.Parse(MakeFile(10000, schema).c_str());
        map = loaders.GetMapLoader()->LoadNewMap(*document.FirstChild(), nullptr);

        // One save and print ahead of any timing, just to learn the size of the text. The
        // benchmarks use that size for their byte rate, so BM_SaveMap can report one without
        // printing.
        KRUXMLElement root(StringToken("Root"));
        saver.SaveMap(*map, root);
        KRString text;
        root.Print(text, 0);
        printedBytes = static_cast<int64_t>(text.GetLength());
    }

    CountingSink sink;
    PropertyKeySchema schema;
    PropertyKeySchemaLookup lookup;
    PropertyMapFactory factory;
    PropertyMapXmlSaver saver;
    KRIntrusivePointer<IKRPropertyContainer> map;
    int64_t printedBytes = 0;
};

// Made on the first call and never deleted, so no destructor runs at exit and both benchmarks
// share one loaded map. They call this before their timed loops, which keeps the loading out of
// the results.
SaveWorld& World() {
    static SaveWorld* world = new SaveWorld();
    return *world;
}

void BM_SaveMap(benchmark::State& state) {
    SaveWorld& world = World();
    for (auto _ : state) {
        // A fresh root each time, so the nodes of one save do not pile up on those of the last.
        // Its destruction falls inside the timed loop.
        KRUXMLElement root(StringToken("Root"));
        world.saver.SaveMap(*world.map, root);
        benchmark::DoNotOptimize(root.FirstChild());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * world.printedBytes);
    // The sink is handed only to the loader registry in the constructor, so this number tells how
    // the load of the map went, not the saving.
    state.counters["reports"] = static_cast<double>(world.sink.reports);
}
BENCHMARK(BM_SaveMap)->Unit(benchmark::kMillisecond);

// Does the work of BM_SaveMap and then prints, over the same map and with the same byte count, so
// the difference in time between the two is the printing.
void BM_SaveMapAndPrint(benchmark::State& state) {
    SaveWorld& world = World();
    for (auto _ : state) {
        KRUXMLElement root(StringToken("Root"));
        world.saver.SaveMap(*world.map, root);
        KRString text;
        root.Print(text, 0);
        benchmark::DoNotOptimize(text.GetLength());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * world.printedBytes);
}
BENCHMARK(BM_SaveMapAndPrint)->Unit(benchmark::kMillisecond);

// One flat map of 10,000 int entries: how the cost grows with the entries of a single map.
void BM_SaveFlatMap(benchmark::State& state) {
    PropertyKeySchema schema;
    PropertyKeySchemaLookup lookup(schema);
    PropertyMapXmlSaver saver(&lookup);
    CorePropertySaverRegistration savers(saver, nullptr, nullptr);
    PropertyMapFactory factory;
    // The smart pointer holds the map for the whole run, so no explicit AddRef or Release is
    // needed here.
    KRIntrusivePointer<KRPropertyMap> map(factory.CreateWithPropertyMapName(0));
    const auto count = static_cast<int>(state.range(0));
    // Each key is registered as an int before its value is set, and the value is the index: Flat7
    // holds 7. All of this happens before the timed loop.
    for (int i = 0; i < count; ++i) {
        const StringToken key(("Flat" + std::to_string(i)).c_str());
        schema.Register(key, KRPropertyType::Int);
        KRPropertyMap::SetInt(*map, key, i);
    }
    int64_t bytes = 0;
    for (auto _ : state) {
        KRUXMLElement root(StringToken("Root"));
        saver.SaveMap(*map, root);
        // Printing serves only to find the byte count, so the clock stands still for it. The root
        // goes out of scope after the clock resumes, so freeing its nodes is still timed, as in
        // BM_SaveMap.
        state.PauseTiming();
        KRString text;
        root.Print(text, 0);
        bytes = static_cast<int64_t>(text.GetLength());
        state.ResumeTiming();
    }
    // Every iteration saves the same map, so the size from the last one holds for all. If the cost
    // grows in step with the entries, the byte rate stays about level between 1,000 and 10,000; a
    // clear drop means it grows faster.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
}
BENCHMARK(BM_SaveFlatMap)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
