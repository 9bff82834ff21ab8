/*
 * Converts messages, and the operators that send them, to XML and back. MessageSenderCodecs
 * chooses a loader or saver by type code and passes codes it does not serve to the next codecs.
 * Loaders gather a node's children, through the registry's property map loader or by walking the
 * nodes, and return a holder with the new object. Savers unwrap a value by its exact class and
 * type code and fill the element they are given. Loaders look up the loaders they depend on at
 * each load, so these must be registered by the first load, not when the codecs are made.
 */
#include "messages/rules/MessageSenderCodecs.h"

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/GlobalTokens.h"
#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringToken.h"
#include "core/xml/KRUXMLElement.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageFactory.h"
#include "messages/KRMessageTypeRegistry.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/rules/MessageSenders.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyErrorSink.h"
#include "properties/PropertyValueMakers.h"
#include "properties/ScalarPropertyValues.h"
#include "properties/enums/KRPropertyType.h"
#include "properties/rules/RuleObjectValues.h"
#include "properties/xml/IPropertyValueSaver.h"
#include "properties/xml/PropCopier.h"
#include "properties/xml/PropertyLoaderRegistry.h"
#include "properties/xml/PropertyMapXmlLoader.h"

#include <memory>
#include <new>
#include <typeinfo>

namespace {

// The loaders and savers of the senders share this one key. It serves as a map key for the map
// senders and as an element name for the others.
const StringToken& SenderMessageKey() {
    static const StringToken key("msg");
    return key;
}

// Holders are released through KRPropertyValueRef::Delete, not a plain delete, so a unique_ptr
// needs this deleter to own one.
struct HolderDeleter {
    void operator()(KRPropertyValueRef* holder) const { KRPropertyValueRef::Delete(holder); }
};
using HolderPtr = std::unique_ptr<KRPropertyValueRef, HolderDeleter>;

// Compares the exact dynamic class, so a value of a class derived from V is refused, unlike with
// dynamic_cast.
template <class V>
const V* ValueAs(const KRPropertyValue& value) {
    return typeid(value) == typeid(V) ? static_cast<const V*>(&value) : nullptr;
}

// Gives null when the holder is missing, is empty or holds another kind of value. The message is
// borrowed: a caller that outlives the holder must take its own reference.
KRMessage* MessageIn(const KRPropertyValueRef* holder) {
    const auto* value = holder != nullptr && holder->HasValue()
                            ? ValueAs<MessagePropertyValue>(*holder->GetValue())
                            : nullptr;
    return value != nullptr ? value->Get<KRMessage>() : nullptr;
}

// The operator a value holds when it is of class T and answers code; null otherwise.
template <class T>
T* OperatorIn(const KRPropertyValue& value, int32_t code) {
    // The code test matters because TargetedMessageSender derives from MessageSender. The cast
    // alone would let the saver of the plain sender accept a targeted one and write it under the
    // wrong type.
    const auto* held = ValueAs<OperatorObjectValue>(value);
    if (held == nullptr || held->Get() == nullptr || held->Get()->TypeCode() != code) {
        return nullptr;
    }
    return dynamic_cast<T*>(held->Get());
}

KRIntrusivePointer<KRPropertyMap> NewMap() {
    return KRIntrusivePointer<KRPropertyMap>(new KRPropertyMap());
}

// Null when no loader is registered for property maps or when it is of another class; callers then
// give up, as only this class offers LoadInto.
PropertyMapXmlLoader* MapLoaderOf(const PropertyLoaderRegistry& registry) {
    return dynamic_cast<PropertyMapXmlLoader*>(registry.FindLoader(KRPropertyType::PropertyMap));
}

// A message loaded by the registry's "Message" loader from node; null when none loads.
KRIntrusivePointer<KRMessage> LoadMessage(const PropertyLoaderRegistry& registry,
                                          const KRUXMLNode& node, void* context) {
    IPropertyLoader* loader = registry.FindLoader(KRPropertyType::Message);
    // The holder is owned here and destroyed on return. The returned pointer is built before that
    // and keeps the message alive beyond its holder.
    HolderPtr holder(loader != nullptr ? loader->Load(node, context) : nullptr);
    return KRIntrusivePointer<KRMessage>(MessageIn(holder.get()));
}

// 20004: the children make a map; "type" names the message, which reads the rest.
class MessageLoader final : public IPropertyValueLoader {
public:
    MessageLoader(PropertyLoaderRegistry& registry, KRMessageFactory& factory)
        : m_registry(registry), m_factory(factory) {}

    // Works in two steps: the children become a plain map, then the factory picks the message
    // class from that map and lets it read its fields.
    KRPropertyValueRef* Load(const KRUXMLNode& node, void* context) override {
        PropertyMapXmlLoader* mapLoader = MapLoaderOf(m_registry);
        KRIntrusivePointer<KRPropertyMap> description = NewMap();
        if (mapLoader == nullptr || !description) {
            return nullptr;
        }
        mapLoader->LoadInto(*description, node, context);
        KRIntrusivePointer<KRMessage> message(m_factory.CreateFromPropertyMap(*description));
        // An unknown or absent type is reported here and gives null. Callers can therefore drop
        // the message without reporting it again.
        if (!message) {
            const StringToken* name =
                KRPropertyMap::FindValue<StringToken>(*description, kTokenType);
            ReportPropertyError("No message type '%s'; the message is left out.",
                                name != nullptr ? name->CStr() : "");
            return nullptr;
        }
        return MakeMessageValue(message.Get());
    }

private:
    PropertyLoaderRegistry& m_registry;
    KRMessageFactory& m_factory;
};

// 20004: "type" and, for a message with a parameter map, "val".
class MessageSaver final : public IPropertyValueSaver {
public:
    explicit MessageSaver(IPropertyValueSaver& mapSaver) : m_mapSaver(mapSaver) {}

    // Lets the message describe itself in a map, adjusts that map to the keys the loader expects
    // and hands it to the map saver. A value without a message leaves the element untouched.
    void Save(const KRPropertyValue& value, KRUXMLElement& element) override {
        const auto* held = ValueAs<MessagePropertyValue>(value);
        KRMessage* message = held != nullptr ? held->Get<KRMessage>() : nullptr;
        KRIntrusivePointer<KRPropertyMap> map = NewMap();
        if (message == nullptr || !map) {
            return;
        }
        message->WriteToPropertyMap(*map);
        // The message names its type under "Type"; the loader reads "type", and the
        // parameters, which the message leaves out, under "val".
        static const StringToken writtenTypeKey("Type");
        map->Remove(writtenTypeKey);
        // The type is stored by name, looked up from the numeric id, because the loader finds the
        // message class by name.
        KRPropertyMap::SetStringToken(
            *map, kTokenType, KRMessageTypeRegistry::Instance().FindNameById(message->GetTypeId()));
        if (message->IsPropertyMapMessage()) {
            // A property map message may have no payload; "val" is then left out.
            if (KRPropertyMap* parameters =
                    static_cast<KRPropertyMapMessage*>(message)->GetPayload()) {
                KRPropertyMap::SetMapValue(*map, kTokenVal, parameters);
            }
        }
        // The wrapper is a temporary that lives until Save returns, which is long enough since the
        // map itself is held by the local pointer.
        m_mapSaver.Save(MapPropertyValue(map.Get()), element);
    }

    // Makes the same test as Save, so a value accepted here has a message to write.
    bool CanSave(const KRPropertyValue& value) const override {
        const auto* held = ValueAs<MessagePropertyValue>(value);
        return held != nullptr && held->Get<KRMessage>() != nullptr;
    }

private:
    IPropertyValueSaver& m_mapSaver;
};

// 12003 and 12004: the children are the sender's settings.
class MapSenderLoader final : public IPropertyValueLoader {
public:
    // One class serves both codes; the code is passed on to MakeMapMessageSender, which picks the
    // sender class.
    MapSenderLoader(int32_t code, PropertyLoaderRegistry& registry, KRMessageManager* messages)
        : m_code(code), m_registry(registry), m_messages(messages) {}

    KRPropertyValueRef* Load(const KRUXMLNode& node, void* context) override {
        PropertyMapXmlLoader* mapLoader = MapLoaderOf(m_registry);
        KRIntrusivePointer<KRPropertyMap> settings = NewMap();
        if (mapLoader == nullptr || !settings) {
            return nullptr;
        }
        mapLoader->LoadInto(*settings, node, context);
        // A missing message is reported but does not stop the load. The sender is still made with
        // its other settings, and its Apply returns false because there is no prototype to clone.
        if (MessageIn(settings->Get(SenderMessageKey())) == nullptr) {
            ReportPropertyError("Message sender '%s' has no message 'msg'; it sends nothing.",
                                PropertyTypeName(m_code));
        }
        return OperatorObjectValue::MakeHandle(
            MakeMapMessageSender(m_code, m_messages, settings.Get()));
    }

private:
    int32_t m_code;
    PropertyLoaderRegistry& m_registry;
    KRMessageManager* m_messages;
};

// 12003 and 12004: "msg", "PropCopier" when there is one, "CopyAll" and, for a target key
// other than "GUID", "PropertyKey".
class MapSenderSaver final : public IPropertyValueSaver {
public:
    MapSenderSaver(int32_t code, IPropertyValueSaver& mapSaver)
        : m_code(code), m_mapSaver(mapSaver) {}

    // Collects the settings under the keys that MakeMapMessageSender reads, then writes them in
    // one go as the element's children.
    void Save(const KRPropertyValue& value, KRUXMLElement& element) override {
        const auto* sender = OperatorIn<PropertyMapMessageSender>(value, m_code);
        KRIntrusivePointer<KRPropertyMap> map = NewMap();
        if (sender == nullptr || !map) {
            return;
        }
        // Message and copier are optional: a key is written only when there is something to store,
        // and the reader takes an absent one as none.
        if (sender->GetMessage() != nullptr) {
            map->Set(SenderMessageKey(), MakeMessageValue(sender->GetMessage()));
        }
        if (sender->GetCopier() != nullptr) {
            static const StringToken copierKey("PropCopier");
            map->Set(copierKey, MakePropCopierValue(sender->GetCopier()));
        }
        static const StringToken copyAllKey("CopyAll");
        // Written for true and false alike. The reader takes a missing "CopyAll" as true, so
        // leaving out a false would turn copying on after a reload.
        KRPropertyMap::SetBool(*map, copyAllKey, sender->GetCopyAll());
        // Only the targeted sender passes this cast, so a plain one gets no "PropertyKey". A key
        // equal to the default is left out too, as the reader changes the target key only when the
        // setting is present.
        if (const auto* targeted = dynamic_cast<const TargetedPropertyMapMessageSender*>(sender)) {
            if (targeted->GetTargetKey() != TargetedPropertyMapMessageSender::DefaultTargetKey()) {
                static const StringToken targetKey("PropertyKey");
                KRPropertyMap::SetStringToken(*map, targetKey, targeted->GetTargetKey());
            }
        }
        m_mapSaver.Save(MapPropertyValue(map.Get()), element);
    }

    bool CanSave(const KRPropertyValue& value) const override {
        return OperatorIn<PropertyMapMessageSender>(value, m_code) != nullptr;
    }

private:
    int32_t m_code;
    IPropertyValueSaver& m_mapSaver;
};

// 10003 and 10004: every child is a message, sent in order.
class ListSenderLoader final : public IPropertyValueLoader {
public:
    ListSenderLoader(int32_t code, PropertyLoaderRegistry& registry, KRMessageManager* messages)
        : m_code(code), m_registry(registry), m_messages(messages) {}

    // Builds the sender first and then adds one message per child element. A node without children
    // gives an empty sender, which is returned all the same and whose Apply returns false.
    KRPropertyValueRef* Load(const KRUXMLNode& node, void* context) override {
        KRIntrusivePointer<MessageSender> sender;
        // Only the targeted code is tested; any other code makes the plain sender. MakeLoader
        // creates this loader for just these two codes.
        if (m_code == KRPropertyType::TargetedMessageSender) {
            sender.AssignFrom(new (std::nothrow) TargetedMessageSender(m_messages));
        } else {
            sender.AssignFrom(new (std::nothrow) MessageSender(m_messages));
        }
        if (!sender) {
            return nullptr;
        }
        for (const KRUXMLNode* child = node.FirstChild(); child != nullptr;
             child = child->NextSibling()) {
            // Nodes that are not elements, such as text or comments, are passed over. The name of
            // an element is not checked.
            if (child->ToElement() != nullptr) {
                // A message that fails to load comes back as null and AddMessage ignores it. With
                // three children of which the second has an unknown type, the sender holds the
                // first and the third, in that order.
                sender->AddMessage(LoadMessage(m_registry, *child, context).Get());
            }
        }
        return OperatorObjectValue::MakeHandle(sender.Get());
    }

private:
    int32_t m_code;
    PropertyLoaderRegistry& m_registry;
    KRMessageManager* m_messages;
};

// 10003 and 10004: one "msg" child of type "Message" per message.
class ListSenderSaver final : public IPropertyValueSaver {
public:
    ListSenderSaver(int32_t code, IPropertyElementWriter& writer)
        : m_code(code), m_writer(writer) {}

    // Writes the messages in list order, which is the order they are sent in and the order the
    // loader adds them in.
    void Save(const KRPropertyValue& value, KRUXMLElement& element) override {
        const auto* sender = OperatorIn<MessageSender>(value, m_code);
        if (sender == nullptr) {
            return;
        }
        const KRUnicodeString noFile;
        for (int32_t i = 0; i < sender->Count(); ++i) {
            // Wraps the message just for this call, as the writer takes a property value and not a
            // bare message.
            const MessagePropertyValue message(sender->At(i));
            // The writer may return no node; that message is then skipped and the rest are still
            // written.
            if (KRUXMLNode* child = m_writer.WriteProperty(
                    SenderMessageKey(), KRPropertyType::Message, message, noFile)) {
                element.LinkEndChild(child);
            }
        }
    }

    bool CanSave(const KRPropertyValue& value) const override {
        return OperatorIn<MessageSender>(value, m_code) != nullptr;
    }

private:
    int32_t m_code;
    IPropertyElementWriter& m_writer;
};

// 25: the message is the first child that is a "Property" of type "Message" or an element
// named "msg" (whose "type" names the message); "propKeys" names the keys to copy.
class EntPropSenderLoader final : public IPropertyValueLoader {
public:
    EntPropSenderLoader(PropertyLoaderRegistry& registry, KRMessageFactory* factory,
                        KRMessageManager* messages)
        : m_registry(registry), m_factory(factory), m_messages(messages) {}

    // Accepts the message and the key list in either order. The first of each counts and later
    // ones are ignored, which the two flags ensure.
    KRPropertyValueRef* Load(const KRUXMLNode& node, void* context) override {
        KRIntrusivePointer<EntPropMessageSender> sender(new (std::nothrow)
                                                            EntPropMessageSender(m_messages));
        if (!sender) {
            return nullptr;
        }
        static const StringToken propertyName("Property");
        static const StringToken messageTypeName("Message");
        static const StringToken keysName("propKeys");
        bool messageSeen = false;
        bool keysSeen = false;
        for (const KRUXMLNode* child = node.FirstChild(); child != nullptr;
             child = child->NextSibling()) {
            const KRUXMLElement* element = child->ToElement();
            if (element == nullptr) {
                continue;
            }
            const StringToken& name = element->GetValue();
            // A "Property" element of another type fails this test and matches none of the names
            // below, so it is ignored.
            if (!messageSeen && name == propertyName &&
                element->TokenAttribute(kTokenType, StringToken()) == messageTypeName) {
                // Set before the load and whatever its result, so when the first message fails to
                // load, a later one does not take its place.
                messageSeen = true;
                sender->SetMessage(LoadMessage(m_registry, *element, context).Get());
            } else if (!messageSeen && name == SenderMessageKey()) {
                messageSeen = true;
                // This form goes straight from the element to the factory, without the registry's
                // "Message" loader.
                sender->SetMessage(MessageFromElement(*element).Get());
            } else if (!keysSeen && name == keysName) {
                keysSeen = true;
                // The key is the name of each child element, and its content is not read: children
                // named "A" and "B" ask for the entries "A" and "B". Nodes that aren't elements
                // and empty names are skipped.
                for (const KRUXMLNode* key = element->FirstChild(); key != nullptr;
                     key = key->NextSibling()) {
                    if (key->ToElement() != nullptr && !key->GetValue().IsEmpty()) {
                        sender->AddKey(key->GetValue());
                    }
                }
            }
        }
        return OperatorObjectValue::MakeHandle(sender.Get());
    }

private:
    // A missing factory ends in the same report as an unknown type. The caller then sets a null
    // message, and Apply of that sender returns false.
    KRIntrusivePointer<KRMessage> MessageFromElement(const KRUXMLElement& element) {
        KRIntrusivePointer<KRMessage> message(
            m_factory != nullptr ? m_factory->CreateFromXML(element) : nullptr);
        if (!message) {
            ReportPropertyError("No message type '%s'; the sender sends nothing.",
                                element.TokenAttribute(kTokenType, StringToken()).CStr());
        }
        return message;
    }

    PropertyLoaderRegistry& m_registry;
    // May be null, unlike the factory of MessageLoader. The "Property" form does not use this
    // pointer, so the loader is of use without it.
    KRMessageFactory* m_factory;
    KRMessageManager* m_messages;
};

// 25: "propKeys" with one empty element per key, then the message as a "msg" element whose
// "type" names it and whose children are its parameters: the form the loader reads back.
class EntPropSenderSaver final : public IPropertyValueSaver {
public:
    explicit EntPropSenderSaver(IPropertyValueSaver& mapSaver) : m_mapSaver(mapSaver) {}

    // Keys and message are written independently: a sender without a message still gets its
    // "propKeys" element, and one without keys gets an empty one.
    void Save(const KRPropertyValue& value, KRUXMLElement& element) override {
        const auto* sender =
            OperatorIn<EntPropMessageSender>(value, KRPropertyType::EntPropMessageSender);
        if (sender == nullptr) {
            return;
        }
        static const StringToken keysName("propKeys");
        if (KRUXMLElement* keys = KRUXMLElement::Create(keysName)) {
            for (const StringToken& key : sender->GetKeys()) {
                // A key whose element can't be created is left out and the others are still
                // written.
                if (KRUXMLElement* child = KRUXMLElement::Create(key)) {
                    keys->LinkEndChild(child);
                }
            }
            element.LinkEndChild(keys);
        }
        KRMessage* message = sender->GetMessage();
        if (message == nullptr) {
            return;
        }
        // Built by hand instead of through MessageSaver, because here the type is an attribute and
        // the parameters are direct children, not a map under "val".
        KRUXMLElement* messageElement = KRUXMLElement::Create(SenderMessageKey());
        if (messageElement == nullptr) {
            return;
        }
        messageElement->SetTokenAttribute(
            kTokenType, KRMessageTypeRegistry::Instance().FindNameById(message->GetTypeId()));
        if (message->IsPropertyMapMessage()) {
            if (KRPropertyMap* parameters =
                    static_cast<KRPropertyMapMessage*>(message)->GetPayload()) {
                m_mapSaver.Save(MapPropertyValue(parameters), *messageElement);
            }
        }
        // Linked last, after "propKeys", when its attribute and children are complete.
        element.LinkEndChild(messageElement);
    }

    // True for a sender without a message too, since its keys can still be written.
    bool CanSave(const KRPropertyValue& value) const override {
        return OperatorIn<EntPropMessageSender>(value, KRPropertyType::EntPropMessageSender) !=
               nullptr;
    }

private:
    IPropertyValueSaver& m_mapSaver;
};

} // namespace

// The loaders keep a reference to the registry and the plain service pointers, so all of these
// must outlive them. Null means that no codec serves the code, that a needed service is absent or
// that memory ran out.
IPropertyValueLoader* MessageSenderCodecs::MakeLoader(int32_t code,
                                                      PropertyLoaderRegistry& registry) {
    KRMessageManager* messages = m_services.messageManager;
    switch (code) {
    case KRPropertyType::Message:
        // MessageLoader holds the factory by reference, so without a factory none can be made.
        return m_services.messageFactory != nullptr
                   ? new (std::nothrow) MessageLoader(registry, *m_services.messageFactory)
                   : nullptr;
    case KRPropertyType::PropertyMapMessageSender:
    case KRPropertyType::TargetedPropertyMapMessageSender:
        return new (std::nothrow) MapSenderLoader(code, registry, messages);
    case KRPropertyType::MessageSender:
    case KRPropertyType::TargetedMessageSender:
        return new (std::nothrow) ListSenderLoader(code, registry, messages);
    // Made even without a factory, which the loader checks for itself when it needs one.
    case KRPropertyType::EntPropMessageSender:
        return new (std::nothrow)
            EntPropSenderLoader(registry, m_services.messageFactory, messages);
    default:
        return m_services.next != nullptr ? m_services.next->MakeLoader(code, registry) : nullptr;
    }
}

// Settles the map saver first, as three of the savers below write through it and can't be made
// without one.
IPropertyValueSaver* MessageSenderCodecs::MakeSaver(int32_t code, IPropertyElementWriter& writer) {
    IPropertyValueSaver* mapSaver = m_services.mapSaver;
    if (mapSaver == nullptr) {
        // A cast between two unrelated interfaces. It succeeds only when the writer's own class
        // also implements IPropertyValueSaver and gives null otherwise.
        mapSaver = dynamic_cast<IPropertyValueSaver*>(&writer);
    }
    switch (code) {
    case KRPropertyType::Message:
        return mapSaver != nullptr ? new (std::nothrow) MessageSaver(*mapSaver) : nullptr;
    case KRPropertyType::PropertyMapMessageSender:
    case KRPropertyType::TargetedPropertyMapMessageSender:
        return mapSaver != nullptr ? new (std::nothrow) MapSenderSaver(code, *mapSaver) : nullptr;
    case KRPropertyType::MessageSender:
    case KRPropertyType::TargetedMessageSender:
        // The list form writes through the element writer alone, so it is available even when
        // there is no map saver.
        return new (std::nothrow) ListSenderSaver(code, writer);
    case KRPropertyType::EntPropMessageSender:
        return mapSaver != nullptr ? new (std::nothrow) EntPropSenderSaver(*mapSaver) : nullptr;
    default:
        return m_services.next != nullptr ? m_services.next->MakeSaver(code, writer) : nullptr;
    }
}
