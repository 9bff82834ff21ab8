/*
 * Keeps a renderable for each entity in view and draws its model instance into the stages' queues.
 * Messages drive the membership: an add builds an instance and files its renderable under group,
 * entity and GUID, and a removal unfiles it before deleting it. Submission finds renderables by
 * GUID or by group, picks one camera for the whole batch, and passes on the entity's world matrix,
 * a render transform if one is in force, and the pose. The service at the end owns the view
 * together with the builder and binders it depends on.
 */
#include "render/entity/EntityView.h"

#include "messages/AddEntityToViewMessage.h"
#include "messages/EntityMessages.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/ListPropertyValues.h"
#include "properties/PropertyPayloadAccess.h"
#include "render/entity/IRenderEntity.h"
#include "render/entity/MeshModificationManager.h"
#include "render/morph/RenderModel.h"
#include "render/scene/QueueStage.h"

#include <algorithm>
#include <cmath>

namespace {

// Built on first use and kept, so the lookups made at each submission do not construct the token
// again.
const StringToken& RenderTransformKey() {
    static const StringToken key("RenderTransform");
    return key;
}

// A null map and a map without the key both give null, which callers read as no transform.
const Matrix44* FindTransform(const IKRPropertyContainer* map) {
    return map != nullptr ? map->GetValueOrDefault<Matrix44>(RenderTransformKey(), nullptr)
                          : nullptr;
}

// The entity a message about one entity names; null when it names none we can draw.
IRenderEntity* MessageEntity(KRMessage* message) {
    // Both casts are checked at run time, so a message of another class, or one pointing at some
    // other kind of object, gives null rather than a mistyped pointer.
    auto* pointer = dynamic_cast<ObjectPointerMessage*>(message);
    return pointer != nullptr ? dynamic_cast<IRenderEntity*>(pointer->GetObject()) : nullptr;
}

// The camera that billboards face: the first stage's that has one.
const RenderCamera* StageCamera(const StageList& stages) {
    // Stages are tried in index order whether or not they are enabled, so a disabled stage 0 can
    // still supply the camera.
    for (int i = 0; i < StageList::kCount; ++i) {
        if (QueueStage* stage = stages.Get(i); stage != nullptr && stage->GetCamera() != nullptr) {
            return stage->GetCamera();
        }
    }
    return nullptr;
}

// A list value's floats as type numbers; values no integer can hold are skipped.
bool ToHiddenType(float value, int32_t& out) {
    // The upper bound is exclusive because 2147483647 has no float of its own; the nearest is
    // 2147483648, one too many for int32_t. Converting a NaN or an out-of-range float would be
    // undefined behaviour.
    if (!std::isfinite(value) || value < -2147483648.0f || value >= 2147483648.0f) {
        return false;
    }
    // Truncates toward zero: 3.9 becomes 3 and -3.9 becomes -3.
    out = static_cast<int32_t>(value);
    return true;
}

} // namespace

EntityRenderable::EntityRenderable(KRIntrusivePointer<RenderModel> instance, IRenderEntity& entity,
                                   KRMessageManager* manager, const uint32_t* frameCounter)
    : KRUListener(manager), m_instance(std::move(instance)), m_entity(&entity),
      m_frameCounter(frameCounter) {
    IKRPropertyContainer* map = entity.GetPropertyMap();
    if (map != nullptr) {
        m_disabled = PassMask::FromEntity(*map);
        // Has to be read before the subscriptions below, which use the GUID as their target.
        // Without a property map it stays 0.
        m_guid = ReadEntityGuid(*map);
    }
    // The private list starts empty and disabled; SubmitPass fills one slot for the length of a
    // call.
    for (int i = 0; i < StageList::kCount; ++i) {
        m_ownStages.Set(i, nullptr);
        m_ownStages.SetEnabled(i, false);
    }
    // An entity that already carries the matrix starts with it in force, while m_transformCount
    // stays 0.
    if (FindTransform(map) != nullptr) {
        m_transformSource = TransformSource::kEntity;
    }
    if (manager != nullptr) {
        manager->Subscribe(MsgType::DrawBounds, this);
        manager->SubscribeTarget(static_cast<int32_t>(m_guid), MsgType::ApplyRenderTransform, this);
        manager->SubscribeTarget(static_cast<int32_t>(m_guid), MsgType::DisableRenderTransform,
                                 this);
    }
    if (map != nullptr && m_instance != nullptr) {
        static const StringToken kHideTypes("HideTypes");
        if (const std::vector<float>* types =
                PayloadAs<FloatListPropertyValue>(map->Get(kHideTypes)->GetValue())) {
            for (float type : *types) {
                int32_t id = 0;
                if (ToHiddenType(type, id)) {
                    m_instance->AddHiddenType(id);
                }
            }
        }
    }
}

EntityRenderable::~EntityRenderable() {
    // Undoes the constructor's subscriptions with the same types and target, so the manager does
    // not go on calling a deleted listener. A subscription added there needs its counterpart here.
    if (KRMessageManager* manager = GetManager()) {
        manager->Unsubscribe(MsgType::DrawBounds, this);
        manager->UnsubscribeTarget(static_cast<int32_t>(m_guid), MsgType::ApplyRenderTransform,
                                   this);
        manager->UnsubscribeTarget(static_cast<int32_t>(m_guid), MsgType::DisableRenderTransform,
                                   this);
    }
}

// The matrix is looked up again on each call, so a value changed in the property map shows at the
// next submission. Null also results when the chosen source no longer holds a matrix.
const Matrix44* EntityRenderable::CurrentRenderTransform() const {
    switch (m_transformSource) {
    case TransformSource::kEntity:
        return FindTransform(m_entity->GetPropertyMap());
    case TransformSource::kPayload:
        return FindTransform(m_transformPayload.Get());
    case TransformSource::kNone:
        break;
    }
    return nullptr;
}

// The reference is either the entity's own world matrix or m_scratch. The next call may overwrite
// m_scratch, so use the result before calling again.
const Matrix44& EntityRenderable::EffectiveWorld() {
    const Matrix44& world = m_entity->GetWorldMatrix();
    const Matrix44* transform = CurrentRenderTransform();
    if (transform == nullptr) {
        return world;
    }
    // The transform stands on the left. With translation kept in the last row, it therefore acts
    // in the entity's own space before the world matrix places the result.
    transform->Multiply(world, m_scratch);
    return m_scratch;
}

// Callers must have ruled out a null instance, as it is dereferenced here without a test.
void EntityRenderable::SubmitThrough(StageList& stages, const RenderCamera* camera) {
    const uint32_t frame = m_frameCounter != nullptr ? *m_frameCounter : 0;
    m_instance->SubmitToQueues(stages, camera, EffectiveWorld(), frame, m_entity->GetPose());
}

void EntityRenderable::Submit(StageList& stages) {
    SubmitFacing(stages, StageCamera(stages));
}

void EntityRenderable::SubmitFacing(StageList& stages, const RenderCamera* camera) {
    if (m_hidden || m_instance == nullptr) {
        return;
    }
    // Only the main and shadow passes are looked at here; when neither is left out, the list's
    // flags need not be touched at all.
    const bool main = IsLeftOut(PassMask::kMainPass);
    const bool shadow = IsLeftOut(PassMask::kShadowPass);
    if (!main && !shadow) {
        SubmitThrough(stages, camera);
        return;
    }
    // The list is shared by the whole batch. Without the restore below, one entity kept out of the
    // shadow pass would switch that stage off for the entities after it. Stages are only ever
    // disabled here, so one the caller had off stays off.
    const StageList::Flags flags = stages.SaveFlags();
    if (main) {
        stages.SetEnabled(0, false);
    }
    if (shadow) {
        stages.SetEnabled(1, false);
    }
    SubmitThrough(stages, camera);
    stages.RestoreFlags(flags);
}

void EntityRenderable::SubmitPass(QueueStage* stage, int32_t pass) {
    // The range test cannot be left to IsPassEnabled, which answers true for a negative index.
    if (pass < 0 || pass >= StageList::kCount || !IsPassEnabled(pass) || m_hidden ||
        m_instance == nullptr || stage == nullptr) {
        return;
    }
    // The stage is lent to the list for this one submission and cleared afterwards, so no pointer
    // to it is kept. As the other slots are null, the camera can only come from this stage.
    m_ownStages.Set(pass, stage);
    m_ownStages.SetEnabled(pass, true);
    SubmitThrough(m_ownStages, StageCamera(m_ownStages));
    m_ownStages.Set(pass, nullptr);
    m_ownStages.SetEnabled(pass, false);
}

// Either reason is enough: the pass's own setting or an outstanding hold. With one hold on pass 0,
// SetPassEnabled(0, true) clears the setting but the entity stays out until the release. The size
// test keeps larger pass numbers from reading past the counters.
bool EntityRenderable::IsLeftOut(uint32_t pass) const {
    return m_disabled.IsSet(pass) || (pass < m_passHolds.size() && m_passHolds[pass] > 0);
}

bool EntityRenderable::IsPassEnabled(int32_t pass) const {
    return pass < 0 || !IsLeftOut(static_cast<uint32_t>(pass));
}

void EntityRenderable::SetPassEnabled(int32_t pass, bool enabled) {
    if (pass >= 0) {
        // The mask records disabled passes, hence the inverted flag.
        m_disabled.Set(static_cast<uint32_t>(pass), !enabled);
    }
}

void EntityRenderable::HoldOutOfPass(int32_t pass) {
    // Holds are counted per pass: after two holds and one release the count is 1 and the entity is
    // still left out. An index outside the array is ignored. The count stops at 65535, since
    // wrapping to 0 would let the entity back in.
    if (pass >= 0 && static_cast<size_t>(pass) < m_passHolds.size() &&
        m_passHolds[static_cast<size_t>(pass)] < UINT16_MAX) {
        ++m_passHolds[static_cast<size_t>(pass)];
    }
}

void EntityRenderable::ReleasePassHold(int32_t pass) {
    // A release with no hold outstanding is ignored; decrementing an unsigned 0 would give 65535
    // and keep the entity out.
    if (pass >= 0 && static_cast<size_t>(pass) < m_passHolds.size() &&
        m_passHolds[static_cast<size_t>(pass)] > 0) {
        --m_passHolds[static_cast<size_t>(pass)];
    }
}

bool EntityRenderable::RayTest(const Ray& ray, ModelRayHit& hit) {
    if (m_instance == nullptr) {
        return false;
    }
    // Uses the same matrix and pose as submission, so the ray meets the model where it is drawn.
    // The hidden flag and the pass settings are not consulted.
    return m_instance->RayHit(EffectiveWorld(), m_entity->GetPose(), ray, hit);
}

bool EntityRenderable::TestParts(const Vector3& point, float radius) {
    return m_instance != nullptr && m_instance->AllMeshesAccept(point, radius);
}

bool EntityRenderable::ReplaceInstance(IInstanceReplacer& replacer) {
    if (m_instance == nullptr) {
        return false;
    }
    KRIntrusivePointer<RenderModel> replacement = replacer.Replace(*m_instance);
    if (replacement != nullptr && replacement.Get() != m_instance.Get()) {
        // Gives up this renderable's reference to the old instance, so a pointer obtained earlier
        // from GetInstance may no longer be valid.
        m_instance = std::move(replacement);
    }
    return true;
}

void EntityRenderable::OnMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    const int32_t type = message->GetTypeId();
    if (type == MsgType::DrawBounds) {
        if (m_instance != nullptr) {
            auto* pointer = dynamic_cast<ObjectPointerMessage*>(message);
            m_instance->DrawBounds(pointer != nullptr ? pointer->GetObject() : nullptr,
                                   EffectiveWorld(), m_entity->GetPose());
        }
    } else if (type == MsgType::ApplyRenderTransform) {
        // Applies are counted, but the newest alone decides the source. With payload A and then B,
        // B is in force; the first disable takes the count from 2 to 1 and B stays.
        ++m_transformCount;
        // The earlier payload is dropped whichever branch follows, so one is held only while the
        // source is kPayload.
        m_transformPayload.Reset();
        if (message->IsPropertyMapMessage()) {
            KRPropertyMap* payload = static_cast<KRPropertyMapMessage*>(message)->GetPayload();
            if (FindTransform(payload) != nullptr) {
                m_transformPayload = KRIntrusivePointer<KRPropertyMap>(payload);
                m_transformSource = TransformSource::kPayload;
            } else {
                // A payload without the matrix switches the transform off, yet it has been counted
                // and needs its own disable.
                m_transformSource = TransformSource::kNone;
            }
        } else {
            // A message without a payload (the dance controllers') turns on the transform the
            // entity keeps itself.
            m_transformSource = TransformSource::kEntity;
        }
    } else if (type == MsgType::DisableRenderTransform) {
        // Testing the count first makes a disable without an apply do nothing and keeps the count
        // from going negative. Only the disable that reaches 0 ends the transform.
        if (m_transformCount > 0 && --m_transformCount == 0) {
            m_transformSource = TransformSource::kNone;
            m_transformPayload.Reset();
        }
    }
}

EntityView::EntityView(KRMessageManager* manager, IModelResourceSource* resources,
                       ModelInstanceBuilder* builder)
    : KRUListener(manager), m_resources(resources), m_builder(builder) {
    // Without a manager the view hears no messages, and entities come and go only through direct
    // calls to AddEntity and RemoveEntity.
    if (manager == nullptr) {
        return;
    }
    // The destructor unsubscribes from an identical list; keep the two in step.
    for (int32_t type :
         {MsgType::AddEntityToView, MsgType::RemoveEntityFromView,
          MsgType::EntityViewPropertiesChanged, MsgType::HideEntity, MsgType::ShowEntity}) {
        manager->Subscribe(type, this);
    }
    // Announces the view with 1; the destructor sends the same message type with 0.
    KRIntrusivePointer<HideableMeshMessage> add(
        new HideableMeshMessage(MsgType::AddOrRemoveHideableMesh, this, 1));
    manager->Send(add.Get());
}

EntityView::~EntityView() {
    KRMessageManager* manager = GetManager();
    if (manager != nullptr) {
        // Done first, so that none of these messages reaches the view while its maps are being
        // emptied.
        for (int32_t type :
             {MsgType::AddEntityToView, MsgType::RemoveEntityFromView,
              MsgType::EntityViewPropertiesChanged, MsgType::HideEntity, MsgType::ShowEntity}) {
            manager->Unsubscribe(type, this);
        }
    }
    // Ownership runs through m_groups: AddEntity files a renderable in one group only, so each is
    // deleted once. The other two maps merely point at the same objects.
    for (auto& [group, renderables] : m_groups) {
        for (EntityRenderable* renderable : renderables) {
            delete renderable;
        }
    }
    m_groups.clear();
    m_byEntity.clear();
    m_byGuid.clear();
    if (manager != nullptr) {
        KRIntrusivePointer<HideableMeshMessage> remove(
            new HideableMeshMessage(MsgType::AddOrRemoveHideableMesh, this, 0));
        manager->Send(remove.Get());
    }
}

void EntityView::AddEntity(IRenderEntity& entity, const StringToken& group) {
    if (m_builder == nullptr || m_resources == nullptr || m_byEntity.count(&entity) != 0) {
        return;
    }
    KRIntrusivePointer<RenderModel> instance = m_builder->Build(entity, *m_resources);
    // An entity with nothing to draw is never filed, so a later RemoveEntity for it finds nothing
    // and returns.
    if (instance == nullptr || !instance->HasMeshes()) {
        return;
    }
    auto* renderable = new EntityRenderable(instance, entity, GetManager(), m_frameCounter);
    m_groups[group].push_back(renderable);
    m_byEntity[&entity] = renderable;
    // A GUID already present is redirected to the newer renderable; RemoveEntity allows for this.
    m_byGuid[renderable->GetGuid()] = renderable;
    // Brings the new instance up to the current list, since SetHiddenTypes reaches only the
    // renderables filed when it runs.
    instance->SetHideIds(m_hiddenTypes);
}

void EntityView::RemoveEntity(IRenderEntity& entity) {
    auto found = m_byEntity.find(&entity);
    if (found == m_byEntity.end()) {
        return;
    }
    EntityRenderable* renderable = found->second;
    // The renderable does not record its group, so the groups are searched until it turns up. A
    // group emptied this way stays in the map, and GetGroup then answers an empty list, not null.
    for (auto& [group, renderables] : m_groups) {
        auto place = std::find(renderables.begin(), renderables.end(), renderable);
        if (place != renderables.end()) {
            renderables.erase(place);
            break;
        }
    }
    auto byGuid = m_byGuid.find(renderable->GetGuid());
    // The entry may belong to another renderable. If two entities share GUID 7, adding the second
    // redirects 7 to it, and removing the first must leave that entry in place.
    if (byGuid != m_byGuid.end() && byGuid->second == renderable) {
        m_byGuid.erase(byGuid);
    }
    m_byEntity.erase(found);
    delete renderable;
}

EntityRenderable* EntityView::FindByGuid(uint32_t guid) const {
    auto found = m_byGuid.find(guid);
    return found != m_byGuid.end() ? found->second : nullptr;
}

void EntityView::SubmitEntities(const std::vector<EntityHandle>& entities, StageList& stages) {
    const RenderCamera* camera = StageCamera(stages);
    for (const EntityHandle& handle : entities) {
        // Checked before the GUID lookup, because a renderable reads its entity through a bare
        // pointer and must not be drawn once the entity is gone.
        if (handle.Get() == nullptr) {
            continue;
        }
        if (EntityRenderable* renderable = FindByGuid(static_cast<uint32_t>(handle.GetId()))) {
            renderable->SubmitFacing(stages, camera);
        }
    }
}

void EntityView::SubmitGroups(const std::vector<StringToken>& groups,
                              const std::vector<EntityHandle>& leaveOut, StageList& stages) {
    const RenderCamera* camera = StageCamera(stages);
    for (const StringToken& name : groups) {
        auto group = m_groups.find(name);
        if (group == m_groups.end()) {
            continue;
        }
        // Exclusion compares ids only, so a handle whose object is gone still leaves its GUID out.
        // A group listed twice is submitted twice.
        for (EntityRenderable* renderable : group->second) {
            const uintptr_t id = renderable->GetGuid();
            const bool left = std::any_of(leaveOut.begin(), leaveOut.end(),
                                          [id](const EntityHandle& h) { return h.GetId() == id; });
            if (!left) {
                renderable->SubmitFacing(stages, camera);
            }
        }
    }
}

ISceneRenderObject* EntityView::GetRenderObject(const EntityHandle& entity) {
    if (entity.Get() == nullptr) {
        return nullptr;
    }
    return FindByGuid(static_cast<uint32_t>(entity.GetId()));
}

EntityRenderable* EntityView::FindRenderable(const IRenderEntity& entity) const {
    auto found = m_byEntity.find(&entity);
    return found != m_byEntity.end() ? found->second : nullptr;
}

IRenderEntity* EntityView::FindEntityForMesh(const ModelMesh& mesh) const {
    // When several instances match, the first wins, going by the map's group order and then by
    // order of adding.
    for (const auto& [group, renderables] : m_groups) {
        for (EntityRenderable* renderable : renderables) {
            if (renderable->GetInstance() != nullptr &&
                renderable->GetInstance()->HasMeshNamedAs(mesh)) {
                return renderable->GetEntity();
            }
        }
    }
    return nullptr;
}

void EntityView::SetHiddenTypes(const std::vector<int32_t>& types) {
    m_hiddenTypes = types;
    for (const auto& [group, renderables] : m_groups) {
        for (EntityRenderable* renderable : renderables) {
            if (renderable->GetInstance() != nullptr) {
                renderable->GetInstance()->SetHideIds(m_hiddenTypes);
            }
        }
    }
}

// The pointer leads into m_groups and stays valid while the view lives, but adding or removing
// entities changes the list behind it, so do not do either while iterating.
const std::vector<EntityRenderable*>* EntityView::GetGroup(const StringToken& group) const {
    auto found = m_groups.find(group);
    return found != m_groups.end() ? &found->second : nullptr;
}

void EntityView::OnMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    const int32_t type = message->GetTypeId();
    // The handled types all concern one entity, so it is resolved once here and a message without
    // one is dropped.
    IRenderEntity* entity = MessageEntity(message);
    if (entity == nullptr) {
        return;
    }
    if (type == MsgType::AddEntityToView) {
        auto* add = dynamic_cast<AddEntityToViewMessage*>(message);
        // A message of this type but another class still adds its entity, under a default token as
        // the group.
        AddEntity(*entity, add != nullptr ? add->GetViewName() : StringToken());
    } else if (type == MsgType::RemoveEntityFromView) {
        RemoveEntity(*entity);
    } else if (type == MsgType::EntityViewPropertiesChanged) {
        EntityRenderable* renderable = FindRenderable(*entity);
        if (renderable != nullptr && renderable->GetInstance() != nullptr && m_builder != nullptr) {
            // The hooks run again on the existing instance, so the renderable keeps its pass
            // holds, hidden flag and render transform.
            m_builder->ApplyHooks(*entity, *renderable->GetInstance(), false);
        }
    } else if (type == MsgType::HideEntity || type == MsgType::ShowEntity) {
        // Hiding an entity that is not in the view leaves no trace; if it is added later, it
        // starts visible.
        if (EntityRenderable* renderable = FindRenderable(*entity)) {
            renderable->SetHidden(type == MsgType::HideEntity);
        }
    }
}

// Members are initialised in the order the header declares them, and that order matters: the
// listener, the dirt binder and the view each take a raw pointer to an earlier member. The
// listener also exists before the view's constructor sends its announcement.
EntityViewService::EntityViewService(KRMessageManager* manager, IModelResourceSource* resources,
                                     InstanceHook* extraHook,
                                     MeshModificationManager* meshModification)
    : m_registry(std::make_unique<HiddenMeshTypeRegistry>()),
      m_registryListener(std::make_unique<HiddenMeshTypeListener>(m_registry.get(), manager)),
      m_blendAlphaMap(std::make_unique<StringToken>("BlendAlphaMap")),
      m_builder(std::make_unique<ModelInstanceBuilder>(meshModification)),
      m_binders(std::make_unique<MaterialParameterBinderList>()),
      m_dirtBinder(std::make_unique<TextureParameterBinder>(StringToken("DirtyTexture"),
                                                            m_blendAlphaMap.get())),
      m_view(std::make_unique<EntityView>(manager, resources, m_builder.get())) {
    m_binders->Add(m_dirtBinder.get());
    m_builder->AddHook(m_binders.get());
    if (extraHook != nullptr) {
        m_builder->AddHook(extraHook);
    }
}

EntityViewService::~EntityViewService() {
    // The view goes first because it points at the builder, and so that its withdrawal message
    // goes out while the listener and registry still exist. The order matches the reverse of the
    // declarations.
    m_view.reset();
    m_dirtBinder.reset();
    m_binders.reset();
    m_builder.reset();
    m_blendAlphaMap.reset();
    m_registryListener.reset();
    m_registry.reset();
}
