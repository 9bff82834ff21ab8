// The same 1,000 property maps read from the binary encoding and from XML (parse and load with
// the core loader registry). Each map holds 24 entries of the common types and one nested map.
#include "core/math/Vector3.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "core/util/MemoryStream.h"
#include "core/xml/KRUXMLDocument.h"
#include "core/xml/KRUXMLElement.h"
#include "core/xml/XMLStreamWriter.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyMapFactory.h"
#include "properties/PropertyValueMakers.h"
#include "properties/schema/PropertyKeySchema.h"
#include "properties/xml/CDataPropertyLoaderRegistry.h"
#include "properties/xml/CorePropertyRegistrations.h"
#include "properties/xml/IErrorSink.h"
#include "properties/xml/PropertyKeySchemaLookup.h"
#include "properties/xml/PropertyLoaderRegistry.h"
#include "properties/xml/PropertyMapXmlLoader.h"
#include "properties/xml/PropertyMapXmlSaver.h"
#include "resources/binary/BinaryPropertyMap.h"
#include "resources/system/ResourceSaver.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr int kMaps = 1000;

// A growing in-memory stream for writing the files.
class Buffer final : public IKRStream {
public:
    bool IsOpen() const override { return true; }
    uint32_t Read(void*, uint32_t) override { return 0; }
    // Appends after whatever was written before, so Tell and Size both answer the byte count and
    // Seek refuses. Growing may move the bytes, so a pointer from Data holds only until the next
    // Write.
    uint32_t Write(const void* source, uint32_t count) override {
        const auto* in = static_cast<const uint8_t*>(source);
        bytes.insert(bytes.end(), in, in + count);
        return count;
    }
    bool Seek(int32_t, int32_t) override { return false; }
    uint32_t Tell() override { return static_cast<uint32_t>(bytes.size()); }
    void Close() override {}
    uint32_t Size() override { return static_cast<uint32_t>(bytes.size()); }
    uint8_t* Data() override { return bytes.data(); }
    std::vector<uint8_t> bytes;
};

class CountingSink final : public IErrorSink {
public:
    void Report(const char*) override { ++reports; }
    int64_t reports = 0;
};

// Makes the input of both benchmarks: each map is saved in both encodings, so entry m of binaries
// and entry m of xmls come from the same values. The order of the members matters, since lookup is
// built from schema and saver from lookup.
struct Files {
    Files() : lookup(schema), saver(&lookup), writer(schema, nullptr) {
        // int, float, bool, stringtoken, vector3, string.
        static const int32_t kCodes[] = {0, 2, 3, 5, 8, 4};
        for (int i = 0; i < 24; ++i) {
            // The type code has to agree with the switch below, which picks its setter by the same
            // i % 6. Key8, for example, gives 8 % 6 = 2, so it is registered with code 3, a bool,
            // and set through SetBool.
            schema.Register(("Key" + std::to_string(i)).c_str(), kCodes[i % 6]);
        }
        schema.Register("Inner", 16);
        CorePropertySaverRegistration registration(saver, nullptr, nullptr);
        ResourceSaver both(&saver, &writer);
        for (int m = 0; m < kMaps; ++m) {
            KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
            KRIntrusivePointer<KRPropertyMap> inner(new KRPropertyMap());
            for (int i = 0; i < 24; ++i) {
                const StringToken key(("Key" + std::to_string(i)).c_str());
                switch (i % 6) {
                case 0:
                    KRPropertyMap::SetInt(*map, key, m * 31 + i);
                    break;
                case 1:
                    KRPropertyMap::SetFloat(*map, key, 0.5f * static_cast<float>(i + m));
                    break;
                case 2:
                    KRPropertyMap::SetBool(*map, key, (i + m) % 2 == 0);
                    break;
                case 3:
                    map->Set(key, MakeTokenValue(StringToken("Lion")));
                    break;
                case 4:
                    KRPropertyMap::SetVector3(*map, key,
                                              Vector3(1.0f, 2.0f, static_cast<float>(m)));
                    break;
                default:
                    map->Set(key, NewStringPropertyValue(KRString("A longer piece of text")));
                    break;
                }
            }
            // Reuses Key0, which the schema already holds as an int, so the nested map needs no
            // key of its own.
            KRPropertyMap::SetInt(*inner, StringToken("Key0"), m);
            map->Set(StringToken("Inner"), MakeRefObjectValue(inner.Get()));
            Buffer binary;
            both.Save(*map, binary, ResourceSaver::kFormatBinary);
            binaries.push_back(std::move(binary.bytes));
            Buffer xml;
            both.Save(*map, xml, ResourceSaver::kFormatXml);
            // The string below is built from a bare pointer and ends at the first zero byte, so
            // without this one it would read past the buffer. The zero does not become part of the
            // string's length, and file.size() later counts only the text.
            xml.bytes.push_back(0);
            xmls.push_back(std::string(reinterpret_cast<const char*>(xml.bytes.data())));
        }
    }
    PropertyKeySchema schema;
    PropertyKeySchemaLookup lookup;
    PropertyMapXmlSaver saver;
    BinaryPropertyMapWriter writer;
    std::vector<std::vector<uint8_t>> binaries;
    std::vector<std::string> xmls;
};

// Built on the first call, which both benchmarks make before their timed loop, so the saving is
// never timed.
Files& GetFiles() {
    static Files files;
    return files;
}

void BM_Read1000MapsBinary(benchmark::State& state) {
    Files& files = GetFiles();
    BinaryPropertyMapFormat format(files.schema);
    int64_t bytes = 0;
    for (auto _ : state) {
        for (std::vector<uint8_t>& file : files.binaries) {
            MemoryStream stream(static_cast<uint32_t>(file.size()), file.data());
            // The pointer goes out of scope after each file, so letting go of the map is timed
            // along with reading it.
            KRIntrusivePointer<IKRPropertyContainer> map =
                format.Load(stream, UnicodeStringToken(), 13);
            benchmark::DoNotOptimize(map.Get());
            bytes += static_cast<int64_t>(file.size());
        }
    }
    state.SetBytesProcessed(bytes);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kMaps);
}
// One iteration reads 1,000 maps, so the milliseconds shown are also the microseconds for each
// map.
BENCHMARK(BM_Read1000MapsBinary)->Unit(benchmark::kMillisecond);

void BM_Read1000MapsXml(benchmark::State& state) {
    Files& files = GetFiles();
    CountingSink sink;
    CDataPropertyLoaderRegistry cdata(nullptr, &sink);
    // Declared after the sink and the CDATA registry because it takes the address of both;
    // destruction in reverse order then ends it first.
    PropertyLoaderRegistry registry(&sink, &cdata);
    PropertyMapFactory factory;
    CoreLoaderServices services;
    services.registry = &registry;
    services.mapFactory = &factory;
    CoreLoaderRegistration registration(services);
    int64_t bytes = 0;
    for (auto _ : state) {
        for (const std::string& file : files.xmls) {
            // A fresh document for every file, so building and freeing the parsed tree is part of
            // the XML time.
            KRUXMLDocument document;
            document.Parse(file.c_str());
            KRIntrusivePointer<IKRPropertyContainer> map;
            if (KRUXMLNode* root = document.FirstChild()) {
                // Steps over siblings that are not elements, such as a declaration or a comment,
                // and stops at the first element. If there is none, root ends as null and the map
                // stays empty.
                for (; root != nullptr && root->ToElement() == nullptr;
                     root = root->NextSibling()) {
                }
                if (root != nullptr) {
                    map = registration.GetMapLoader()->LoadNewMap(*root, nullptr);
                }
            }
            benchmark::DoNotOptimize(map.Get());
            bytes += static_cast<int64_t>(file.size());
        }
    }
    state.SetBytesProcessed(bytes);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kMaps);
}
BENCHMARK(BM_Read1000MapsXml)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
