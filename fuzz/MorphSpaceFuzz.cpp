// Loads the input as a morph-space file (either property-map encoding) through the morph-space
// loader, then morphs a small mesh by every target it may hold: group "g", targets "a", "b"
// and "c", each weighed 1 against the one before as its base, sections 0 to 2. Anything the
// sanitizers see is a finding, and so is a morphed vertex the targets did not name.
#include "../tests/support/InterleavedMesh.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "core/util/MemoryStream.h"
#include "properties/PropertyMapFactory.h"
#include "properties/schema/PropertyKeyRegistrations.h"
#include "properties/schema/PropertyKeySchema.h"
#include "properties/xml/CorePropertyRegistrations.h"
#include "properties/xml/IErrorSink.h"
#include "properties/xml/PropertyLoaderRegistry.h"
#include "render/morph/IMorphWeightSet.h"
#include "render/morph/MorphInstance.h"
#include "render/morph/MorphSpaceLoader.h"
#include "render/morph/MorphSpaceResource.h"
#include "render/morph/MorphedMeshInstance.h"
#include "resources/binary/BinaryPropertyMap.h"
#include "resources/database/IKRUResourceFactory.h"
#include "resources/database/ResourceDatabase.h"
#include "resources/system/ResourceFormatPicker.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr int32_t kVertices = 64;
// Bytes per vertex: four floats, three for the position and one as a guard word.
constexpr uint32_t kStride = 16;

// Malformed input is expected here, so the loaders' reports are dropped.
class QuietSink final : public IErrorSink {
public:
    void Report(const char* /*text*/) override {}
};

// Chains the three targets at full weight: "a" has an empty base, "b" is weighed against "a", and
// "c" against "b". The index must be 0 to 2, as it goes straight into the name table.
class FixedWeights final : public IMorphWeightSet {
public:
    int32_t Count() const override { return 3; }
    void GetEntry(int32_t index, StringToken& target, float& weight,
                  StringToken& base) const override {
        static const char* const names[] = {"a", "b", "c"};
        target = names[index];
        weight = 1.0f;
        base = index > 0 ? StringToken(names[index - 1]) : StringToken();
    }
    // Answers 1 for whatever name is asked, including names that GetEntry does not list.
    bool FindWeight(const StringToken& /*target*/, float& weight) const override {
        weight = 1.0f;
        return true;
    }
    void SetWeight(const StringToken&, float, const StringToken&) override {}
};

// Positions (x, 0, 0) with a fourth float that nothing may touch.
InterleavedMesh* MakeMesh(int32_t section) {
    // The group "g" is the one OnlyListedMoved looks targets up by, so the two must stay the same.
    auto* mesh = new InterleavedMesh(kVertices, kStride / sizeof(float),
                                     {{VertexSlot::Position, 3}, {4, 1}}, "g", section);
    for (int32_t i = 0; i < kVertices; ++i) {
        // Vertex 5, for example, gets 5 in word 20 and the guard -1 in word 23. Words 21 and 22
        // are not written here, yet OnlyListedMoved expects 0 in them.
        mesh->data[static_cast<size_t>(i) * 4] = static_cast<float>(i);
        mesh->data[static_cast<size_t>(i) * 4 + 3] = -1.0f;
    }
    return mesh;
}

// Members are built in the order they are declared: registry takes the address of sink, and picker
// takes registry and sink, so sink must stay above registry and registry above picker.
struct World {
    World() : registry(&sink, nullptr), picker(registry, nullptr, &sink) {
        // The keys are registered before the binary format is given the schema.
        RegisterPropertyKeys(schema);
        picker.SetBinaryHandler(new BinaryPropertyMapFormat(schema));
        CoreLoaderServices services;
        services.registry = &registry;
        services.mapFactory = &maps;
        loaders = new CoreLoaderRegistration(services);
        database = new ResourceDatabase(ResourceDatabaseSetup());
        RegisterMorphLoaders(*database, &picker);
    }

    QuietSink sink;
    PropertyKeySchema schema;
    PropertyMapFactory maps;
    PropertyLoaderRegistry registry;
    CoreLoaderRegistration* loaders;
    ResourceFormatPicker picker;
    ResourceDatabase* database;
};

// Built on the first input and shared by all later ones, so the registrations run once per
// process.
World& GetWorld() {
    // Lives until exit, as the resource system's loaders do.
    static World* world = new World();
    return *world;
}

// True when only listed vertices moved and every untouched word kept its value.
bool OnlyListedMoved(const MeshStreamView& view, const MorphSpaceResource& space, int32_t section) {
    // The union over the three targets, because all of them are weighed in at once: a vertex may
    // move if at least one of them lists it for this section.
    std::vector<bool> listed(kVertices, false);
    for (const char* name : {"a", "b", "c"}) {
        const MorphTargetList* list = space.Find("g", name);
        const MorphTarget* target = list != nullptr ? list->TargetAt(section) : nullptr;
        for (int32_t j = 0; target != nullptr && j < target->GetVertexCount(); ++j) {
            // The indices come from the input and may lie past the mesh. Those name no vertex here
            // and would overrun the table.
            if (target->GetIndices()[j] < static_cast<uint32_t>(kVertices)) {
                listed[target->GetIndices()[j]] = true;
            }
        }
    }
    // Reads the positions through the view, not the mesh, so it judges what the instance hands to
    // its users.
    const uint8_t* data = view.addresses->slots[VertexSlot::Position];
    for (int32_t i = 0; i < kVertices; ++i) {
        float v[4];
        std::memcpy(v, data + static_cast<size_t>(i) * kStride, sizeof v);
        // Exact comparison works, since the whole numbers 0 to 63 have exact float values. A NaN
        // in an unlisted vertex compares unequal and so counts as moved.
        const bool same = v[0] == static_cast<float>(i) && v[1] == 0.0f && v[2] == 0.0f;
        // The guard word must hold for listed vertices too; only their three position floats are
        // free to take other values.
        if (v[3] != -1.0f || (!listed[static_cast<size_t>(i)] && !same)) {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The stream takes a 32-bit size, so a longer input would be cut by the cast below.
    if (size > 0xFFFFFFFFu) {
        return 0;
    }
    World& world = GetWorld();
    // The stream is given a writable pointer, while the fuzzer's data is const. The copy is
    // declared first so that it outlives the stream.
    std::vector<uint8_t> copy(data, data + size);
    MemoryStream input(static_cast<uint32_t>(size), copy.data());
    const LoaderEntry* entry = world.database->FindLoader(MorphSpaceResource::kResourceType);
    ResourceHandle out;
    // The loader is called directly, not through a lookup by name, so each input is parsed
    // although they share one name.
    entry->loader->CreateFromStream(out, UnicodeStringToken(u"fuzz.morph"), input, *entry->factory,
                                    *world.database, 34);
    // A refused file ends here with no morph space, which is a normal outcome. Otherwise out stays
    // in scope for the whole loop that uses space.
    auto* space = dynamic_cast<MorphSpaceResource*>(out.AsResource());
    if (space == nullptr) {
        return 0;
    }
    for (int32_t section = 0; section < 3; ++section) {
        const KRIntrusivePointer<MorphInstance> morphs(
            new MorphInstance(space, new FixedWeights()));
        const KRIntrusivePointer<InterleavedMesh> mesh(MakeMesh(section));
        // Declared last, so it is let go before the mesh and the morphs it was built from.
        const KRIntrusivePointer<MorphedMeshInstance> instance(
            new MorphedMeshInstance(mesh.Get(), morphs.Get()));
        if (!OnlyListedMoved(instance->GetStreamLayout(), *space, section)) {
            __builtin_trap();
        }
        // The same check runs on both sides of the bake, so neither the first layout nor the baked
        // one may touch an unlisted vertex or a guard word.
        instance->Bake();
        if (!OnlyListedMoved(instance->GetStreamLayout(), *space, section)) {
            __builtin_trap();
        }
    }
    return 0;
}
