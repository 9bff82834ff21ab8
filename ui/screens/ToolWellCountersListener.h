#pragma once

#include "messages/KRUListener.h"

class GUILayout;
class HeaderFeed;
class IGuiManager;
class KRMessage;

// Keeps the tool well's keeper rank and token counters current. Earnings that arrive together
// are shown by one refresh in the next message step.
class ToolWellCountersListener final : public KRUListener {
public:
    // Neither is owned; either may be null.
    ToolWellCountersListener(KRMessageManager* messages, IGuiManager* gui, HeaderFeed* header);
    ~ToolWellCountersListener() override;

    void OnMessage(KRMessage* message) override;

    bool IsUpdatePending() const { return m_pending; }

private:
    bool IsMovieOpen() const;
    void RequestUpdate();
    void Update();

    KRMessageManager* m_messages;
    GUILayout* m_movie = nullptr;
    HeaderFeed* m_header;
    bool m_pending = false;
};
