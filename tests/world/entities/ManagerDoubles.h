#pragma once

#include "core/util/IFrameTimeSource.h"
#include "messages/EntityMessages.h"
#include "messages/KRMessageManager.h"
#include "messages/KRUListener.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyMap.h"
#include "world/Entity.h"
#include "world/EntityManager.h"
#include "world/EntityWorldServices.h"
#include "world/IEntityInstanceStore.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

// One line per event, shared by the doubles of a test so that their order shows.
using EventLog = std::vector<std::string>;

// Tells two cases apart in the log: "?" means there was no entity, while an empty name means an
// entity whose name has no text.
inline std::string NameOfEntity(Entity* entity) {
    if (entity == nullptr) {
        return "?";
    }
    const char* name = entity->GetName().CStr();
    return name != nullptr ? name : "";
}

// An entity log that keeps its lines.
class LifeLog final : public IEntityLog {
public:
    explicit LifeLog(EventLog& log) : m_log(log) {}
    // The text is copied into a new string, so the caller may reuse its buffer afterwards; it must
    // not be null.
    void Line(const char* text) override { m_log.push_back(text); }

private:
    EventLog& m_log;
};

// Writes "<message> <entity name>" for the life messages of entities.
class LifeMessageRecorder final : public KRUListener {
public:
    LifeMessageRecorder(KRMessageManager* bus, EventLog& log)
        : KRUListener(bus), m_bus(bus), m_log(log) {
        // Constructor and destructor walk the same Types() list, so a type added there is both
        // subscribed and unsubscribed.
        for (int32_t type : Types()) {
            bus->Subscribe(type, this);
        }
    }
    // Takes back the subscriptions through the bus pointer, so the bus has to outlive the
    // recorder.
    ~LifeMessageRecorder() override {
        for (int32_t type : Types()) {
            m_bus->Unsubscribe(type, this);
        }
    }
    // Finds the entity by the message's class, not by its type id. A message of neither class is
    // logged with an empty name, so its line ends in a space.
    void OnMessage(KRMessage* message) override {
        std::string name;
        if (auto* handle = dynamic_cast<EntityHandleMessage*>(message)) {
            name = NameOfEntity(handle->GetEntityHandle().Get());
        } else if (auto* pointer = dynamic_cast<ObjectPointerMessage*>(message)) {
            // An object that is not an Entity casts to null and is logged as "?".
            name = NameOfEntity(dynamic_cast<Entity*>(pointer->GetObject()));
        }
        m_log.push_back(std::string(TypeName(message->GetTypeId())) + " " + name);
        // Runs after the line is written, so whatever the hook sets off is logged below the
        // message that caused it.
        if (onMessage) {
            onMessage(message);
        }
    }
    std::function<void(KRMessage*)> onMessage;

private:
    static std::vector<int32_t> Types() {
        return {MsgType::EntityAddedToWorld,   MsgType::EntityRemovedFromWorld,
                MsgType::RemoveEntityFromView, MsgType::UnregisterEntityArchetype,
                MsgType::EntityDeleting,       MsgType::EntityPutInGraveyard,
                MsgType::AboutToSaveEntities,  MsgType::AddEntityToView};
    }
    // A type added to Types() needs a branch here as well, or its lines read "other".
    static const char* TypeName(int32_t type) {
        if (type == MsgType::EntityAddedToWorld)
            return "Added";
        if (type == MsgType::EntityRemovedFromWorld)
            return "Removed";
        if (type == MsgType::RemoveEntityFromView)
            return "FromView";
        if (type == MsgType::UnregisterEntityArchetype)
            return "Unregister";
        if (type == MsgType::EntityDeleting)
            return "Deleting";
        if (type == MsgType::EntityPutInGraveyard)
            return "Graveyard";
        if (type == MsgType::AboutToSaveEntities)
            return "AboutToSave";
        if (type == MsgType::AddEntityToView)
            return "ToView";
        return "other";
    }
    KRMessageManager* m_bus;
    EventLog& m_log;
};

// An attachment component that lists the entities given to it and logs its calls.
class LoggingAttachments final : public IAttachmentComponent {
public:
    LoggingAttachments(std::string owner, EventLog& log) : m_owner(std::move(owner)), m_log(log) {}
    void Detach() override { m_log.push_back("Detach " + m_owner); }
    void NotifyBuildComplete() override { m_log.push_back("BuildComplete " + m_owner); }
    // Appends to what the caller already has in the list, and leaves no line in the log.
    void GetAttachedEntities(std::vector<EntityHandle>& out) override {
        out.insert(out.end(), attached.begin(), attached.end());
    }
    std::vector<EntityHandle> attached;

private:
    std::string m_owner;
    EventLog& m_log;
};

// Writes down the calls and attaches nothing. AttachAll gives just the size of the build: three
// entities log "AttachAll 3".
class LoggingResolver final : public IAttachmentResolver {
public:
    explicit LoggingResolver(EventLog& log) : m_log(log) {}
    void RegisterHandler(int32_t id, IAttachmentTypeHandler*) override {
        m_log.push_back("Handler " + std::to_string(id));
    }
    void Record(Entity& entity) override { m_log.push_back("Record " + NameOfEntity(&entity)); }
    void AttachAll(IEntityCollection& build) override {
        m_log.push_back("AttachAll " + std::to_string(build.Count()));
    }
    // Logs under a name of its own, "ReleaseRequests", and does not delete the object.
    void Release() override { m_log.push_back("ReleaseRequests"); }

private:
    EventLog& m_log;
};

class LoggingAttachmentSettings final : public IAttachmentSettings {
public:
    explicit LoggingAttachmentSettings(EventLog& log) : m_log(log) {}
    // Makes a new resolver at each call, writing to the same log. No pointer to it is kept here,
    // so its lifetime is up to the caller.
    IAttachmentResolver* CreateResolver() override { return new LoggingResolver(m_log); }
    // No entity gets an attachment component from these settings; a test that wants one has to
    // supply LoggingAttachments itself.
    KRIntrusivePointer<IAttachmentComponent> CreateComponent(Entity&) override { return nullptr; }

private:
    EventLog& m_log;
};

class RecordingInstanceStore final : public IEntityInstanceStore {
public:
    explicit RecordingInstanceStore(EventLog& log) : m_log(log) {}
    void StoreInstance(const StringToken& instance,
                       KRIntrusivePointer<KRPropertyMap> record) override {
        m_log.push_back(std::string("Store ") + instance.CStr());
        // Keeps a counted pointer, so a test can still read the properties after the manager has
        // let go of the record. Calls add up in order, also for an instance stored twice.
        records.push_back(record);
    }
    void RemoveInstance(const StringToken& instance, uint32_t guid) override {
        m_log.push_back(std::string("RemoveInstance ") + instance.CStr() + " " +
                        std::to_string(guid));
    }
    // Logs the call and answers false whatever the guid.
    bool ForgetEntity(uint32_t guid) override {
        m_log.push_back("Forget " + std::to_string(guid));
        return false;
    }
    std::vector<KRIntrusivePointer<KRPropertyMap>> records;

private:
    EventLog& m_log;
};

// A millisecond clock that moves only when told, or by a step at each reading.
class SteppingClock final : public IFrameTimeSource {
public:
    // Returns the time from before the step. With milliseconds 100 and stepPerRead 5, three
    // readings give 100, 105 and 110; with the default step of 0 time stands still.
    uint32_t GetMilliseconds() override {
        const uint32_t now = milliseconds;
        milliseconds += stepPerRead;
        return now;
    }
    uint32_t milliseconds = 0;
    uint32_t stepPerRead = 0;
};

// A builder that makes the entities of a plan: each description map names its entity by
// "Name" and "GUID"; its "Children" count of children follow, named "<name>.<i>".
class PlanBuilder final : public IEntityInstanceBuilder {
public:
    // Makes the top entity first, since the children take their name, GUID and parent from it. A
    // description without a name gives "x", one without a GUID gives 0, and a null parentId
    // becomes parent 0.
    Entity* BuildEntity(IKRPropertyContainer& description, const StringToken*,
                        IEntityCollection& collection, const uint32_t* parentId,
                        IEntityResolver*) override {
        const StringToken* name =
            KRPropertyMap::FindValue<StringToken>(description, StringToken("Name"));
        const uint32_t* guid = KRPropertyMap::FindValue<uint32_t>(description, StringToken("GUID"));
        int32_t children = 0;
        KRPropertyMap::GetInt(description, StringToken("Children"), children);
        Entity* top = Make(collection, name != nullptr ? name->CStr() : "x",
                           guid != nullptr ? *guid : 0, parentId != nullptr ? *parentId : 0);
        for (int32_t i = 0; i < children; ++i) {
            // Child GUIDs are the parent's times ten plus a count from 1: two children of 7 get 71
            // and 72. Plans with more than ten children can clash, as the eleventh child of 7 gets
            // 81, like the first child of 8.
            Make(collection, NameOfEntity(top) + "." + std::to_string(i + 1),
                 top->GetGUID() * 10 + static_cast<uint32_t>(i) + 1, top->GetGUID());
        }
        // The rejection comes after the work, so the caller gets null while the entities made so
        // far are already in its collection.
        return reject ? nullptr : top;
    }
    void SetNurseryMode(bool) override {}

    Entity* Make(IEntityCollection& collection, const std::string& name, uint32_t guid,
                 uint32_t parent) {
        KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
        KRPropertyMap::SetStringToken(*map, StringToken("Name"), StringToken(name.c_str()));
        KRPropertyMap::SetUnsignedIntValue(*map, StringToken("GUID"), guid);
        KRPropertyMap::SetUnsignedIntValue(*map, StringToken("ParentGUID"), parent);
        auto* entity = new Entity(map.Get());
        // Takes a reference before the hook or the collection sees the entity, so a counted
        // pointer made and dropped in the hook does not destroy it.
        entity->AddRef();
        // The hook gets an entity that has its name and GUIDs but has not been added to the
        // collection yet.
        if (onMake) {
            onMake(*entity);
        }
        collection.Add(entity);
        return entity;
    }
    bool reject = false;
    std::function<void(Entity&)> onMake;
};

// Writes the three keys that BuildEntity looks up, so a key renamed here must be renamed there
// too. PlanMap("a", 7, 2) describes "a" with GUID 7 and the children "a.1" and "a.2".
inline KRIntrusivePointer<KRPropertyMap> PlanMap(const char* name, uint32_t guid,
                                                 int32_t children) {
    KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
    KRPropertyMap::SetStringToken(*map, StringToken("Name"), StringToken(name));
    KRPropertyMap::SetUnsignedIntValue(*map, StringToken("GUID"), guid);
    KRPropertyMap::SetInt(*map, StringToken("Children"), children);
    return map;
}
