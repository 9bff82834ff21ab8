#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "properties/enums/IPropertyValueConverter.h"
#include "properties/rules/IPropertyMapOperator.h"

#include <cstdint>
#include <vector>

class IKRPropertyContainer;
class KRMessage;
class KRMessageManager;
class KRPropertyValueRef;
class PropCopier;

// 10003 "MessageSender": sends its messages, in order, at once.
class MessageSender : public IPropertyMapOperator {
public:
    // The manager is not owned.
    explicit MessageSender(KRMessageManager* messages) : m_messages(messages) {}

    // Null is ignored.
    void AddMessage(KRMessage* message);
    int32_t Count() const { return static_cast<int32_t>(m_list.size()); }
    KRMessage* At(int32_t index) const { return m_list[static_cast<size_t>(index)].Get(); }

    // False when there was nothing to send.
    bool Apply(IKRPropertyContainer& container) override;
    int32_t TypeCode() const override { return KRPropertyType::MessageSender; }

protected:
    KRMessageManager* m_messages;
    std::vector<KRIntrusivePointer<KRMessage>> m_list;
};

// 10004 "TargetedMessageSender": the same, each to the entity under the map's "GUID"
// (an unsigned number). Nothing is sent to a map without one.
class TargetedMessageSender final : public MessageSender {
public:
    using MessageSender::MessageSender;
    bool Apply(IKRPropertyContainer& container) override;
    int32_t TypeCode() const override { return KRPropertyType::TargetedMessageSender; }
};

// 12003 "PropertyMapMessageSender": sends a fresh copy of its message prototype, its
// parameters filled from the operated map: every entry when copying all, else the copier's
// keys (none without a copier).
class PropertyMapMessageSender : public IPropertyMapOperator {
public:
    explicit PropertyMapMessageSender(KRMessageManager* messages) : m_messages(messages) {}

    void SetMessage(KRMessage* prototype);
    void SetCopier(PropCopier* copier);
    void SetCopyAll(bool copyAll) { m_copyAll = copyAll; }

    KRMessage* GetMessage() const { return m_prototype.Get(); }
    PropCopier* GetCopier() const { return m_copier.Get(); }
    bool GetCopyAll() const { return m_copyAll; }

    // False without a prototype.
    bool Apply(IKRPropertyContainer& container) override;
    int32_t TypeCode() const override { return KRPropertyType::PropertyMapMessageSender; }

protected:
    // A new message (one reference) from the prototype with its parameters filled, or null.
    KRIntrusivePointer<KRMessage> Build(IKRPropertyContainer& container) const;

    KRMessageManager* m_messages;

private:
    KRIntrusivePointer<KRMessage> m_prototype;
    KRIntrusivePointer<PropCopier> m_copier;
    bool m_copyAll = true;
};

// 12004 "TargetedPropertyMapMessageSender": the same, sent to the entity whose id the operated
// map holds under the target key ("GUID" unless told otherwise). A map without an id there
// (an unsigned or int value) gets nothing sent.
class TargetedPropertyMapMessageSender final : public PropertyMapMessageSender {
public:
    explicit TargetedPropertyMapMessageSender(KRMessageManager* messages)
        : PropertyMapMessageSender(messages), m_targetKey(DefaultTargetKey()) {}

    void SetTargetKey(const StringToken& key) { m_targetKey = key; }
    const StringToken& GetTargetKey() const { return m_targetKey; }
    static const StringToken& DefaultTargetKey();

    bool Apply(IKRPropertyContainer& container) override;
    int32_t TypeCode() const override { return KRPropertyType::TargetedPropertyMapMessageSender; }

private:
    StringToken m_targetKey;
};

// A new map sender of code 12003 or 12004 (count 0; null for other codes) set up from its
// settings map: "msg" (the prototype; a sender without one sends nothing), "PropCopier"
// (optional), "CopyAll" (true when absent) and, for 12004, "PropertyKey" (the target key,
// "GUID" when absent). Null settings give a sender with none of them.
PropertyMapMessageSender* MakeMapMessageSender(int32_t code, KRMessageManager* messages,
                                               const IKRPropertyContainer* settings);

// 25 "EntPropMessageSender": sends a copy of its message with the listed keys of the operated
// map cloned into its parameters.
class EntPropMessageSender final : public IPropertyMapOperator {
public:
    explicit EntPropMessageSender(KRMessageManager* messages) : m_messages(messages) {}

    void SetMessage(KRMessage* message);
    void AddKey(const StringToken& key) { m_keys.push_back(key); }
    KRMessage* GetMessage() const { return m_message.Get(); }
    const std::vector<StringToken>& GetKeys() const { return m_keys; }

    // False without a message.
    bool Apply(IKRPropertyContainer& container) override;
    int32_t TypeCode() const override { return KRPropertyType::EntPropMessageSender; }

private:
    KRMessageManager* m_messages;
    KRIntrusivePointer<KRMessage> m_message;
    std::vector<StringToken> m_keys;
};

// 10003 and 10004: a sender of that code over the messages held by the elements of the
// map's "PropertyVectorValue" vector, in order.
class MessageSenderConverter final : public IPropertyValueConverter {
public:
    MessageSenderConverter(int32_t code, KRMessageManager* messages)
        : m_code(code), m_messages(messages) {}
    KRPropertyValueRef* Convert(int32_t sourceKind, const KRPropertyValueRef* source) override;

private:
    int32_t m_code;
    KRMessageManager* m_messages;
};

// 12003 and 12004: a map sender set up from the map's "PropertyMapValue" map: "msg" (the
// prototype; a sender without one sends nothing), "PropCopier" (optional), "CopyAll" (true
// when absent) and, for 12004, "PropertyKey" (the target key, "GUID" when absent).
class MapMessageSenderConverter final : public IPropertyValueConverter {
public:
    MapMessageSenderConverter(int32_t code, KRMessageManager* messages)
        : m_code(code), m_messages(messages) {}
    KRPropertyValueRef* Convert(int32_t sourceKind, const KRPropertyValueRef* source) override;

private:
    int32_t m_code;
    KRMessageManager* m_messages;
};
