/*
 * Turns cursor messages into calls on the cursor of one player or of all players. The constructor
 * builds a name map and a cursor for each player and then subscribes; OnMessage picks the players
 * from the payload, translates the cursor name through that player's map and passes the image on.
 * Update separately tells the cursors whether a screen holds the input.
 */
#include "ui/GUICursorListener.h"

#include "core/strings/KRUnicodeString.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyMap.h"
#include "ui/GUICursorManager.h"
#include "ui/GuiProperties.h"
#include "ui/IGuiManager.h"

#include <algorithm>

namespace {

// Read when subscribing: the ids are set when the module registers its names.
std::vector<int32_t> CursorMessages() {
    return {MsgType::PushCursor, MsgType::PopCursor, MsgType::ClearCursorStacks,
            MsgType::PlayCursorAnimation};
}

KRUnicodeString ImageText(const StringToken& image) {
    KRUnicodeString text;
    text.AssignNarrow(image.CStr());
    return text;
}

} // namespace

GUICursorListener::GUICursorListener(KRMessageManager* messages, IGuiManager* manager,
                                     IGuiResources* resources, int32_t playerCount)
    : KRUListener(messages), m_manager(manager) {
    // The count is held to 0 through 4, so 6 gives four players and -1 gives none.
    const int32_t players = std::clamp(playerCount, 0, kMaxPlayers);
    const StringToken guiName("PlayerCursor");
    for (int32_t player = 0; player < players; ++player) {
        auto map = std::make_unique<CursorFilenameMap>();
        map->Load(resources, player);
        // Map and cursor are added in the same pass, so both vectors have equal length and share
        // the player index. GetMap and OnMessage rely on this when they check an index against the
        // number of cursors alone.
        m_maps.push_back(std::move(map));
        m_cursors.push_back(std::make_unique<GUICursorManager>(messages, guiName, manager, player));
    }
    if (messages != nullptr) {
        for (const int32_t type : CursorMessages()) {
            messages->Subscribe(type, this);
        }
    }
}

GUICursorListener::~GUICursorListener() {
    // The manager can be null here, as the constructor also accepts none.
    if (KRMessageManager* messages = GetManager()) {
        for (const int32_t type : CursorMessages()) {
            messages->Unsubscribe(type, this);
        }
    }
}

GUICursorManager* GUICursorListener::GetCursor(int32_t player) const {
    return player >= 0 && player < GetPlayerCount() ? m_cursors[static_cast<size_t>(player)].get()
                                                    : nullptr;
}

CursorFilenameMap* GUICursorListener::GetMap(int32_t player) const {
    return player >= 0 && player < GetPlayerCount() ? m_maps[static_cast<size_t>(player)].get()
                                                    : nullptr;
}

void GUICursorListener::Update() {
    // Without a manager nothing counts as covering. Repeated calls cost little, because SetCovered
    // returns early when the state is unchanged.
    const bool covered = m_manager != nullptr && m_manager->IsInputHeldByScreen();
    for (const auto& cursor : m_cursors) {
        cursor->SetCovered(covered);
    }
}

void GUICursorListener::OnMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    const int32_t type = message->GetTypeId();
    // Clearing is handled before the payload is read, so it reaches every player even if the
    // message names one.
    if (type == MsgType::ClearCursorStacks) {
        for (const auto& cursor : m_cursors) {
            cursor->ReduceToBase();
        }
        return;
    }
    const KRPropertyMap* payload = message->IsPropertyMapMessage()
                                       ? static_cast<KRPropertyMapMessage*>(message)->GetPayload()
                                       : nullptr;
    // The range starts as all players and is narrowed only by a "PlayerID". With no players, last
    // is -1 and the loop doesn't run.
    int32_t first = 0;
    int32_t last = GetPlayerCount() - 1;
    StringToken cursorName;
    int32_t owner = 0;
    if (payload != nullptr) {
        // A missing "PlayerID" means everyone, while one outside the range drops the message. The
        // key is tested first to keep these cases apart.
        if (gui_props::HasKey(*payload, StringToken("PlayerID"))) {
            const int32_t player = gui_props::GetInt(*payload, "PlayerID", -1);
            if (player < 0 || player >= GetPlayerCount()) {
                return;
            }
            first = last = player;
        }
        cursorName = gui_props::GetToken(*payload, "CursorName");
        // Requests without a "GUID" share owner 0, so such a pop removes the newest push that also
        // had none.
        owner = gui_props::GetInt(*payload, "GUID", 0);
    }
    for (int32_t player = first; player <= last; ++player) {
        GUICursorManager& cursor = *m_cursors[static_cast<size_t>(player)];
        if (type == MsgType::PushCursor) {
            // An unknown name is pushed as well, with the empty token's text, so the owner's later
            // pop finds its own entry and not an older one.
            cursor.Push(ImageText(m_maps[static_cast<size_t>(player)]->Lookup(cursorName)), owner);
        } else if (type == MsgType::PopCursor) {
            cursor.Remove(owner);
        } else if (type == MsgType::PlayCursorAnimation) {
            cursor.ShowImage(ImageText(m_maps[static_cast<size_t>(player)]->Lookup(cursorName)));
        }
    }
}
