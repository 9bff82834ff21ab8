/*
 * Round-trips property-map operators through XML: a definition is loaded, the operator it makes is
 * applied to fresh maps, the map is saved, and the saved text is loaded and checked again.
 * OperatorXmlWorld joins the loader and saver sides around one set of codecs, and small XML
 * fragments supply the operator bodies. Behaviour is judged by the "Health" value an operator
 * leaves in a map, so the starting value matters in these tests. Operators are borrowed from the
 * loaded map, which has to stay alive while they are used. The later tests cover definitions that
 * are refused and operators that load but do nothing.
 */
#include "../xml/XmlLoadSupport.h"

#include "core/util/IIdSource.h"
#include "core/util/IRandomGenerator.h"
#include "core/xml/KRUXMLElement.h"
#include "properties/KRPropertyMap.h"
#include "properties/PropertyMapFactory.h"
#include "properties/enums/KRPropertyType.h"
#include "properties/rules/OperatorPropertyCodecs.h"
#include "properties/rules/PropertyPredicates.h"
#include "properties/rules/RuleEngineOperators.h"
#include "properties/rules/RuleFactoryRegistries.h"
#include "properties/rules/RuleObjectValues.h"
#include "properties/util/PropertyMapOperatorList.h"
#include "properties/xml/CorePropertyRegistrations.h"
#include "properties/xml/PropertyMapXmlSaver.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Picks the last operator of a list.
class LastPick final : public IRandomGenerator {
public:
    // The upper bound is ignored and the lower one comes back, which keeps the result in range for
    // a range that is not empty.
    int32_t RandomInt(int32_t a, int32_t) override { return a; }
    int32_t Rand() override { return 0; }
    float RandomFloat(float a, float) override { return a; }
    float RandomUnit() override { return 0.0f; }
    // With the three setters used below n is 3 and the index is 2, the third setter. With n of 0
    // the result would be -1, which is no usable index.
    int32_t RandomIndex(int32_t n) override { return n - 1; }
};

// Hands out 101, 102 and so on without repeats. A world keeps one instance, so operators loaded
// again in the same world do not reuse the ids of the first load.
class SequentialIds final : public IIdSource {
public:
    uint32_t NextId() override { return ++last; }
    uint32_t last = 100;
};

// Loading and saving with the core registrations and the operator codecs over the real maker
// and predicates.
struct OperatorXmlWorld {
    // The registry and the saver receive addresses of the sink and the schema, which are declared
    // earlier and therefore already constructed here. The schema is still empty at this point and
    // is filled further down.
    OperatorXmlWorld() : registry(&sink, nullptr), saver(&schema, nullptr, nullptr, &sink) {
        // The predicates must be known by the time a guard is loaded, because its PredicateType is
        // looked up by name. HasProperty is the kind these tests rely on.
        RegisterMapPredicates(predicates, nullptr, nullptr);
        OperatorCodecServices codecServices;
        // The codecs get addresses of members, so a world must stay where it was built and must
        // not be copied or moved.
        codecServices.maker = &maker;
        codecServices.predicates = &predicates;
        codecServices.random = &random;
        codecServices.ids = &ids;
        codecs = std::make_unique<OperatorPropertyCodecs>(codecServices);
        CoreLoaderServices services;
        services.registry = &registry;
        services.mapFactory = &factory;
        services.operators = codecs.get();
        loaders = std::make_unique<CoreLoaderRegistration>(services);
        // This registration object is a local that ends with the constructor, while the saver goes
        // on being used. The loader registration is kept as a member instead, because Load asks it
        // for the map loader.
        CorePropertySaverRegistration savers(saver, nullptr, codecs.get());
        // The saver is given this table of key types. A test that introduces a new key at the top
        // level or inside an operator body should check whether the key needs an entry here.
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
        // "Any" has the generic operator code, unlike "Setter" or "Cycle". The saved type name
        // therefore cannot be read off the key and has to come from the operator held there.
        schema.codes["Any"] = KRPropertyType::PropertyMapOperator;
        schema.codes["List"] = KRPropertyType::PropertyMapOperatorList;
        schema.codes["Pick"] = KRPropertyType::PropertyMapOperatorRandom;
        schema.codes["Cycle"] = KRPropertyType::StateCycler;
    }

    KRIntrusivePointer<IKRPropertyContainer> Load(const std::string& text) {
        // The document ends with this call, so what the tests do with the returned map happens
        // after the parsed XML is gone.
        KRUXMLDocument document;
        return LoadMapText(document, *loaders->GetMapLoader(), text);
    }
    std::string Save(IKRPropertyContainer& map) { return SaveMapText(saver, map); }

    // Declaration order matters in this struct. Members are destroyed in reverse, so the saver,
    // loaders and registry go before the codecs, and the codecs go before the maker, predicates,
    // random source and ids whose addresses they were given.
    FixedKeyTypes schema;
    RecordingErrorSink sink;
    PropertyMapFactory factory;
    RuleOperatorMaker maker;
    PredicateRegistry predicates;
    LastPick random;
    SequentialIds ids;
    std::unique_ptr<OperatorPropertyCodecs> codecs;
    PropertyLoaderRegistry registry;
    std::unique_ptr<CoreLoaderRegistration> loaders;
    PropertyMapXmlSaver saver;
};

// Gives null for a missing key, for an entry without a value and for a value of another class, so
// a null result does not tell which of these it was. A non-null pointer is borrowed from the map's
// entry.
IPropertyMapOperator* OperatorAt(IKRPropertyContainer& map, const char* key) {
    const KRPropertyValueRef* held = map.Get(StringToken(key));
    if (held == nullptr || !held->HasValue()) {
        return nullptr;
    }
    const auto* value = dynamic_cast<const OperatorObjectValue*>(held->GetValue());
    return value != nullptr ? value->Get() : nullptr;
}

int32_t IntAt(IKRPropertyContainer& map, const char* key) {
    // No test here expects -1, so a lookup that writes nothing shows up as a mismatch instead of
    // passing by chance.
    int32_t out = -1;
    KRPropertyMap::GetInt(map, StringToken(key), out);
    return out;
}

KRIntrusivePointer<KRPropertyMap> NewMap() {
    // The factory is local, so the map returned here outlives the factory that made it.
    PropertyMapFactory maps;
    return KRIntrusivePointer<KRPropertyMap>(maps.Create(UnicodeStringToken(), 0));
}

// A setter's value has no fixed name. KeyToSet names "Health", and the entry called "Health"
// beside it carries the 9 to be written.
const std::string kSetHealthToNine =
    "<Property name=\"KeyToSet\" type=\"stringtoken\" val=\"Health\" />"
    "<Property name=\"Health\" type=\"int\" val=\"9\" />";

void SetsHealthToNine(IPropertyMapOperator& op) {
    KRIntrusivePointer<KRPropertyMap> map = NewMap();
    // Starting from 1 makes sure that the 9 read afterwards was written by the operator.
    KRPropertyMap::SetInt(*map, StringToken("Health"), 1);
    EXPECT_TRUE(op.Apply(*map));
    EXPECT_EQ(IntAt(*map, "Health"), 9);
}

// A setter of "Health" to the value, as one unnamed list element.
std::string HealthSetter(int value) {
    return "<Property name=\"\" type=\"PropertySetter\">"
           "<Property name=\"KeyToSet\" type=\"stringtoken\" val=\"Health\" />"
           "<Property name=\"Health\" type=\"int\" val=\"" +
           std::to_string(value) + "\" /></Property>";
}

// The values equal the positions, so the number left in "Health" tells which setter ran last: 3
// means the third one.
const std::string kThreeSetters = HealthSetter(1) + HealthSetter(2) + HealthSetter(3);

// The "Health" values after each of four applications to one fresh map.
std::vector<int32_t> HealthAfterFourTurns(IPropertyMapOperator& op) {
    // One map serves the four turns, so a turn remembered for that map carries over from one
    // application to the next. The 0 set at the start would remain visible if the first turn wrote
    // nothing.
    KRIntrusivePointer<KRPropertyMap> map = NewMap();
    KRPropertyMap::SetInt(*map, StringToken("Health"), 0);
    std::vector<int32_t> seen;
    for (int turn = 0; turn < 4; ++turn) {
        op.Apply(*map);
        seen.push_back(IntAt(*map, "Health"));
    }
    return seen;
}

// One row of the round trip. The key selects the declared type in the schema, the type is the name
// written in the XML, and the code is what the loaded operator must report. The check runs once on
// the first operator and once on the reloaded one, so it must not depend on earlier calls.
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
             // "Count" is absent before the call, so the counter has to create it: nothing plus an
             // IntValue of 1 gives 1.
             EXPECT_EQ(IntAt(*map, "Count"), 1);
             EXPECT_EQ(IntAt(*map, "Health"), 9) << "the fire operator came back";
         }},
        {"Applier", "PropertyMapOperatorApplier", KRPropertyType::PropertyMapOperatorApplier,
         "<Property name=\"PropertyKey\" type=\"stringtoken\" val=\"Act\" />",
         [](IPropertyMapOperator& op) {
             // The cast to a reference throws std::bad_cast if another class was loaded. Only the
             // key is compared here; the operator is not applied.
             const auto& applier = dynamic_cast<const PropertyMapOperatorApplier&>(op);
             EXPECT_STREQ(applier.GetKey().CStr(), "Act");
         }},
        {"Guard", "PropertyMapOperatorPredicate", KRPropertyType::PropertyMapOperatorPredicate,
         "<Property name=\"PredicateType\" type=\"stringtoken\" val=\"HasProperty\" />"
         "<Property name=\"PropertyKey\" type=\"stringtoken\" val=\"Health\" />"
         "<Property name=\"Operator\" type=\"PropertySetter\">" +
             kSetHealthToNine + "</Property>",
         [](IPropertyMapOperator& op) {
             // Without "Health" the HasProperty test fails, so the guarded setter must not run and
             // Apply answers false. The second map has the key, and the setter turns its 1 into 9.
             KRIntrusivePointer<KRPropertyMap> empty = NewMap();
             EXPECT_FALSE(op.Apply(*empty));
             KRIntrusivePointer<KRPropertyMap> map = NewMap();
             KRPropertyMap::SetInt(*map, StringToken("Health"), 1);
             EXPECT_TRUE(op.Apply(*map));
             EXPECT_EQ(IntAt(*map, "Health"), 9);
         }},
        {"List", "PropertyMapOperatorList", KRPropertyType::PropertyMapOperatorList, kThreeSetters,
         [](IPropertyMapOperator& op) {
             EXPECT_EQ(3, dynamic_cast<CompositePropertyMapOperator&>(op).Count());
             // One application runs the setters in order, 1 then 2 then 3, so each turn ends at 3.
             EXPECT_EQ((std::vector<int32_t>{3, 3, 3, 3}), HealthAfterFourTurns(op));
         }},
        {"Pick", "PropertyMapOperatorRandom", KRPropertyType::PropertyMapOperatorRandom,
         kThreeSetters,
         [](IPropertyMapOperator& op) {
             // LastPick chooses index 2 of three each time, so just the third setter decides the
             // value.
             EXPECT_EQ((std::vector<int32_t>{3, 3, 3, 3}), HealthAfterFourTurns(op));
         }},
        // Each map keeps its own turn.
        {"Cycle", "StateCycler", KRPropertyType::StateCycler, kThreeSetters,
         [](IPropertyMapOperator& op) {
             EXPECT_EQ((std::vector<int32_t>{1, 2, 3, 1}), HealthAfterFourTurns(op));
             // Repeating the run on a second fresh map shows where the turn is kept. A turn kept
             // in the operator would go on after the first run's four steps and give 2, 3, 1, 2.
             EXPECT_EQ((std::vector<int32_t>{1, 2, 3, 1}), HealthAfterFourTurns(op));
         }},
        // A generic entry goes out under the concrete type of what it holds.
        {"Any", "PropertySetter", KRPropertyType::PropertySetter, kSetHealthToNine,
         SetsHealthToNine},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // A new world for each row keeps errors, ids and registrations of one case from affecting
        // the next.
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
        // The second save is compared with the first save, not with the handwritten input, so
        // formatting and entry order may differ from the input but must be stable from then on.
        EXPECT_EQ(world.Save(*again), saved);
        // Covers both loads and both saves, since they report to the same sink.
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
        // Null covers both a missing entry and an entry without a value; the test accepts either.
        EXPECT_EQ(OperatorAt(*map, "Guard"), nullptr);
        // "Health" stands after the guard in the text, so reading 3 shows that loading went on
        // past the refused entry.
        EXPECT_EQ(IntAt(*map, "Health"), 3);
    }
}

// Lists without operators load, do nothing and answer false, and save again as empty lists.
TEST(OperatorCodecs, EmptyListsAreInert) {
    for (const char* key : {"List", "Pick", "Cycle"}) {
        SCOPED_TRACE(key);
        OperatorXmlWorld world;
        // The key is a C string, so one side is made a std::string to compare the text and not the
        // pointers.
        const std::string type = key == std::string("List")   ? "PropertyMapOperatorList"
                                 : key == std::string("Pick") ? "PropertyMapOperatorRandom"
                                                              : "StateCycler";
        KRIntrusivePointer<IKRPropertyContainer> map = world.Load(
            "<Root><Property name=\"" + std::string(key) + "\" type=\"" + type + "\" /></Root>");
        ASSERT_TRUE(map);
        IPropertyMapOperator* op = OperatorAt(*map, key);
        ASSERT_NE(op, nullptr);
        KRIntrusivePointer<KRPropertyMap> target = NewMap();
        op->Apply(*target);
        // An entry left behind as bookkeeping would also fail this check, not just a changed
        // value.
        EXPECT_EQ(target->Count(), 0);
        // The false answer is asserted for the random pick and the cycler; for the plain list the
        // check is the untouched target.
        if (key != std::string("List")) {
            EXPECT_FALSE(op->Apply(*target));
        }
        KRIntrusivePointer<IKRPropertyContainer> again = world.Load(world.Save(*map));
        ASSERT_TRUE(again);
        EXPECT_NE(OperatorAt(*again, key), nullptr);
    }
}

// Missing keys make inert operators, which save and load again without a crash.
TEST(OperatorCodecs, OperatorsWithoutTheirKeysStayInert) {
    for (const char* type :
         {"PropertySetter", "CountChangedOperator", "PropertyMapOperatorApplier"}) {
        SCOPED_TRACE(type);
        OperatorXmlWorld world;
        // The three types share the generic key "Any", so the saver again has to find the type
        // name from the operator itself.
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
        // The reloaded operator is only required to exist. Its behaviour is not tested a second
        // time.
        EXPECT_NE(OperatorAt(*again, "Any"), nullptr) << saved;
    }
}

} // namespace
