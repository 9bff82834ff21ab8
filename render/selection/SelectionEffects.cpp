/*
 * Draws the marks a selection puts on an entity: a highlighted copy, a fading copy, sparkles on
 * the surface or a marker model. Highlight, fade and marker share one path: Bind hands the queue
 * this draw's camera and device, a model submits its items, and the context draws them. Highlight
 * and fade fill their queue once per frame key and reuse it for further draws of that frame, while
 * the marker refills and clears it at each draw. The sparkle uses no queue and moves a particle
 * system instead. A fade also holds the entity's own renderable out of the main pass until it is
 * destroyed.
 */
#include "render/selection/SelectionEffects.h"

#include "core/strings/KRString.h"
#include "core/strings/KRUnicodeString.h"
#include "core/util/FrameClock.h"
#include "core/util/IRandomGenerator.h"
#include "core/util/RandomSequence.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/PropertyPayloadAccess.h"
#include "properties/StringPropertyValues.h"
#include "properties/TokenPropertyValues.h"
#include "render/entity/EntityView.h"
#include "render/entity/IRenderEntity.h"
#include "render/morph/RenderModel.h"
#include "render/particles/ParticleEffectSet.h"
#include "render/ral/IRALEffect.h"
#include "render/scene/ParamTranslation.h"
#include "render/scene/RenderCamera.h"
#include "render/scene/RenderMaterial.h"
#include "render/scene/RenderQueue.h"

#include <algorithm>
#include <utility>

namespace {

// Settings come from data: an alpha that is no number counts as 0.
float ClampUnit(float value) {
    // The test against 0 is false for NaN as well as for negatives, so 1.7 gives 1 while -0.2 and
    // NaN give 0.
    return value > 0.0f ? std::min(value, 1.0f) : 0.0f;
}

// Replaces every material by a copy tinted to the start alpha that blends by source alpha.
class TintCopyMapper final : public MaterialMapper {
public:
    explicit TintCopyMapper(const TintModifier& tint) : m_copier(tint) {}
    IRenderMaterial* Map(IRenderMaterial* material) override {
        auto* source = dynamic_cast<RenderMaterial*>(material);
        if (source == nullptr) {
            // A material of another class cannot be copied here, so the model keeps the one it
            // has.
            return material;
        }
        KRIntrusivePointer<RenderMaterial> copy;
        m_copier.Apply(copy, *source);
        if (copy == nullptr) {
            return material;
        }
        // The model takes its own reference when it stores the result.
        m_made.push_back(copy);
        // The local reference ends with this return; the one in m_made keeps the raw pointer valid
        // until the model has stored it, so the mapper has to live through MapMaterials.
        return copy.Get();
    }

private:
    TintCopyModifier m_copier;
    std::vector<KRIntrusivePointer<RenderMaterial>> m_made;
};

} // namespace

// Draws on the device of the last Bind, which therefore has to come first.
void SelectionDrawContext::Draw() {
    if (RenderQueue* queue = GetQueue()) {
        queue->Draw(m_device);
    }
}

// --- HighlightEffect

HighlightEffect::HighlightEffect(std::unique_ptr<EntityRenderable> renderable, uint32_t targetId,
                                 IRenderMaterial* material, const SelectionQueueArgs& queueArgs)
    : SelectionEffect(targetId), m_renderable(std::move(renderable)), m_material(material),
      m_queue(new OverrideMaterialQueue(queueArgs.context, queueArgs.allocator, queueArgs.modes,
                                        material, &m_spec)),
      m_context(m_queue) {
    // These four values stay each mesh's own under the highlight material. The queue was given the
    // address of m_spec in the initialiser list, which works because m_spec is declared, and so
    // constructed, before m_queue.
    m_spec.AddValueParameter(MakeParamName("AlphaTestEnable"));
    m_spec.AddValueParameter(MakeParamName("AlphaRef"));
    m_spec.AddValueParameter(MakeParamName("MaterialAmbient"));
    m_spec.AddTextureParameter(MakeParamName("DiffuseMap"));
}

// Defined here because the header only forward-declares EntityRenderable, and unique_ptr needs the
// complete type to delete it.
HighlightEffect::~HighlightEffect() = default;

// Moves the near plane out by kNearScale for the copy alone. In the usual perspective mapping a
// larger near distance gives a smaller depth at the same place: with near 1, far 100 and a point
// at distance 10, depth drops from about 0.9091 to 0.9086, enough for the copy to win over the
// entity's equal faces.
void HighlightEffect::Draw(uint32_t frameKey, IRALDevice* device, RenderCamera* camera) {
    if (m_renderable == nullptr || camera == nullptr) {
        return;
    }
    // Only the depth mapping changes: the copy lands just in front of the entity's own faces.
    const float nearDistance = camera->GetNearDistance();
    camera->SetNearDistance(nearDistance * kNearScale);
    camera->Apply();
    m_context.Bind(camera, device);
    // The key is an unsigned 32-bit number and m_lastKey a signed 64-bit one starting at -1, so
    // the first draw always submits, even with key 0. Bind comes before this because items sort
    // against the camera.
    if (frameKey != m_lastKey) {
        m_context.Clear();
        m_lastKey = frameKey;
        m_renderable->SubmitPass(&m_context, 0);
    }
    m_context.Draw();
    // The camera belongs to the caller, so whatever is drawn next must find the old near distance.
    // A return added between the two changes would leave it shifted.
    camera->SetNearDistance(nearDistance);
    camera->Apply();
}

// --- FadeEffect

FadeEffect::FadeEffect(std::unique_ptr<EntityRenderable> renderable, uint32_t targetId,
                       const SelectionQueueArgs& queueArgs, const FrameClock* clock,
                       const FadeSettings& settings, EntityViewService* views,
                       IRenderEntity* entity)
    : SelectionEffect(targetId), m_renderable(std::move(renderable)), m_settings(settings),
      m_modifier(ClampUnit(settings.startAlpha), settings.blendMode), m_cache(&m_modifier),
      m_clock(clock), m_views(views), m_entity(entity),
      m_context(new RenderQueue(queueArgs.context, queueArgs.allocator, queueArgs.modes)),
      m_hasBlendMode(settings.blendMode != 0) {
    // The initialiser list copied the raw settings and clamped the start alpha only for
    // m_modifier; CurrentAlpha reads m_settings, so both ends are clamped here too.
    m_settings.startAlpha = ClampUnit(settings.startAlpha);
    m_settings.endAlpha = ClampUnit(settings.endAlpha);
    HoldOwnMainPass();
    RenderModel* copy = m_renderable != nullptr ? m_renderable->GetInstance() : nullptr;
    if (copy == nullptr) {
        return;
    }
    // With a blend mode the copies come from m_cache, with "tintColor" registered before any is
    // made, and Draw looks each one up again. With mode 0 a local mapper makes plain copies and
    // the registry is not used.
    if (m_hasBlendMode) {
        m_cache.GetRegistry().AddSyncParameter(MakeParamName("tintColor"));
        copy->MapMaterials(m_cache);
    } else {
        TintCopyMapper mapper(m_modifier);
        copy->MapMaterials(mapper);
    }
    std::vector<IRenderMaterial*> materials;
    copy->CollectMaterials(materials);
    for (IRenderMaterial* material : materials) {
        if (auto* values = dynamic_cast<RenderMaterial*>(material)) {
            m_materials.emplace_back(values);
        }
    }
    // std::unique drops only equal neighbours, so sorting comes first: A, B, A becomes A, A, B and
    // then A, B. Without it a material shared by two meshes would be tinted twice per step.
    // std::less orders unrelated pointers reliably, which a plain < does not promise.
    std::sort(m_materials.begin(), m_materials.end(), [](const auto& a, const auto& b) {
        return std::less<RenderMaterial*>()(a.Get(), b.Get());
    });
    m_materials.erase(std::unique(m_materials.begin(), m_materials.end()), m_materials.end());
    const StringToken tint = MakeParamName("tintColor");
    for (const auto& material : m_materials) {
        // The entry is a raw pointer into the material; m_materials keeps that material alive as
        // long as the effect.
        m_tints.push_back(material->FindParam(tint));
    }
}

FadeEffect::~FadeEffect() {
    // The copy goes first, so the entity's own renderable returns to the main pass only after its
    // replacement is gone.
    m_renderable.reset();
    ReleaseOwnMainPass();
}

// A hold rather than a switch: fades of one entity stack, and the entity's own data may keep
// it out of the main pass for good.
void FadeEffect::HoldOwnMainPass() {
    if (m_views == nullptr || m_entity == nullptr) {
        return;
    }
    m_heldOwn = m_views->GetView().FindRenderable(*m_entity);
    if (m_heldOwn != nullptr) {
        m_heldOwn->HoldOutOfPass(PassMask::kMainPass);
    }
}

// Runs from the destructor and uses the view service and the entity again, so both must outlive
// the fade. The fade does not own m_heldOwn, so the pointer is only compared until the view is
// seen to return it still.
void FadeEffect::ReleaseOwnMainPass() {
    if (m_heldOwn == nullptr || m_views == nullptr || m_entity == nullptr) {
        return;
    }
    // Only the renderable it held: one made since for the entity was never held.
    if (m_views->GetView().FindRenderable(*m_entity) == m_heldOwn) {
        m_heldOwn->ReleasePassHold(PassMask::kMainPass);
    }
    m_heldOwn = nullptr;
}

// Computes the alpha from the time before this step and then adds the delta, so a fade begins
// exactly at its start alpha. From 0 to 0.5 in 0.5 s with steps of 0.25 s, the results are 0,
// 0.25, 0.5. Each unfrozen call moves the time, which is why Draw calls it at most once per frame
// key.
float FadeEffect::CurrentAlpha() {
    const float fadeTime = m_settings.fadeTime;
    const float start = m_settings.startAlpha;
    const float end = m_settings.endAlpha;
    if (m_frozen) {
        // Without a fade time (or one that is no number) there is no fraction to hold: the end
        // alpha stands.
        if (!(fadeTime > 0.0f)) {
            return end;
        }
        // The last step may have carried m_elapsed past the fade time, so the fraction is capped:
        // 0.6 of 0.5 s counts as 1, not 1.2.
        const float fraction = std::min(m_elapsed / fadeTime, 1.0f);
        return (1.0f - fraction) * start + fraction * end;
    }
    // Without a clock the time stands still and a fade with a positive fade time stays at its
    // start alpha.
    const float delta = m_clock != nullptr ? m_clock->GetDeltaTime() : 0.0f;
    // A fade time of 0, below 0 or NaN fails this test at once, so the division never sees it.
    if (m_elapsed < fadeTime) {
        const float fraction = m_elapsed / fadeTime;
        m_elapsed += delta;
        return (1.0f - fraction) * start + fraction * end;
    }
    if (!m_settings.loop) {
        return end;
    }
    // The ends trade places and this step counts as the first of the way back. In the example
    // above the third call swaps to 0.5 and 0, sets m_elapsed to 0.25 and returns 0.5; the fourth
    // returns 0.25.
    if (m_settings.bidirectional) {
        m_elapsed = delta;
        std::swap(m_settings.startAlpha, m_settings.endAlpha);
        return m_settings.startAlpha;
    }
    // A one-way loop shows the end alpha for this step and jumps back to the start alpha at the
    // next.
    m_elapsed = 0.0f;
    return end;
}

// Tints and draws the copy. A second draw with the same key skips to the queue's items, so the
// fade does not run faster when the entity is drawn several times in a frame.
void FadeEffect::Draw(uint32_t frameKey, IRALDevice* device, RenderCamera* camera) {
    if (m_renderable == nullptr) {
        return;
    }
    m_context.Bind(camera, device);
    if (frameKey != m_lastKey) {
        m_lastKey = frameKey;
        m_context.Clear();
        m_renderable->SubmitPass(&m_context, 0);
        // When nothing was submitted, the fade's time does not advance either.
        if (!m_context.IsEmpty()) {
            if (m_hasBlendMode) {
                for (const auto& material : m_materials) {
                    m_cache.GetRegistry().Lookup(material.Get());
                }
            }
            // TintParam receives no alpha, so this step's value has to be in m_modifier before the
            // loop.
            m_modifier.SetValue(CurrentAlpha());
            for (MaterialParam* tint : m_tints) {
                if (tint != nullptr) {
                    m_modifier.TintParam(*tint);
                }
            }
        }
    }
    m_context.Draw();
}

// --- SparkleEffect

namespace {

// The index follows the order in which SparkleSettings::Read uses the keys; a new key has to be
// added in both places.
const StringToken& SparkleKey(int index) {
    static const StringToken keys[] = {
        StringToken("IXBSparklePSysName"), StringToken("IXBSparklePSysSpawnRate"),
        StringToken("IXBSparklePSysSpeed"), StringToken("IXBSparklePSysSpawnRatePercent"),
        StringToken("IXBSparkleUseRandomPattern")};
    return keys[index];
}

// Without a generator the numbers come from the static RandomSequence.
int32_t NextRandom(IRandomGenerator* random) {
    return random != nullptr ? random->Rand() : RandomSequence::Next();
}

} // namespace

SparkleSettings SparkleSettings::Read(const IKRPropertyContainer* map) {
    SparkleSettings settings;
    if (map == nullptr) {
        return settings;
    }
    // The key holds a resource name; a token or a text names the system as well.
    const KRPropertyValueRef* held = map->Get(SparkleKey(0));
    const KRPropertyValue* value = held != nullptr ? held->GetValue() : nullptr;
    KRString narrow;
    // The payload types are tried in turn and the first match is narrowed to a KRString, as the
    // system name is a narrow token.
    if (const UnicodeStringToken* wide = PayloadAs<UnicodeStringTokenPropertyValue>(value)) {
        narrow.AssignWide(wide->CStr());
    } else if (const KRUnicodeString* text = PayloadAs<UnicodeStringValue>(value)) {
        narrow.AssignWide(text->CStr());
    } else if (const StringToken* token = PayloadAs<StringTokenValue>(value)) {
        narrow = KRString(token->CStr());
    } else if (const KRString* plain = PayloadAs<StringPropertyValue>(value)) {
        narrow = *plain;
    }
    // A missing, empty or differently typed name keeps the default system.
    if (!narrow.IsEmpty()) {
        settings.systemName = StringToken(narrow.CStr());
    }
    // Each field is passed as its own fallback, so a missing key writes the default back over
    // itself.
    settings.spawnRate = *map->GetValueOrDefault<float>(SparkleKey(1), &settings.spawnRate);
    settings.maxSpeed = *map->GetValueOrDefault<float>(SparkleKey(2), &settings.maxSpeed);
    settings.spawnRatePercent =
        *map->GetValueOrDefault<float>(SparkleKey(3), &settings.spawnRatePercent);
    settings.randomPattern = *map->GetValueOrDefault<bool>(SparkleKey(4), &settings.randomPattern);
    return settings;
}

SparkleEffect::SparkleEffect(KRIntrusivePointer<RenderModel> instance, uint32_t targetId,
                             const Matrix44* world, amv::anim::Pose* pose,
                             KRMessageManager* manager, ResourceDatabase* resources,
                             const SparkleSettings& settings, IRandomGenerator* random)
    : SelectionEffect(targetId), KRUListener(manager), m_instance(std::move(instance)),
      m_world(world), m_pose(pose),
      m_particles(std::make_unique<ParticleEffectSet>(manager, resources)), m_settings(settings),
      m_random(random) {
    if (manager != nullptr) {
        manager->Subscribe(MsgType::SettingDeactivated, this);
    }
}

SparkleEffect::~SparkleEffect() {
    // OnMessage uses m_particles, so the subscription ends before the set is deleted.
    if (KRMessageManager* manager = GetManager()) {
        manager->Unsubscribe(MsgType::SettingDeactivated, this);
    }
    m_particles.reset();
}

void SparkleEffect::OnMessage(KRMessage* message) {
    if (message != nullptr && message->GetTypeId() != 0 &&
        message->GetTypeId() == MsgType::SettingDeactivated) {
        m_particles->Clear();
    }
}

void SparkleEffect::Stop() {
    m_particles->StopActive();
}

// Takes no notice of the frame key: each draw, even a second one in the same frame, moves the
// sparkle on.
void SparkleEffect::Draw(uint32_t /*frameKey*/, IRALDevice* /*device*/, RenderCamera* /*camera*/) {
    if (m_instance == nullptr) {
        return;
    }
    // Freeze only sets the flag; the particles stop here at the next draw, and the first draw
    // after Unfreeze activates the system again.
    if (m_frozen) {
        Stop();
        return;
    }
    const auto meshCount = static_cast<int32_t>(m_instance->MeshCount());
    if (meshCount <= 0) {
        return;
    }
    // In turn, the index steps before use: with three meshes the draws visit 1, 2, 0. The vertex
    // index below steps in the same draw, so one mesh is not finished before the next.
    const int32_t mesh = m_settings.randomPattern ? NextRandom(m_random) % meshCount
                                                  : (m_mesh + 1 >= meshCount ? 0 : m_mesh + 1);
    // Stored before the vertex check, so a mesh without vertices is passed over at the next draw
    // instead of being met again.
    m_mesh = mesh;
    KRIntrusivePointer<ModelMesh> chosen = m_instance->GetMesh(static_cast<size_t>(mesh));
    const int32_t vertexCount = chosen != nullptr ? chosen->GetVertexCount() : 0;
    // A mesh without vertices has no place for the sparkle this frame.
    if (vertexCount <= 0) {
        return;
    }
    // The kept index may come from a larger mesh: wrap at or past the count.
    const int32_t vertex = m_settings.randomPattern
                               ? NextRandom(m_random) % vertexCount
                               : (m_vertex + 1 >= vertexCount ? 0 : m_vertex + 1);
    // Wrapped against this mesh's count: 99 kept from a larger mesh becomes 0 in one with 24
    // vertices.
    m_vertex = vertex;
    Vector3 position;
    Vector3 normal;
    if (!chosen->GetVertexPosition(vertex, 0, position)) {
        return;
    }
    chosen->GetVertexPosition(vertex, 1, normal);
    Matrix44 meshWorld;
    chosen->GetWorldMatrix(m_world != nullptr ? *m_world : Matrix44::Identity(), m_pose, meshWorld);
    Vector3 worldPosition;
    meshWorld.TransformPoint(worldPosition, position);
    // The system has to be made active before GetActive can return its control; the rates are set
    // again at every draw.
    m_particles->SetActive(m_settings.systemName);
    ParticleEffectControl* control = m_particles->GetActive();
    if (control == nullptr) {
        return;
    }
    control->SetDirection(worldPosition, normal);
    control->SetSpawnRate(m_settings.spawnRate);
    control->SetMaxSpeed(m_settings.maxSpeed);
}

// --- IndicatorEffect

IndicatorEffect::IndicatorEffect(uint32_t targetId, KRIntrusivePointer<RenderModel> marker,
                                 const SelectionQueueArgs& queueArgs, IRenderEntity* entity)
    : SelectionEffect(targetId), m_marker(std::move(marker)), m_entity(entity),
      m_context(new RenderQueue(queueArgs.context, queueArgs.allocator, queueArgs.modes)) {}

IndicatorEffect::~IndicatorEffect() = default;

// Copies the entity's matrix at each draw, so the marker follows a moving entity.
void IndicatorEffect::Draw(uint32_t frameKey, IRALDevice* device, RenderCamera* camera) {
    if (m_marker == nullptr || m_entity == nullptr) {
        return;
    }
    m_world.Copy(m_entity->GetWorldMatrix());
    m_context.Bind(camera, device);
    StageList passes;
    passes.Set(0, &m_context);
    passes.SetEnabled(0, true);
    m_marker->SubmitToQueues(passes, camera, m_world, frameKey, nullptr);
    m_context.Draw();
    // Emptied after every draw, since no key check guards the submission; otherwise the next draw
    // would add the marker a second time.
    m_context.Clear();
}
