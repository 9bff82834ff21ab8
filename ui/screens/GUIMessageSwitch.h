#pragma once

#include "core/strings/StringToken.h"
#include "messages/KRUListener.h"

#include <vector>

// Opens or closes a movie when a game message arrives, for movies with no screen logic of
// their own: the game's switch opens and hides the attack hint and opens the credits.
class GUIMessageSwitch final : public KRUListener {
public:
    struct Row {
        int32_t messageId = 0;
        StringToken guiName;
        bool open = false;
    };

    explicit GUIMessageSwitch(KRMessageManager* messages);
    ~GUIMessageSwitch() override;

    // The game's three rows.
    void AddGameRows();
    // Replaces the row of that message, or adds one; then listens to the message.
    void AddRow(int32_t messageId, const StringToken& guiName, bool open);
    void OnMessage(KRMessage* message) override;

    const std::vector<Row>& GetRows() const { return m_rows; }

private:
    std::vector<Row> m_rows;
};
