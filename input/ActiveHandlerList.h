#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class InputHandler;

// The handlers running this frame, for all players: updated in ascending order of their value;
// handlers added are activated at the next commit, after the frame's updates. Owns none.
class ActiveHandlerList {
public:
    ActiveHandlerList() = default;
    ActiveHandlerList(const ActiveHandlerList&) = delete;
    ActiveHandlerList& operator=(const ActiveHandlerList&) = delete;

    void Add(InputHandler* handler);
    // Deactivated at once when active; its slot stays empty until the commit.
    void Remove(InputHandler* handler);
    // Every active handler's Update, then Commit.
    void Update();
    void Commit();
    // Deactivates every active handler and lets go of everything.
    void Clear();

    const std::vector<InputHandler*>& GetActive() const { return m_active; }
    const std::vector<InputHandler*>& GetPending() const { return m_pending; }

private:
    std::vector<InputHandler*> m_active;
    std::vector<InputHandler*> m_pending;
    // The pending handlers while they are activated; kept to reuse its room.
    std::vector<InputHandler*> m_activating;
};

// One mode group of a player's handlers: which handlers run in which input mode.
class InputModeLayer {
public:
    explicit InputModeLayer(ActiveHandlerList* active) : m_active(active) {}
    InputModeLayer(const InputModeLayer&) = delete;
    InputModeLayer& operator=(const InputModeLayer&) = delete;

    void Add(int32_t mode, InputHandler* handler);
    // Handlers of both modes run on undisturbed; the old mode's others are deactivated at
    // once, the new mode's others activated at the next commit.
    void SwitchTo(int32_t mode);
    int32_t GetMode() const { return m_mode; }
    bool IsSwitching() const { return m_depth > 0; }

private:
    ActiveHandlerList* m_active;
    std::map<int32_t, std::vector<InputHandler*>> m_handlers;
    int32_t m_mode = -1;
    // Switches under way: a handler's deactivation may switch this layer again.
    int32_t m_depth = 0;
    // Counts switches begun: a switch whose deactivations began another leaves it the last word.
    uint32_t m_switches = 0;
    // The outermost switch's lists, kept to reuse their room.
    std::vector<InputHandler*> m_incoming;
    std::vector<InputHandler*> m_outgoing;
};

// One player's handlers by layer and mode. Every caller uses layer 0.
class PlayerInputHandlerSet {
public:
    explicit PlayerInputHandlerSet(ActiveHandlerList* active) : m_active(active) {}
    PlayerInputHandlerSet(const PlayerInputHandlerSet&) = delete;
    PlayerInputHandlerSet& operator=(const PlayerInputHandlerSet&) = delete;
    ~PlayerInputHandlerSet();

    InputModeLayer* FindLayer(int32_t layer) const;
    // -1 for a layer never used; nothing is made.
    int32_t GetMode(int32_t layer) const;
    InputModeLayer& GetOrCreateLayer(int32_t layer);
    void Add(int32_t mode, InputHandler* handler, int32_t layer);
    void SetMode(int32_t mode, int32_t layer);

private:
    ActiveHandlerList* m_active;
    std::map<int32_t, std::unique_ptr<InputModeLayer>> m_layers;
};
