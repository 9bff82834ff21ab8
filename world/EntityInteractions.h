#pragma once

#include "app/flow/SettingWorld.h"
#include "messages/KRUListener.h"
#include "properties/rules/EntityInteractionRegistry.h"
#include "properties/rules/RuleWorldServices.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class KRMessage;
class KRMessageManager;
class KRPropertyMap;

// The setting's interactions: "BeginEntityInteraction", "EndEntityInteraction" and
// "InterruptEntityInteraction" become interactions of the registry it owns, made with the
// maker given. Single-frame interactions end at the end of the setting's frame (Update).
// Also answers which interactions run, for the rules and the camera push.
class EntityInteractionListener final : public ISettingMember,
                                        public KRUListener,
                                        public IEntityInteractionService {
public:
    // The interaction type that is never begun and, searched for, matches any type.
    static constexpr int32_t kTypeNone = EntityInteractionRegistry::kAnyKind;

    // The maker is not owned; null makes plain interactions without operators.
    EntityInteractionListener(KRMessageManager* messages, IEntityInteractionMaker* maker,
                              size_t singleFrameReserve);
    ~EntityInteractionListener() override;

    void OnMessage(KRMessage* message) override;
    // The end of the setting's frame.
    void Update() override { EndSingleFrameInteractions(); }
    // Ends the single-frame interactions that the registry still holds, in the order they
    // began; those ended, interrupted or dropped meanwhile are passed over.
    void EndSingleFrameInteractions();

    bool HasInteraction(const EntityHandle& first, const EntityHandle& second,
                        int32_t type) override;
    bool HasInteractionAsInitiator(const EntityHandle& entity) override;
    bool HasInteractionAsTarget(const EntityHandle& entity) override;

    EntityInteractionRegistry& GetRegistry() { return m_registry; }
    size_t GetSingleFrameCount() const;

private:
    enum class Phase { Begin, End };
    enum class Pending { None, End, Interrupt };
    // An interaction whose operators run now; a request to end it waits until they are done.
    struct Running {
        EntityInteraction* interaction;
        Phase phase;
        Pending pending;
    };

    void Begin(const KRPropertyMap& payload);
    void Finish(const KRPropertyMap& payload, bool runEndOperators);
    void RunPhase(EntityInteraction* interaction, Phase phase);
    void EndAndRemove(EntityInteraction* interaction, bool runEndOperators);
    void ForgetSingleFrame(const EntityInteraction* interaction);
    bool Holds(const EntityInteraction* interaction) const;
    Running* FindRunning(const EntityInteraction* interaction);

    KRMessageManager* m_messages;
    EntityInteractionRegistry m_registry;
    // Cleared slots stay in place so that an end running while the list is walked does not
    // shift it.
    std::vector<EntityInteraction*> m_singleFrame;
    std::vector<Running> m_running;
};
