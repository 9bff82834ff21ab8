/*
 * Makes a render model out of a loaded scene container and settles which of its mesh attachments
 * are seen. Build imports the whole scene through the shared importer, then hides groups by the
 * names of their meshes. SetAttachmentShown switches one group later on a model already made. Both
 * read the groups afresh from the attachment set they are given and nothing is cached here, so a
 * later switch needs the same set to reach the same meshes.
 */
#include "animation/scene/SceneAttachmentBuilder.h"

#include "animation/scene/HkxSceneImporter.h"
#include "animation/scene/MeshRenderModel.h"
#include "app/flow/StoryDataReads.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyVector.h"
#include "properties/xml/IErrorSink.h"
#include "render/morph/AttachmentDescriptor.h"
#include "resources/database/KitAssetLoaders.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

const StringToken& KeyAttachmentGroups() {
    static const StringToken key("AttachmentGroups");
    return key;
}

// The groups of an attachment set, in data order; elements without a name are left out.
std::vector<AttachmentDescriptor> ReadAttachmentGroups(const IKRPropertyContainer& set) {
    std::vector<AttachmentDescriptor> groups;
    const KRPropertyVector* list = story_data::VectorAt(set, KeyAttachmentGroups());
    for (int32_t i = 0; list != nullptr && i < list->Count(); ++i) {
        const IKRPropertyContainer* element = story_data::MapOf(list->HolderAt(i));
        if (element == nullptr) {
            continue;
        }
        AttachmentDescriptor group;
        group.Read(*element);
        if (!group.name.IsEmpty()) {
            groups.push_back(std::move(group));
        }
    }
    return groups;
}

// The groups the animal wears: "MeshInstanceAttachments" of its "MeshInstanceAttachmentsDesc".
std::vector<StringToken> ReadWornAttachments(const IKRPropertyContainer& instance) {
    static const StringToken kDesc("MeshInstanceAttachmentsDesc");
    static const StringToken kList("MeshInstanceAttachments");
    std::vector<StringToken> worn;
    const IKRPropertyContainer* desc = story_data::MapAt(instance, kDesc);
    // Without the description or its list nothing counts as worn, so Build hides each optional
    // group.
    const KRPropertyVector* list = desc != nullptr ? story_data::VectorAt(*desc, kList) : nullptr;
    for (int32_t i = 0; list != nullptr && i < list->Count(); ++i) {
        if (const StringToken* name = story_data::TokenOf(list->HolderAt(i))) {
            worn.push_back(*name);
        }
    }
    return worn;
}

// Meshes are found by name alone, so a mesh named by two groups takes the state of the last call.
void ShowGroupMeshes(RenderModel& model, const AttachmentDescriptor& group, bool on) {
    for (const StringToken& mesh : group.attachments) {
        model.SetMeshesShownByName(mesh, on);
    }
}

} // namespace

KRIntrusivePointer<KRURefCounted>
SceneAttachmentBuilder::Build(KRURefCounted& container, const IKRPropertyContainer& attachments,
                              const IKRPropertyContainer& instance) {
    auto* scene = dynamic_cast<HkxContainerResource*>(&container);
    if (scene == nullptr || scene->GetScene() == nullptr) {
        return nullptr;
    }
    const UnicodeStringToken& name = scene->GetName();
    KRIntrusivePointer<MeshRenderModel> model(new MeshRenderModel(name));
    // The importer is the model loader's too: its refusals are this import's alone.
    m_importer.ClearRefusals();
    // A name without text has a null CStr, from which a std::u16string must not be built; it goes
    // in as an empty string.
    m_importer.Import(*model, name.CStr() != nullptr ? std::u16string(name.CStr()) : u"", *scene);
    if (m_sink != nullptr) {
        for (const std::string& refusal : m_importer.GetRefusals()) {
            m_sink->Report(refusal.c_str());
        }
    }
    // Done with or without a sink, and ahead of the return below, so that no refusal stays behind
    // for the importer's next user.
    m_importer.ClearRefusals();
    if (!model->HasMeshes()) {
        return nullptr;
    }
    const std::vector<StringToken> worn = ReadWornAttachments(instance);
    for (const AttachmentDescriptor& group : ReadAttachmentGroups(attachments)) {
        // Only hiding happens here; the other groups stay as the import left them. With an
        // optional group A, an optional group B and a group C that is not optional, and only A
        // worn, just B's meshes are hidden.
        const bool listed = std::find(worn.begin(), worn.end(), group.name) != worn.end();
        if (group.optional && !listed) {
            ShowGroupMeshes(*model, group, false);
        }
    }
    return KRIntrusivePointer<KRURefCounted>(model.Get());
}

// The first group of the name decides and later ones of that name are not reached, whereas Build
// looks at each. True means the group exists, even if it names no meshes.
bool SceneAttachmentBuilder::SetAttachmentShown(RenderModel& model,
                                                const IKRPropertyContainer& attachments,
                                                const StringToken& name, bool on) {
    for (const AttachmentDescriptor& group : ReadAttachmentGroups(attachments)) {
        if (group.name == name) {
            ShowGroupMeshes(model, group, on);
            return true;
        }
    }
    return false;
}
