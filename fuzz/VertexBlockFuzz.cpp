// A model section's packed vertex block and its triangles as the model importer checks them and
// the game then uses them: the input is a 16-bit index count, that many 16-bit indices and the
// block. A block the check passes goes into a section of a loaded container, becomes a rigid
// and a skinned section, is copied to the device, deformed and read vertex by vertex; the check
// and the geometry must agree, and nothing may read outside the block.
#include "FuzzDevice.h"
#include "animation/scene/FastMeshGeometry.h"
#include "animation/scene/MeshInstance.h"
#include "core/util/MemoryStream.h"
#include "platform/asset/AssetFile.h"
#include "platform/asset/AssetKinds.h"
#include "platform/behavior/anim/Skeleton.h"
#include "resources/database/KitAssetLoaders.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

std::shared_ptr<const SkinBinding> OneBoneSkin() {
    static const std::shared_ptr<const SkinBinding> skin = [] {
        auto skeleton = std::make_shared<amv::anim::Skeleton>();
        skeleton->bones = {{"root", -1}};
        skeleton->referencePose.resize(1);
        auto binding = std::make_shared<SkinBinding>();
        binding->skeleton = skeleton;
        binding->bones = {0};
        binding->boneFromSkinMesh.resize(1);
        return std::shared_ptr<const SkinBinding>(binding);
    }();
    return skin;
}

void Use(MeshInstance& instance, IRALDevice* device, int32_t count) {
    instance.GetRenderable().Draw(device);
    Vector3 at;
    for (uint32_t slot = 0; slot < VertexSlot::Count; ++slot) {
        instance.GetVertexPosition(count - 1, slot, at);
        instance.GetVertexPosition(0, slot, at);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    IRALDevice* device = FuzzHeadlessDevice("VertexBlockFuzz");
    size_t at = 0;
    size_t indexCount = 0;
    if (size >= 2) {
        indexCount = (size_t{data[0]} | size_t{data[1]} << 8) % 64 / 3 * 3;
        at = 2;
    }
    std::vector<uint16_t> indices;
    while (indices.size() < indexCount && at + 2 <= size) {
        indices.push_back(static_cast<uint16_t>(data[at] | data[at + 1] << 8));
        at += 2;
    }
    indices.resize(indices.size() / 3 * 3);
    const std::vector<uint8_t> block(data + at, data + size);

    std::string reason;
    if (!CheckPackedBlock(block, indices, reason)) {
        if (reason.empty()) {
            FuzzFail("a refused block without a reason");
        }
        return 0;
    }

    const amv::asset::KindRegistry& kinds = amv::asset::KindRegistry::Shared();
    amv::asset::AssetFile file;
    amv::asset::Object section = amv::asset::MakeObject(kinds, amv::asset::kSectionKind);
    section.payload.Set("vertices", block);
    section.payload.Set("indices", indices);
    file.objects.push_back(std::move(section));
    std::vector<uint8_t> bytes = amv::asset::WriteAsset(kinds, file);
    if (bytes.empty()) {
        FuzzFail("a sound section was not written");
    }
    MemoryStream stream(static_cast<uint32_t>(bytes.size()), bytes.data());
    KRIntrusivePointer<HkxContainerResource> container(
        new HkxContainerResource(UnicodeStringToken(u"fuzz")));
    if (!container->Load(stream)) {
        FuzzFail("a sound section did not load");
    }
    KRIntrusivePointer<FastMeshGeometry> geometry =
        FastMeshGeometry::Create(*container, 0, StringToken("block"), 0, reason);
    if (!geometry) {
        FuzzFail("the geometry refused a block the check passed");
    }
    const int32_t count = geometry->GetVertexCount();
    const KRIntrusivePointer<KRURefCounted> owner(container.Get());

    KRIntrusivePointer<RigidMeshInstance> rigid(new RigidMeshInstance(
        owner, KRIntrusivePointer<MeshGeometry>(geometry.Get()), nullptr, nullptr, nullptr));
    Use(*rigid, device, count);
    KRIntrusivePointer<SkinnedMeshInstance> skinned(new SkinnedMeshInstance(
        owner, KRIntrusivePointer<MeshGeometry>(geometry.Get()), OneBoneSkin(), nullptr));
    skinned->Deform(1, nullptr);
    Use(*skinned, device, count);
    return 0;
}
