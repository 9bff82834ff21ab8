#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "properties/input/HotkeyVisitor.h"
#include "properties/input/InputHandler.h"
#include "properties/input/InputHandlerFactory.h"

class KRMessage;
class KRMessageFactory;
class KRMessageManager;

// One message of a hotkey file, as its table keeps it.
class HotkeyMessageEntry final : public InputHandler {
public:
    // Takes a reference of its own.
    explicit HotkeyMessageEntry(KRMessage* message);
    ~HotkeyMessageEntry() override;

    KRMessage* GetMessage() const { return m_message.Get(); }

private:
    KRIntrusivePointer<KRMessage> m_message;
};

// Makes an entry from every element of a hotkey entry that builds a message by its "type".
class HotkeyMessageFactory final : public InputHandlerFactory {
public:
    explicit HotkeyMessageFactory(KRMessageFactory* messages) : m_messages(messages) {}

    KRIntrusivePointer<InputHandler> CreateHandler(const KRUXMLNode& node) override;

private:
    KRMessageFactory* m_messages;
};

// Sends every message of the entries a table hands it, at once.
class HotkeySender final : public HotkeyVisitor {
public:
    explicit HotkeySender(KRMessageManager* manager) : m_manager(manager) {}

    void VisitHandler(InputHandler& handler) override;

private:
    KRMessageManager* m_manager;
};
