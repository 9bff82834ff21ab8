#pragma once

#include "camera/GameCamera.h"
#include "world/setting/Backdrop.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class ActiveCameraHolder;
class KRMessageManager;

// One backdrop's cameras by name. While its backdrop is active, its current camera is the one
// the game looks through (registered with and active in the holder); switching cameras is done
// here. The set owns its cameras and gives them up to the holder only while one is current on
// an active backdrop.
class CameraSet final : public IBackdropCameraManager {
public:
    // Neither is owned; both outlive the set. Without a holder no camera is ever shown.
    CameraSet(KRMessageManager* messages, ActiveCameraHolder* holder);
    ~CameraSet() override;
    CameraSet(const CameraSet&) = delete;
    CameraSet& operator=(const CameraSet&) = delete;

    // The backdrop's side: its current camera as the world reads it.
    GameCamera* GetCurrentCamera() override { return m_current; }
    // Nothing: a set has no state to reset on its own.
    void Reset(int32_t /*mode*/) override {}
    // Nothing: an active set shows its camera already.
    void Start() override {}
    // The set follows its backdrop: the current camera is shown while it is active.
    void SetActive(bool active) override;
    bool IsActive() const { return m_active; }

    // A camera under a name already held replaces (and deletes) the one there; a replaced
    // current camera is replaced as current too.
    void AddCamera(const std::string& name, std::unique_ptr<GameCamera> camera);
    // Nothing for an unknown name, nor for the current camera unless forced.
    void SwitchTo(const std::string& name, bool force);
    // Registers and activates the current camera with its focus box (once registered, only
    // made active again).
    void Activate();
    // The current camera's controller lets go, and the holder gives the camera back.
    void Deactivate();
    GameCamera* FindByName(const std::string& name) const;
    // True when the current camera is of the kind or a switch made one current.
    bool SwitchToKind(int32_t kind);
    void SwitchToDefault(bool force) { SwitchTo(m_defaultName, force); }
    void SwitchToDebug() { SwitchTo(m_debugName, false); }
    void SetDefaultName(const std::string& name) { m_defaultName = name; }
    void SetDebugName(const std::string& name) { m_debugName = name; }
    const std::string& GetDefaultName() const { return m_defaultName; }
    const std::string& GetDebugName() const { return m_debugName; }
    void RememberCurrent() { m_remembered = m_current; }
    bool IsCurrentRemembered() const { return m_remembered == m_current; }
    void AddDefaultCandidate(const std::string& name) { m_candidates.push_back(name); }
    // The first candidate with a camera whose aspect ratio is strictly nearest becomes the
    // default; nothing when no candidate has a camera.
    void ChooseDefaultByAspect(float aspect);

    // The name the current camera is held under; empty when none.
    const std::string& GetCurrentName() const;
    size_t GetCameraCount() const { return m_entries.size(); }

private:
    using Entry = std::pair<std::string, std::unique_ptr<GameCamera>>;

    std::vector<Entry>::iterator Find(const std::string& name);
    std::vector<Entry>::const_iterator Find(const std::string& name) const;
    void SendHiddenMeshes(const GameCamera& camera);

    KRMessageManager* m_messages;
    std::vector<Entry> m_entries;
    GameCamera* m_current = nullptr;
    GameCamera* m_remembered = nullptr;
    std::string m_defaultName;
    std::vector<std::string> m_candidates;
    std::string m_debugName;
    ActiveCameraHolder* m_holder;
    // The camera the holder holds for the set; at most one, and only ever once.
    GameCamera* m_registered = nullptr;
    bool m_active = false;
};
