#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "messages/KRUListener.h"

#include <cstdint>
#include <memory>
#include <vector>

class Entity;
class IEntityBuildServices;
class IKRPropertyContainer;
class KRPropertyMap;
class PlayerInputHandlerSet;
class TargetEntityLatch;

// The players' handler sets, indexed by player id; not owned.
using PlayerHandlerSets = std::vector<PlayerInputHandlerSet*>;

// The player ids a request names: "PlayerIDList" (a list of ints) when present, else
// "PlayerID". False, with ids empty, when it names none.
bool ReadPlayerIds(const IKRPropertyContainer& map, std::vector<int32_t>& ids);

// What a modal screen saved of the players' modes. An explicit "SetInputMode" makes it forget
// the modes saved for the players it addresses, so that closing the screen keeps the switch.
class IModalInputLock {
public:
    virtual ~IModalInputLock() = default;
    virtual void ForgetSaved(const IKRPropertyContainer& request) = 0;
};

// Until the modal lock exists nothing is saved, so nothing is forgotten.
class NullModalInputLock final : public IModalInputLock {
public:
    void ForgetSaved(const IKRPropertyContainer& /*request*/) override {}
};

// "SetInputMode" and "SwapInputModes": switches layers of the addressed players' handler sets.
class InputModeMessageListener final : public KRUListener {
public:
    // Owns the lock; null gives the named null.
    InputModeMessageListener(KRMessageManager* manager, PlayerHandlerSets sets,
                             std::unique_ptr<IModalInputLock> lock);
    ~InputModeMessageListener() override;
    IModalInputLock& GetLock() const { return *m_lock; }
    void OnMessage(KRMessage* message) override;

private:
    void SetInputMode(const IKRPropertyContainer& request);
    void SwapInputModes(const IKRPropertyContainer& request);
    PlayerInputHandlerSet* Player(int32_t id) const;

    PlayerHandlerSets m_sets;
    std::unique_ptr<IModalInputLock> m_lock;
    std::vector<int32_t> m_ids;
};

// "SaveInputModes" keeps every player's layer-0 mode; "RestoreInputModes" puts the kept ones
// back once.
class InputModeSaveListener final : public KRUListener {
public:
    InputModeSaveListener(KRMessageManager* manager, PlayerHandlerSets sets);
    void OnMessage(KRMessage* message) override;

    int32_t GetSaved(int32_t player) const;

private:
    PlayerHandlerSets m_sets;
    std::vector<int32_t> m_saved;
};

// "SetExclusiveInputMode": the named players get the mode, every other player goes inactive.
class ExclusiveInputModeListener final : public KRUListener {
public:
    ExclusiveInputModeListener(KRMessageManager* manager, int32_t playerCount);
    ~ExclusiveInputModeListener() override;
    void OnMessage(KRMessage* message) override;

private:
    int32_t m_count;
    KRIntrusivePointer<KRPropertyMap> m_named;
    KRIntrusivePointer<KRPropertyMap> m_others;
    std::vector<int32_t> m_ids;
};

// "ToolWellCursorClicked": the chosen tool's input mode for the player, and the tool well's
// sound.
class ToolSelector final : public KRUListener {
public:
    explicit ToolSelector(KRMessageManager* manager);
    ~ToolSelector() override;
    void OnMessage(KRMessage* message) override;

    // -1 for a tool not in the table.
    int32_t FindMode(const StringToken& tool) const;
    size_t GetToolCount() const { return m_tools.size(); }

private:
    std::vector<std::pair<StringToken, int32_t>> m_tools;
    KRIntrusivePointer<KRPropertyMap> m_request;
    StringToken m_shovel;
    StringToken m_buildSound;
    StringToken m_toolSound;
};

// "SetInteractionMode" for one player: the player's interaction mode token follows it.
class InteractionModeListener final : public KRUListener {
public:
    // The token must outlive the listener.
    InteractionModeListener(KRMessageManager* manager, StringToken* mode, int32_t player);
    void OnMessage(KRMessage* message) override;

private:
    StringToken* m_mode;
    int32_t m_player;
    std::vector<int32_t> m_ids;
};

// What a player carries, as the pick-up keeps it.
class ICarriedEntityHolder {
public:
    virtual ~ICarriedEntityHolder() = default;
    // Null when the player carries nothing.
    virtual Entity* GetCarried() const = 0;
    virtual void ClearCarried() = 0;
};

// The world's removal of an entity.
class IEntityRemoval {
public:
    virtual ~IEntityRemoval() = default;
    virtual void RemoveEntity(Entity* entity) = 0;
};

// The player's carried entity as the pick-up handler keeps it: the target latch's, until it
// is let go. Clearing asks the pick-up handler to put it down ("TakeEntityOffCursor"), so that
// it lets go of the body it steers; with no pick-up handler listening the latch is let go here.
class LatchCarriedEntityHolder final : public ICarriedEntityHolder {
public:
    LatchCarriedEntityHolder(TargetEntityLatch* latch, KRMessageManager* manager)
        : m_latch(latch), m_manager(manager) {}
    Entity* GetCarried() const override;
    void ClearCarried() override;

private:
    TargetEntityLatch* m_latch;
    KRMessageManager* m_manager;
};

// Removal through the setting's entity builder: the entity ends at the end of the frame.
class BuildServicesEntityRemoval final : public IEntityRemoval {
public:
    explicit BuildServicesEntityRemoval(IEntityBuildServices* builder) : m_builder(builder) {}
    void RemoveEntity(Entity* entity) override;

private:
    IEntityBuildServices* m_builder;
};

// "ToolWellItemClicked": the food or toy pressed in the tool well comes out of it onto the
// player's cursor, carried while the button is held: let go in the park it is put down or
// thrown, let go over the well it goes back. It is spawned through the setting's instance caps
// (its kind is its template, the description's name), so the well's counts follow.
class ToolWellItemSpawner final : public KRUListener {
public:
    // The removal may be null: an item that does not reach the cursor then stays where it came.
    ToolWellItemSpawner(KRMessageManager* manager, int32_t player,
                        IEntityRemoval* removal = nullptr);
    ~ToolWellItemSpawner() override;
    void OnMessage(KRMessage* message) override;

private:
    int32_t m_player;
    IEntityRemoval* m_removal;
};

// "ToolWellItemReleased": an item the player carries out of the tool well goes back to it.
class ToolWellReturnListener final : public KRUListener {
public:
    // Either service may be null: nothing is carried back then.
    ToolWellReturnListener(KRMessageManager* manager, IEntityRemoval* world, int32_t player,
                           ICarriedEntityHolder* carried);
    void OnMessage(KRMessage* message) override;

private:
    IEntityRemoval* m_world;
    int32_t m_player;
    ICarriedEntityHolder* m_carried;
};
