/*
 * Holds the process-wide window event sink and copy-data handler, each a plain pointer that starts
 * at a default object. A null given to a setter, or a reset, puts the default back, so the getters
 * never answer null and the window procedure uses their result unchecked. Registered objects are
 * not owned or deleted here; whoever registers one must replace it before destroying it.
 */
#include "core/platform/ICopyDataHandler.h"
#include "core/platform/IWindowEventSink.h"
#include "core/platform/InputMethodMessage.h"

namespace {

// Drops every event, but hands input-method messages to the system as an unhandled window
// message would be.
class DefaultWindowEventSink final : public IWindowEventSink {
public:
    void OnKey(uint32_t, bool, uint32_t) override {}
    void OnButtonValue(uint32_t, float, uint32_t) override {}
    void OnDoubleClick(uint32_t) override {}
    void OnStick(uint32_t, float, float) override {}
    void OnMouseMove(int32_t, int32_t) override {}
    void OnFocusLost(uint32_t) override {}
    void OnFocusGained(uint32_t) override {}
    void OnDeactivate(bool) override {}
    void OnActivate() override {}
    void OnMouseLeave() override {}
    void OnMouseEnter() override {}
    void OnChar(uint32_t) override {}
    // The sink owns the message: the window procedure allocates it and keeps no pointer to it, so
    // it has to be deleted here, after its processing.
    void OnInputMethodMessage(InputMethodMessage* message) override {
        if (message != nullptr) {
            message->DefaultProcessing();
            delete message;
        }
    }
    void OnToggleFullscreen() override {}
};

class DefaultCopyDataHandler final : public ICopyDataHandler {
public:
    // An empty reply makes a caller that measures up to the first zero find length 0.
    void Handle(const char16_t*, uint32_t, char16_t* reply, uint32_t replyCapacity) override {
        if (reply != nullptr && replyCapacity > 0) {
            reply[0] = 0;
        }
    }
};

DefaultWindowEventSink g_defaultSink;
DefaultCopyDataHandler g_defaultHandler;
IWindowEventSink* g_sink = &g_defaultSink;
ICopyDataHandler* g_handler = &g_defaultHandler;

} // namespace

IWindowEventSink* GetWindowEventSink() {
    return g_sink;
}

void SetWindowEventSink(IWindowEventSink* sink) {
    g_sink = sink != nullptr ? sink : &g_defaultSink;
}

void ResetWindowEventSink() {
    g_sink = &g_defaultSink;
}

ICopyDataHandler* GetCopyDataHandler() {
    return g_handler;
}

void SetCopyDataHandler(ICopyDataHandler* handler) {
    g_handler = handler != nullptr ? handler : &g_defaultHandler;
}

void ResetCopyDataHandler() {
    g_handler = &g_defaultHandler;
}
