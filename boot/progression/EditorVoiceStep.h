#pragma once

#include "progression/editor/EditorVoiceResponder.h"
#include "ui/GUISystem.h"

class FrameClock;
class KRMessageManager;

// The editor's voice responder as the GUI system updates it, after its manager.
class EditorVoiceStep final : public IGUIUpdatable {
public:
    // One response at a time: a click while one is pending does nothing.
    static constexpr int32_t kCapacity = 1;

    EditorVoiceStep(KRMessageManager* messages, const FrameClock* gameClock)
        : responder(messages, gameClock, kCapacity) {}
    void Update() override { responder.Update(); }

    // Joins the GUI system's update list; Unregister leaves it (the teardown calls it while
    // the GUI system still lives).
    void Register(GUISystem* gui) {
        m_gui = gui;
        if (m_gui != nullptr) {
            m_gui->AddUpdatable(this);
        }
    }
    void Unregister() {
        if (m_gui != nullptr) {
            m_gui->RemoveUpdatable(this);
            m_gui = nullptr;
        }
    }

    EditorVoiceResponder responder;

private:
    GUISystem* m_gui = nullptr;
};
