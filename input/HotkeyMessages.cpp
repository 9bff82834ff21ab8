/*
 * Carries messages through the hotkey table as input handlers: the factory builds a message from
 * an element and wraps it in an entry, and the sender later unwraps and sends it.
 */
#include "input/HotkeyMessages.h"

#include "core/xml/KRUXMLElement.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageFactory.h"
#include "messages/KRMessageManager.h"

HotkeyMessageEntry::HotkeyMessageEntry(KRMessage* message) : m_message(message) {}

HotkeyMessageEntry::~HotkeyMessageEntry() = default;

KRIntrusivePointer<InputHandler> HotkeyMessageFactory::CreateHandler(const KRUXMLNode& node) {
    const KRUXMLElement* element = node.ToElement();
    if (element == nullptr || m_messages == nullptr) {
        return nullptr;
    }
    KRIntrusivePointer<KRMessage> message(m_messages->CreateFromXML(*element));
    // An element that yields no message gets no entry.
    if (message == nullptr) {
        return nullptr;
    }
    return KRIntrusivePointer<InputHandler>(new HotkeyMessageEntry(message.Get()));
}

void HotkeySender::VisitHandler(InputHandler& handler) {
    // Handlers of other types give null here and are passed over.
    auto* entry = dynamic_cast<HotkeyMessageEntry*>(&handler);
    if (entry != nullptr && m_manager != nullptr && entry->GetMessage() != nullptr) {
        m_manager->Send(entry->GetMessage());
    }
}
