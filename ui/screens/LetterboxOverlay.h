#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "messages/KRUListener.h"

class KRGUIMessage;
class KRMessage;

// The cinematic bars shown while the camera follows an animal: opened when following starts,
// told to slide out when it ends or the view changes.
class LetterboxOverlay final : public KRUListener {
public:
    explicit LetterboxOverlay(KRMessageManager* messages);
    ~LetterboxOverlay() override;

    void OnMessage(KRMessage* message) override;
    // Has the movie call the function of that name.
    void ForceAction(const char* action);

    bool IsOpen() const { return m_open; }

private:
    KRMessageManager* m_messages;
    KRIntrusivePointer<KRGUIMessage> m_forceAction;
    StringToken m_guiName;
    bool m_open = false;
};
