#pragma once

#include "core/math/Matrix44.h"
#include "core/strings/StringToken.h"
#include "core/util/FrameClock.h"
#include "properties/KRPropertyMap.h"
#include "world/Entity.h"
#include "world/EntityWorldServices.h"
#include "world/NullWorldServices.h"
#include "world/WorldKeys.h"
#include "world/attach/AttachmentFactories.h"
#include "world/attach/AttachmentManager.h"
#include "world/attach/AttachmentUpdateList.h"

#include <functional>
#include <string>
#include <vector>

using AttachLog = std::vector<std::string>;

// A game clock whose every frame is the step the test sets.
class StepClock final : public FrameClock {
public:
    StepClock() : FrameClock(nullptr, 0) {}
    float GetDeltaTime() const override { return step; }
    float step = 0.0f;
};

// A record of any kind that logs its updates and its deletion.
class ProbeRecord final : public AttachmentRecord {
public:
    // With a list, the record is queued on it at construction and becomes active at the next
    // flush; a test that passes null has to queue the record itself.
    ProbeRecord(AttachmentUpdateList* list, AttachLog& log, int32_t kind, const char* name)
        : AttachmentRecord(list), m_log(log), m_kind(kind), m_name(name) {}
    ~ProbeRecord() override { m_log.push_back(std::string("~") + m_name.CStr()); }

    void Update() override {
        m_log.push_back(std::string("update ") + m_name.CStr());
        // The log line is written first, so it precedes whatever the callback logs. Calling an
        // empty std::function would throw, hence the check.
        if (onUpdate) {
            onUpdate();
        }
    }
    int32_t GetKind() const override { return m_kind; }
    const StringToken& GetName() const override { return m_name; }
    void Enable() override {
        m_log.push_back(std::string("enable ") + m_name.CStr());
        if (onEnable) {
            onEnable();
        }
    }
    void Disable() override { m_log.push_back(std::string("disable ") + m_name.CStr()); }
    uint32_t GetId() const override { return id; }
    uint32_t GetKey() const override { return key; }
    Entity* GetParent() const override { return parent; }
    EntityHandle GetChildHandle() const override { return child; }
    // When this returns false during an attach, the manager deletes the record instead of adding
    // it.
    bool Initialize() override { return initializes; }
    void NotifyBuildComplete() override { m_log.push_back(std::string("built ") + m_name.CStr()); }
    void NotifyRemovedFromWorld() override {
        m_log.push_back(std::string("removed ") + m_name.CStr());
    }

    std::function<void()> onUpdate;
    std::function<void()> onEnable;
    uint32_t id = 0;
    uint32_t key = 0;
    Entity* parent = nullptr;
    EntityHandle child;
    bool initializes = true;

private:
    AttachLog& m_log;
    int32_t m_kind;
    StringToken m_name;
};

// Makes entity records as the real factory would, and remembers what it was asked.
class RecordingEntityAttachments final : public IEntityAttachmentFactory {
public:
    explicit RecordingEntityAttachments(AttachLog& log) : m_log(log) {}
    IAttachment* Create(AttachmentUpdateList& list, const AttachPointProvider& provider,
                        Entity& parent, IModelComponent&, Entity& child, const StringToken& bone,
                        const Matrix44& offset) override {
        variants.push_back(provider.GetVariant());
        // A default token may have no characters, and a std::string must not be built from null,
        // so such a bone is remembered as "".
        bones.push_back(bone.CStr() != nullptr ? bone.CStr() : "");
        offsets.push_back(offset);
        // The record takes the child's name, so attaching "Walker" later logs "update Walker" and
        // "~Walker".
        auto* record =
            new ProbeRecord(&list, m_log, IAttachment::kKindEntity, child.GetName().CStr());
        record->id = child.GetGUID();
        record->parent = &parent;
        record->child = EntityHandle(&child, nullptr);
        record->initializes = initializes;
        // Follows the outcome of initialisation: a record that is going to fail leaves its child
        // marked as not attached.
        KRPropertyMap::SetBool(child, kWorldKeyAttached, initializes);
        return record;
    }

    std::vector<int32_t> variants;
    std::vector<std::string> bones;
    std::vector<Matrix44> offsets;
    // Copied into each record as it is made, so a change affects later records only.
    bool initializes = true;

private:
    AttachLog& m_log;
};

// An entity with a name, a GUID, a "MotionType", an attachment component and a model.
inline KRIntrusivePointer<Entity> MakeAttachEntity(const char* name, uint32_t guid,
                                                   int32_t motionType = 1) {
    KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
    KRPropertyMap::SetStringToken(*map, StringToken("Name"), StringToken(name));
    KRPropertyMap::SetUnsignedIntValue(*map, StringToken("GUID"), guid);
    KRIntrusivePointer<Entity> entity(new Entity(map.Get()));
    KRPropertyMap::SetInt(*entity, kWorldKeyMotionType, motionType);
    // The entity gets its own new components. Without a model component the manager makes no
    // record for this parent.
    entity->Set(kWorldKeyAttachmentComponent,
                AttachmentComponentValue::MakeHandle(new AttachmentComponent()));
    entity->Set(kWorldKeyModelComponent, ModelComponentValue::MakeHandle(new NullModelComponent()));
    return entity;
}
