#pragma once

#include "ai/TapLocationManager.h"
#include "ai/controller/AnimalAIServices.h"
#include "ai/perception/PerceptionSet.h"
#include "core/math/Matrix44.h"
#include "core/math/Vector3.h"
#include "core/refs/EntityHandle.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "properties/rules/PerceptionInfo.h"
#include "world/EntityManager.h"
#include "world/controllers/KRController.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class AttentionController;
class FrameClock;
class IBehaviorComponent;
class ICameraPoseSource;
class IEntityCollection;
class IEntityLog;
class IKRPropertyContainer;
class IPhysicsCaster;
class IPropertyMapOperator;
class IRandomGenerator;
class ISpawnerEntities;
class KRMessage;
class KRMessageManager;
class KRPropertyMap;
class MovementInfo;
class PerceptionInfoContainer;
class TwoEntityMessage;

// The first controller of an animal's AI set: its senses. It keeps a perception record of
// every perceivable entity and refreshes them a fifth at a time, keeps the current record of
// each perception type, turns falls, knocks, the cursor, clicks and solicitations into
// attention events, washes the animal in water, mirrors its dirt into the graph, keeps three
// location proxies in place and spawns what the animal steals, offers or drops.
class AnimalAIController final : public KRController, public IEntityAddedListener {
public:
    static constexpr float kThreshold = 0.0055f;
    static constexpr size_t kReservedRecords = 256;
    static constexpr int32_t kSliceCount = 5;
    static constexpr float kWashSeconds = 2.0f;
    static constexpr float kContactSeconds = 2.0f;
    static constexpr float kCleanupSeconds = 5.0f;

    // What the setting and the animal's set hand over; none owned unless said.
    struct Services {
        KRMessageManager* messages = nullptr;
        IAnimalAIWorld* world = nullptr;
        // The proxies' spawns and moves.
        ISpawnerEntities* entities = nullptr;
        const ICameraPoseSource* camera = nullptr;
        IAnimalSpawnService* spawner = nullptr;
        IPhysicsCaster* caster = nullptr;
        IAttachmentQuery* attachments = nullptr;
        IPoopPool* poop = nullptr;
        IWaterSurfaceFinder* water = nullptr;
        NavRepService* navigation = nullptr;
        // The perception set's GUID lookups (performance points' parents).
        IEntityCollection* guids = nullptr;
        const FrameClock* clock = nullptr;
        IRandomGenerator* random = nullptr;
        IPerformancePointLinks* movement = nullptr;
        // Where the perception summary is written; may be null.
        IEntityLog* log = nullptr;
    };

    // Null, with one error line naming the animal and the key, when the variable table lacks
    // a shared value the AI reads and writes. Takes the attention controller.
    static std::unique_ptr<AnimalAIController>
    Create(const Services& services, const EntityHandle& animal,
           std::unique_ptr<AttentionController> attention);
    ~AnimalAIController() override;

    void Update() override;
    void HandleMessage(KRMessage* message) override;
    void OnEntityAdded(Entity& entity) override;

    void RaiseAttentionEvent(int32_t type, const EntityHandle* second = nullptr);
    PerceptionInfo* FindPerceptionInfo(uintptr_t id) const;
    // Amounts of 0.0055 or less are dropped. need: 1 hunger, 2 play.
    void SendNeedAdjustment(int32_t need, float amount);

    // The perception list.
    void ConsiderEntity(const EntityHandle& entity);
    PerceptionInfo* CreatePerceptionInfo(const EntityHandle& entity);
    void RemovePerceptionsOf(const EntityHandle& entity);
    void SetUpdateTypes(const IKRPropertyContainer& payload, bool value);
    void StepPerception();
    void RefreshRecord(PerceptionInfo& record, const PerceiverTransforms& from);
    void OnCollision(const TwoEntityMessage& contact);
    bool IsRecentContact(const EntityHandle& entity);
    void MarkContact(const EntityHandle& entity);

    // Cursor, clicks, the alert and spawns.
    void OnCursorOver(const IKRPropertyContainer& payload);
    void OnPlayerClicked(const KRMessage& message, int32_t event);
    void ShowAlert();
    void ReleaseFromCluster(const PerceptionInfo& food);
    // Releases the current food from its cluster; false when the food is gone after the throw
    // (record and food then name what is current, or null).
    bool ReleaseFoodFromCluster(PerceptionInfo*& record, Entity*& food);
    bool SelectSpawn(const SpawnList& list, const StringToken& bone);
    EntityHandle SpawnFromList(const SpawnList& list, const StringToken& bone);
    void DropPoop();
    void ProjectToGround(Matrix44& transform) const;

    const std::vector<PerceptionInfo*>& GetPerceptionList() const { return m_records; }
    PerceptionInfoContainer* GetTable() const { return m_table.Get(); }
    bool IsUpdateType(int32_t type) const {
        return type >= 0 && type < kPerceptionInfoSlotCount && m_updateTypes[type];
    }
    int32_t GetSliceCounter() const { return m_slice; }
    size_t GetRecentContactCount() const { return m_contacts.size(); }
    const std::vector<uintptr_t>& GetHeldEntities() const { return m_held; }
    bool IsCursorOver() const { return m_cursorOver; }
    bool IsSettingActive() const { return m_settingActive; }
    float GetEnterExhibitCountdown() const { return m_enterExhibit; }
    const EntityHandle& GetOfferedEntity() const { return m_offered; }
    KRPropertyMap* GetSpawnPayload() const { return m_spawnPayload.Get(); }
    const SpawnList& GetStealList() const { return m_steal; }
    LocationProxy& GetPointOfInterestProxy() { return m_pointOfInterest; }
    LocationProxy& GetLocomotionStartProxy() { return m_locomotionStart; }
    LocationProxy& GetActiveCameraProxy() { return m_activeCamera; }
    AttentionController* GetAttention() const { return m_attention.get(); }
    // How often each record was refreshed since construction, by list index; for tests.
    const std::vector<uint32_t>& GetRefreshCounts() const { return m_refreshCounts; }

private:
    AnimalAIController(const Services& services, const EntityHandle& animal,
                       IKRPropertyContainer& table, PerceptionInfoContainer* slots,
                       MovementInfo* movement, std::unique_ptr<AttentionController> attention);
    void Construct();

    // Shared values, read and written through the table at each use.
    bool Shared(const StringToken& key) const;
    void SetShared(const StringToken& key, bool value);
    float Now() const;
    float Delta() const;
    Entity* Animal() const { return m_animal.Get(); }
    void SendEvent(const StringToken& name);
    void SendToAnimal(KRMessage& message);
    void Send(KRMessage& message);
    PerceptionInfo* Current(int32_t type) const;
    void SetCurrent(int32_t type, PerceptionInfo* record);
    Entity* CurrentEntity(int32_t type) const;
    static bool TypeFromMessage(const KRMessage& message, int32_t& type);
    Entity* EntityOf(const KRMessage& message) const;
    void Forget(PerceptionInfo* record);

    // Update's steps.
    void StepDirt();
    void StepEnterExhibit();
    void StepCursor();
    void StepWashing();
    void StepContactCleanup();
    void StepFall();
    void StepCamera();

    // Messages.
    void OnPickedUp(Entity& entity);
    void OnPutDown(Entity& entity, bool toyEvents);
    void PutDown(uintptr_t id, bool toyEvents);
    void OnActivatePointOfInterest(const KRMessage& message);
    void OnActivateLocomotionStart(const KRMessage& message);
    void OnEntityInWater();
    void OnTouchWorld(const KRMessage& message);
    void OnEntityBuiltOn(const KRMessage& message);
    void OnCheckAttachFood();
    void OnFoodAboutToBeEaten();
    void EatFood(PerceptionInfo& record, Entity& food);
    void OnSpawnOffered();
    void OnTugOfWar(const KRMessage& message, bool attentionEvent);
    void OnSettingActivated();
    void OnSetupForChallenge(const KRMessage& message);
    void OnAboutToSave();
    void OnBroadcastBool(const KRMessage& message);
    void OnShakingToy();
    void OnDockingDistances(const KRMessage& message);
    void OnPartialRouteComplete();
    void OnOperateOnMe(const KRMessage& message);
    void OnTriggerScare();
    void LinkAll();
    void Solicit(int32_t need, int32_t other, const StringToken& key);
    void LogSummary();
    bool HandleCursorAndObjects(int32_t type, KRMessage& message);
    bool HandlePointsAndBody(int32_t type, KRMessage& message);
    bool HandleFoodAndSpawns(int32_t type, KRMessage& message);
    bool HandleWorldNotices(int32_t type, KRMessage& message);

    Services m_services;
    std::unique_ptr<AttentionController> m_attention;
    std::unique_ptr<PerceptionSet> m_set;
    std::unique_ptr<PerceptionInfoFactory> m_factory;
    std::vector<PerceptionInfo*> m_records;
    std::vector<uint32_t> m_refreshCounts;
    KRIntrusivePointer<PerceptionInfoContainer> m_table;
    EntityHandle m_animal;
    int32_t m_animalId = 0;
    KRIntrusivePointer<MovementInfo> m_movement;
    KRIntrusivePointer<IBehaviorComponent> m_behavior;
    KRIntrusivePointer<IKRPropertyContainer> m_variables;
    std::vector<uintptr_t> m_held;
    std::array<bool, kPerceptionInfoSlotCount> m_updateTypes{};
    LocationProxy m_pointOfInterest;
    LocationProxy m_locomotionStart;
    LocationProxy m_activeCamera;
    PerceptionInfo* m_pointOfInterestRecord = nullptr;
    PerceptionInfo* m_locomotionStartRecord = nullptr;
    PerceptionInfo* m_activeCameraRecord = nullptr;
    PerceptionInfo* m_playerRecord = nullptr;
    Vector3 m_fallStart;
    int32_t m_cleanAmount = 5;
    float m_lastDirt = -1.0f;
    float m_fallDistance = 1.0f;
    float m_enterExhibit = -1.0f;
    float m_washTimer = kWashSeconds;
    bool m_cursorOver = false;
    bool m_cursorWithToy = false;
    bool m_cursorWithFood = false;
    bool m_cursorOverLastFrame = false;
    bool m_settingActive = false;
    bool m_fallStarted = false;
    bool m_navigationChanged = true;
    bool m_exitingExhibit = false;
    bool m_listening = false;
    SpawnList m_steal;
    SpawnList m_offer;
    SpawnList m_poop;
    StringToken m_stealBone;
    StringToken m_offerBone;
    StringToken m_poopBone;
    EntityHandle m_offered;
    StringToken m_offeredDescription;
    UnicodeStringToken m_splash;
    KRIntrusivePointer<KRPropertyMap> m_general;
    KRIntrusivePointer<KRPropertyMap> m_interaction;
    KRIntrusivePointer<KRPropertyMap> m_needs;
    KRIntrusivePointer<KRPropertyMap> m_cursor;
    KRIntrusivePointer<KRPropertyMap> m_throw;
    KRIntrusivePointer<KRPropertyMap> m_attentionPayload;
    KRIntrusivePointer<KRPropertyMap> m_spawnPayload;
    // The description SelectSpawn chose last; the payload holds it as the builder reads it.
    StringToken m_spawnDescription;
    std::vector<KRIntrusivePointer<IPropertyMapOperator>> m_shakeOperators;
    struct Contact {
        EntityHandle entity;
        float time = 0.0f;
    };
    std::vector<Contact> m_contacts;
    float m_lastCleanup = kCleanupSeconds;
    int32_t m_slice = 0;
    uintptr_t m_lastRefreshed = 0;
};
