#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "messages/KRUListener.h"

#include <vector>

class IKRPropertyContainer;
class ResourceDatabase;
class SoundSystem;

// Which music plays: of the active packages the one of highest priority is current (among
// equals the one activated last), and only its current state sounds. Start sounds wait while
// the banks are loading.
class MusicManager final : public KRUListener {
public:
    struct State {
        StringToken name;
        StringToken activateSound;
        StringToken deactivateSound;
    };
    struct Package {
        StringToken name;
        float priority = 0.0f;
        // 0 or less: never.
        float timeout = -1.0f;
        float elapsed = 0.0f;
        int32_t stateIndex = 0;
        int32_t activations = 0;
        std::vector<State> states;
    };

    // Reads "Config/Sound/MusicManagerConfig.xml" through the database when there is one.
    MusicManager(KRMessageManager* messages, ResourceDatabase* resources, SoundSystem* system);
    ~MusicManager() override;

    // Replaces the packages by those of the map (null: none).
    void LoadConfig(const IKRPropertyContainer* config);
    void ActivatePackage(const StringToken& name);
    void DeactivatePackage(const StringToken& name);
    void SetPackageState(const StringToken& package, const StringToken& state);
    void Block() { m_blocked = true; }
    void Reset();
    void Tick(float dt);

    void OnMessage(KRMessage* message) override;

    const StringToken& GetCurrentName() const { return m_current; }
    bool IsBlocked() const { return m_blocked; }
    const Package* FindPackage(const StringToken& name) const;
    size_t ActiveCount() const { return m_active.size(); }

private:
    Package* Find(const StringToken& name);
    void Activate(Package& package);
    void Deactivate(Package& package);
    void Reselect();
    void Start(const Package& package);
    void Stop(const Package& package);

    KRMessageManager* m_messages;
    SoundSystem* m_system;
    std::vector<Package> m_packages;
    // Indices into the packages, ordered by priority at each reselection.
    std::vector<size_t> m_active;
    StringToken m_current;
    bool m_blocked = false;
    // The system's StopAll count when the current music last started.
    uint32_t m_stopsSeen = 0;
    // The last sound posted through the queue; while the queue holds it, stops queue behind it.
    KRIntrusivePointer<KRMessage> m_lastQueued;
};
