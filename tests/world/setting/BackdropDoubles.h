#pragma once

#include "app/flow/BackdropLoadingMessage.h"
#include "app/flow/SettingServices.h"
#include "app/flow/SettingWorld.h"
#include "core/math/Vector3.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringToken.h"
#include "messages/KRMessageManager.h"
#include "messages/KRUListener.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "properties/IKRPropertyContainer.h"
#include "render/lighting/LightRig.h"
#include "resources/database/IKRUResourceFactory.h"
#include "world/BackdropSet.h"
#include "world/setting/Backdrop.h"
#include "world/setting/BackdropLoader.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// What the backdrop code did, in order, as one list of lines shared by the doubles.
using BackdropEvents = std::vector<std::string>;

// Keeps the low byte of each UTF-16 unit, so the text is faithful for ASCII names alone:
// u"Park.xml" comes out unchanged, while the unit 0x0141 would turn into 0x41, an "A". A null
// pointer gives an empty string.
inline std::string BackdropText(const UnicodeStringToken& name) {
    std::string out;
    for (const char16_t* c = name.CStr(); c != nullptr && *c != 0; ++c) {
        out.push_back(static_cast<char>(*c));
    }
    return out;
}

// A std::string must not be built from a null pointer, so a token without text becomes the empty
// string here.
inline std::string BackdropText(const StringToken& name) {
    return name.CStr() != nullptr ? name.CStr() : "";
}

// Description files and light-rig files by name; requests are told.
class BackdropFiles final : public ISettingResources {
public:
    explicit BackdropFiles(BackdropEvents& events) : m_events(events) {}
    // Replaces a map of the same name.
    void AddMap(const char16_t* name, KRIntrusivePointer<IKRPropertyContainer> map) {
        // Lookups stop at the first match, so a second "Park.xml" that was merely appended would
        // never be found. Replacing the held map lets one fixture serve a new description under
        // the same name again and again.
        for (auto& [key, held] : m_maps) {
            if (key == UnicodeStringToken(name)) {
                held = std::move(map);
                return;
            }
        }
        m_maps.emplace_back(UnicodeStringToken(name), std::move(map));
    }
    // A rig file with one light of the name.
    void AddRig(const char16_t* name, const char* light) {
        KRIntrusivePointer<LightRig> rig(new LightRig(UnicodeStringToken(name), nullptr, nullptr));
        rig->AddLight(KRString(light));
        // Appended without looking for the name, unlike a map: of two rigs with one name, the
        // first added is the one that is found.
        m_rigs.emplace_back(UnicodeStringToken(name), rig);
    }
    // Gives a borrowed pointer and writes no line, so a test can compare rig addresses without
    // disturbing the events it is about to check.
    LightRig* FindRig(const char16_t* name) const {
        for (const auto& [key, rig] : m_rigs) {
            if (key == UnicodeStringToken(name)) {
                return rig.Get();
            }
        }
        return nullptr;
    }

    // Loading counts as finished at the first step, so a caller that repeats the step until it
    // gets true does not wait.
    bool RunLoadStep() override { return true; }
    KRIntrusivePointer<IKRPropertyContainer>
    RequestPropertyMap(const UnicodeStringToken& name) override {
        // Written before the search, so a request for a name that is not held leaves its line too,
        // and the caller then gets null.
        m_events.push_back("map " + BackdropText(name));
        for (auto& [key, map] : m_maps) {
            if (key == name) {
                return map;
            }
        }
        return nullptr;
    }
    KRIntrusivePointer<KRURefCounted> RequestResource(const UnicodeStringToken& name,
                                                      int32_t type) override {
        // The type is recorded but not matched: a rig is found by name whatever type is asked for.
        // A request for "Rigs/Dusk" with type 7 reads "rig Rigs/Dusk 7".
        m_events.push_back("rig " + BackdropText(name) + " " + std::to_string(type));
        for (auto& [key, rig] : m_rigs) {
            if (key == name) {
                // Hands out the held rig itself and not a copy. A loader that passed it on
                // unchanged would show the same address as FindRig.
                return KRIntrusivePointer<KRURefCounted>(rig.Get());
            }
        }
        return nullptr;
    }
    void ClearEntityDescriptions() override {}
    void PurgeExpired() override { m_events.push_back("purge"); }

private:
    BackdropEvents& m_events;
    std::vector<std::pair<UnicodeStringToken, KRIntrusivePointer<IKRPropertyContainer>>> m_maps;
    std::vector<std::pair<UnicodeStringToken, KRIntrusivePointer<LightRig>>> m_rigs;
};

// Makes empty rigs as the light-rig type's factory does.
class BackdropRigFactory final : public IKRUResourceFactory {
public:
    // Overwrites the caller's handle with a new rig and writes no event. The count in made is the
    // one trace that a rig came from here.
    void Create(ResourceHandle& out, const UnicodeStringToken& name, int32_t /*extra*/) override {
        out = ResourceHandle(new LightRig(name, nullptr, nullptr));
        ++made;
    }
    int made = 0;
};

// Hears the backdrop messages and the limbo clean-up.
class BackdropBusLog final : public KRUListener {
public:
    // The bus is used at once to subscribe, so it must not be null, and it has to exist before
    // this listener does.
    BackdropBusLog(KRMessageManager* bus, BackdropEvents& events)
        : KRUListener(bus), m_events(events) {
        bus->Subscribe(MsgType::LoadingNewBackdropThroughPropertyMap, this);
        bus->Subscribe(MsgType::UnloadingBackdrop, this);
        bus->Subscribe(MsgType::CleanStringTokenLimbo, this);
    }
    void OnMessage(KRMessage* message) override {
        // A null message fails both casts and is stopped by the check in the last branch, so it
        // leaves no line.
        if (auto* loading = dynamic_cast<BackdropLoadingMessage*>(message)) {
            m_events.push_back("loading " + BackdropText(loading->GetName()));
            // The second branch looks at the class and not at the type id: a StringTokenMessage
            // that arrives here is written as an unloading. Subscribing to a further message of
            // that class would need a check of its own.
            payloads.push_back(loading->GetPayload());
        } else if (auto* unloading = dynamic_cast<StringTokenMessage*>(message)) {
            m_events.push_back("unloading " + BackdropText(unloading->GetValue()));
        } else if (message != nullptr && message->GetTypeId() == MsgType::CleanStringTokenLimbo) {
            m_events.push_back("limbo");
        }
    }
    // One entry for each loading message, so the size counts announcements. The pointers do not
    // keep the maps alive and are meant for comparing addresses.
    std::vector<const KRPropertyMap*> payloads;

private:
    BackdropEvents& m_events;
};

class FixedBackdropCamera final : public IBackdropCamera {
public:
    Vector3 GetPosition() const override { return position; }
    float GetReach() const override { return reach; }
    Vector3 GetPushDirection() const override { return direction; }

    Vector3 position;
    float reach = 0.0f;
    Vector3 direction;
};

// Tells its backdrop's camera calls; the camera is current unless told otherwise.
class RecordingCameraManager final : public IBackdropCameraManager {
public:
    // The name goes in front of each line, so the calls of two backdrops can be told apart, as in
    // "Meadow inactive".
    RecordingCameraManager(BackdropEvents& events, std::string name)
        : m_events(events), m_name(std::move(name)) {}
    // Points into this manager, so the camera is gone once the backdrop that owns the manager is
    // destroyed.
    IBackdropCamera* GetCurrentCamera() override { return hasCamera ? &camera : nullptr; }
    void Reset(int32_t mode) override {
        m_events.push_back(m_name + " cameras reset " + std::to_string(mode));
    }
    void Start() override { m_events.push_back(m_name + " cameras start"); }
    void SetActive(bool active) override {
        m_events.push_back(m_name + (active ? " active" : " inactive"));
    }

    FixedBackdropCamera camera;
    bool hasCamera = true;

private:
    BackdropEvents& m_events;
    std::string m_name;
};

// Answers each camera step as told and gives every backdrop a recording camera manager.
class RecordingCameraContext final : public IBackdropCameraContext {
public:
    explicit RecordingCameraContext(BackdropEvents& events) : m_events(events) {}
    bool LoadCameras(Backdrop& backdrop, const IKRPropertyContainer& /*description*/,
                     KRURefCounted* extra, int32_t value) override {
        m_events.push_back("load cameras " + BackdropText(backdrop.GetName()) + " " +
                           std::to_string(value));
        lastExtra = extra;
        // Set before the answer is given and whatever it is, so a load told to fail still leaves
        // the backdrop with a camera manager.
        backdrop.SetCameraManager(
            std::make_unique<RecordingCameraManager>(m_events, BackdropText(backdrop.GetName())));
        return loadAnswer;
    }
    bool ChooseDefaultCamera(Backdrop& backdrop,
                             const IKRPropertyContainer& /*description*/) override {
        m_events.push_back("default camera " + BackdropText(backdrop.GetName()));
        return chooseAnswer;
    }

    bool loadAnswer = true;
    bool chooseAnswer = true;
    KRURefCounted* lastExtra = nullptr;

private:
    BackdropEvents& m_events;
};

class RecordingEnvironment final : public IEnvironmentManager {
public:
    explicit RecordingEnvironment(BackdropEvents& events) : m_events(events) {}
    // Reads a single float. std::to_string writes six decimals, so id 1 with 0.25 gives "parameter
    // 1 0.250000", and a null pointer shows as -1.000000.
    void SetParameter(int32_t id, const float* value) override {
        m_events.push_back("parameter " + std::to_string(id) + " " +
                           std::to_string(value != nullptr ? *value : -1.0f));
    }
    void Reset() override { m_events.push_back("environment reset"); }

private:
    BackdropEvents& m_events;
};

// Hands out entity ids from 7 on, or the null handle when told to fail.
class RecordingBackdropEntities final : public IBackdropEntityFactory {
public:
    explicit RecordingBackdropEntities(BackdropEvents& events) : m_events(events) {}
    EntityHandle CreateEntity(IKRPropertyContainer& /*description*/, const StringToken& name,
                              Backdrop& /*backdrop*/) override {
        m_events.push_back("entity " + BackdropText(name));
        EntityHandle handle;
        // A failed creation has its line already but uses up no id: after one failure, the next
        // success still gets 7.
        if (!fail) {
            handle.Assign(next++, nullptr);
        }
        return handle;
    }
    void DiscardEntity(const EntityHandle& entity) override {
        m_events.push_back("graveyard " + std::to_string(entity.GetId()));
    }

    bool fail = false;
    uintptr_t next = 7;

private:
    BackdropEvents& m_events;
};

// Makes a bare backdrop for every file but "Missing.xml" and the empty name, and tells each
// load and unload.
class RecordingBackdropLoader final : public BackdropLoader {
public:
    // The base gets default services, which the two overrides below do without. Base methods that
    // are not overridden would run with those defaults.
    explicit RecordingBackdropLoader(BackdropEvents& events)
        : BackdropLoader(BackdropLoaderServices()), m_events(events) {}
    std::unique_ptr<Backdrop> LoadBackdrop(IBackdropEntityFactory* /*entities*/,
                                           const StringToken& name,
                                           const UnicodeStringToken& fileName,
                                           KRURefCounted* cameraExtra) override {
        m_events.push_back("load " + BackdropText(name) + " " + BackdropText(fileName));
        // Set before the file name is checked, so it also tells what a refused load was given.
        lastExtra = cameraExtra;
        if (fileName.IsEmpty() || fileName == UnicodeStringToken(u"Missing.xml")) {
            return nullptr;
        }
        auto backdrop = std::make_unique<Backdrop>(name, fileName, 0, nullptr);
        auto cameras = std::make_unique<RecordingCameraManager>(m_events, BackdropText(name));
        // Taken before the move, which leaves cameras empty. The pointer is borrowed: it dangles
        // once the backdrop is destroyed, and a failed load leaves it at the manager of an earlier
        // one.
        lastCameras = cameras.get();
        backdrop->SetCameraManager(std::move(cameras));
        return backdrop;
    }
    // Needs a backdrop, as the name is read without a null check. Ownership ends here: the
    // backdrop and its camera manager are destroyed with the argument, after the line is written.
    void UnloadBackdrop(std::unique_ptr<Backdrop> backdrop) override {
        m_events.push_back("unload " + BackdropText(backdrop->GetName()));
    }

    KRURefCounted* lastExtra = nullptr;
    RecordingCameraManager* lastCameras = nullptr;

private:
    BackdropEvents& m_events;
};

// Counts the physics scene's clean-ups into the events.
class RecordingSceneCleanup final : public IPhysicsMemory {
public:
    explicit RecordingSceneCleanup(BackdropEvents& events) : m_events(events) {}
    void CleanUp() override { m_events.push_back("scene cleanup"); }

private:
    BackdropEvents& m_events;
};

// The setting's entities as far as a teardown flushes them.
class FlushingEntities final : public IEntityManager {
public:
    explicit FlushingEntities(BackdropEvents& events) : m_events(events) {}
    Entity* CreateEntity(IKRPropertyContainer& /*entityMap*/) override { return nullptr; }
    void VisitEntities(IEntityVisitor& /*visitor*/) override {}
    // True whatever finish says, so a caller waiting for the deletions to end goes on after one
    // call.
    bool ProcessDeletions(bool /*finish*/) override { return true; }
    void SaveEntities() override {}
    void FlushGraveyard() override { m_events.push_back("flush"); }

private:
    BackdropEvents& m_events;
};
