// Reads the input as an asset file and hands every mesh section to the section-bounds provider
// and every scene node to the water's surface-node collector, with the node transforms they
// read: bounds names, attribute kinds and counts, and node parents all come from the file.
#include "physics/scene/PhysicsUtilities.h"
#include "physics/scene/SceneBounds.h"
#include "physics/scene/SurfaceNodeCollector.h"
#include "platform/asset/AssetFile.h"

#include <cstddef>
#include <cstdint>

namespace {

class FuzzMesh final : public ModelMesh {
public:
    const StringToken& GetMeshName() const override { return m_name; }
    int32_t GetVertexCount() const override { return 0; }
    bool GetVertexPosition(int32_t, uint32_t, Vector3&) override { return false; }

private:
    StringToken m_name;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    amv::asset::AssetFile file;
    if (!amv::asset::ReadAsset(amv::asset::KindRegistry::Shared(), data, size, file).ok) {
        return 0;
    }
    SectionBoundsProvider bounds;
    for (const uint32_t mesh : file.FindAll(amv::asset::kMeshKind)) {
        const auto count = static_cast<int32_t>(file.objects[mesh].payload.U32s("sections").size());
        for (int32_t section = -1; section <= count; ++section) {
            if (std::unique_ptr<BoundingVolumeSet> set =
                    bounds.GetSectionBounds(file, mesh, section)) {
                set->GetMaxExtent();
            }
        }
    }
    SurfaceNodeCollector collector;
    KRIntrusivePointer<FuzzMesh> mesh(new FuzzMesh());
    for (const uint32_t scene : file.FindAll(amv::asset::kSceneKind)) {
        const std::vector<amv::asset::Record>& nodes = file.objects[scene].payload.Records("nodes");
        for (uint32_t node = 0; node <= nodes.size(); ++node) {
            collector.Claim(nodes, 0, node, *mesh);
            Matrix44 world;
            GetNodeWorldTransform(nodes, node, world);
            FindNodeByObject(nodes, node, 0);
        }
    }
    return 0;
}
