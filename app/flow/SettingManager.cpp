/*
 * Replaces the current setting with another through a numbered state machine, where 0 is idle. A
 * load message fetches the new map first and leaves the old setting alone if that fails; otherwise
 * state 2 is set and Update does the rest, a step at a time. States 2 to 9 take the old content
 * down and save, 11 to 14 gather the saved entities and packages and advance through Continue
 * rather than Update, and 15 to 20 build, fill and activate the new content. The setting map held
 * by the manager lasts for one change, and OnSettingLoaded gives it up.
 */
#include "app/flow/SettingManager.h"

#include "app/flow/SettingContent.h"
#include "app/flow/SettingServices.h"
#include "app/flow/StoryDataReads.h"
#include "core/memory/IMemoryReportSink.h"
#include "core/strings/KRString.h"
#include "core/strings/KRUnicodeString.h"
#include "core/util/IFrameTimeSource.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageFactory.h"
#include "messages/KRMessageManager.h"
#include "messages/KRMessageTypeRegistry.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/LayeredPropertyMap.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyMapFactory.h"
#include "properties/rules/RuleDescription.h"
#include "resources/database/PhysicsAssetServices.h"

#include <cstdio>
#include <utility>

namespace {

using story_data::ReadBool;
using story_data::ReadInt;
using story_data::ReadPath;
using story_data::ReadToken;

constexpr int32_t kPropertyMapTypeCode = 16;

// Like the other keys here, the token is built on the first call, so nothing depends on the order
// in which static objects of different sources are initialised.
const StringToken& KeySetting() {
    static const StringToken key("Setting");
    return key;
}
const StringToken& KeyInstanceName() {
    static const StringToken key("InstanceName");
    return key;
}
const StringToken& KeyStoryID() {
    static const StringToken key("StoryID");
    return key;
}
const StringToken& KeySettingBehaviorKey() {
    static const StringToken key("SettingBehaviorKey");
    return key;
}

} // namespace

// The instance store is moved out of m_services into m_store, so later code has to reach it
// through m_store. That also requires m_services to be initialised before m_store.
SettingManager::SettingManager(KRMessageManager* dispatcher, SettingManagerServices services)
    : KRUListener(dispatcher), m_dispatcher(dispatcher), m_services(std::move(services)),
      m_store(std::move(m_services.instanceDataStore)),
      m_contentScratchMap(new KRPropertyMap(UnicodeStringToken(u"propertyMap"))),
      m_spawnArguments(new KRPropertyVector()) {
    // The bundle set reports back through Continue, which ignores calls in states other than 12
    // and 13, so a report outside a change has no effect.
    if (m_services.bundleSet != nullptr) {
        m_services.bundleSet->SetLoadCallback(this);
    }
    if (m_dispatcher != nullptr) {
        m_dispatcher->Subscribe(MsgType::LoadSetting, this);
        m_dispatcher->Subscribe(MsgType::LoadSettingWithNoStory, this);
        m_dispatcher->Subscribe(MsgType::UnloadSettingAndSaveToExit, this);
        // The bundle set acts on it; the manager only listens.
        m_dispatcher->Subscribe(MsgType::SettingBundleLoaded, this);
    }
}

SettingManager::~SettingManager() {
    // The content's destructor unloads whatever is left at once.
    m_content.reset();
    // The store goes after the content, because CreateContent was given a raw pointer to it and
    // the content's unload runs in its destructor.
    m_store.reset();
    m_ownedObjects.clear();
}

// Turns the three requests into setting changes. A LoadSetting without a usable payload still
// calls BeginSettingChange with empty values: if no path is found there, an idle manager answers
// with SettingFullyLoaded, so whoever waits for the end of the load is not left waiting.
void SettingManager::OnMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    const int32_t type = message->GetTypeId();
    if (type == 0) {
        return;
    }
    if (type == MsgType::LoadSetting) {
        UnicodeStringToken path;
        StringToken instance;
        StringToken story;
        auto* mapMessage = dynamic_cast<KRPropertyMapMessage*>(message);
        if (mapMessage != nullptr && mapMessage->GetPayload() != nullptr) {
            const KRPropertyMap& payload = *mapMessage->GetPayload();
            path = ReadPath(payload, KeySetting());
            instance = ReadToken(payload, KeyInstanceName(), StringToken());
            story = ReadToken(payload, KeyStoryID(), StringToken());
        }
        BeginSettingChange(path, instance, story);
    } else if (type == MsgType::LoadSettingWithNoStory) {
        auto* pathMessage = dynamic_cast<UnicodeStringTokenMessage*>(message);
        // With an empty story token OnSettingLoaded skips StartStory.
        BeginSettingChange(pathMessage != nullptr ? pathMessage->GetValue() : UnicodeStringToken(),
                           StringToken(), StringToken());
    } else if (type == MsgType::UnloadSettingAndSaveToExit) {
        UnloadToExit();
    }
}

// Writes one line to the log, with the detail after a space when there is one: SetState(3) gives
// "setting state 3". The detail is narrowed first, and snprintf cuts a line that would exceed 319
// characters.
void SettingManager::Log(const char* what, const char16_t* detail) {
    if (m_services.log == nullptr) {
        return;
    }
    KRString narrow;
    narrow.AssignWide(detail != nullptr ? detail : u"");
    char line[320];
    std::snprintf(line, sizeof(line), "setting %s%s%s", what, narrow.IsEmpty() ? "" : " ",
                  narrow.CStr());
    m_services.log->Write(line);
    m_services.log->EndLine();
}

void SettingManager::SetState(int32_t state) {
    m_state = state;
    if (m_services.log != nullptr) {
        char text[32];
        std::snprintf(text, sizeof(text), "state %d", state);
        Log(text, nullptr);
    }
}

// Send gets a raw pointer, so the local intrusive pointer has to keep the message alive until the
// call returns.
void SettingManager::SendPlain(int32_t typeId) {
    if (m_dispatcher == nullptr) {
        return;
    }
    KRIntrusivePointer<KRMessage> message(new KRMessage(typeId));
    m_dispatcher->Send(message.Get());
}

void SettingManager::SendBool(int32_t typeId, bool value) {
    if (m_dispatcher == nullptr) {
        return;
    }
    KRIntrusivePointer<KRMessage> message(new BoolMessage(typeId, value));
    m_dispatcher->Send(message.Get());
}

// Called once a change is certain to go ahead. An id of 0 means that no CloseGUI type is
// registered, and then nothing is sent.
void SettingManager::SendCloseMissingResources() {
    const int32_t closeGui =
        KRMessageTypeRegistry::Instance().FindIdByName(StringToken("CloseGUI"));
    if (m_dispatcher == nullptr || closeGui == 0) {
        return;
    }
    // The interface's own message class reads its GUI name from a description; without a
    // prototype the name travels as a map payload.
    KRIntrusivePointer<KRPropertyMap> description(new KRPropertyMap());
    if (description == nullptr) {
        return;
    }
    KRPropertyMap::SetStringToken(*description, StringToken("type"), StringToken("CloseGUI"));
    KRPropertyMap::SetStringToken(*description, StringToken("GUIName"),
                                  StringToken("DevMissingResourcesScreen"));
    KRIntrusivePointer<KRMessage> message(
        KRMessageFactory::Instance().CreateFromPropertyMap(*description));
    if (message == nullptr) {
        message =
            KRIntrusivePointer<KRMessage>(new KRPropertyMapMessage(closeGui, description.Get()));
    }
    if (message != nullptr) {
        m_dispatcher->Send(message.Get());
    }
}

// Starts a change from any state, also in the middle of another one. Until the new map has been
// obtained, none of the fields that describe the running change are written, which is what lets a
// failed request put the old state back and carry on. After success the state becomes 2 whatever
// it was before, so an interrupted change goes through the unload states again; those cope with
// content that is already gone.
void SettingManager::BeginSettingChange(const UnicodeStringToken& settingPath,
                                        const StringToken& instanceName,
                                        const StringToken& storyId) {
    SendPlain(MsgType::SettingIsChanging);
    const int32_t interrupted = m_state;
    SetState(1);
    UnicodeStringToken workingPath = settingPath;
    const uint32_t startMs = m_services.clock != nullptr ? m_services.clock->GetMilliseconds() : 0;

    // The instance's saved data may name the setting it was saved in.
    KRIntrusivePointer<IKRPropertyContainer> saved =
        m_store != nullptr ? m_store->GetSettingData(instanceName) : nullptr;
    StringToken behaviorKey;
    if (saved != nullptr) {
        behaviorKey = ReadToken(*saved, KeySettingBehaviorKey(), StringToken());
        const UnicodeStringToken savedPath = ReadPath(*saved, KeySetting());
        // The saved path wins over the requested one: asking for path A with an instance that was
        // saved in B loads B, and B is also what m_settingPath then holds.
        if (savedPath.HasText() && savedPath != workingPath) {
            workingPath = savedPath;
        }
    }
    KRIntrusivePointer<IKRPropertyContainer> loaded =
        workingPath.HasText() ? m_services.resources->RequestPropertyMap(workingPath) : nullptr;
    if (loaded == nullptr) {
        // Nothing was unloaded yet: the old setting, or the change that was running, goes on
        // as before. Only an idle manager has the frame cap and loading hint to give back,
        // which the load request took; the answer is posted, so that it arrives after every
        // listener has seen the request.
        Log("file cannot be obtained:", workingPath.CStr());
        m_state = interrupted;
        Log(interrupted == 0 ? "change abandoned" : "change goes on", nullptr);
        if (interrupted == 0) {
            if (m_dispatcher != nullptr) {
                m_dispatcher->Post(
                    KRIntrusivePointer<KRMessage>(new KRMessage(MsgType::SettingFullyLoaded))
                        .Get());
            }
            RunPendingExit();
        }
        return;
    }
    Log("change to", workingPath.CStr());
    m_changeStartMs = startMs;
    m_instanceName = instanceName;
    m_settingPath = workingPath;
    m_settingBehaviorKey = behaviorKey;
    m_storyId = storyId;
    m_settingMap = loaded;
    WrapSettingMap(workingPath, instanceName);
    // Sent after the map is in hand, so that a request which fails does not stop the simulation of
    // a setting that goes on.
    SendPlain(MsgType::StopGameSimulation);
    // The setting's own map decides the behavior key; the one from the saved data, stored just
    // above, serves as the default when the map has none.
    m_settingBehaviorKey = ReadToken(*m_settingMap, KeySettingBehaviorKey(), m_settingBehaviorKey);
    m_savedInstanceName = instanceName;
    // A change that interrupts another's spawning spawns its own list from the start.
    m_spawnIndex = 0;
    SendCloseMissingResources();
    // Nothing is unloaded in this call. Update starts on it when RunLoadStep reports true, and
    // until then the old content is still updated.
    SetState(2);
}

// Puts a layer over the loaded map and writes the instance name into that layer instead of into
// the loaded map. The parent has to be added before m_settingMap is replaced, or the layer would
// become its own parent.
void SettingManager::WrapSettingMap(const UnicodeStringToken& path,
                                    const StringToken& instanceName) {
    KRIntrusivePointer<LayeredPropertyMap> layered(new LayeredPropertyMap(path));
    if (layered == nullptr) {
        return;
    }
    layered->AddParent(m_settingMap.Get());
    KRPropertyMap::SetStringToken(*layered, KeyInstanceName(), instanceName);
    m_settingMap = KRIntrusivePointer<IKRPropertyContainer>(layered.Get());
}

// Leaving is an ordinary change to the exit setting, so the save is written by state 6 of that
// change. Requests made during a change collapse into one flag, however many arrive.
void SettingManager::UnloadToExit() {
    if (m_state != 0) {
        // The save-and-exit must not be lost: it runs once the change is over.
        m_exitPending = true;
        return;
    }
    // Cleared before the change starts: if the exit setting cannot be loaded, BeginSettingChange
    // calls RunPendingExit, and a flag still set would bring it back here without end.
    m_exitPending = false;
    BeginSettingChange(UnicodeStringToken(kExitSettingPath), StringToken(), StringToken());
}

void SettingManager::RunPendingExit() {
    if (m_exitPending && m_state == 0) {
        UnloadToExit();
    }
}

// Content exists in some states where it must not be used: 3 and 4 while it is taken down, 16
// while it has no map yet. In state 2 the old content still counts as active, and from 17 on the
// new one does, although it has not been activated and Update is still building it.
bool SettingManager::IsSettingActive() const {
    if (m_state == 3 || m_state == 4 || m_state == 15 || m_state == 16) {
        return false;
    }
    return m_content != nullptr;
}

// Runs the resource system's load step on every call, then does at most one thing for the setting.
// Unloading waits until that step reports true; building does not. States 11 to 14 match neither
// range, since Continue moves them on.
void SettingManager::Update() {
    const bool loadStepDone = m_services.resources->RunLoadStep();
    if (loadStepDone && m_state >= 2 && m_state <= 9) {
        UnloadSetting();
        return;
    }
    if (m_state >= 15 && m_state <= 20) {
        LoadStep();
        return;
    }
    if (IsSettingActive()) {
        m_content->Update();
    }
}

// Does one state per call, so the work spreads over several updates. A change that interrupts
// another starts again at 2, so each step must bear being run twice, including Save in state 6.
void SettingManager::UnloadSetting() {
    switch (m_state) {
    case 2:
        if (m_services.bundleSet != nullptr) {
            m_services.bundleSet->RemoveAll();
        }
        SetState(3);
        break;
    case 3:
        // UnloadStep(false) runs a single phase, so the state stays at 3 over several calls until
        // it returns true.
        if (m_content == nullptr || m_content->UnloadStep(false)) {
            SetState(4);
        }
        break;
    case 4:
        m_content.reset();
        // The notice goes out here, Save follows in state 6 and the notice is withdrawn in 7. As
        // each state takes its own update, the notice has been sent before the long call begins.
        // m_saveOnExit still belongs to the leaving setting, because OnSettingLoaded replaces it
        // at the very end of a change.
        if (m_saveHandler != nullptr && m_saveHandler->WillSave(m_saveOnExit)) {
            SendBool(MsgType::ShowSavingGameMessage, true);
        }
        SetState(5);
        break;
    case 5:
        if (m_services.preparer != nullptr) {
            m_services.preparer->Reset();
        }
        if (m_services.instanceDataLoader != nullptr && m_store != nullptr) {
            // The loader's data must reach the store before state 6 calls the save handler.
            m_services.instanceDataLoader->FlushInto(*m_store);
        }
        SetState(6);
        break;
    case 6:
        // The leaving setting's flag goes with the arriving setting's map.
        if (m_saveHandler != nullptr) {
            m_saveHandler->Save(m_saveOnExit, m_settingMap);
        }
        SetState(7);
        break;
    case 7:
        // Sent whether or not the notice was shown in state 4.
        SendBool(MsgType::ShowSavingGameMessage, false);
        if (m_dispatcher != nullptr) {
            KRIntrusivePointer<KRPropertyMap> empty(new KRPropertyMap());
            KRIntrusivePointer<KRMessage> message(
                new KRPropertyMapMessage(MsgType::SettingDeactivated, empty.Get()));
            m_dispatcher->Send(message.Get());
        }
        if (m_services.familyGameStates != nullptr) {
            m_services.familyGameStates->OnSettingUnloaded();
        }
        SetState(8);
        break;
    case 8:
        m_services.resources->ClearEntityDescriptions();
        SetState(9);
        break;
    case 9:
        SetState(11);
        BeginBundleLoad();
        break;
    default:
        break;
    }
}

// Returns null for a missing store, a missing list and an empty list alike, so callers need just
// one test.
KRIntrusivePointer<KRPropertyVector> SettingManager::GetSavedEntityList() {
    if (m_store == nullptr) {
        return nullptr;
    }
    KRIntrusivePointer<KRPropertyVector> list = m_store->GetSavedEntities(m_savedInstanceName);
    return list != nullptr && list->Count() > 0 ? list : nullptr;
}

// Lets the preparer fetch the list again while it works. The result is null when the instance has
// no saved entities.
void SettingManager::PrepareSavedEntities(KRIntrusivePointer<KRPropertyVector>& out) {
    // Stored star animals are completed before anything is prepared from them.
    if (m_services.instanceDataLoader != nullptr && m_store != nullptr && m_settingMap != nullptr) {
        m_services.instanceDataLoader->Prepare(*m_settingMap, *m_store);
    }
    out = GetSavedEntityList();
}

// Runs when the old content is gone. The saved entities are handed to the bundle set along with
// the map, so both can contribute to what is collected.
void SettingManager::BeginBundleLoad() {
    if (m_services.physicsMemory != nullptr) {
        m_services.physicsMemory->CleanUp();
    }
    SendPlain(MsgType::SettingFullyUnloaded);
    KRIntrusivePointer<KRPropertyVector> saved = GetSavedEntityList();
    if (m_services.bundleSet != nullptr && m_settingMap != nullptr) {
        m_services.bundleSet->Collect(*m_settingMap, saved.Get());
    }
    // The state must be 12 before Start is called: a preparer that finishes at once calls Continue
    // from inside Start, and Continue would ignore any other state.
    SetState(12);
    if (m_services.preparer != nullptr) {
        // The manager is passed in two roles, as the source of the saved entities and as the
        // callback to continue.
        m_services.preparer->Start(this, saved.Get(), this);
    } else {
        Continue();
    }
}

// Normally called twice in a change: by the preparer in state 12, which requests the packages, and
// by the bundle set in state 13, when they have loaded. Other states are ignored. LoadStep is
// called directly for state 14 because Update picks up the build from 15 onwards.
void SettingManager::Continue() {
    if (m_state == 12) {
        if (m_services.bundleSet != nullptr && m_services.bundleSet->AddAll()) {
            SetState(13);
            return;
        }
        // No package to wait for: the build goes on at once.
        SetState(14);
        LoadStep();
    } else if (m_state == 13) {
        SetState(14);
        LoadStep();
    }
}

// Registers a preparer for each saved instance that has an AnimalFamily value and for which the
// factory supplies one. It runs in state 14, before the content is created in 15. The setting map
// must not be null, which LoadStep checks first.
void SettingManager::PrepareSavedEntityPreparers() {
    if (m_services.instanceDataLoader != nullptr && m_store != nullptr) {
        // Has to precede the reading of the list below, so that the list reflects what Prepare
        // completed.
        m_services.instanceDataLoader->Prepare(*m_settingMap, *m_store);
    }
    KRIntrusivePointer<KRPropertyVector> saved = GetSavedEntityList();
    if (saved == nullptr || m_services.preparerFactory == nullptr || m_store == nullptr) {
        return;
    }
    const StringToken familyKey("AnimalFamily");
    for (int32_t i = 0; i < saved->Count(); ++i) {
        IKRPropertyContainer* instance = rule_description::HeldMap(saved->HolderAt(i));
        if (instance == nullptr) {
            continue;
        }
        const KRPropertyValueRef* family = instance->Get(familyKey);
        if (family == nullptr || !family->HasValue()) {
            continue;
        }
        KRIntrusivePointer<KRURefCounted> preparer = m_services.preparerFactory->Create(
            ReadToken(*instance, familyKey, StringToken()), *instance);
        if (preparer != nullptr) {
            m_store->RegisterPreparer(m_instanceName, preparer);
        }
    }
}

// Handles one list entry per call and leaves the state at 18 until the list is used up. With three
// saved entities, calls one to three take indexes 0, 1 and 2; the fourth finds index 3 equal to
// the count, resets it and moves to 19. An entry that holds no map is skipped but still uses up a
// call.
void SettingManager::SpawnNextSavedEntity() {
    KRIntrusivePointer<KRPropertyVector> saved = GetSavedEntityList();
    if (saved == nullptr || m_spawnIndex >= static_cast<uint32_t>(saved->Count())) {
        m_spawnIndex = 0;
        SetState(19);
        return;
    }
    IKRPropertyContainer* instance =
        rule_description::HeldMap(saved->HolderAt(static_cast<int32_t>(m_spawnIndex)));
    if (instance != nullptr && m_content != nullptr) {
        m_spawnArguments->AppendValue(kPropertyMapTypeCode,
                                      KRPropertyValueRef::Make(new MapPropertyValue(instance)));
        m_content->SpawnEntities(*m_spawnArguments);
        // The argument vector is reused for every entity, so it must be emptied here; otherwise
        // the next call would spawn this one again.
        while (m_spawnArguments->Count() > 0) {
            m_spawnArguments->RemoveAt(0);
        }
    }
    ++m_spawnIndex;
}

// Does one build state per call. A step that has to wait leaves the state as it is and is tried
// again at the next update.
void SettingManager::LoadStep() {
    // Without a map there is nothing to build, so the change ends idle, and an exit that was
    // waiting gets its turn.
    if (m_settingMap == nullptr) {
        m_settingType = 0;
        SetState(0);
        RunPendingExit();
        return;
    }
    switch (m_state) {
    case 14:
        PrepareSavedEntityPreparers();
        SetState(15);
        break;
    case 15: {
        KRIntrusivePointer<IKRPropertyContainer> collisionLayers =
            m_services.resources->RequestPropertyMap(UnicodeStringToken(kCollisionLayersPath));
        if (m_store != nullptr) {
            // The store is told the current instance before the content is created with a pointer
            // to that store.
            m_store->SetCurrentInstance(m_instanceName);
        }
        if (m_services.contentFactory != nullptr) {
            m_content = m_services.contentFactory->CreateContent(
                this, m_store.get(), m_contentScratchMap.Get(), m_instanceName,
                m_settingBehaviorKey, collisionLayers.Get(), &m_updatables);
        }
        SetState(16);
        break;
    }
    case 16:
        if (m_content != nullptr) {
            m_content->SetSettingMap(m_settingMap.Get());
        }
        SetState(17);
        break;
    case 17:
        // Entities are not loaded while a sound bank is pending; the state stays at 17 until it is
        // done.
        if (m_soundSystem != nullptr && m_soundSystem->IsBankLoadPending()) {
            break;
        }
        if (m_content != nullptr) {
            m_content->LoadEntities();
        }
        SetState(18);
        break;
    case 18:
        SpawnNextSavedEntity();
        break;
    case 19:
        if (m_store != nullptr) {
            // Comes after state 18, because the saved data is applied through the entity manager
            // to entities that must already have been spawned.
            m_store->ApplySavedData(m_savedInstanceName,
                                    m_content != nullptr ? m_content->GetEntityManager() : nullptr);
        }
        SetState(20);
        break;
    case 20: {
        const uint32_t now = m_services.clock != nullptr ? m_services.clock->GetMilliseconds() : 0;
        // Unsigned difference: the platform clock may wrap during a change.
        if (!m_firstLoad && now - m_changeStartMs <= kMinimumChangeMs) {
            break;
        }
        if (m_services.surfaceNodes != nullptr) {
            m_services.surfaceNodes->Clear();
        }
        // Idle is set before the announcement. A listener may begin the next change from inside
        // OnSettingLoaded, and setting 0 afterwards would wipe out that change's state 2. In that
        // case RunPendingExit finds a state other than 0 and the exit keeps waiting.
        SetState(0);
        OnSettingLoaded();
        RunPendingExit();
        break;
    }
    default:
        break;
    }
}

// The path is narrowed and sent as a StringToken, with an empty string standing in for a null
// path.
void SettingManager::SendSetupGUI(const UnicodeStringToken& settingPath,
                                  const StringToken& instanceName) {
    if (m_dispatcher == nullptr) {
        return;
    }
    // The screens prepare for the setting now active: the families it shows among them.
    KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
    KRString path;
    path.AssignWide(settingPath.CStr() != nullptr ? settingPath.CStr() : u"");
    KRPropertyMap::SetStringToken(*payload, KeySetting(), StringToken(path.CStr()));
    KRPropertyMap::SetStringToken(*payload, StringToken("InstanceName"), instanceName);
    KRIntrusivePointer<KRMessage> message(
        new KRPropertyMapMessage(MsgType::SetupGUIForSetting, payload.Get()));
    m_dispatcher->Send(message.Get());
}

// Finishes the change: activates the content, then informs the screens, the family states and the
// story, and sends SettingFullyLoaded last, when all of that has been done. It needs a map, which
// LoadStep has checked, and leaves m_settingMap null.
void SettingManager::OnSettingLoaded() {
    // Taken out first: a listener of what is announced here may begin the next change at once,
    // and what that change sets must outlive this announcement.
    KRIntrusivePointer<IKRPropertyContainer> settingMap;
    settingMap.Swap(m_settingMap);
    StringToken storyId;
    std::swap(storyId, m_storyId);
    // These are copies because SendSetupGUI takes references and runs after Activate; a change
    // begun by a listener in between would overwrite the members.
    const UnicodeStringToken settingPath = m_settingPath;
    const StringToken instanceName = m_instanceName;
    m_settingType = ReadInt(*settingMap, StringToken("SettingType"), 0);
    // Kept in a member because the map is released below, while the flag is needed when this
    // setting is unloaded.
    m_saveOnExit = ReadBool(*settingMap, StringToken("SaveOnExit"), false);
    m_firstLoad = false;
    if (m_settingType == 1) {
        SendBool(MsgType::ExhibitPlayReset, true);
    }
    if (m_content != nullptr) {
        m_content->Activate(m_dispatcher);
    }
    SendSetupGUI(settingPath, instanceName);
    if (m_services.familyGameStates != nullptr) {
        m_services.familyGameStates->OnSettingLoaded(*settingMap);
    }
    if (!storyId.IsEmpty() && m_dispatcher != nullptr) {
        KRIntrusivePointer<KRPropertyMap> payload(
            m_services.propertyMapFactory != nullptr
                ? m_services.propertyMapFactory->CreateWithPropertyMapName(0)
                : new KRPropertyMap());
        if (payload != nullptr) {
            KRPropertyMap::SetStringToken(*payload, KeyStoryID(), storyId);
            KRIntrusivePointer<KRMessage> message(
                new KRPropertyMapMessage(MsgType::StartStory, payload.Get()));
            m_dispatcher->Send(message.Get());
        }
    }
    settingMap.Reset();
    if (m_services.physicsMemory != nullptr) {
        m_services.physicsMemory->CleanUp();
    }
    SendPlain(MsgType::SettingFullyLoaded);
    Log("loaded (SettingFullyLoaded)", nullptr);
}

// An active setting answers with its own rig, even when that is null. Otherwise the default rig is
// loaded and copied on the first request and reused from then on; if the resource or the copy
// cannot be obtained, the next call tries again. The manager keeps the reference to the default
// rig, so callers receive a pointer they do not own.
KRURefCounted* SettingManager::GetLightRig() {
    if (IsSettingActive()) {
        return m_content->GetLightRig();
    }
    if (m_defaultLightRig == nullptr && m_services.lightRigCopier != nullptr) {
        if (m_defaultLightRigResource == nullptr) {
            m_defaultLightRigResource = m_services.resources->RequestResource(
                UnicodeStringToken(kDefaultLightRigPath), kLightRigResourceType);
        }
        if (m_defaultLightRigResource != nullptr) {
            m_defaultLightRig = m_services.lightRigCopier->CreateCopy(*m_defaultLightRigResource);
        }
    }
    return m_defaultLightRig.Get();
}

// Gives "None" whenever IsSettingActive is false, which includes the parts of a change where
// content exists but must not be used.
StringToken SettingManager::GetEnvironmentName() const {
    if (IsSettingActive()) {
        return m_content->GetEnvironmentEntryName();
    }
    return StringToken("None");
}
