// The editor's preview after a colour change: two 256 x 256 generated textures of two layers
// each, updated from the description and repainted, against painting the same two
// descriptors straight through the texture generator (the floor).

#include "core/math/Vector3.h"
#include "progression/economy/ProgressionData.h"
#include "progression/editor/AnimalPreview.h"
#include "progression/editor/EditorData.h"
#include "progression/editor/TexGenAnimalTextures.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyValueMakers.h"
#include "properties/enums/KRPropertyType.h"
#include "render/ral/IRALTexture.h"
#include "render/scene/ProceduralTexture.h"
#include "render/texgen/TextureGenDescSet.h"
#include "render/texgen/TextureGenOp.h"
#include "world/setting/MaterialOverrideTable.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

// Keeps the pixels in ordinary memory at four bytes each, so a 256 x 256 texture takes 262,144
// bytes and painting needs no graphics device.
class MemoryTexture final : public IRALTexture {
public:
    explicit MemoryTexture(const RALTextureDesc& desc)
        : m_desc(desc), m_bytes(size_t{desc.width} * desc.height * 4) {}
    // The constructor has already sized the buffer, so this reports success without touching the
    // descriptor or the bytes.
    bool Create(IRALDevice*, const RALTextureDesc&) override { return true; }
    bool Recreate(IRALDevice*, const RALTextureDesc&) override { return true; }
    bool ConvertFormat(IRALDevice*, const RALTextureDesc&) override { return false; }
    // Hands out the whole buffer from its first row and ignores the last two arguments. The pitch
    // is the row length in bytes without padding, 1024 for a width of 256.
    void* Lock(int32_t* pitch, uint32_t, uint32_t) override {
        *pitch = static_cast<int32_t>(m_desc.width * 4);
        return m_bytes.data();
    }
    // Nothing to copy back, since Lock gave out the storage itself.
    void Unlock() override {}
    bool Save(const char*) override { return false; }
    const RALTextureDesc& GetDesc() const override { return m_desc; }

private:
    RALTextureDesc m_desc;
    std::vector<uint8_t> m_bytes;
};

class MemoryMaker final : public IProceduralTextureMaker {
public:
    KRIntrusivePointer<ProceduralTexture> Make(uint32_t width, uint32_t height) override {
        RALTextureDesc desc;
        desc.width = width;
        desc.height = height;
        desc.levels = 1;
        // This format has 32 bits a pixel, which agrees with the four bytes a pixel that
        // MemoryTexture allocates and uses for its pitch.
        desc.format = RALFormat::A8R8G8B8;
        return KRIntrusivePointer<ProceduralTexture>(new ProceduralTexture(
            UnicodeStringToken(u"_proceduraltexture_"), nullptr, new MemoryTexture(desc), desc));
    }
};

// Describes one fill as a property map. The name identifies the layer when ChangeColor looks it
// up; "ColorFill" serves both as the operation's name and as the key of its colour.
KRIntrusivePointer<IKRPropertyContainer> FillOp(const char* name, const Vector3& color) {
    KRIntrusivePointer<IKRPropertyContainer> op = NewDataMap();
    KRPropertyMap::SetStringToken(*op, StringToken("Name"), StringToken(name));
    KRPropertyMap::SetStringToken(*op, StringToken("TextureGenOpName"), StringToken("ColorFill"));
    KRPropertyMap::SetVector3(*op, StringToken("ColorFill"), color);
    KRPropertyMap::SetBool(*op, StringToken("Active"), true);
    return op;
}

// Lists two fills, Base and then Spots, and a single destination material.
KRIntrusivePointer<IKRPropertyContainer> Descriptor(const char* name, const char* material) {
    KRIntrusivePointer<IKRPropertyContainer> desc = NewDataMap();
    KRPropertyMap::SetStringToken(*desc, StringToken("Name"), StringToken(name));
    KRIntrusivePointer<KRPropertyVector> ops(new KRPropertyVector());
    AppendListMap(*ops, FillOp("Base", Vector3(0.8f, 0.5f, 0.1f)).Get());
    AppendListMap(*ops, FillOp("Spots", Vector3(0.2f, 0.2f, 0.2f)).Get());
    KRPropertyMap::SetObject(*desc, StringToken("TextureGenOps"), ops.Get());
    KRIntrusivePointer<KRPropertyVector> destinations(new KRPropertyVector());
    AppendListIdentifier(*destinations, StringToken(material));
    KRPropertyMap::SetObject(*desc, StringToken("DestinationMaterials"), destinations.Get());
    // A fill gives no size of its own: the generator makes 256 x 256.
    return desc;
}

// The descriptor names must match those ChangeColor searches for, and their number is the factor
// of two in the item counts.
KRIntrusivePointer<IKRPropertyContainer> Animal() {
    KRIntrusivePointer<IKRPropertyContainer> animal = NewDataMap();
    KRIntrusivePointer<KRPropertyVector> descs(new KRPropertyVector());
    AppendListMap(*descs, Descriptor("Body", "body").Get());
    AppendListMap(*descs, Descriptor("Tail", "tail").Get());
    KRPropertyMap::SetObject(*animal, StringToken("TextureGenDescs"), descs.Get());
    return animal;
}

// The colour the player picked: the spots of both descriptors change.
void ChangeColor(IKRPropertyContainer& animal, float shade) {
    for (const char* name : {"Body", "Tail"}) {
        // The result is dereferenced at once, so each descriptor named here must exist and contain
        // a Spots operation.
        IKRPropertyContainer* op =
            AnimalDescription::FindTextureGenOp(animal, StringToken(name), StringToken("Spots"));
        KRPropertyMap::SetVector3(*op, StringToken("ColorFill"), Vector3(shade, 0.2f, 0.2f));
    }
}

void BM_PreviewUpdateAfterColorChange(benchmark::State& state) {
    MemoryMaker maker;
    TexGenAnimalTextures textures(nullptr, &maker);
    AnimalPreview::Services services;
    services.textures = &textures;
    AnimalPreview preview(services);
    KRIntrusivePointer<IKRPropertyContainer> animal = Animal();
    // The description is handed over once, before timing; the loop then edits that same animal map
    // and calls Update.
    preview.SetDescription(animal.Get());
    preview.SetFrozen(true);
    float shade = 0.0f;
    for (auto _ : state) {
        // Shade climbs by 0.01 and returns to 0 once it has passed 0.9, so two iterations in a row
        // never use the same colour and each update has a real change to handle.
        shade = shade > 0.9f ? 0.0f : shade + 0.01f;
        ChangeColor(*animal, shade);
        preview.Update();
        benchmark::ClobberMemory();
    }
    // One iteration covers two textures, so 10 iterations count as 20 items; the floor counts the
    // same way.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 2);
}
BENCHMARK(BM_PreviewUpdateAfterColorChange);

// Reads the descriptions into operation lists before the loop, so only the Generate calls are
// timed, and the colours stay fixed throughout.
void BM_GenerateFloor(benchmark::State& state) {
    MemoryMaker maker;
    TextureGenOpsReader reader(nullptr);
    TextureGenDescSet set(&maker, nullptr);
    KRIntrusivePointer<IKRPropertyContainer> animal = Animal();
    KRIntrusivePointer<KRPropertyVector> descs = AnimalDescription::GetTextureGenDescs(*animal);
    for (int32_t i = 0; i < descs->Count(); ++i) {
        set.AddDescription(reader.MakeList(*ListMapAt(*descs, i)));
    }
    // One slot per descriptor, kept outside the loop so that Generate is given the same slot for
    // the same index on each pass.
    std::vector<KRIntrusivePointer<ProceduralTexture>> made(set.GetCount());
    for (auto _ : state) {
        for (size_t i = 0; i < set.GetCount(); ++i) {
            // Marks the result as used, so the compiler cannot discard it as dead.
            benchmark::DoNotOptimize(set.Generate(i, made[i]));
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 2);
}
BENCHMARK(BM_GenerateFloor);

} // namespace

BENCHMARK_MAIN();
