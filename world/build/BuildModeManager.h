#pragma once

#include "messages/KRPropertyMapMessage.h"
#include "messages/KRUListener.h"
#include "properties/KRPropertyMap.h"
#include "world/build/BuildSlotController.h"

#include <cstdint>
#include <vector>

class Entity;
class KRMessageManager;

// One of the modes the build switches enter and leave.
class IBuildModeHandler {
public:
    virtual ~IBuildModeHandler() = default;
    virtual void Idle() {}
    virtual void OnEnter() = 0;
    virtual void OnExit() = 0;
    virtual int32_t GetInputMode() = 0;
};

class BuildModeSwitchSink {
public:
    virtual ~BuildModeSwitchSink() = default;
    virtual void EnterMode(IBuildModeHandler* handler) = 0;
    virtual void LeaveMode(IBuildModeHandler* handler) = 0;
};

// Follows a pair of enter and exit messages, and "SetInputMode" for the handler's input
// mode, and tells the sink when the mode begins and ends. Entries nest; one exit ends every
// entry made through "SetInputMode".
class BuildModeInputSwitch final : public KRUListener {
public:
    BuildModeInputSwitch(KRMessageManager* messages, int32_t enterId, int32_t exitId,
                         BuildModeSwitchSink* sink, IBuildModeHandler* handler, bool ownsHandler);
    ~BuildModeInputSwitch() override;
    BuildModeInputSwitch(const BuildModeInputSwitch&) = delete;
    BuildModeInputSwitch& operator=(const BuildModeInputSwitch&) = delete;

    void OnMessage(KRMessage* message) override;
    int32_t GetActivationCount() const { return m_activations; }
    int32_t GetInputModeActivationCount() const { return m_inputModeActivations; }

private:
    int32_t m_activations = 0;
    int32_t m_inputModeActivations = 0;
    int32_t m_enterId;
    int32_t m_exitId;
    BuildModeSwitchSink* m_sink;
    IBuildModeHandler* m_handler;
    bool m_ownsHandler;
};

inline constexpr int32_t kBuildInputMode = 12;
inline constexpr int32_t kDeleteInputMode = 24;

class BuildModeHandler final : public IBuildModeHandler {
public:
    BuildModeHandler(KRMessageManager* messages, BuildSlotWalker* walker,
                     BuildSlotController* controller)
        : m_messages(messages), m_walker(walker), m_controller(controller) {}
    void OnEnter() override;
    void OnExit() override;
    int32_t GetInputMode() override { return kBuildInputMode; }

private:
    KRMessageManager* m_messages;
    BuildSlotWalker* m_walker;
    BuildSlotController* m_controller;
};

class DeleteModeHandler final : public IBuildModeHandler {
public:
    explicit DeleteModeHandler(BuildSlotWalker* walker) : m_walker(walker) {}
    void OnEnter() override;
    // Delete mode has no exit key of its own.
    void OnExit() override;
    int32_t GetInputMode() override { return kDeleteInputMode; }

private:
    BuildSlotWalker* m_walker;
};

// The root of build mode: the slot controller, the build and delete switches, and the
// recursive operator requests.
class BuildModeManager final : public KRUListener, public BuildModeSwitchSink {
public:
    explicit BuildModeManager(const BuildModeServices& services);
    ~BuildModeManager() override;
    BuildModeManager(const BuildModeManager&) = delete;
    BuildModeManager& operator=(const BuildModeManager&) = delete;

    void OnMessage(KRMessage* message) override;
    void EnterMode(IBuildModeHandler* handler) override;
    void LeaveMode(IBuildModeHandler* handler) override;

    BuildSlotController& GetController() { return m_controller; }
    IBuildModeHandler* GetActiveHandler() const { return m_active; }
    int32_t GetActiveInputMode() const { return m_activeInputMode; }

private:
    KRMessageManager* m_messages;
    BuildSlotController m_controller;
    IBuildModeHandler* m_active = nullptr;
    int32_t m_activeInputMode = -1;
    BuildModeInputSwitch m_buildSwitch;
    BuildModeInputSwitch m_deleteSwitch;
};

// Whole-exhibit builds: "BuildAllSlots" cycles every occupied slot "BuildableTier" times,
// then fills empty slots, one pass per frame, until a pass builds nothing.
class BuildSlotCommands final : public KRUListener {
public:
    // Child slots appear at most this many passes deep; data that keeps making new ones
    // stops there.
    static constexpr uint32_t kMaxFillPasses = 32;

    BuildSlotCommands(KRMessageManager* messages, IBuildWorld* world);
    ~BuildSlotCommands() override;
    BuildSlotCommands(const BuildSlotCommands&) = delete;
    BuildSlotCommands& operator=(const BuildSlotCommands&) = delete;

    void OnMessage(KRMessage* message) override;

private:
    bool RunPass(bool occupied);
    void PostPlain(int32_t type);

    KRMessageManager* m_messages;
    IBuildWorld* m_world;
    KRIntrusivePointer<KRPropertyMap> m_payload;
    KRIntrusivePointer<KRPropertyMapMessage> m_next;
    std::vector<uint32_t> m_slots;
    uint32_t m_tierLimit = 0;
    uint32_t m_passCount = 0;
    uint32_t m_fillPasses = 0;
};
