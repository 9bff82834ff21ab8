/*
 * Sends prepared messages when an operator is applied to a property container, with Apply telling
 * whether anything was handed to the message manager. The list senders send their stored messages
 * as they are. The map senders and EntPropMessageSender clone a stored message, copy entries of
 * the container into the clone's parameters and send the clone. Targeted senders first read the
 * receiver's id from the container and send nothing without it. The converters and
 * MakeMapMessageSender build such senders from property maps that describe them.
 */
#include "messages/rules/MessageSenders.h"

#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyPayloadAccess.h"
#include "properties/PropertyVisitors.h"
#include "properties/rules/RuleDescription.h"
#include "properties/rules/RuleObjectValues.h"
#include "properties/xml/PropCopier.h"

#include <new>

namespace {

// Clones every entry it is shown into the destination.
class CopyAll final : public IKRPropertyVisitor {
public:
    // Keeps only a reference, so the destination must live until the visit is over. Build creates
    // the visitor on the stack for a single pass.
    explicit CopyAll(IKRPropertyContainer& destination) : m_destination(destination) {}
    void Visit(const StringToken& key, int32_t /*typeCode*/, KRPropertyValueRef* holder) override {
        if (holder == nullptr || !holder->HasValue()) {
            return;
        }
        // The message gets its own copy of the value, so the container keeps its holder. An entry
        // that can't be cloned is left out.
        if (KRPropertyValueRef* copy = KRPropertyValueRef::Clone(holder)) {
            m_destination.Set(key, copy);
        }
    }

private:
    IKRPropertyContainer& m_destination;
};

// The entity id an entry holds: an unsigned or an int value. False for anything else.
bool TargetIn(const IKRPropertyContainer& map, const StringToken& key, int32_t& out) {
    // Ids are sent as signed numbers, so a large unsigned id wraps: 2147483649 becomes
    // -2147483647. The message comparisons cast the entity id in the same way when they subscribe,
    // so both sides still agree.
    if (const uint32_t* id = KRPropertyMap::FindValue<uint32_t>(map, key)) {
        out = static_cast<int32_t>(*id);
        return true;
    }
    return KRPropertyMap::GetInt(map, key, out);
}

// The cast of a null pointer gives null, so a missing holder, an empty one and a value of another
// kind all end as null.
KRMessage* HeldMessage(const KRPropertyValueRef* holder) {
    const auto* value =
        dynamic_cast<const MessagePropertyValue*>(holder != nullptr ? holder->GetValue() : nullptr);
    return value != nullptr ? value->Get<KRMessage>() : nullptr;
}

// Null for a message without a parameter map, and also for a property map message whose payload is
// missing.
KRPropertyMap* ParametersOf(KRMessage* message) {
    return message != nullptr && message->IsPropertyMapMessage()
               ? static_cast<KRPropertyMapMessage*>(message)->GetPayload()
               : nullptr;
}

} // namespace

// Null is dropped here, so the list holds only real messages and Apply can send them without a
// check.
void MessageSender::AddMessage(KRMessage* message) {
    if (message != nullptr) {
        m_list.push_back(KRIntrusivePointer<KRMessage>(message));
    }
}

bool MessageSender::Apply(IKRPropertyContainer& /*container*/) {
    if (m_messages == nullptr || m_list.empty()) {
        return false;
    }
    // A copy of the list: a listener may change this sender's owner.
    const std::vector<KRIntrusivePointer<KRMessage>> list(m_list);
    // The copied pointers also hold the messages, so each one stays alive until it is sent even if
    // the sender's own list changes.
    for (const KRIntrusivePointer<KRMessage>& message : list) {
        m_messages->Send(message.Get());
    }
    return true;
}

bool TargetedMessageSender::Apply(IKRPropertyContainer& container) {
    static const StringToken guidKey("GUID");
    int32_t target = 0;
    // The id is read from the container at each Apply, so one sender can serve different entities.
    // Without a usable "GUID" nothing is sent.
    if (m_messages == nullptr || m_list.empty() || !TargetIn(container, guidKey, target)) {
        return false;
    }
    // Copied for the same reason as in MessageSender::Apply: a listener may change the sender
    // during the loop.
    const std::vector<KRIntrusivePointer<KRMessage>> list(m_list);
    for (const KRIntrusivePointer<KRMessage>& message : list) {
        m_messages->SendToTarget(target, message.Get());
    }
    return true;
}

void PropertyMapMessageSender::SetMessage(KRMessage* prototype) {
    m_prototype.AssignFrom(prototype);
}

void PropertyMapMessageSender::SetCopier(PropCopier* copier) {
    m_copier.AssignFrom(copier);
}

KRIntrusivePointer<KRMessage>
PropertyMapMessageSender::Build(IKRPropertyContainer& container) const {
    // Returns null only when there is no prototype or cloning fails. Having nothing to copy is no
    // failure, and the message then goes out with the prototype's own content.
    KRIntrusivePointer<KRMessage> message;
    if (!m_prototype) {
        return message;
    }
    // Entries are copied into a clone, so that values from one container don't pile up in the
    // stored message and reach the next one.
    message.AssignFrom(m_prototype->Clone());
    KRPropertyMap* parameters = ParametersOf(message.Get());
    if (parameters == nullptr) {
        return message;
    }
    // Copying everything takes precedence: a copier is used only when this flag is off. With
    // neither, the clone's parameters stay as they are.
    if (m_copyAll) {
        // A container that can't be visited adds no entries, but the message is still sent.
        if (auto* visitable = dynamic_cast<IKRPropertyVisitable*>(&container)) {
            CopyAll copy(*parameters);
            visitable->VisitEntries(copy);
        }
    } else if (m_copier) {
        m_copier->Apply(container, *parameters);
    }
    return message;
}

bool PropertyMapMessageSender::Apply(IKRPropertyContainer& container) {
    const KRIntrusivePointer<KRMessage> message = Build(container);
    if (!message || m_messages == nullptr) {
        return false;
    }
    m_messages->Send(message.Get());
    return true;
}

// One definition of the default key, used both when settings are read and when the saver decides
// whether to write the key.
const StringToken& TargetedPropertyMapMessageSender::DefaultTargetKey() {
    static const StringToken key("GUID");
    return key;
}

bool TargetedPropertyMapMessageSender::Apply(IKRPropertyContainer& container) {
    int32_t target = 0;
    // The target is looked up before Build, so no message is cloned for a container that names no
    // receiver.
    if (m_messages == nullptr || !TargetIn(container, m_targetKey, target)) {
        return false;
    }
    const KRIntrusivePointer<KRMessage> message = Build(container);
    if (!message) {
        return false;
    }
    m_messages->SendToTarget(target, message.Get());
    return true;
}

void EntPropMessageSender::SetMessage(KRMessage* message) {
    m_message.AssignFrom(message);
}

bool EntPropMessageSender::Apply(IKRPropertyContainer& container) {
    if (!m_message || m_messages == nullptr) {
        return false;
    }
    const KRIntrusivePointer<KRMessage> message(m_message->Clone());
    if (!message) {
        return false;
    }
    if (KRPropertyMap* parameters = ParametersOf(message.Get())) {
        // Only the listed keys are copied. With keys "A" and "B" and a container that holds just
        // "A", the clone gets "A" and is still sent.
        for (const StringToken& key : m_keys) {
            const KRPropertyValueRef* holder = container.Get(key);
            if (holder != nullptr && holder->HasValue()) {
                if (KRPropertyValueRef* copy = KRPropertyValueRef::Clone(holder)) {
                    parameters->Set(key, copy);
                }
            }
        }
    }
    m_messages->Send(message.Get());
    return true;
}

KRPropertyValueRef* MessageSenderConverter::Convert(int32_t /*sourceKind*/,
                                                    const KRPropertyValueRef* source) {
    const IKRPropertyContainer* description = rule_description::HeldMap(source);
    if (description == nullptr) {
        return nullptr;
    }
    KRIntrusivePointer<MessageSender> sender;
    // The converter's own code picks the class and the source kind is ignored. Any code but these
    // two leaves the pointer null, so the conversion gives null.
    if (m_code == KRPropertyType::MessageSender) {
        sender.AssignFrom(new (std::nothrow) MessageSender(m_messages));
    } else if (m_code == KRPropertyType::TargetedMessageSender) {
        sender.AssignFrom(new (std::nothrow) TargetedMessageSender(m_messages));
    }
    if (!sender) {
        return nullptr;
    }
    static const StringToken vectorKey("PropertyVectorValue");
    const auto* vectorValue =
        PayloadAs<VectorPropertyValue>(description->Get(vectorKey)->GetValue());
    // When the value is not a vector, the sender stays empty and is still returned. Elements that
    // hold no message come back as null from HeldMessage and are dropped by AddMessage.
    if (const KRPropertyVector* elements = vectorValue != nullptr ? vectorValue->Get() : nullptr) {
        for (int32_t i = 0; i < elements->Count(); ++i) {
            sender->AddMessage(HeldMessage(elements->HolderAt(i)));
        }
    }
    return OperatorObjectValue::MakeHandle(sender.Get());
}

// Shared by the XML loader and the converter below, so both forms read the same settings. Returns
// null for a code that is not a map sender's or when memory runs out.
PropertyMapMessageSender* MakeMapMessageSender(int32_t code, KRMessageManager* messages,
                                               const IKRPropertyContainer* settings) {
    PropertyMapMessageSender* sender = nullptr;
    if (code == KRPropertyType::PropertyMapMessageSender) {
        sender = new (std::nothrow) PropertyMapMessageSender(messages);
    } else if (code == KRPropertyType::TargetedPropertyMapMessageSender) {
        // Kept under its own type because the target key belongs to the targeted sender and is set
        // before the shared settings.
        auto* targeted = new (std::nothrow) TargetedPropertyMapMessageSender(messages);
        sender = targeted;
        static const StringToken targetKey("PropertyKey");
        if (targeted != nullptr && settings != nullptr &&
            rule_description::Has(*settings, targetKey)) {
            targeted->SetTargetKey(rule_description::ReadToken(
                *settings, targetKey, TargetedPropertyMapMessageSender::DefaultTargetKey()));
        }
    }
    if (sender == nullptr) {
        return nullptr;
    }
    // Without settings the sender has no message, and its Apply returns false until one is set.
    if (settings != nullptr) {
        static const StringToken messageKey("msg");
        static const StringToken copierKey("PropCopier");
        static const StringToken copyAllKey("CopyAll");
        sender->SetMessage(HeldMessage(settings->Get(messageKey)));
        const auto* copier =
            dynamic_cast<const PropCopierPropertyValue*>(settings->Get(copierKey)->GetValue());
        sender->SetCopier(copier != nullptr ? copier->Get<PropCopier>() : nullptr);
        // True when absent. As Build tests this flag first, a "PropCopier" setting takes effect
        // only together with a "CopyAll" of false.
        sender->SetCopyAll(rule_description::ReadBool(*settings, copyAllKey, true));
    }
    return sender;
}

// The settings are one level down, in the map under "PropertyMapValue". If that entry holds no
// map, the sender is made without settings.
KRPropertyValueRef* MapMessageSenderConverter::Convert(int32_t /*sourceKind*/,
                                                       const KRPropertyValueRef* source) {
    const IKRPropertyContainer* description = rule_description::HeldMap(source);
    if (description == nullptr) {
        return nullptr;
    }
    static const StringToken settingsKey("PropertyMapValue");
    const IKRPropertyContainer* settings = rule_description::HeldMap(description->Get(settingsKey));
    return OperatorObjectValue::MakeHandle(MakeMapMessageSender(m_code, m_messages, settings));
}
