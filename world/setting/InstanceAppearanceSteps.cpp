/*
 * Turns a stored animal's properties into what it is drawn with and files the results in the
 * appearance registry under its GUID. The texture step generates textures and fills a material
 * override table; the model step picks a model, shapes it and stores it with its morph state.
 * Within the model step, BuildAttachedModel is tried first, LoadPlainModel is the fallback, and
 * ApplyMorph works on whichever model came back. A missing property or a null service skips the
 * work that needs it without an error report, and a GUID of 0 registers nothing.
 */
#include "world/setting/InstanceAppearanceSteps.h"

#include "app/flow/SettingServices.h"
#include "app/flow/StoryDataReads.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/rules/RuleDescription.h"
#include "render/morph/MorphSpaceResource.h"
#include "render/morph/RenderModel.h"
#include "world/setting/MaterialOverrideTable.h"

namespace {

struct AppearanceKeys {
    StringToken guid{"GUID"};
    StringToken textureGenDescs{"TextureGenDescs"};
    StringToken partSelection{"AnimalPartSelectionList"};
    StringToken layout{"EditorLayoutData"};
    StringToken attachmentsDesc{"MeshInstanceAttachmentsDesc"};
    StringToken meshAttachments{"MeshAttachments"};
    StringToken modelName{"ModelName"};
    StringToken morphData{"MorphData"};
    StringToken bake{"DoBakeMorphedVertices"};
};

const AppearanceKeys& AppearanceKeySet() {
    static const AppearanceKeys keys;
    return keys;
}

// The key's holder when it holds a value, else null.
const KRPropertyValueRef* AppearanceHeldValue(const IKRPropertyContainer& map,
                                              const StringToken& key) {
    const KRPropertyValueRef* holder = map.Get(key);
    return holder != nullptr && holder->HasValue() ? holder : nullptr;
}

} // namespace

void InstanceTextureStep::Visit(IKRPropertyContainer& instance) {
    const AppearanceKeys& keys = AppearanceKeySet();
    KRPropertyVector* descs = story_data::VectorAt(instance, keys.textureGenDescs);
    if (descs == nullptr || m_editor == nullptr) {
        return;
    }
    const KRPropertyValueRef* selection = AppearanceHeldValue(instance, keys.partSelection);
    const KRPropertyValueRef* layout = AppearanceHeldValue(instance, keys.layout);
    // Narrowing needs both the layout and the selection; with either missing, textures are
    // generated from the list as it stands. It comes first so that the generation sees the
    // adjusted list.
    if (selection != nullptr && layout != nullptr) {
        m_editor->AdjustTextureDescs(*descs, *layout, *selection);
    }
    std::unique_ptr<IGeneratedTextureSet> textures = m_editor->GenerateTextures(*descs);
    if (textures == nullptr) {
        return;
    }
    const uint32_t guid = rule_description::ReadUnsigned(instance, keys.guid, 0);
    if (guid == 0 || m_registry == nullptr) {
        return;
    }
    // The texture set is destroyed when Visit returns, so FillOverrides is its last use. A
    // registry that gives no table leaves the textures unused.
    if (MaterialOverrideTable* table = m_registry->FindOrCreate(guid, true)) {
        m_editor->FillOverrides(*table, *textures);
    }
}

// Each null result sends Visit on to LoadPlainModel. m_resources is used without a check because
// Visit has already turned back when it is null.
KRIntrusivePointer<KRURefCounted>
InstanceModelStep::BuildAttachedModel(const IKRPropertyContainer& instance) {
    const AppearanceKeys& keys = AppearanceKeySet();
    if (AppearanceHeldValue(instance, keys.attachmentsDesc) == nullptr ||
        m_attachments == nullptr) {
        return nullptr;
    }
    KRIntrusivePointer<IKRPropertyContainer> attachments =
        m_resources->RequestPropertyMap(story_data::ReadPath(instance, keys.meshAttachments));
    if (attachments == nullptr || AppearanceHeldValue(instance, keys.modelName) == nullptr) {
        return nullptr;
    }
    // The same "ModelName" path is requested as type 19 here and as type 12 in LoadPlainModel, so
    // the type decides which kind of object is asked for.
    KRIntrusivePointer<KRURefCounted> container = m_resources->RequestResource(
        story_data::ReadPath(instance, keys.modelName), kModelContainerType);
    if (container == nullptr) {
        return nullptr;
    }
    return m_attachments->Build(*container, *attachments, instance);
}

KRIntrusivePointer<KRURefCounted>
InstanceModelStep::LoadPlainModel(const IKRPropertyContainer& instance) {
    const AppearanceKeys& keys = AppearanceKeySet();
    if (AppearanceHeldValue(instance, keys.modelName) == nullptr) {
        return nullptr;
    }
    KRIntrusivePointer<KRURefCounted> model = m_resources->RequestResource(
        story_data::ReadPath(instance, keys.modelName), kRenderModelType);
    // The cached model is shared by every entity that names it: the animal is shaped on a
    // copy of its own.
    if (auto* shared = dynamic_cast<RenderModel*>(model.Get())) {
        if (KRIntrusivePointer<RenderModel> own = shared->Clone()) {
            return KRIntrusivePointer<KRURefCounted>(own.Get());
        }
    }
    return model;
}

// A null result does not discard the model: Visit registers it with a null morph state, whether
// the shape was baked in or could not be applied.
KRIntrusivePointer<KRURefCounted>
InstanceModelStep::ApplyMorph(const IKRPropertyContainer& instance, KRURefCounted& model) {
    const AppearanceKeys& keys = AppearanceKeySet();
    if (AppearanceHeldValue(instance, keys.partSelection) == nullptr || m_editor == nullptr) {
        return nullptr;
    }
    KRIntrusivePointer<KRURefCounted> selection = m_editor->CreateMorphSelection();
    if (selection == nullptr || !m_editor->LoadMorphPackages(instance, *selection)) {
        return nullptr;
    }
    KRIntrusivePointer<KRURefCounted> resource = m_resources->RequestResource(
        story_data::ReadPath(instance, keys.morphData), kMorphSpaceType);
    KRIntrusivePointer<MorphSpaceResource> morph(dynamic_cast<MorphSpaceResource*>(resource.Get()));
    // Both casts are checked before ApplyMorphData, so a resource or model of another type leaves
    // the model as it was loaded.
    auto* shaped = dynamic_cast<RenderModel*>(&model);
    if (morph == nullptr || shaped == nullptr) {
        return nullptr;
    }
    // An absent flag reads as false, so the selection is applied unbaked and returned for the
    // registry; with the flag true, null is returned instead.
    const bool bake = story_data::ReadBool(instance, keys.bake, false);
    shaped->ApplyMorphData(morph, selection, bake);
    // Baked vertices carry the shape; no state is kept for the entity.
    return bake ? nullptr : selection;
}

void InstanceModelStep::Visit(IKRPropertyContainer& instance) {
    const uint32_t guid = rule_description::ReadUnsigned(instance, AppearanceKeySet().guid, 0);
    // An entity without a GUID must not be handed another animal's model.
    if (guid == 0 || m_resources == nullptr || m_registry == nullptr) {
        return;
    }
    KRIntrusivePointer<KRURefCounted> model = BuildAttachedModel(instance);
    if (model == nullptr) {
        model = LoadPlainModel(instance);
    }
    if (model == nullptr) {
        return;
    }
    KRIntrusivePointer<KRURefCounted> morphState = ApplyMorph(instance, *model);
    m_registry->Set(guid, model, morphState);
}
