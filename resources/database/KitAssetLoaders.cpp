/*
 * Loads kit assets in three ways: as plain bytes, as objects from XML text, or as objects from the
 * binary form. A loader makes an empty resource through the factory, casts it to the class it can
 * fill, and hands it out only when its read succeeds. For a binary container with a scene and an
 * animation object without clips, the load also turns the nodes' key frames into a clip. A
 * container refused for its memory needs is reported to the database's log sink, if there is one.
 */
#include "resources/database/KitAssetLoaders.h"

#include "core/memory/IMemoryReportSink.h"
#include "core/memory/MemoryManager.h"
#include "core/strings/KRString.h"
#include "core/util/IKRStream.h"
#include "core/xml/KRUXMLDocument.h"
#include "core/xml/KRUXMLElement.h"
#include "platform/behavior/anim/Transform.h"
#include "resources/database/AssetXmlForm.h"
#include "resources/database/IKRUResourceFactory.h"
#include "resources/database/LoadableResourceTypes.h"
#include "resources/database/ResourceDatabase.h"
#include "resources/database/ResourceStreamReader.h"

#include <algorithm>
#include <string>

bool KitAssetResource::ReadAll(IKRStream& stream) {
    const uint32_t size = stream.Size();
    m_bytes.resize(size);
    // An empty file is accepted without a read. A short read drops the partial bytes, so GetSize
    // gives 0 afterwards.
    if (size != 0 && stream.Read(m_bytes.data(), size) != size) {
        m_bytes.clear();
        return false;
    }
    return true;
}

// The type must have a row in the table, since the result is dereferenced at once. The open kind
// is looked up here because the base keeps only the label and the extensions.
KitAssetLoader::KitAssetLoader(int32_t type)
    : KRUResourceLoader(*FindLoadableResourceType(type)),
      m_openKind(FindLoadableResourceType(type)->openKind) {}

void KitAssetLoader::CreateFromStream(ResourceHandle& out, const UnicodeStringToken& name,
                                      IKRStream& stream, IKRUResourceFactory& factory,
                                      ResourceDatabase& /*database*/, int32_t /*allocationLabel*/) {
    ResourceHandle created;
    ResourceFactory::CreateRef(factory, created, name, 0);
    // The cast gives null both when the factory made nothing and when it made another class, so
    // one test covers both. On refusal the local handle lets go of the new object.
    auto* asset = dynamic_cast<KitAssetResource*>(created.AsResource());
    if (asset == nullptr || !asset->ReadAll(stream)) {
        out.Reset();
        return;
    }
    out = std::move(created);
}

namespace {

// The name of the memory label animation loads run under, made on first use.
const char* AnimationLabel() {
    // Static, so the pointer handed to the memory manager stays valid after this function returns.
    static const std::string label = "anim";
    return label.c_str();
}

std::string NarrowName(const UnicodeStringToken& name) {
    KRString narrow;
    narrow.AssignWide(name.CStr());
    // The result is a copy, because the narrow string ends with this function.
    return narrow.CStr();
}

} // namespace

bool HavokPackfileResource::Load(IKRStream& stream) {
    // What was held goes before the first read, so each early return below leaves no objects and a
    // size of 0.
    m_file.objects.clear();
    m_size = 0;
    ResourceStreamReader reader(stream);
    std::vector<uint8_t> bytes;
    if (!reader.ReadRest(bytes)) {
        return false;
    }
    // The parser reads up to a NUL: one inside the file would hide the rest of it.
    if (std::find(bytes.begin(), bytes.end(), uint8_t{0}) != bytes.end()) {
        return false;
    }
    std::string text(bytes.begin(), bytes.end());
    KRUXMLDocument document;
    if (!document.Parse(text.c_str())) {
        return false;
    }
    // Nodes that are not elements may come before the root; the first element at the top level is
    // taken as the root.
    const KRUXMLNode* node = document.FirstChild();
    while (node && !node->ToElement()) {
        node = node->NextSibling();
    }
    std::string error;
    // Parsed into a local file and moved into the member only on success, so a refused document
    // leaves no half-read objects behind. The error text is not passed on; callers see only false.
    amv::asset::AssetFile file;
    if (!node ||
        !ReadAssetXml(amv::asset::KindRegistry::Shared(), *node->ToElement(), file, error)) {
        return false;
    }
    m_file = std::move(file);
    m_size = static_cast<uint32_t>(bytes.size());
    return true;
}

bool HkxContainerResource::Load(IKRStream& stream) {
    m_file.objects.clear();
    // The flags of an earlier load are reset too, so after a reload they speak of the latest file
    // alone.
    m_size = 0;
    m_builtClips = false;
    m_overBudget = false;
    m_refusedSize = 0;
    ResourceStreamReader reader(stream);
    std::vector<uint8_t> bytes;
    if (!reader.ReadRest(bytes)) {
        return false;
    }
    const amv::asset::ReadResult read = amv::asset::ReadAsset(amv::asset::KindRegistry::Shared(),
                                                              bytes.data(), bytes.size(), m_file);
    if (!read.ok) {
        // The size is noted for any refused read, so WasOverBudget, not a size other than zero,
        // tells whether the budget was the reason.
        m_overBudget = read.overBudget;
        m_refusedSize = bytes.size();
        return false;
    }
    m_size = static_cast<uint32_t>(bytes.size());
    // Clips already in the file win; building needs both a scene to read and an animation object
    // to attach the clip to.
    if (GetScene() && GetAnimation() && GetAnimation()->payload.U32s("clips").empty()) {
        BuildClipsFromScene();
    }
    return true;
}

const amv::asset::Object* HkxContainerResource::GetScene() const {
    return m_file.FindFirst(amv::asset::kSceneKind);
}

const amv::asset::Object* HkxContainerResource::GetAnimation() const {
    return m_file.FindFirst(amv::asset::kAnimationKind);
}

// Makes one clip with a track for each scene node that has keys. Load calls this only after
// finding a scene and an animation object.
void HkxContainerResource::BuildClipsFromScene() {
    const amv::asset::KindRegistry& registry = amv::asset::KindRegistry::Shared();
    amv::asset::Object clip = amv::asset::MakeObject(registry, amv::asset::kClipKind);
    const amv::asset::KindSpec* clipKind = registry.Find(amv::asset::kClipKind);
    const amv::asset::FieldSpec* trackSpec = nullptr;
    // The record layout of a track comes from the clip kind's own field spec, so the registry must
    // know that kind and its "boneTracks" field.
    for (const amv::asset::FieldSpec& field : clipKind->fields) {
        if (field.name == "boneTracks") {
            trackSpec = &field;
        }
    }
    std::vector<amv::asset::Record> tracks;
    float duration = 0.0f;
    uint32_t frames = 0;
    const std::vector<amv::asset::Record>& nodes = GetScene()->payload.Records("nodes");
    for (size_t n = 0; n < nodes.size(); ++n) {
        const std::vector<amv::asset::Record>& keys = nodes[n].Records("keys");
        // A node without keys gets no track, so a track's place in the list can differ from its
        // node. With keys on nodes 0 and 2 only, the second track has "bone" 2.
        if (keys.empty()) {
            continue;
        }
        std::vector<float> values;
        // Each key becomes 11 floats in a row: time, three of translation, four of rotation (x, y,
        // z, w) and three of scale. Three keys give 33 values.
        values.reserve(keys.size() * 11);
        for (const amv::asset::Record& key : keys) {
            float matrix[16];
            const std::vector<float>& stored = key.F32s("transform");
            std::copy(stored.begin(), stored.end(), matrix);
            const amv::anim::QsTransform transform = amv::anim::FromMatrix(matrix);
            const float time = key.F32("time");
            // The latest key time over all nodes, not a sum: nodes ending at 1.5 and 2.0 give 2.0.
            duration = std::max(duration, time);
            values.insert(values.end(),
                          {time, transform.translation.x, transform.translation.y,
                           transform.translation.z, transform.rotation.x, transform.rotation.y,
                           transform.rotation.z, transform.rotation.w, transform.scale.x,
                           transform.scale.y, transform.scale.z});
        }
        // The largest key count of any node: 30 and 45 keys give 45.
        frames = std::max(frames, static_cast<uint32_t>(keys.size()));
        amv::asset::Record track = amv::asset::MakeRecord(trackSpec->fields);
        track.Set("bone", static_cast<uint32_t>(n));
        track.Set("keys", std::move(values));
        tracks.push_back(std::move(track));
    }
    // Without a single keyed node the file stays as read and HasBuiltClips stays false; the load
    // still succeeds.
    if (tracks.empty()) {
        return;
    }
    clip.payload.Set("name", NarrowName(GetName()));
    clip.payload.Set("duration", duration);
    clip.payload.Set("frames", frames);
    clip.payload.Set("boneTracks", std::move(tracks));
    // Taken before the push, so it is the place the clip is about to get: 4 in a file of four
    // objects. The push may move the objects in memory, so the nodes reference from above must not
    // be used after it.
    const auto clipIndex = static_cast<uint32_t>(m_file.objects.size());
    m_file.objects.push_back(std::move(clip));
    // Only the first animation object is given the clip, by its index in the file's object list.
    for (amv::asset::Object& object : m_file.objects) {
        if (object.KindName() == amv::asset::kAnimationKind) {
            object.payload.Set("clips", std::vector<uint32_t>{clipIndex});
            break;
        }
    }
    m_builtClips = true;
}

// Meant for a resource whose WasOverBudget is true; the limit is worked out again from the refused
// size.
std::string OverBudgetReport(const AssetFileResource& resource) {
    const uint64_t size = resource.GetRefusedSize();
    return "Asset '" + NarrowName(resource.GetName()) + "' would take more than " +
           std::to_string(amv::asset::MemoryBudget(static_cast<size_t>(size))) +
           " bytes in memory (" + std::to_string(amv::asset::kMemoryPerFileByte) + " times its " +
           std::to_string(size) + " bytes); it is not loaded.";
}

AssetFileLoader::AssetFileLoader(int32_t type)
    : KRUResourceLoader(*FindLoadableResourceType(type)), m_type(type),
      m_openKind(FindLoadableResourceType(type)->openKind) {}

void AssetFileLoader::CreateFromStream(ResourceHandle& out, const UnicodeStringToken& name,
                                       IKRStream& stream, IKRUResourceFactory& factory,
                                       ResourceDatabase& database, int32_t /*allocationLabel*/) {
    // The label covers both the making and the reading of the resource. It is popped before the
    // refusal is handled, so push and pop stay paired whether or not the load succeeds.
    const bool labelled = m_type == 17;
    if (labelled) {
        GetMemoryManager()->PushLabel(AnimationLabel());
    }
    ResourceHandle created;
    ResourceFactory::CreateRef(factory, created, name, 0);
    bool loaded = false;
    // The two classes share a base that has no Load, so each is tried in turn. An object of
    // neither class, or none at all, leaves loaded false and is refused below.
    if (auto* pack = dynamic_cast<HavokPackfileResource*>(created.AsResource())) {
        loaded = pack->Load(stream);
    } else if (auto* container = dynamic_cast<HkxContainerResource*>(created.AsResource())) {
        loaded = container->Load(stream);
        // Only a refusal over budget is logged; other failures show just as a null handle. The
        // report needs the resource's name and size, so it is written while created still holds
        // it.
        if (!loaded && container->WasOverBudget() && database.GetLogSink() != nullptr) {
            database.GetLogSink()->Write((OverBudgetReport(*container) + "\n").c_str());
        }
    }
    if (labelled) {
        GetMemoryManager()->PopLabel();
    }
    if (!loaded) {
        out.Reset();
        return;
    }
    out = std::move(created);
}
