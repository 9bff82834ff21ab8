#pragma once

#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringToken.h"
#include "messages/KRUListener.h"
#include "ui/GuiArgumentList.h"

#include <array>
#include <cstdint>
#include <list>

class GUILayout;
class IGuiManager;
class KRPropertyMap;

// The modal "ErrorMessage" dialog: the game's errors wait in a queue by priority and the one
// at its head is shown, with up to two buttons; a button press is answered with
// "ErrorMessageResponse" so the requester can act.
class ErrorMessageDialog final : public KRUListener {
public:
    static constexpr int32_t kMaxButtons = 2;
    // Key 0 is the game's most urgent error.
    static constexpr int32_t kUrgentPriority = 100;

    struct Request {
        KRUnicodeString text;
        std::array<StringToken, kMaxButtons> labels;
        int32_t labelCount = 0;
        int32_t priority = 0;
        int32_t slot = 0;
        int32_t key = 0;
        bool closeOnButton = false;
        bool showSavingIcon = false;
    };

    // The manager is not owned; a missing movie leaves the dialog inert.
    ErrorMessageDialog(KRMessageManager* messages, IGuiManager* gui);
    ~ErrorMessageDialog() override;

    void OnMessage(KRMessage* message) override;

    const std::list<Request>& GetQueue() const { return m_queue; }

private:
    void Activate(const KRPropertyMap& payload);
    void Withdraw(int32_t key);
    void UpdateContents(const KRPropertyMap& payload);
    void ButtonSelected(int32_t button);
    void Show();
    void SendGui(int32_t type);
    std::list<Request>::iterator FindKey(int32_t key);

    KRMessageManager* m_messages;
    StringToken m_guiName;
    GUILayout* m_movie;
    GuiArgumentList m_textArgs;
    GuiArgumentList m_buttonArgs;
    GuiArgumentList m_savingArgs;
    std::list<Request> m_queue;
};
