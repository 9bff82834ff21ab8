#pragma once

#include "properties/xml/CorePropertyRegistrations.h"

class KRMessageFactory;
class KRMessageManager;

// What the message codecs build with. Nothing is owned.
struct MessageCodecServices {
    // Every sender loaded sends through it.
    KRMessageManager* messageManager = nullptr;
    // Makes the messages that entries describe; without one no message loads.
    KRMessageFactory* messageFactory = nullptr;
    // The registry's "propertymap" saver; without one, the element writer when it is also that
    // saver.
    IPropertyValueSaver* mapSaver = nullptr;
    // Asked for every code these codecs do not serve.
    IOperatorPropertyCodecs* next = nullptr;
};

// The XML forms of messages and of the operators that send them: 20004 "Message" (a map whose
// "type" names the message and whose "val" holds its parameters), 12003
// "PropertyMapMessageSender" and 12004 "TargetedPropertyMapMessageSender" (their settings as
// children), 10003 "MessageSender" and 10004 "TargetedMessageSender" (one "msg" child per
// message) and 25 "EntPropMessageSender" (a "propKeys" child naming the keys to copy, and the
// message as a "msg" element typed with its message name). The property layer's operator
// codecs hand these codes on to them.
class MessageSenderCodecs final : public IOperatorPropertyCodecs {
public:
    explicit MessageSenderCodecs(const MessageCodecServices& services) : m_services(services) {}

    IPropertyValueLoader* MakeLoader(int32_t code, PropertyLoaderRegistry& registry) override;
    IPropertyValueSaver* MakeSaver(int32_t code, IPropertyElementWriter& writer) override;

private:
    MessageCodecServices m_services;
};
