// Reads the input as an exported animal's file: its portrait, then the trailer with the tag,
// the numbers, the family and the animal's map. Anything the sanitizers see is a finding, and
// so is an animal that reads without its portrait or without the family it was asked for.
#include "core/strings/StringToken.h"
#include "progression/userfiles/AnimalFiles.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/schema/PropertyKeySchema.h"
#include "resources/images/JpegDecoder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

class Picture final : public KRURefCounted {};

// Decodes the portrait as the texture loader does, keeping no pixels.
class SizeReader final : public IAnimalImageReader {
public:
    class Target final : public IJpegTargetImage {
    public:
        Target(uint32_t w, uint32_t h) : m_w(w), m_h(h) {}
        uint32_t GetWidth() const override { return m_w; }
        uint32_t GetHeight() const override { return m_h; }
        void SetPixel(uint32_t, uint32_t, uint8_t, uint8_t, uint8_t, uint8_t) override {}

    private:
        uint32_t m_w;
        uint32_t m_h;
    };
    KRIntrusivePointer<KRURefCounted> Load(const uint8_t* data, uint32_t size, uint32_t scale,
                                           uint32_t& consumed) override {
        consumed = 0;
        JpegImageInfo info;
        JpegMemorySource header(data, size);
        if (!decoder.ReadHeader(header, info) || info.width / scale == 0 ||
            info.height / scale == 0) {
            return nullptr;
        }
        Target target(info.width / scale, info.height / scale);
        JpegMemorySource source(data, size);
        consumed = decoder.Decode(source, target);
        return consumed != 0 ? KRIntrusivePointer<KRURefCounted>(new Picture()) : nullptr;
    }
    JpegDecoder decoder;
};

struct World {
    World() : schema(PropertyKeySchema::Build()), codec(*schema, &reader) {}
    std::unique_ptr<PropertyKeySchema> schema;
    SizeReader reader;
    AnimalFileCodec codec;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World world;
    const StringToken family("Lion");
    KRIntrusivePointer<IKRPropertyContainer> map;
    const bool read = world.codec.Read(data, size, family, map);
    KRIntrusivePointer<KRURefCounted> image;
    const bool checked = world.codec.Check(data, size, family, &image);
    if (read != checked || (read && (map == nullptr || image == nullptr))) {
        std::abort();
    }
    if (read && !map->Get(StringToken("Thumbnail"))->HasValue()) {
        std::abort();
    }
    return 0;
}
