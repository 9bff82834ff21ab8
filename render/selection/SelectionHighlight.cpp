/*
 * Makes the effect that a request's property map describes. CreateEffect reads the type, then
 * either clones a named marker model or builds a copy of the entity's own model for a sparkle,
 * highlight or fade. Settings the map lacks take defaults, so even a null map asks for a
 * highlight. A null result means no effect: no resource source, an unknown type, or no usable
 * model.
 */
#include "render/selection/SelectionHighlight.h"

#include "core/strings/KRString.h"
#include "core/strings/KRUnicodeString.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyPayloadAccess.h"
#include "properties/StringPropertyValues.h"
#include "properties/TokenPropertyValues.h"
#include "render/entity/EntityView.h"
#include "render/entity/IRenderEntity.h"
#include "render/entity/ModelInstanceBuilder.h"
#include "render/morph/RenderModel.h"
#include "render/scene/IRenderMaterial.h"

namespace {

// A name as data writes it: a token, a narrow or a wide text, or a resource name.
bool ReadSelectionName(const IKRPropertyContainer& map, const char* key, KRUnicodeString& out) {
    const KRPropertyValue* value = map.Get(StringToken(key))->GetValue();
    // Data may hold the same name in any of four payload types; each is brought to wide text, so
    // callers need not know which it was.
    if (const UnicodeStringToken* token = PayloadAs<UnicodeStringTokenPropertyValue>(value)) {
        out = KRUnicodeString(token->CStr());
    } else if (const KRUnicodeString* wide = PayloadAs<UnicodeStringValue>(value)) {
        out = *wide;
    } else if (const StringToken* narrowToken = PayloadAs<StringTokenValue>(value)) {
        out.AssignNarrow(narrowToken->CStr());
    } else if (const KRString* narrow = PayloadAs<StringPropertyValue>(value)) {
        out.AssignNarrow(narrow->CStr());
    } else {
        // A value of another type, such as a number, counts as no name and leaves out unchanged.
        return false;
    }
    return !out.IsEmpty();
}

// Only a missing, empty or non-text type becomes "Highlight"; an unknown name is returned as it
// stands, and CreateEffect refuses it.
StringToken ReadSelectionType(const IKRPropertyContainer* map) {
    KRUnicodeString text;
    if (map == nullptr || !ReadSelectionName(*map, "SelectionType", text)) {
        return StringToken("Highlight");
    }
    KRString narrow;
    narrow.AssignWide(text.CStr());
    return StringToken(narrow.CStr());
}

template <class T>
T ReadOr(const IKRPropertyContainer* map, const char* key, T fallback) {
    if (map == nullptr) {
        return fallback;
    }
    // The result may point to the local fallback, so it is copied out before the function returns.
    return *map->GetValueOrDefault<T>(StringToken(key), &fallback);
}

} // namespace

// The fallbacks repeat the member defaults of FadeSettings, so a changed default belongs in both
// places. Alphas pass through unclamped, as FadeEffect clamps them.
FadeSettings ReadFadeSettings(const IKRPropertyContainer* map) {
    FadeSettings settings;
    settings.startAlpha = ReadOr<float>(map, "StartAlpha", 0.0f);
    settings.endAlpha = ReadOr<float>(map, "EndAlpha", 0.5f);
    settings.fadeTime = ReadOr<float>(map, "FadeTime", 0.5f);
    settings.loop = ReadOr<bool>(map, "FadeLoop", false);
    settings.bidirectional = ReadOr<bool>(map, "FadeBiDirectional", true);
    settings.blendMode = ReadOr<int32_t>(map, "FadeBlendMode", 0);
    return settings;
}

// Indicator and fade keep the entity's address and the sparkle that of its world matrix, so the
// entity has to outlive the effect returned.
std::unique_ptr<SelectionEffect> SelectionHighlight::CreateEffect(const IKRPropertyContainer* map,
                                                                  uint32_t targetId,
                                                                  IRenderEntity& entity) {
    const StringToken type = ReadSelectionType(map);
    IModelResourceSource* resources = m_services.resources;
    if (resources == nullptr) {
        return nullptr;
    }
    if (type == StringToken("IndicateEntity")) {
        KRUnicodeString modelName;
        if (map == nullptr || !ReadSelectionName(*map, "ModelName", modelName)) {
            return nullptr;
        }
        KRIntrusivePointer<RenderModel> model =
            resources->RequestModel(UnicodeStringToken(modelName));
        // The marker is a clone, so the effect does not work on the model the resource source
        // returned.
        KRIntrusivePointer<RenderModel> marker = model != nullptr ? model->Clone() : nullptr;
        if (marker == nullptr) {
            return nullptr;
        }
        return std::make_unique<IndicatorEffect>(targetId, marker, m_services.queues, &entity);
    }
    const bool sparkle = type == StringToken("Sparkle");
    const bool highlight = type == StringToken("Highlight");
    const bool fade = type == StringToken("Fade");
    // Refused before the builder runs, so an unknown type costs no model copy.
    if (!sparkle && !highlight && !fade) {
        return nullptr;
    }
    // A copy of the model of its own, so that its materials may change freely; no hooks.
    ModelInstanceBuilder builder(m_services.meshModification);
    KRIntrusivePointer<RenderModel> copy = builder.Build(entity, *resources);
    // Without meshes there is nothing to tint, highlight or put a sparkle on.
    if (copy == nullptr || !copy->HasMeshes()) {
        return nullptr;
    }
    // The sparkle only reads vertices from the copy and never submits it, so it needs no
    // EntityRenderable. It gets the matrix by address and so sees the entity's later moves.
    if (sparkle) {
        return std::make_unique<SparkleEffect>(
            copy, targetId, &entity.GetWorldMatrix(), entity.GetPose(), m_services.messages,
            m_services.particles, SparkleSettings::Read(map), m_services.random);
    }
    auto renderable = std::make_unique<EntityRenderable>(copy, entity, m_services.messages,
                                                         m_services.frameCounter);
    if (highlight) {
        KRIntrusivePointer<IRenderMaterial> material;
        KRUnicodeString materialName;
        if (map != nullptr && ReadSelectionName(*map, "highlightMaterial", materialName)) {
            material = resources->RequestMaterial(UnicodeStringToken(materialName));
        }
        // The material may be null here, when the map names none or the request finds none. The
        // local reference ends with this return; HighlightEffect takes its own in m_material.
        return std::make_unique<HighlightEffect>(std::move(renderable), targetId, material.Get(),
                                                 m_services.queues);
    }
    // Only Fade is left at this point. The view service and the entity go along so that the effect
    // can find and hold the entity's own renderable.
    return std::make_unique<FadeEffect>(std::move(renderable), targetId, m_services.queues,
                                        m_services.clock, ReadFadeSettings(map), m_services.views,
                                        &entity);
}
