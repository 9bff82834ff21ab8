/*
 * Turns the scene of a loaded container into mesh instances of a render model. ImportFiltered
 * first indexes the node tree, skins and attachments in a Scene, then runs ImportMesh over the
 * file's meshes between the bounds provider's BeginFile and EndFile. ImportMesh settles name, hide
 * ids, materials and skin or bone attachment once per mesh, then builds geometry, bounds and
 * instance section by section. m_hideIds is scratch shared by the sections of one mesh and must be
 * empty again when ImportMesh returns. Unreadable skeletons and rejected blocks add a line to
 * m_refusals, while filtered meshes and tiny sections are dropped without one.
 */
#include "animation/scene/HkxSceneImporter.h"

#include "animation/scene/FastMeshGeometry.h"
#include "animation/scene/MeshElementIndexList.h"
#include "core/platform/TextConversion.h"
#include "physics/scene/SceneBounds.h"
#include "platform/asset/SceneNodes.h"
#include "platform/behavior/anim/Skeleton.h"
#include "properties/rules/IPropertyOperatorFactory.h"
#include "render/scene/IMaterialSource.h"
#include "resources/database/KitAssetLoaders.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <memory>
#include <unordered_map>

namespace asset = amv::asset;

// Lookup tables for one import. The pointers lead into the container's file, so a Scene must not
// outlive the container reference that ImportFiltered holds.
struct HkxSceneImporter::Scene {
    HkxContainerResource* container = nullptr;
    const asset::AssetFile* file = nullptr;
    const asset::Object* scene = nullptr;
    const asset::Object* animation = nullptr;
    std::string folder;
    bool skinned = false;
    std::map<uint32_t, std::shared_ptr<const amv::anim::Skeleton>> skeletons;
    // Looked up once per model: a model may hold many meshes and a deep tree of nodes.
    const std::vector<asset::Record>* nodes = nullptr;
    // The first node in depth-first order, or 0 when the scene has no nodes; it is passed to the
    // node handler with each claim.
    uint32_t root = 0;
    // Per mesh: the first node, depth first, that owns it directly or through a skin of it;
    // its first skin and its first attachment in the animation object's lists (try_emplace
    // keeps the first).
    std::unordered_map<uint32_t, uint32_t> owners;
    std::unordered_map<uint32_t, const asset::Object*> skins;
    std::unordered_map<uint32_t, const asset::Object*> attachments;
};

namespace {

// A mesh's sections, as the elements its instances are made of.
class MeshSections final : public IMeshElementSource {
public:
    explicit MeshSections(const std::vector<uint32_t>& sections) : m_sections(sections) {}
    int32_t GetElementCount() const override { return static_cast<int32_t>(m_sections.size()); }

private:
    // Only referred to, so the section list must outlive this object. In ImportMesh it belongs to
    // the mesh's payload.
    const std::vector<uint32_t>& m_sections;
};

// In a flat 4 x 4 matrix the diagonal sits at 0, 5, 10 and 15, the multiples of 5. A list that has
// not exactly 16 values counts as no identity.
bool NearIdentity(const std::vector<float>& matrix) {
    if (matrix.size() != 16) {
        return false;
    }
    for (size_t i = 0; i < 16; ++i) {
        const float expected = i % 5 == 0 ? 1.0f : 0.0f;
        if (std::fabs(matrix[i] - expected) > 0.001f) {
            return false;
        }
    }
    return true;
}

// Reads 16 floats from index `first` on. For the third bone `first` is 32, so the list needs at
// least 48 values; a shorter one gives a default-constructed matrix instead of a read past the
// end.
Matrix44 ToMatrix(const std::vector<float>& values, size_t first) {
    Matrix44 out;
    if (values.size() >= first + 16) {
        out.Copy(values.data() + first);
    }
    return out;
}

// Reads a node attribute as an integer, cutting the fraction: 2.9 becomes 2. When it returns false
// `out` is untouched, so the caller's initial value stands. The limit is the largest float below
// 2^31, which keeps the cast defined.
bool NodeInt(const asset::Record& node, std::string_view name, int32_t& out) {
    float value = 0.0f;
    // A number no 32-bit integer holds is no integer attribute.
    if (!asset::FindNodeFloat(node, name, value) || !std::isfinite(value) ||
        std::fabs(value) > 2147483520.0f) {
        return false;
    }
    out = static_cast<int32_t>(value);
    return true;
}

// The model's folder in UTF-8, the 8-bit form of the game's text: material names join it so.
std::string Narrow(const std::u16string& text) {
    // The measured length includes the terminator: the four letters of "a/b/" need five bytes, and
    // the last is dropped again below.
    std::string out(Utf16ToUtf8Length(text.c_str()), '\0');
    // An empty buffer must leave here, since pop_back on an empty string is undefined. A failed
    // conversion also gives an empty folder, and material names are then requested without one.
    if (out.empty() ||
        Utf16ToUtf8(text.c_str(), static_cast<uint32_t>(out.size()), out.data()) == 0) {
        return std::string();
    }
    out.pop_back(); // the terminator
    return out;
}

} // namespace

HkxSceneImporter::HkxSceneImporter(SectionBoundsProvider& bounds,
                                   IPropertyOperatorFactory& rollovers, SceneNodeHandler& nodes,
                                   IMaterialSource& materials, ModelMaterialDefaults& defaults,
                                   MaterialFlagReader* flags)
    : m_bounds(bounds), m_rollovers(rollovers), m_nodes(nodes), m_materials(materials),
      m_defaults(defaults), m_flags(flags) {}

HkxSceneImporter::~HkxSceneImporter() = default;

void HkxSceneImporter::Import(MeshRenderModel& model, const std::u16string& path,
                              HkxContainerResource& container) {
    // With the filter off the name list is not consulted, so an empty one lets the meshes through.
    ImportFiltered(model, path, container, false, {});
}

void HkxSceneImporter::ImportFiltered(MeshRenderModel& model, const std::u16string& path,
                                      HkxContainerResource& container, bool filter,
                                      const std::vector<std::string>& names) {
    // The container stays loaded for the whole import.
    const KRIntrusivePointer<HkxContainerResource> hold(&container);
    Scene scene;
    scene.container = &container;
    scene.file = &container.GetFile();
    scene.scene = container.GetScene();
    // This return comes before BeginFile, so the bounds provider needs no EndFile for it and the
    // model stays as it was.
    if (scene.scene == nullptr) {
        return;
    }
    // The slash is kept, so that a material name can be appended directly: "models/door/door.hkx"
    // gives "models/door/".
    const size_t slash = path.rfind(u'/');
    scene.folder =
        slash == std::u16string::npos ? std::string() : Narrow(path.substr(0, slash + 1));
    scene.animation = container.GetAnimation();
    // One listed skin is enough to make the whole scene skinned, and ImportMesh then drops the
    // meshes that have no skin.
    scene.skinned = scene.animation != nullptr && !scene.animation->payload.U32s("skins").empty();
    scene.nodes = &scene.scene->payload.Records("nodes");
    // The order matters: try_emplace below keeps the first node met, so the depth-first order
    // decides which node owns a mesh that several nodes share.
    const std::vector<uint32_t> order = asset::DepthFirstNodes(*scene.nodes);
    scene.root = order.empty() ? 0 : order.front();
    for (const uint32_t node : order) {
        // A node may name a mesh or a skin. If node 2 names skin 9 and that skin deforms mesh 4,
        // both 9 and 4 map to node 2, and a later node naming mesh 4 directly does not replace it.
        // Entries for other objects do no harm, as the table is searched by mesh only.
        const uint32_t object = (*scene.nodes)[node].U32("object");
        scene.owners.try_emplace(object, node);
        const asset::Object* skin = scene.file->Resolve(object, asset::kSkinKind);
        if (skin != nullptr) {
            scene.owners.try_emplace(skin->payload.U32("mesh"), node);
        }
    }
    if (scene.animation != nullptr) {
        for (const uint32_t ref : scene.animation->payload.U32s("skins")) {
            const asset::Object* skin = scene.file->Resolve(ref, asset::kSkinKind);
            if (skin != nullptr) {
                scene.skins.try_emplace(skin->payload.U32("mesh"), skin);
            }
        }
        for (const uint32_t ref : scene.animation->payload.U32s("attachments")) {
            const asset::Object* attachment = scene.file->Resolve(ref, asset::kAttachmentKind);
            if (attachment != nullptr) {
                scene.attachments.try_emplace(attachment->payload.U32("object"), attachment);
            }
        }
    }
    // ImportMesh asks the provider for section bounds, so it runs inside this bracket. Nothing
    // between the two calls may return early, or EndFile would be skipped.
    m_bounds.BeginFile(*scene.file);
    for (const uint32_t mesh : scene.file->FindAll(asset::kMeshKind)) {
        ImportMesh(model, scene, mesh, filter, names);
    }
    m_bounds.EndFile();
}

// Finds a material in three steps: the default when the section names none, then the file in the
// model's folder, then a default instance that stands in for the missing file. The result can be
// null, because MakeDefault may return null.
KRIntrusivePointer<IRenderMaterial> HkxSceneImporter::SectionMaterial(const Scene& scene,
                                                                      uint32_t section) {
    const asset::Object* object = scene.file->Resolve(section, asset::kSectionKind);
    const asset::Object* material =
        object != nullptr
            ? scene.file->Resolve(object->payload.U32("material"), asset::kMaterialKind)
            : nullptr;
    if (material == nullptr) {
        return m_defaults.MakeDefault();
    }
    // Material files are requested in lower case: "Oak_Door" in "models/door/" becomes
    // "models/door/oak_door". The character passes through unsigned char because tolower is
    // undefined for negative values other than EOF.
    std::string name = material->payload.String("name");
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    KRIntrusivePointer<IRenderMaterial> found =
        m_materials.RequestMaterial((scene.folder + name).c_str());
    if (found) {
        return found;
    }
    KRIntrusivePointer<IRenderMaterial> made = m_defaults.MakeDefault();
    // A texture carried inside the model is never decoded: a placeholder stands for it.
    if (made && !material->payload.String("texture").empty()) {
        made->SetTexture(0, m_defaults.MissingTexture());
    }
    return made;
}

// Imports the sections of one mesh. The early returns down to the name checks come before the
// first push to m_hideIds; the exits after it clear the list, and a new exit must do the same or
// the next mesh inherits the ids.
void HkxSceneImporter::ImportMesh(MeshRenderModel& model, const Scene& scene, uint32_t mesh,
                                  bool filter, const std::vector<std::string>& names) {
    const asset::Object* meshObject = scene.file->Resolve(mesh, asset::kMeshKind);
    if (meshObject == nullptr) {
        return;
    }
    const auto skinFound = scene.skins.find(mesh);
    const asset::Object* skin = skinFound != scene.skins.end() ? skinFound->second : nullptr;
    const auto attachmentFound = scene.attachments.find(mesh);
    const asset::Object* attachment =
        attachmentFound != scene.attachments.end() ? attachmentFound->second : nullptr;
    // In a skinned scene this drops even a mesh that has a bone attachment.
    if (scene.skinned && skin == nullptr) {
        return;
    }
    const std::vector<asset::Record>& nodes = *scene.nodes;
    const auto ownerFound = scene.owners.find(mesh);
    // 0 is also a valid node index, so whether the mesh has an owner is told by `node` being
    // non-null, not by `owner`.
    const uint32_t owner = ownerFound != scene.owners.end() ? ownerFound->second : 0;
    const asset::Record* node = ownerFound != scene.owners.end() ? &nodes[owner] : nullptr;
    std::string name;
    // The attachment's name wins over the node's. If that name is empty the node's is not tried,
    // and the mesh counts as unnamed.
    if (attachment != nullptr) {
        name = attachment->payload.String("name");
    } else if (node != nullptr) {
        name = node->String("name");
    }
    // An unnamed mesh skips this whole block, so neither the filter nor the name markers apply to
    // it. The filter compares whole names, while the markers match anywhere in the name.
    if (!name.empty()) {
        if (filter && std::find(names.begin(), names.end(), name) == names.end()) {
            return;
        }
        if (name.find("HIDDEN_") != std::string::npos ||
            name.find("hkNavSphere") != std::string::npos) {
            return;
        }
        if (name.find("BW_") != std::string::npos) {
            m_hideIds.push_back(-1);
        }
    }
    int32_t hideBits = 0;
    // Each of the four lowest bits adds its own number as an id: a value of 5 has bits 0 and 2 set
    // and adds 0 and 2. Higher bits are ignored.
    if (node != nullptr && NodeInt(*node, "hkHideId", hideBits)) {
        for (int32_t bit = 0; bit < 4; ++bit) {
            if ((hideBits & (1 << bit)) != 0) {
                m_hideIds.push_back(bit);
            }
        }
    }

    const std::vector<uint32_t>& sections = meshObject->payload.U32s("sections");
    // Filled for every section, null results included, so that materials[i] always belongs to
    // sections[i] even when a section is skipped later.
    std::vector<KRIntrusivePointer<IRenderMaterial>> materials;
    materials.reserve(sections.size());
    for (const uint32_t section : sections) {
        materials.push_back(SectionMaterial(scene, section));
    }

    std::shared_ptr<RigidMeshInstance::Attachment> boneAttachment;
    if (attachment != nullptr) {
        const std::vector<float>& transform = attachment->payload.F32s("transform");
        bool single = false;
        if (scene.animation != nullptr) {
            const std::vector<uint32_t>& skeletons = scene.animation->payload.U32s("skeletons");
            const asset::Object* skeleton =
                skeletons.size() == 1 ? scene.file->Resolve(skeletons[0], asset::kSkeletonKind)
                                      : nullptr;
            single = skeleton != nullptr && skeleton->payload.Records("bones").size() == 1;
        }
        // With a single-bone skeleton and an attachment at identity no attachment is made, and the
        // instance then follows its parent matrix alone. Otherwise `composed` records whether the
        // transform has to be multiplied in, which saves a matrix product per world matrix at
        // identity.
        if (!(single && NearIdentity(transform))) {
            boneAttachment = std::make_shared<RigidMeshInstance::Attachment>();
            boneAttachment->bone = attachment->payload.I32("bone");
            boneAttachment->boneFromAttachment = ToMatrix(transform, 0);
            boneAttachment->composed = !NearIdentity(transform);
        }
    }

    std::shared_ptr<SkinBinding> binding;
    if (skin != nullptr) {
        auto skeleton = std::make_shared<amv::anim::Skeleton>();
        const asset::Object* skeletonObject =
            scene.file->Resolve(skin->payload.U32("skeleton"), asset::kSkeletonKind);
        // Without a skeleton none of the mesh's sections can be deformed, so the whole mesh is
        // refused, not just one section. The hide ids gathered above are dropped with it.
        if (skeletonObject == nullptr || !amv::anim::ReadSkeleton(*skeletonObject, *skeleton)) {
            m_refusals.push_back(name + ": the skin's skeleton cannot be read");
            m_hideIds.clear();
            return;
        }
        binding = std::make_shared<SkinBinding>();
        binding->skeleton = std::move(skeleton);
        const std::vector<uint16_t>& boneMap = skin->payload.U16s("boneMap");
        const std::vector<float>& inverseBinds = skin->payload.F32s("inverseBinds");
        // Entry b of the bone map pairs with the 16 floats from b * 16 in the inverse binds; both
        // lists of the binding therefore keep the same length.
        for (size_t b = 0; b < boneMap.size(); ++b) {
            binding->bones.push_back(boneMap[b]);
            binding->boneFromSkinMesh.push_back(ToMatrix(inverseBinds, b * 16));
        }
    }

    // The index list keeps a reference to its source, so the source is declared first and outlives
    // it.
    const MeshSections elementSource(sections);
    const MeshElementIndexList elements(elementSource);
    for (const MeshElementIndexList::Entry& element : elements.GetEntries()) {
        const int32_t index = element.index;
        const auto i = static_cast<size_t>(index);
        std::string reason;
        KRIntrusivePointer<FastMeshGeometry> geometry = FastMeshGeometry::Create(
            *scene.container, sections[i], StringToken(name.c_str()), index, reason);
        // A rejected block costs only its own section; the mesh's other sections are still
        // imported.
        if (!geometry) {
            m_refusals.push_back(name + " section " + std::to_string(i) + ": " + reason);
            continue;
        }
        std::unique_ptr<BoundingVolumeSet> bounds =
            m_bounds.GetSectionBounds(*scene.file, mesh, index);
        // Drops sections too small to matter: three vertices with an extent of 0.05 go, as do
        // three without bounds, while four vertices stay whatever their extent.
        if (!(geometry->GetVertexCount() > 3 || (bounds && bounds->GetMaxExtent() >= 0.1f))) {
            continue;
        }
        // Must be read here, because `bounds` is moved into the instance below and is null
        // afterwards.
        const Vector3 centre = bounds ? bounds->GetReferencePoint() : Vector3{};
        KRIntrusivePointer<MeshInstance> instance;
        const KRIntrusivePointer<KRURefCounted> container(scene.container);
        if (binding) {
            KRIntrusivePointer<SkinnedMeshInstance> skinned(
                new SkinnedMeshInstance(container, KRIntrusivePointer<MeshGeometry>(geometry.Get()),
                                        binding, std::move(bounds)));
            skinned->ListenForDeviceLoss(m_deviceMessages);
            instance = KRIntrusivePointer<MeshInstance>(skinned.Get());
        } else {
            std::unique_ptr<TransformModifier> rollover;
            int32_t function = 0;
            if (node != nullptr && NodeInt(*node, "hkRolloverFunction", function)) {
                float parameter = 0.0f;
                const bool hasParameter =
                    asset::FindNodeFloat(*node, "hkRolloverParameter", parameter);
                // A null parameter tells the factory that the node carries none, which differs
                // from a parameter of 0.
                rollover.reset(m_rollovers.Create(function, hasParameter ? &parameter : nullptr));
            }
            instance = KRIntrusivePointer<MeshInstance>(
                new RigidMeshInstance(container, KRIntrusivePointer<MeshGeometry>(geometry.Get()),
                                      boneAttachment, std::move(bounds), std::move(rollover)));
        }
        // The reader has to be set before the material: RigidMeshInstance::SetMaterial uses it at
        // once to decide whether the mesh turns to the camera.
        instance->SetFlagReader(m_flags);
        instance->SetMaterial(materials[i]);
        const asset::Object* section = scene.file->Resolve(sections[i], asset::kSectionKind);
        const uint32_t subMaterial = section != nullptr ? section->payload.U32("subMaterial") : 0;
        // A missing section object or a stored 0 both give index 1.
        instance->SetSubMaterialIndex(subMaterial != 0 ? static_cast<int32_t>(subMaterial) : 1);
        bool shadow = false;
        // Queue 1 is changed only when the material has the property; otherwise the instance keeps
        // its own setting.
        if (materials[i] && m_flags != nullptr &&
            m_flags->ReadFlag(*materials[i], StringToken("ShadowCaster"), shadow)) {
            instance->SetQueueFlag(1, shadow);
        }
        instance->SetBoundsCentre(centre);
        instance->SetHideIds(m_hideIds);
        // A mesh that no node owns never reaches the model, and its instance is released at the
        // end of this pass. The mesh is added before the claim so that it can be hidden in the
        // model when the node handler takes it.
        if (node != nullptr) {
            model.AddMesh(instance);
            if (m_nodes.Claim(nodes, scene.root, owner, *instance)) {
                model.SetMeshShown(*instance, false);
            }
        }
    }
    m_hideIds.clear();
}
