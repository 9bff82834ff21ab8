#pragma once

#include "input/IGUISystemFactory.h"
#include "messages/KRUListener.h"

#include <cstdint>
#include <memory>
#include <vector>

class CursorFilenameMap;
class GUICursorManager;
class IGuiManager;
class IGuiResources;

// The cursor requests of gameplay ("PushCursor", "PopCursor", "ClearCursorStacks",
// "PlayCursorAnimation") served by each player's cursor and name map.
class GUICursorListener final : public KRUListener, public IGUICursorListener {
public:
    static constexpr int32_t kMaxPlayers = 4;

    GUICursorListener(KRMessageManager* messages, IGuiManager* manager, IGuiResources* resources,
                      int32_t playerCount);
    ~GUICursorListener() override;

    void OnMessage(KRMessage* message) override;
    // While a screen holds the input, every player's cursor is the base one.
    void Update() override;

    int32_t GetPlayerCount() const { return static_cast<int32_t>(m_cursors.size()); }
    GUICursorManager* GetCursor(int32_t player) const;
    CursorFilenameMap* GetMap(int32_t player) const;

private:
    IGuiManager* m_manager;
    std::vector<std::unique_ptr<CursorFilenameMap>> m_maps;
    std::vector<std::unique_ptr<GUICursorManager>> m_cursors;
};
