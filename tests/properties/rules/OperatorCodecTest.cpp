#include "../xml/XmlLoadSupport.h"

#include "core/xml/KRUXMLElement.h"
#include "properties/KRPropertyMap.h"
#include "properties/PropertyMapFactory.h"
#include "properties/enums/KRPropertyType.h"
#include "properties/rules/OperatorPropertyCodecs.h"
#include "properties/rules/PropertyPredicates.h"
#include "properties/rules/RuleEngineOperators.h"
#include "properties/rules/RuleFactoryRegistries.h"
#include "properties/rules/RuleObjectValues.h"
#include "properties/xml/CorePropertyRegistrations.h"
#include "properties/xml/PropertyMapXmlSaver.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

// Loading and saving with the core registrations and the operator codecs over the real maker
// and predicates.
struct OperatorXmlWorld {
    OperatorXmlWorld() : registry(&sink, nullptr), saver(&schema, nullptr, nullptr, &sink) {
        RegisterMapPredicates(predicates, nullptr, nullptr);
        OperatorCodecServices codecServices;
        codecServices.maker = &maker;
        codecServices.predicates = &predicates;
        codecs = std::make_unique<OperatorPropertyCodecs>(codecServices);
        CoreLoaderServices services;
        services.registry = &registry;
        services.mapFactory = &factory;
        services.operators = codecs.get();
        loaders = std::make_unique<CoreLoaderRegistration>(services);
        CorePropertySaverRegistration savers(saver, nullptr, codecs.get());
        for (const char* key : {"KeyToSet", "PropertyKey", "PredicateType"}) {
            schema.codes[key] = KRPropertyType::StringToken;
        }
        for (const char* key : {"IntValue", "Health"}) {
            schema.codes[key] = KRPropertyType::Int;
        }
        schema.codes["Operator"] = KRPropertyType::PropertyMapOperator;
        schema.codes["Setter"] = KRPropertyType::PropertySetter;
        schema.codes["Counter"] = KRPropertyType::CountChangedOperator;
        schema.codes["Applier"] = KRPropertyType::PropertyMapOperatorApplier;
        schema.codes["Guard"] = KRPropertyType::PropertyMapOperatorPredicate;
        schema.codes["Any"] = KRPropertyType::PropertyMapOperator;
    }

    KRIntrusivePointer<IKRPropertyContainer> Load(const std::string& text) {
        KRUXMLDocument document;
        return LoadMapText(document, *loaders->GetMapLoader(), text);
    }
    std::string Save(IKRPropertyContainer& map) { return SaveMapText(saver, map); }

    FixedKeyTypes schema;
    RecordingErrorSink sink;
    PropertyMapFactory factory;
    RuleOperatorMaker maker;
    PredicateRegistry predicates;
    std::unique_ptr<OperatorPropertyCodecs> codecs;
    PropertyLoaderRegistry registry;
    std::unique_ptr<CoreLoaderRegistration> loaders;
    PropertyMapXmlSaver saver;
};

IPropertyMapOperator* OperatorAt(IKRPropertyContainer& map, const char* key) {
    const KRPropertyValueRef* held = map.Get(StringToken(key));
    if (held == nullptr || !held->HasValue()) {
        return nullptr;
    }
    const auto* value = dynamic_cast<const OperatorObjectValue*>(held->GetValue());
    return value != nullptr ? value->Get() : nullptr;
}

int32_t IntAt(IKRPropertyContainer& map, const char* key) {
    int32_t out = -1;
    KRPropertyMap::GetInt(map, StringToken(key), out);
    return out;
}

KRIntrusivePointer<KRPropertyMap> NewMap() {
    PropertyMapFactory maps;
    return KRIntrusivePointer<KRPropertyMap>(maps.Create(UnicodeStringToken(), 0));
}

const std::string kSetHealthToNine =
    "<Property name=\"KeyToSet\" type=\"stringtoken\" val=\"Health\" />"
    "<Property name=\"Health\" type=\"int\" val=\"9\" />";

void SetsHealthToNine(IPropertyMapOperator& op) {
    KRIntrusivePointer<KRPropertyMap> map = NewMap();
    KRPropertyMap::SetInt(*map, StringToken("Health"), 1);
    EXPECT_TRUE(op.Apply(*map));
    EXPECT_EQ(IntAt(*map, "Health"), 9);
}

struct Case {
    const char* key;
    const char* type;
    int32_t code;
    std::string body;
    // Checks what the loaded operator does to a fresh map.
    std::function<void(IPropertyMapOperator&)> behaves;
};

TEST(OperatorCodecs, EveryOperatorLoadsSavesAndLoadsAgain) {
    const Case cases[] = {
        {"Setter", "PropertySetter", KRPropertyType::PropertySetter, kSetHealthToNine,
         SetsHealthToNine},
        {"Counter", "CountChangedOperator", KRPropertyType::CountChangedOperator,
         "<Property name=\"KeyToSet\" type=\"stringtoken\" val=\"Count\" />"
         "<Property name=\"IntValue\" type=\"int\" val=\"1\" />"
         "<Property name=\"Operator\" type=\"PropertySetter\">" +
             kSetHealthToNine + "</Property>",
         [](IPropertyMapOperator& op) {
             KRIntrusivePointer<KRPropertyMap> map = NewMap();
             KRPropertyMap::SetInt(*map, StringToken("Health"), 1);
             EXPECT_TRUE(op.Apply(*map));
             EXPECT_EQ(IntAt(*map, "Count"), 1);
             EXPECT_EQ(IntAt(*map, "Health"), 9) << "the fire operator came back";
         }},
        {"Applier", "PropertyMapOperatorApplier", KRPropertyType::PropertyMapOperatorApplier,
         "<Property name=\"PropertyKey\" type=\"stringtoken\" val=\"Act\" />",
         [](IPropertyMapOperator& op) {
             const auto& applier = dynamic_cast<const PropertyMapOperatorApplier&>(op);
             EXPECT_STREQ(applier.GetKey().CStr(), "Act");
         }},
        {"Guard", "PropertyMapOperatorPredicate", KRPropertyType::PropertyMapOperatorPredicate,
         "<Property name=\"PredicateType\" type=\"stringtoken\" val=\"HasProperty\" />"
         "<Property name=\"PropertyKey\" type=\"stringtoken\" val=\"Health\" />"
         "<Property name=\"Operator\" type=\"PropertySetter\">" +
             kSetHealthToNine + "</Property>",
         [](IPropertyMapOperator& op) {
             KRIntrusivePointer<KRPropertyMap> empty = NewMap();
             EXPECT_FALSE(op.Apply(*empty));
             KRIntrusivePointer<KRPropertyMap> map = NewMap();
             KRPropertyMap::SetInt(*map, StringToken("Health"), 1);
             EXPECT_TRUE(op.Apply(*map));
             EXPECT_EQ(IntAt(*map, "Health"), 9);
         }},
        // A generic entry goes out under the concrete type of what it holds.
        {"Any", "PropertySetter", KRPropertyType::PropertySetter, kSetHealthToNine,
         SetsHealthToNine},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        OperatorXmlWorld world;
        const std::string text = std::string("<Root><Property name=\"") + c.key + "\" type=\"" +
                                 c.type + "\">" + c.body + "</Property></Root>";
        KRIntrusivePointer<IKRPropertyContainer> map = world.Load(text);
        ASSERT_TRUE(map);
        IPropertyMapOperator* first = OperatorAt(*map, c.key);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->TypeCode(), c.code);
        c.behaves(*first);

        const std::string saved = world.Save(*map);
        EXPECT_NE(saved.find(std::string("type=\"") + c.type + "\""), std::string::npos) << saved;
        KRIntrusivePointer<IKRPropertyContainer> again = world.Load(saved);
        ASSERT_TRUE(again);
        IPropertyMapOperator* second = OperatorAt(*again, c.key);
        ASSERT_NE(second, nullptr) << saved;
        EXPECT_EQ(second->TypeCode(), c.code);
        c.behaves(*second);
        EXPECT_EQ(world.Save(*again), saved);
        EXPECT_TRUE(world.sink.texts.empty());
    }
}

// Definitions that cannot make their operator yield no entry, and the rest of the map loads.
TEST(OperatorCodecs, MalformedGuardsAreRefused) {
    const std::string bodies[] = {
        // No operator to guard.
        "<Property name=\"PredicateType\" type=\"stringtoken\" val=\"HasProperty\" />"
        "<Property name=\"PropertyKey\" type=\"stringtoken\" val=\"Health\" />",
        // A predicate nobody knows.
        "<Property name=\"PredicateType\" type=\"stringtoken\" val=\"NoSuchTest\" />"
        "<Property name=\"Operator\" type=\"PropertySetter\">" +
            kSetHealthToNine + "</Property>",
        // Nothing at all.
        "",
    };
    for (const std::string& body : bodies) {
        SCOPED_TRACE(body);
        OperatorXmlWorld world;
        KRIntrusivePointer<IKRPropertyContainer> map = world.Load(
            "<Root><Property name=\"Guard\" type=\"PropertyMapOperatorPredicate\">" + body +
            "</Property><Property name=\"Health\" type=\"int\" val=\"3\" />"
            "</Root>");
        ASSERT_TRUE(map);
        EXPECT_EQ(OperatorAt(*map, "Guard"), nullptr);
        EXPECT_EQ(IntAt(*map, "Health"), 3);
    }
}

// Missing keys make inert operators, which save and load again without a crash.
TEST(OperatorCodecs, OperatorsWithoutTheirKeysStayInert) {
    for (const char* type :
         {"PropertySetter", "CountChangedOperator", "PropertyMapOperatorApplier"}) {
        SCOPED_TRACE(type);
        OperatorXmlWorld world;
        KRIntrusivePointer<IKRPropertyContainer> map =
            world.Load(std::string("<Root><Property name=\"Any\" type=\"") + type + "\" /></Root>");
        ASSERT_TRUE(map);
        IPropertyMapOperator* op = OperatorAt(*map, "Any");
        ASSERT_NE(op, nullptr);
        KRIntrusivePointer<KRPropertyMap> target = NewMap();
        EXPECT_FALSE(op->Apply(*target));
        const std::string saved = world.Save(*map);
        KRIntrusivePointer<IKRPropertyContainer> again = world.Load(saved);
        ASSERT_TRUE(again);
        EXPECT_NE(OperatorAt(*again, "Any"), nullptr) << saved;
    }
}

} // namespace
