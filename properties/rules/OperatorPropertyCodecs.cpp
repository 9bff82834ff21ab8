/*
 * Translates operator values to and from XML. MakeLoader and MakeSaver choose a codec by property
 * type code and pass codes they do not know to the next provider, if there is one. Described
 * operators go through a property map, read and written by the map codec. Lists hand each child to
 * the registry or the writer, so lists may hold lists. A value typed as a plain operator is saved
 * by the saver of the kind it really holds. The codecs keep references to the registry, loaders
 * and savers they are given, which must outlive them.
 */
#include "properties/rules/OperatorPropertyCodecs.h"

#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringToken.h"
#include "core/util/IIdSource.h"
#include "core/xml/KRUXMLElement.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyMapFactory.h"
#include "properties/enums/KRPropertyType.h"
#include "properties/rules/RuleEngineOperators.h"
#include "properties/rules/RuleFactoryRegistries.h"
#include "properties/rules/RuleObjectValues.h"
#include "properties/util/PropertyMapOperatorList.h"
#include "properties/xml/PropertyLoaderRegistry.h"
#include "properties/xml/PropertyMapXmlLoader.h"
#include "properties/xml/PropertyMapXmlSaver.h"

#include <memory>
#include <new>
#include <typeinfo>

namespace {

// Demands the exact class, not a derived one, which is what makes the static_cast valid; any other
// value gives null.
const OperatorObjectValue* HeldOperator(const KRPropertyValue& value) {
    return typeid(value) == typeid(OperatorObjectValue)
               ? static_cast<const OperatorObjectValue*>(&value)
               : nullptr;
}

KRIntrusivePointer<KRPropertyMap> NewMap() {
    PropertyMapFactory maps;
    return KRIntrusivePointer<KRPropertyMap>(maps.Create(UnicodeStringToken(), 0));
}

// 12005, 12008 and 12007: the children make the description the maker builds from.
class DescribedOperatorLoader final : public IPropertyValueLoader {
public:
    DescribedOperatorLoader(int32_t code, PropertyMapXmlLoader& mapLoader,
                            IRuleOperatorMaker& maker)
        : m_code(code), m_mapLoader(mapLoader), m_maker(maker) {}

    KRPropertyValueRef* Load(const KRUXMLNode& node, void* context) override {
        KRIntrusivePointer<KRPropertyMap> description = NewMap();
        if (!description) {
            return nullptr;
        }
        m_mapLoader.LoadInto(*description, node, context);
        IPropertyMapOperator* op = nullptr;
        switch (m_code) {
        case KRPropertyType::PropertySetter:
            op = m_maker.MakePropertySetter(description.Get());
            break;
        case KRPropertyType::CountChangedOperator:
            op = m_maker.MakeCountChangedOperator(description.Get());
            break;
        // MakeLoader creates this class for three codes only, so default stands for
        // PropertyMapOperatorApplier.
        default:
            op = m_maker.MakePropertyMapOperatorApplier(description.Get());
            break;
        }
        return op != nullptr ? OperatorObjectValue::MakeHandle(op) : nullptr;
    }

private:
    int32_t m_code;
    PropertyMapXmlLoader& m_mapLoader;
    IRuleOperatorMaker& m_maker;
};

// 12002: one map holds the predicate's name and settings and the guarded "Operator". A map
// that names no known predicate, or lacks the operator, yields no value.
class GuardedOperatorLoader final : public IPropertyValueLoader {
public:
    GuardedOperatorLoader(PropertyMapXmlLoader& mapLoader, PredicateRegistry& predicates)
        : m_mapLoader(mapLoader), m_predicates(predicates) {}

    KRPropertyValueRef* Load(const KRUXMLNode& node, void* context) override {
        KRIntrusivePointer<KRPropertyMap> description = NewMap();
        if (!description) {
            return nullptr;
        }
        m_mapLoader.LoadInto(*description, node, context);
        KRIntrusivePointer<IPredicate> predicate;
        m_predicates.Create(predicate, *description);
        static const StringToken operatorKey("Operator");
        const KRPropertyValueRef* held = description->Get(operatorKey);
        const OperatorObjectValue* op =
            held != nullptr && held->HasValue() ? HeldOperator(*held->GetValue()) : nullptr;
        // The description goes along so that DescribedOperatorSaver can later write it back. The
        // operator was read out of a value in that map, so the map must live until Make has
        // returned.
        PropertyMapOperatorPredicate* guard = PropertyMapOperatorPredicate::Make(
            predicate.Get(), op != nullptr ? op->Get() : nullptr, description.Get());
        return guard != nullptr ? OperatorObjectValue::MakeHandle(guard) : nullptr;
    }

private:
    PropertyMapXmlLoader& m_mapLoader;
    PredicateRegistry& m_predicates;
};

// 12005, 12008 and 12002 write the description they were built from; 12007 writes its key
// alone, since that is all it keeps.
class DescribedOperatorSaver final : public IPropertyValueSaver {
public:
    DescribedOperatorSaver(int32_t code, IPropertyValueSaver& mapSaver)
        : m_code(code), m_mapSaver(mapSaver) {}

    void Save(const KRPropertyValue& value, KRUXMLElement& element) override {
        const DescribedPropertyMapOperator* op = Described(value);
        if (op == nullptr) {
            return;
        }
        // An applier with the key "Door" is written as a map with the single entry "PropertyKey" =
        // "Door"; the map is made for this save and dropped after it.
        if (m_code == KRPropertyType::PropertyMapOperatorApplier) {
            KRIntrusivePointer<KRPropertyMap> map = NewMap();
            if (!map) {
                return;
            }
            static const StringToken keyKey("PropertyKey");
            const auto* applier = static_cast<const PropertyMapOperatorApplier*>(op);
            KRPropertyMap::SetStringToken(*map, keyKey, applier->GetKey());
            m_mapSaver.Save(MapPropertyValue(map.Get()), element);
        } else if (op->GetDescription() != nullptr) {
            m_mapSaver.Save(MapPropertyValue(op->GetDescription()), element);
        }
    }

    bool CanSave(const KRPropertyValue& value) const override {
        return Described(value) != nullptr;
    }

private:
    // Save and CanSave share this test: the value must hold an operator, its type code must be
    // this saver's, and its class must keep a description. The code check stops, say, a property
    // setter from being written by the saver for count changes.
    const DescribedPropertyMapOperator* Described(const KRPropertyValue& value) const {
        const OperatorObjectValue* held = HeldOperator(value);
        if (held == nullptr || held->Get() == nullptr || held->Get()->TypeCode() != m_code) {
            return nullptr;
        }
        return dynamic_cast<const DescribedPropertyMapOperator*>(held->Get());
    }

    int32_t m_code;
    IPropertyValueSaver& m_mapSaver;
};

// Holders are released through KRPropertyValueRef::Delete, so unique_ptr must not use its default
// delete.
struct HolderDeleter {
    void operator()(KRPropertyValueRef* holder) const { KRPropertyValueRef::Delete(holder); }
};

// 10002, 10005 and 10006: each child is loaded by its own type; the operators among them
// make the list, in order.
class OperatorListLoader final : public IPropertyValueLoader {
public:
    OperatorListLoader(int32_t code, PropertyLoaderRegistry& registry,
                       const OperatorCodecServices& services)
        : m_code(code), m_registry(registry), m_random(services.random), m_ids(services.ids) {}

    // Makes the empty list its code asks for, then adds the operators its children load to.
    // Children operator, integer, operator give a list of two in file order; a list without usable
    // children still yields a value.
    KRPropertyValueRef* Load(const KRUXMLNode& node, void* context) override {
        KRIntrusivePointer<CompositePropertyMapOperator> list;
        if (m_code == KRPropertyType::PropertyMapOperatorRandom) {
            list.AssignFrom(new (std::nothrow) TypedValueList(m_random));
        } else if (m_code == KRPropertyType::StateCycler) {
            // The id marks the cycler's counter in a map's IdValueTable, so each loaded cycler
            // asks for a new one; without an id source it is 0.
            list.AssignFrom(new (std::nothrow)
                                StateCycler(m_ids != nullptr ? m_ids->NextId() : 0u));
        } else {
            list.AssignFrom(new (std::nothrow) PropertyMapOperatorList());
        }
        if (!list) {
            return nullptr;
        }
        for (const KRUXMLNode* child = node.FirstChild(); child != nullptr;
             child = child->NextSibling()) {
            IPropertyLoader* loader = m_registry.LoaderFor(*child, nullptr, nullptr);
            if (loader == nullptr) {
                continue;
            }
            // The holder is deleted at the end of each round, so Add has to be called while it
            // still keeps the operator alive.
            std::unique_ptr<KRPropertyValueRef, HolderDeleter> holder(
                loader->Load(*child, context));
            const OperatorObjectValue* held = holder != nullptr && holder->HasValue()
                                                  ? HeldOperator(*holder->GetValue())
                                                  : nullptr;
            if (held != nullptr && held->Get() != nullptr) {
                list->Add(held->Get());
            }
        }
        return OperatorObjectValue::MakeHandle(list.Get());
    }

private:
    int32_t m_code;
    PropertyLoaderRegistry& m_registry;
    IRandomGenerator* m_random;
    IIdSource* m_ids;
};

// 10002, 10005 and 10006: one unnamed child per operator, under the operator's own type.
class OperatorListSaver final : public IPropertyValueSaver {
public:
    OperatorListSaver(int32_t code, IPropertyElementWriter& writer)
        : m_code(code), m_writer(writer) {}

    void Save(const KRPropertyValue& value, KRUXMLElement& element) override {
        const CompositePropertyMapOperator* list = List(value);
        if (list == nullptr) {
            return;
        }
        const KRUnicodeString noFile;
        for (int32_t i = 0; i < list->Count(); ++i) {
            IPropertyMapOperator* op = list->At(i);
            // The writer takes property values, so each operator is wrapped in one for the call.
            // The operator's own type code is passed, not the list's, which is how a list inside a
            // list is written as its own kind.
            const OperatorObjectValue child(op);
            // A child for which the writer returns null is left out; the others are still saved.
            if (KRUXMLNode* node =
                    m_writer.WriteProperty(StringToken(), op->TypeCode(), child, noFile)) {
                element.LinkEndChild(node);
            }
        }
    }

    bool CanSave(const KRPropertyValue& value) const override { return List(value) != nullptr; }

private:
    // The three list kinds share a base class, so the type code is what tells them apart: a random
    // list is turned down by the saver for the plain list.
    const CompositePropertyMapOperator* List(const KRPropertyValue& value) const {
        const OperatorObjectValue* held = HeldOperator(value);
        if (held == nullptr || held->Get() == nullptr || held->Get()->TypeCode() != m_code) {
            return nullptr;
        }
        return dynamic_cast<const CompositePropertyMapOperator*>(held->Get());
    }

    int32_t m_code;
    IPropertyElementWriter& m_writer;
};

PropertyMapXmlLoader* MapLoaderOf(PropertyLoaderRegistry& registry) {
    return dynamic_cast<PropertyMapXmlLoader*>(registry.FindLoader(KRPropertyType::PropertyMap));
}

} // namespace

IPropertyValueLoader* OperatorPropertyCodecs::MakeLoader(int32_t code,
                                                         PropertyLoaderRegistry& registry) {
    switch (code) {
    case KRPropertyType::PropertySetter:
    case KRPropertyType::CountChangedOperator:
    case KRPropertyType::PropertyMapOperatorApplier: {
        // The map loader has to be in the registry before this call; otherwise these kinds get no
        // loader.
        PropertyMapXmlLoader* mapLoader = MapLoaderOf(registry);
        if (mapLoader == nullptr || m_services.maker == nullptr) {
            return nullptr;
        }
        return new (std::nothrow) DescribedOperatorLoader(code, *mapLoader, *m_services.maker);
    }
    case KRPropertyType::PropertyMapOperatorPredicate: {
        PropertyMapXmlLoader* mapLoader = MapLoaderOf(registry);
        if (mapLoader == nullptr || m_services.predicates == nullptr) {
            return nullptr;
        }
        return new (std::nothrow) GuardedOperatorLoader(*mapLoader, *m_services.predicates);
    }
    case KRPropertyType::PropertyMapOperatorList:
    case KRPropertyType::PropertyMapOperatorRandom:
    case KRPropertyType::StateCycler:
        return new (std::nothrow) OperatorListLoader(code, registry, m_services);
    default:
        return m_services.next != nullptr ? m_services.next->MakeLoader(code, registry) : nullptr;
    }
}

IPropertyValueSaver* OperatorPropertyCodecs::MakeSaver(int32_t code,
                                                       IPropertyElementWriter& writer) {
    // Without a map saver in the services, the writer itself serves if it is a value saver too. If
    // it is not, described operators get no saver, while lists are unaffected.
    IPropertyValueSaver* mapSaver = m_services.mapSaver;
    if (mapSaver == nullptr) {
        mapSaver = dynamic_cast<IPropertyValueSaver*>(&writer);
    }
    switch (code) {
    case KRPropertyType::PropertySetter:
    case KRPropertyType::CountChangedOperator:
    case KRPropertyType::PropertyMapOperatorApplier:
    case KRPropertyType::PropertyMapOperatorPredicate:
        return mapSaver != nullptr ? new (std::nothrow) DescribedOperatorSaver(code, *mapSaver)
                                   : nullptr;
    case KRPropertyType::PropertyMapOperatorList:
    case KRPropertyType::PropertyMapOperatorRandom:
    case KRPropertyType::StateCycler:
        return new (std::nothrow) OperatorListSaver(code, writer);
    case KRPropertyType::PropertyMapOperator: {
        // The generic saver looks up other savers by code, so it needs a PropertyMapXmlSaver and
        // not just any writer.
        auto* savers = dynamic_cast<PropertyMapXmlSaver*>(&writer);
        return savers != nullptr ? new (std::nothrow) GenericOperatorSaver(*savers) : nullptr;
    }
    default:
        return m_services.next != nullptr ? m_services.next->MakeSaver(code, writer) : nullptr;
    }
}

// Saves a value declared as a plain operator under its real kind. For a held StateCycler,
// FindSaver is asked for that code's saver, which writes the content, and "type" is then set to
// the name PropertyTypeName gives for the same code.
void GenericOperatorSaver::Save(const KRPropertyValue& value, KRUXMLElement& element) {
    const OperatorObjectValue* held = HeldOperator(value);
    if (held == nullptr || held->Get() == nullptr) {
        return;
    }
    const int32_t code = held->Get()->TypeCode();
    // The plain operator code is kept out because its saver is this class: looking it up would
    // make Save call itself without end. Operators that do not override TypeCode answer that code
    // and so are not written.
    IPropertyValueSaver* saver =
        code != KRPropertyType::PropertyMapOperator ? m_savers.FindSaver(code) : nullptr;
    const char* name = PropertyTypeName(code);
    // These checks come before the first write, so a refused value leaves the element untouched.
    if (saver == nullptr || name == nullptr || !saver->CanSave(value)) {
        return;
    }
    saver->Save(value, element);
    static const StringToken typeKey("type");
    element.SetAttribute(typeKey, name);
}

// Makes the same tests as Save without writing; a change to the conditions in one belongs in the
// other too.
bool GenericOperatorSaver::CanSave(const KRPropertyValue& value) const {
    const OperatorObjectValue* held = HeldOperator(value);
    if (held == nullptr || held->Get() == nullptr) {
        return false;
    }
    const int32_t code = held->Get()->TypeCode();
    IPropertyValueSaver* saver =
        code != KRPropertyType::PropertyMapOperator ? m_savers.FindSaver(code) : nullptr;
    return saver != nullptr && PropertyTypeName(code) != nullptr && saver->CanSave(value);
}
