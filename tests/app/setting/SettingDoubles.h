/*
 * Lets a test drive a setting change without real files, packages, clocks or entities. The doubles
 * are passive: the test fills their public fields, the code under test calls them through their
 * interfaces, and the test then reads the event strings or the recorded fields. The event list and
 * the WorldRecord are borrowed, so both must outlive the doubles that write to them.
 * RecordingBundleSet holds a change until the test calls BundleLoaded, while ImmediatePreparer
 * goes on at once. RecordingWorld builds the members of a setting, and each one reports its
 * creation and destruction through a RecordingMember unless the event list is null.
 */
#pragma once

#include "app/flow/SettingContent.h"
#include "app/flow/SettingManager.h"
#include "app/flow/SettingServices.h"
#include "app/flow/SettingWorld.h"
#include "core/strings/KRString.h"
#include "core/strings/KRUnicodeString.h"
#include "core/util/IFrameTimeSource.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/KRMessageTypeRegistry.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/KRUListener.h"
#include "messages/ValueMessages.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/StringPropertyValues.h"
#include "properties/TokenPropertyValues.h"

#include <map>
#include <string>
#include <vector>

// Recording doubles of the services around the setting manager and content. Every double
// writes what it is asked into one shared event list, so a test reads the whole order of a
// change: messages, package requests, saves and member creation.
namespace setting_test {

using Events = std::vector<std::string>;

// Goes through a KRString so that wide names can serve as map keys and event text. Returning a
// std::string copies the characters out before the local KRString is destroyed.
inline std::string Narrow(const UnicodeStringToken& token) {
    KRString text;
    text.AssignWide(token.CStr());
    return text.CStr();
}

// The map comes back already owned, so a caller can pass Get() on while its own pointer keeps the
// map alive.
inline KRIntrusivePointer<KRPropertyMap> NewMap() {
    return KRIntrusivePointer<KRPropertyMap>(new KRPropertyMap());
}

// Wraps the map in a property value, the form in which a list of saved entities holds its entries.
// The saved entity tests drop their own pointer right after the call, so they rely on the list to
// keep the map alive.
inline void AppendMap(KRPropertyVector& list, IKRPropertyContainer* map) {
    list.AppendValue(16, KRPropertyValueRef::Make(new MapPropertyValue(map)));
}

// Stores the path as a Unicode string and not as a StringToken, the same form that the manager
// test gives its "Setting" key.
inline void SetPath(IKRPropertyContainer& map, const char* key, const char16_t* path) {
    KRPropertyMap::SetUnicodeString(map, StringToken(key), KRUnicodeString(path));
}

// Hears every message of a setting change and writes its name with the payload that tells
// it apart.
class MessageRecorder final : public KRUListener {
public:
    // Recording starts with construction, so a message sent earlier is not in the list. Both the
    // manager and the event list must exist before the recorder does.
    MessageRecorder(KRMessageManager* manager, Events& events)
        : KRUListener(manager), m_events(events) {
        const char* const names[] = {
            "SettingIsChanging",     "StopGameSimulation", "CloseGUI",
            "ShowSavingGameMessage", "SettingDeactivated", "SettingFullyUnloaded",
            "ExhibitPlayReset",      "SettingActivated",   "StartStory",
            "SettingFullyLoaded",    "SetupGUIForSetting",
        };
        for (const char* name : names) {
            const int32_t id = KRMessageTypeRegistry::Instance().FindIdByName(StringToken(name));
            // Zero is taken as "no such message". The name is then skipped without an error, and
            // the only sign of it is that its line is missing from the events.
            if (id != 0) {
                manager->Subscribe(id, this);
            }
        }
    }

    // Builds one event from the registered name of the message and the payload type that matches.
    // A map with "Setting" A.xml and "InstanceName" Exhibit1 gives "SetupGUIForSetting A.xml
    // Exhibit1"; a message with none of the three payload types gives its name alone.
    void OnMessage(KRMessage* message) override {
        std::string line =
            KRMessageTypeRegistry::Instance().FindNameById(message->GetTypeId()).CStr();
        if (const auto* flag = dynamic_cast<const BoolMessage*>(message)) {
            line += flag->GetValue() ? " true" : " false";
        } else if (const auto* token = dynamic_cast<const StringTokenMessage*>(message)) {
            line += std::string(" ") + token->GetValue().CStr();
        } else if (const auto* mapMessage = dynamic_cast<const KRPropertyMapMessage*>(message)) {
            const KRPropertyMap* payload = mapMessage->GetPayload();
            if (payload != nullptr) {
                // This key order fixes the order of the words in the event, however the map stores
                // them. A missing key adds nothing, but an empty token still adds its space, which
                // is why some tests expect "SetupGUIForSetting B.xml " with a trailing blank.
                for (const char* key : {"StoryID", "GUIName", "Setting", "InstanceName"}) {
                    if (const auto* value =
                            KRPropertyMap::FindValue<StringToken>(*payload, StringToken(key))) {
                        line += std::string(" ") + value->CStr();
                    }
                }
            }
        }
        m_events.push_back(line);
    }

private:
    Events& m_events;
};

// Time stands still until the test writes to the field, so a limit can be checked to the exact
// millisecond. The value is unsigned and wraps to zero after 0xFFFFFFFF.
class FakeClock final : public IFrameTimeSource {
public:
    uint32_t GetMilliseconds() override { return now; }
    uint32_t now = 0;
};

// File and resource requests go into their own list and not into the events, so the expected
// message sequences need not name every file that is read.
class FakeResources final : public ISettingResources {
public:
    explicit FakeResources(Events& events) : m_events(events) {}
    // The same flag answers each poll. While it is false, the unload stays at its first step.
    bool RunLoadStep() override { return loadStepDone; }
    KRIntrusivePointer<IKRPropertyContainer>
    RequestPropertyMap(const UnicodeStringToken& name) override {
        // Noted before the lookup, so a request for a file that does not exist is recorded as
        // well.
        requested.push_back(Narrow(name));
        auto found = files.find(Narrow(name));
        if (found == files.end()) {
            // A path the test never added acts as a file that cannot be obtained.
            return nullptr;
        }
        // Hands out the stored map itself and no copy, so a change made by the receiver would show
        // in the next request for the same file.
        return KRIntrusivePointer<IKRPropertyContainer>(found->second.Get());
    }
    KRIntrusivePointer<KRURefCounted> RequestResource(const UnicodeStringToken& name,
                                                      int32_t type) override {
        // The type follows in decimal, as in "Environments/Lights/Data/default type 7". The answer
        // is the same object for every name and type, and null until the test sets one.
        requested.push_back(Narrow(name) + " type " + std::to_string(type));
        return resource;
    }
    void ClearEntityDescriptions() override { m_events.push_back("ClearEntityDescriptions"); }
    void PurgeExpired() override {}

    std::map<std::string, KRIntrusivePointer<KRPropertyMap>> files;
    std::vector<std::string> requested;
    KRIntrusivePointer<KRURefCounted> resource;
    bool loadStepDone = true;

private:
    Events& m_events;
};

// Holds the names the test gives it, as if collected from the setting.
class RecordingBundleSet final : public ISettingBundleSet {
public:
    explicit RecordingBundleSet(Events& events) : m_events(events) {}
    // Only remembered here; BundleLoaded uses it later. The callback is not owned.
    void SetLoadCallback(ISettingLoadCallback* given) override { callback = given; }
    // Forgets the names after logging them, so a second call without a Collect in between logs
    // nothing.
    void RemoveAll() override {
        for (const std::string& name : held) {
            m_events.push_back("RemoveResourceBundle " + name);
        }
        held.clear();
    }
    // Takes the names from the test and never reads the setting. It overwrites the held names
    // without an event, so RemoveAll has to run first if the old packages are to show up as
    // removed.
    void Collect(const IKRPropertyContainer& /*setting*/, const KRPropertyVector* saved) override {
        held = next;
        // After a call this is 0 for a null or an empty list, while the initial -1 means that
        // Collect has not run at all.
        collectedSaved = saved != nullptr ? saved->Count() : 0;
    }
    // False tells the caller that there is nothing to wait for. Otherwise the last name is the one
    // waited on: A.pkg and Shared.pkg give two add events and then a block on Shared.pkg.
    bool AddAll() override {
        for (const std::string& name : held) {
            m_events.push_back("AddResourceBundle " + name);
        }
        if (!held.empty()) {
            m_events.push_back("BlockUntilResourceBundleLoaded " + held.back());
        }
        return !held.empty();
    }
    // The resource system's answer for the last package.
    void BundleLoaded() {
        // Logged before the callback, because Continue may run the manager further and add events
        // that belong after this one. SetLoadCallback must have been called by then.
        m_events.push_back("SettingBundleLoaded");
        callback->Continue();
    }

    ISettingLoadCallback* callback = nullptr;
    // What the next Collect will take. Setting it leaves the held names alone, so the packages of
    // the old setting can still be removed by name during the change.
    std::vector<std::string> next;
    std::vector<std::string> held;
    int32_t collectedSaved = -1;

private:
    Events& m_events;
};

// Calls Continue before Start has returned, so the manager goes on inside its own call to the
// preparer. The saved list and the provider are ignored; only the calls are counted.
class ImmediatePreparer final : public IEntityInstancePreparer {
public:
    void Start(ISettingLoadCallback* callback, const KRPropertyVector* /*saved*/,
               ISavedEntityProvider* /*provider*/) override {
        ++starts;
        callback->Continue();
    }
    void Reset() override { ++resets; }
    int32_t starts = 0;
    int32_t resets = 0;
};

class FakeStore final : public IInstanceDataStore {
public:
    explicit FakeStore(Events& events) : m_events(events) {}
    // Null stands for an instance without saved data, and GetSavedEntities answers an unknown
    // instance in the same way. A found map is shared and not copied.
    KRIntrusivePointer<IKRPropertyContainer> GetSettingData(const StringToken& instance) override {
        auto found = settingData.find(instance.CStr());
        return found != settingData.end()
                   ? KRIntrusivePointer<IKRPropertyContainer>(found->second.Get())
                   : nullptr;
    }
    KRIntrusivePointer<KRPropertyVector> GetSavedEntities(const StringToken& instance) override {
        auto found = saved.find(instance.CStr());
        return found != saved.end() ? found->second : nullptr;
    }
    // Logs the instance name only; the preparer itself is not kept.
    void RegisterPreparer(const StringToken& instance,
                          KRIntrusivePointer<KRURefCounted> /*preparer*/) override {
        m_events.push_back(std::string("RegisterPreparer ") + instance.CStr());
    }
    void ApplySavedData(const StringToken& instance, IEntityManager* /*entities*/) override {
        m_events.push_back(std::string("ApplySavedData ") + instance.CStr());
    }
    // Kept as a field and not as an event, so a test checks it separately from the message order.
    void SetCurrentInstance(const StringToken& instance) override { current = instance.CStr(); }

    std::map<std::string, KRIntrusivePointer<KRPropertyMap>> settingData;
    std::map<std::string, KRIntrusivePointer<KRPropertyVector>> saved;
    std::string current;

private:
    Events& m_events;
};

class RecordingSaveHandler final : public ISaveHandler {
public:
    explicit RecordingSaveHandler(Events& events) : m_events(events) {}
    void Save(bool saveOnExit, KRIntrusivePointer<IKRPropertyContainer> next) override {
        // A null map and a map without "SettingID" both end up as "-". With an id the event reads,
        // for example, "Save true SettingB", where the flag is the caller's saveOnExit.
        const auto* id =
            next != nullptr
                ? next->GetValueOrDefault<StringToken>(StringToken("SettingID"), nullptr)
                : nullptr;
        m_events.push_back(std::string("Save ") + (saveOnExit ? "true " : "false ") +
                           (id != nullptr ? id->CStr() : "-"));
    }
    // The field alone decides the answer, whatever saveOnExit says. Save does not look at it and
    // logs in either case.
    bool WillSave(bool /*saveOnExit*/) override { return willSave; }
    bool willSave = false;

private:
    Events& m_events;
};

class SoundBanks final : public ISoundBankStatus {
public:
    // Read afresh on every call, so a test can hold the build and later release it by clearing the
    // field.
    bool IsBankLoadPending() override { return pending; }
    bool pending = false;
};

// Every member a plain recording object; the typed ones answer as a fresh service would.
class RecordingMember : public ISettingMember {
public:
    // A null event list makes the member silent. Otherwise the list must outlive the member,
    // because the destructor writes to it too.
    RecordingMember(Events* events, std::string name) : m_events(events), m_name(std::move(name)) {
        if (m_events != nullptr) {
            m_events->push_back("create " + m_name);
        }
    }
    ~RecordingMember() override {
        if (m_events != nullptr) {
            m_events->push_back("destroy " + m_name);
        }
    }

protected:
    Events* m_events;
    std::string m_name;
};

// Holds a RecordingMember as a field because it already derives from the entity manager interface.
// Its lifetime events therefore read "create EntityManager" and "destroy EntityManager".
class RecordingEntities final : public IEntityManager {
public:
    RecordingEntities(Events* events, std::vector<KRIntrusivePointer<KRPropertyMap>>* entities)
        : m_member(events, "EntityManager"), m_events(events), m_entities(entities) {}
    Entity* CreateEntity(IKRPropertyContainer& entityMap) override {
        const auto* name = entityMap.GetValueOrDefault<StringToken>(StringToken("Name"), nullptr);
        // The attempt is logged before the outcome is known, so a map without a name leaves
        // "CreateEntity " with nothing after it.
        if (m_events != nullptr) {
            m_events->push_back(std::string("CreateEntity ") +
                                (name != nullptr ? name->CStr() : ""));
        }
        // A map without a name stands for one the entity manager cannot make.
        return name != nullptr ? reinterpret_cast<Entity*>(&entityMap) : nullptr;
    }
    // Visits the maps that the test supplied, not those passed to CreateEntity. A null list visits
    // nothing.
    void VisitEntities(IEntityVisitor& visitor) override {
        if (m_entities != nullptr) {
            for (auto& entity : *m_entities) {
                visitor.Visit(*entity);
            }
        }
    }
    // Counts down one per call. A start value of 1 is done at the first call, while 3 answers
    // false, false, true; later calls stay true.
    bool ProcessDeletions(bool /*finish*/) override { return --pendingDeletions <= 0; }
    void SaveEntities() override {
        if (m_events != nullptr) {
            m_events->push_back("SaveEntities");
        }
    }
    int32_t pendingDeletions = 1;

private:
    RecordingMember m_member;
    Events* m_events;
    std::vector<KRIntrusivePointer<KRPropertyMap>>* m_entities;
};

// Collects what the world members are told. The integer fields start at -1 so that "never set" can
// be told apart from a real 0.
struct WorldRecord {
    bool waterEnabled = false;
    bool physicsWaterEnabled = false;
    float colour[4] = {};
    int32_t totalCap = -1;
    std::vector<std::string> items;
    std::vector<std::string> backdrop;
    int32_t placed = -1;
    int32_t nursery = -1;
};

// Each typed member pairs a RecordingMember for its lifetime events with a reference to the shared
// record for the values it is given. The record must therefore outlive every member this factory
// makes.
class RecordingWorld final : public ISettingWorldFactory {
public:
    RecordingWorld(Events* events, WorldRecord& record) : m_events(events), m_record(record) {}

    class Deletion final : public IEntityDeletionService {
    public:
        explicit Deletion(Events* events) : m_member(events, "EntityDeletion") {}
        // Reports the deletions as finished at the first question, so nothing has to wait for
        // them.
        bool IsFinished(bool /*force*/) override { return true; }

    private:
        RecordingMember m_member;
    };
    class Water final : public IPhysicsWaterService {
    public:
        Water(Events* events, WorldRecord& record) : m_member(events, "PhysicsWater"), r(record) {}
        // Goes into a different field from the flag of the water occlusion settings, so a test can
        // see which of the two services was switched.
        void SetWaterOcclusionEnabled(bool enabled) override { r.physicsWaterEnabled = enabled; }

    private:
        RecordingMember m_member;
        WorldRecord& r;
    };
    class Builder final : public IEntityBuilder {
    public:
        Builder(Events* events, WorldRecord& record)
            : m_member(events, "EntityBuilder"), r(record) {}
        // Ends as 1 or 0 once called, and stays at -1 if the builder was never told.
        void SetNurserySetting(bool nursery) override { r.nursery = nursery ? 1 : 0; }

    private:
        RecordingMember m_member;
        WorldRecord& r;
    };
    // Every setter, and Clear, appends to one list, so the order across backdrop, environment and
    // light rig can be checked as well as the values.
    class Environment final : public ISettingEnvironment {
    public:
        Environment(Events* events, WorldRecord& record)
            : m_member(events, "Environment"), r(record) {}
        void LoadBackdrop(const StringToken& id, const UnicodeStringToken& path) override {
            r.backdrop.push_back(std::string("backdrop ") + id.CStr() + " " + Narrow(path));
        }
        void SelectEnvironment(const StringToken& id) override {
            r.backdrop.push_back(std::string("environment ") + id.CStr());
        }
        void SelectLightRig(const StringToken& id) override {
            r.backdrop.push_back(std::string("lightrig ") + id.CStr());
        }
        void Clear() override { r.backdrop.push_back("clear"); }
        StringToken GetEnvironmentEntryName() override { return StringToken("Meadow"); }
        // Null means that this environment has no light rig of its own to offer.
        KRURefCounted* GetLightRig() override { return nullptr; }

    private:
        RecordingMember m_member;
        WorldRecord& r;
    };
    class CapPool final : public IInstanceCapPool {
    public:
        CapPool(Events* events, WorldRecord& record)
            : m_member(events, "InstanceCapPool"), r(record) {}
        void SetTotalCap(int32_t cap) override { r.totalCap = cap; }
        // Joins the arguments with slashes: item "Fox", unlockable "U", category 2 and cap 5
        // become "Fox/U/2/5".
        void RegisterItem(const StringToken& item, const StringToken& unlockable, int32_t category,
                          int32_t cap) override {
            r.items.push_back(std::string(item.CStr()) + "/" + unlockable.CStr() + "/" +
                              std::to_string(category) + "/" + std::to_string(cap));
        }

    private:
        RecordingMember m_member;
        WorldRecord& r;
    };
    class Spawner final : public ISpawner {
    public:
        Spawner(Events* events, WorldRecord& record) : m_member(events, "Spawner"), r(record) {}
        // Keeps only the number of entities. Zero shows a call with an empty list, -1 that no call
        // was made.
        void PlaceNewEntities(const std::vector<Entity*>& made) override {
            r.placed = static_cast<int32_t>(made.size());
        }

    private:
        RecordingMember m_member;
        WorldRecord& r;
    };
    class Occlusion final : public IWaterOcclusionSettings {
    public:
        Occlusion(Events* events, WorldRecord& record)
            : m_member(events, "WaterOcclusion"), r(record) {}
        void SetEnabled(bool enabled) override { r.waterEnabled = enabled; }
        void SetColour(float red, float green, float blue, float alpha) override {
            r.colour[0] = red;
            r.colour[1] = green;
            r.colour[2] = blue;
            r.colour[3] = alpha;
        }

    private:
        RecordingMember m_member;
        WorldRecord& r;
    };

    std::unique_ptr<IEntityDeletionService>
    CreateEntityDeletion(const SettingWorldContext& /*context*/) override {
        return std::make_unique<Deletion>(m_events);
    }
    std::unique_ptr<IPhysicsWaterService>
    CreatePhysicsWater(const SettingWorldContext& /*context*/) override {
        return std::make_unique<Water>(m_events, m_record);
    }
    std::unique_ptr<IEntityBuilder> CreateEntityBuilder(const SettingWorldContext& /*c*/) override {
        return std::make_unique<Builder>(m_events, m_record);
    }
    std::unique_ptr<IEntityManager> CreateEntityManager(const SettingWorldContext& /*c*/) override {
        auto made = std::make_unique<RecordingEntities>(m_events, entities);
        // Copied when the entity manager is made, so a later change to the factory's field does
        // not reach a manager that already exists.
        made->pendingDeletions = pendingDeletions;
        return made;
    }
    std::unique_ptr<ISettingEnvironment>
    CreateEnvironment(const SettingWorldContext& /*context*/) override {
        return std::make_unique<Environment>(m_events, m_record);
    }
    std::unique_ptr<IInstanceCapPool>
    CreateInstanceCapPool(const SettingWorldContext& /*context*/) override {
        return std::make_unique<CapPool>(m_events, m_record);
    }
    std::unique_ptr<ISpawner> CreateSpawner(const SettingWorldContext& /*context*/) override {
        return std::make_unique<Spawner>(m_events, m_record);
    }
    std::unique_ptr<IWaterOcclusionSettings>
    CreateWaterOcclusion(const SettingWorldContext& /*context*/) override {
        return std::make_unique<Occlusion>(m_events, m_record);
    }
    // Members without an interface of their own are told apart by the number of their kind, as in
    // "member 3". FrameWorld labels its members in the same way.
    std::unique_ptr<ISettingMember> CreateMember(SettingMemberKind kind,
                                                 const SettingWorldContext& /*context*/) override {
        return std::make_unique<RecordingMember>(
            m_events, "member " + std::to_string(static_cast<int32_t>(kind)));
    }
    // The "early" suffix marks a call made before the context has its entity manager, so a wrong
    // build order shows up in the events. The answer is true in both cases.
    bool RegisterTeleportPoints(const SettingWorldContext& context) override {
        if (m_events != nullptr) {
            m_events->push_back(context.entities != nullptr ? "RegisterTeleportPoints"
                                                            : "RegisterTeleportPoints early");
        }
        return true;
    }

    // Borrowed from the test and passed to each entity manager at creation, so it has to be set
    // before then and outlive them. Null leaves them with nothing to visit.
    std::vector<KRIntrusivePointer<KRPropertyMap>>* entities = nullptr;
    int32_t pendingDeletions = 1;

private:
    Events* m_events;
    WorldRecord& m_record;
};

} // namespace setting_test
