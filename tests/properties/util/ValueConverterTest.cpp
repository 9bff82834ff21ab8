#include "properties/util/ValueConverters.h"

#include "core/math/Vector3.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/refs/KRUResource.h"
#include "core/strings/KRString.h"
#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringToken.h"
#include "properties/IResourceRequester.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/LayeredPropertyMap.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyErrorSink.h"
#include "properties/PropertyPairValue.h"
#include "properties/PropertyValueMakers.h"
#include "properties/ScalarPropertyValues.h"
#include "properties/StringPropertyValues.h"
#include "properties/TokenPropertyValues.h"
#include "properties/enums/EnumCatalogue.h"
#include "properties/enums/EnumNameTable.h"
#include "properties/enums/EnumValueConverter.h"
#include "properties/enums/KRPropertyType.h"
#include "properties/enums/ValueConverterRegistry.h"
#include "properties/schema/PropertyKeySchema.h"
#include "properties/xml/GameValueLoaders.h"
#include "properties/xml/TextureStreamCodec.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Lets unique_ptr release holders through KRPropertyValueRef::Delete instead of a plain delete
// expression.
struct HolderDeleter {
    void operator()(KRPropertyValueRef* holder) const { KRPropertyValueRef::Delete(holder); }
};
using HolderPtr = std::unique_ptr<KRPropertyValueRef, HolderDeleter>;

// Null covers a missing holder, an empty one and a value of another class, so a non-null answer
// checks the exact kind of value in one step.
template <class V>
const V* HeldAs(const KRPropertyValueRef* holder) {
    return holder != nullptr ? dynamic_cast<const V*>(holder->GetValue()) : nullptr;
}

// Text, Wide and Float return raw holders. They either go straight into a container or are wrapped
// in a HolderPtr at once.
KRPropertyValueRef* Text(const char* text) {
    return NewStringPropertyValue(KRString(text));
}
KRPropertyValueRef* Wide(const char16_t* text) {
    return NewUnicodeStringPropertyValue(KRUnicodeString(text));
}
KRPropertyValueRef* Float(float value) {
    return KRPropertyValueRef::Make(new FloatPropertyValue(value));
}

KRIntrusivePointer<KRPropertyMap> NewMap() {
    return KRIntrusivePointer<KRPropertyMap>(new KRPropertyMap());
}

HolderPtr MapHolder(const KRIntrusivePointer<KRPropertyMap>& map) {
    return HolderPtr(MakeRefObjectValue(map.Get()));
}

// The map is borrowed from the holder's value, so the HolderPtr has to stay alive while the result
// is examined.
IKRPropertyContainer* HeldMap(const HolderPtr& holder) {
    const auto* value = HeldAs<MapPropertyValue>(holder.get());
    return value != nullptr ? value->Get() : nullptr;
}

// Archetype maps by name; records what was asked and how.
class ArchetypeShelf final : public IResourceRequester {
public:
    KRIntrusivePointer<IXMLResource> RequestXML(const UnicodeStringToken&, bool) override {
        return KRIntrusivePointer<IXMLResource>();
    }
    // The request is noted before the lookup, so names that are not on the shelf show up in the
    // record too. An unknown name gives an empty pointer, the shelf's way of saying that the
    // archetype could not be loaded.
    KRIntrusivePointer<IKRPropertyContainer> RequestPropertyMap(const UnicodeStringToken& name,
                                                                int32_t loadMode) override {
        KRString narrow;
        narrow.AssignWide(name.CStr());
        requests.emplace_back(narrow.CStr());
        modes.push_back(loadMode);
        auto it = maps.find(narrow.CStr());
        return it != maps.end() ? KRIntrusivePointer<IKRPropertyContainer>(it->second.Get())
                                : KRIntrusivePointer<IKRPropertyContainer>();
    }
    std::map<std::string, KRIntrusivePointer<KRPropertyMap>> maps;
    std::vector<std::string> requests;
    std::vector<int32_t> modes;
};

// Answers a fixed text value and notes the source kind and source it was handed.
class NotingConverter final : public IPropertyValueConverter {
public:
    // The counter belongs to the test, because the destructor's effect can only be read once the
    // converter itself is gone.
    NotingConverter(int* deaths = nullptr) : m_deaths(deaths) {}
    ~NotingConverter() override {
        if (m_deaths != nullptr) {
            ++*m_deaths;
        }
    }
    // Calls with a null source are noted as well, and answered with null.
    KRPropertyValueRef* Convert(int32_t sourceKind, const KRPropertyValueRef* source) override {
        kinds.push_back(sourceKind);
        sources.push_back(source);
        return source != nullptr ? Text("noted") : nullptr;
    }
    std::vector<int32_t> kinds;
    // Kept as bare addresses for comparison only; the holders behind them may be gone by the time
    // a test looks.
    std::vector<const KRPropertyValueRef*> sources;

private:
    int* m_deaths;
};

// Takes the place of the current error sink and restores it on destruction. Sinks nested in this
// way must end in reverse order, which local variables do by themselves.
class RecordingSink final : public IPropertyErrorSink {
public:
    RecordingSink() : m_previous(SetPropertyErrorSink(this)) {}
    ~RecordingSink() override { SetPropertyErrorSink(m_previous); }
    void ReportPropertyError(const char* text) override { reports.emplace_back(text); }
    std::vector<std::string> reports;

private:
    IPropertyErrorSink* m_previous;
};

// A registry of value factories as far as the property layer fills it: clones of the basic
// types, the enum converters, and the container converters over a small schema.
class ValueFactories : public ::testing::Test {
protected:
    ValueFactories() : m_lookup(&m_schema, m_registry) {
        // These types need no conversion, so a clone of the source value serves for each code.
        for (int32_t code : kClonedBasicTypeCodes) {
            m_registry.Register(code, new FunctionConverter(ConvertByClone));
        }
        RegisterEnumValueConverters(m_registry);
        // The container converters are given the lookup or the registry and not the converters of
        // their elements. That is how they reach nested containers, and why schema keys added
        // later by a test still count.
        m_registry.Register(KRPropertyType::PropertyMap, new MapConverter(m_lookup, &m_shelf));
        m_registry.Register(KRPropertyType::PropertyVector, new VectorConverter(m_registry));
        m_registry.Register(KRPropertyType::PropertyPair, new PairConverter(m_registry));
        m_registry.Register(KRPropertyType::PropertyMapOperator,
                            new OperatorDispatchConverter(m_registry));
        // "Archetype" and "ArchetypeList" are ordinary keys to the schema, but their presence
        // makes the map converter build a layered map.
        m_schema.Register("Layer", KRPropertyType::eCollisionLayer);
        m_schema.Register("Speed", KRPropertyType::Float);
        m_schema.Register("Archetype", KRPropertyType::StringToken);
        m_schema.Register("ArchetypeList", KRPropertyType::PropertyVector);
        m_schema.Register("Inner", KRPropertyType::PropertyMap);
        m_schema.Register("PropertyType", KRPropertyType::ePropertyType);
    }

    // The holder around the source lasts only for this call; the source map itself stays with the
    // caller's pointer. The result therefore has to stand without that holder.
    HolderPtr ConvertMap(const KRIntrusivePointer<KRPropertyMap>& source) {
        HolderPtr holder = MapHolder(source);
        return HolderPtr(m_registry.Find(KRPropertyType::PropertyMap)->Convert(0, holder.get()));
    }

    PropertyKeySchema m_schema;
    ValueConverterRegistry m_registry;
    // Built from the schema and the registry declared above it. Members are constructed in
    // declaration order, so both must stay in front.
    ConverterKeyLookup m_lookup;
    ArchetypeShelf m_shelf;
};

} // namespace

TEST_F(ValueFactories, MapEntriesTakeTheirKeysTypesAndUnknownKeysAreLeftOut) {
    // Name and number are read from the same table row, so the test does not depend on what the
    // row contains.
    const char* layerName = GetCollisionLayerTable().GetRow(2).name;
    const int32_t layerValue = GetCollisionLayerTable().GetRow(2).value;
    auto source = NewMap();
    source->Set(StringToken("Layer"), Text(layerName));
    // The schema says float, the data gave an int: cloned as it is.
    source->Set(StringToken("Speed"), KRPropertyValueRef::Make(new IntPropertyValue(7)));
    source->Set(StringToken("Stranger"), Float(1.0f));
    auto inner = NewMap();
    inner->Set(StringToken("Layer"), Text(layerName));
    source->Set(StringToken("Inner"), MakeRefObjectValue(inner.Get()));

    HolderPtr result = ConvertMap(source);
    auto* map = dynamic_cast<KRPropertyMap*>(HeldMap(result));
    ASSERT_NE(map, nullptr);
    // Layer, Speed and Inner come through. "Stranger" is not in the schema and is dropped, so four
    // source entries become three.
    EXPECT_EQ(3, map->Count());
    const auto* layer =
        HeldAs<EnumPropertyValue<KRPropertyType::eCollisionLayer>>(map->Get(StringToken("Layer")));
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layerValue, layer->Payload());
    const auto* speed = HeldAs<IntPropertyValue>(map->Get(StringToken("Speed")));
    ASSERT_NE(speed, nullptr);
    EXPECT_EQ(7, speed->Payload());
    // A missing key reads as the shared NullValue holder, not as nullptr.
    EXPECT_EQ(map->Get(StringToken("Stranger")), KRPropertyMap::NullValue());
    // Nested maps convert by the same rules, into maps of their own.
    const auto* nested = HeldAs<MapPropertyValue>(map->Get(StringToken("Inner")));
    ASSERT_NE(nested, nullptr);
    // A different address shows that the nested map was built anew and not passed on.
    EXPECT_NE(nested->Get(), inner.Get());
    EXPECT_NE(HeldAs<EnumPropertyValue<KRPropertyType::eCollisionLayer>>(
                  nested->Get()->Get(StringToken("Layer"))),
              nullptr);
    // The source is untouched.
    EXPECT_NE(HeldAs<StringPropertyValue>(source->Get(StringToken("Layer"))), nullptr);
}

TEST_F(ValueFactories, ArchetypesLayerTheConvertedMapInOrderAndMissingOnesAddNothing) {
    auto base = NewMap();
    base->Set(StringToken("Speed"), Float(3.0f));
    auto extra = NewMap();
    extra->Set(StringToken("Layer"), Text("x"));
    m_shelf.maps["Animals/Base.pmp"] = base;
    m_shelf.maps["Extra.pmp"] = extra;

    auto source = NewMap();
    source->Set(StringToken("Archetype"), Text("Animals/Base.pmp"));
    KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
    // The name that cannot be found stands before the one that can, so the test shows that a
    // failed request does not stop the rest of the list.
    list->AppendValue(KRPropertyType::UnicodeString, Wide(u"Missing.pmp"));
    list->AppendValue(KRPropertyType::UnicodeString, Wide(u"Extra.pmp"));
    source->Set(StringToken("ArchetypeList"), MakeRefCountedValue(list.Get()));

    HolderPtr result = ConvertMap(source);
    auto* layered = dynamic_cast<LayeredPropertyMap*>(HeldMap(result));
    ASSERT_NE(layered, nullptr);
    // "Archetype" is requested first, then the list's elements from front to back.
    EXPECT_EQ((std::vector<std::string>{"Animals/Base.pmp", "Missing.pmp", "Extra.pmp"}),
              m_shelf.requests);
    EXPECT_EQ((std::vector<int32_t>{1, 1, 1}), m_shelf.modes);
    // Three requests give two parents. The missing one leaves no gap, so Extra.pmp moves up to
    // index 1.
    ASSERT_EQ(2, layered->GetParentCount());
    EXPECT_EQ(base.Get(), layered->GetParent(0));
    EXPECT_EQ(extra.Get(), layered->GetParent(1));
    // The source had no "Speed" of its own; the 3.0 is found in the first parent.
    const auto* speed = HeldAs<FloatPropertyValue>(layered->Get(StringToken("Speed")));
    ASSERT_NE(speed, nullptr);
    EXPECT_EQ(3.0f, speed->Payload());
}

TEST_F(ValueFactories, AnEmptyArchetypeListLayersWithoutParentsAndNoArchetypeLeavesThePlainMap) {
    auto withList = NewMap();
    // The temporary pointer lasts to the end of the whole statement, so the vector is still
    // referenced while the value that will hold it is being made.
    withList->Set(
        StringToken("ArchetypeList"),
        MakeRefCountedValue(KRIntrusivePointer<KRPropertyVector>(new KRPropertyVector()).Get()));
    HolderPtr layeredResult = ConvertMap(withList);
    auto* layered = dynamic_cast<LayeredPropertyMap*>(HeldMap(layeredResult));
    // The presence of the key decides, not the number of names: an empty list still gives a
    // layered map, with no parents.
    ASSERT_NE(layered, nullptr);
    EXPECT_EQ(0, layered->GetParentCount());
    // The list is converted like any other entry and stays readable in the own map.
    EXPECT_NE(layered->GetOwnMap()->Get(StringToken("ArchetypeList")), KRPropertyMap::NullValue());

    auto plain = NewMap();
    plain->Set(StringToken("Speed"), Float(1.0f));
    HolderPtr plainResult = ConvertMap(plain);
    EXPECT_NE(dynamic_cast<KRPropertyMap*>(HeldMap(plainResult)), nullptr);
    EXPECT_TRUE(m_shelf.requests.empty());
}

TEST_F(ValueFactories, SourcesOfAnotherKindGiveNothing) {
    HolderPtr text(Text("not a container"));
    // Each container converter has to refuse three sources: a value of the wrong class, no holder
    // at all, and a holder with nothing in it.
    for (int32_t code : {KRPropertyType::PropertyMap, KRPropertyType::PropertyVector,
                         KRPropertyType::PropertyPair, KRPropertyType::PropertyMapOperator}) {
        IPropertyValueConverter* converter = m_registry.Find(code);
        ASSERT_NE(converter, nullptr) << code;
        EXPECT_EQ(converter->Convert(0, text.get()), nullptr) << code;
        EXPECT_EQ(converter->Convert(0, nullptr), nullptr) << code;
        HolderPtr empty(new KRPropertyValueRef());
        EXPECT_EQ(converter->Convert(0, empty.get()), nullptr) << code;
    }
}

TEST_F(ValueFactories, VectorsAndPairsConvertByTheirElementsOwnTypes) {
    const char* layerName = GetCollisionLayerTable().GetRow(1).name;
    KRIntrusivePointer<KRPropertyVector> vector(new KRPropertyVector());
    // The element's own code asks for a collision layer while its value is a text, so the
    // conversion is chosen by the code and not by the value.
    vector->AppendValue(KRPropertyType::eCollisionLayer, Text(layerName));
    // unitvector3 has no converter: the element is left out.
    vector->AppendValue(KRPropertyType::UnitVector3,
                        KRPropertyValueRef::Make(new UnitVector3Value(Vector3(1, 0, 0))));
    vector->AppendValue(KRPropertyType::Float, Float(2.0f));
    HolderPtr vectorSource(MakeRefCountedValue(vector.Get()));
    HolderPtr converted(
        m_registry.Find(KRPropertyType::PropertyVector)->Convert(0, vectorSource.get()));
    const auto* result = HeldAs<VectorPropertyValue>(converted.get());
    ASSERT_NE(result, nullptr);
    // Three elements go in and two come out. The gap closes, so the float that stood at index 2 is
    // now at 1.
    ASSERT_EQ(2, result->Get()->Count());
    EXPECT_EQ(KRPropertyType::eCollisionLayer, result->Get()->ElementAt(0)->typeCode);
    EXPECT_NE(
        HeldAs<EnumPropertyValue<KRPropertyType::eCollisionLayer>>(result->Get()->HolderAt(0)),
        nullptr);
    EXPECT_EQ(KRPropertyType::Float, result->Get()->ElementAt(1)->typeCode);

    KRIntrusivePointer<PropertyPairValue> pair(new PropertyPairValue(
        KRPropertyType::eCollisionLayer, Text(layerName), KRPropertyType::UnitVector3,
        KRPropertyValueRef::Make(new UnitVector3Value(Vector3(0, 1, 0)))));
    HolderPtr pairSource(PropertyPairValue::Wrap(pair.Get()));
    HolderPtr pairResult(
        m_registry.Find(KRPropertyType::PropertyPair)->Convert(0, pairSource.get()));
    const auto* halves = HeldAs<PairPropertyValue>(pairResult.get());
    ASSERT_NE(halves, nullptr);
    EXPECT_EQ(KRPropertyType::eCollisionLayer, *halves->Get()->FirstType());
    EXPECT_NE(HeldAs<EnumPropertyValue<KRPropertyType::eCollisionLayer>>(halves->Get()->First()),
              nullptr);
    // A pair has two fixed places and cannot leave a half out as a vector does. The type code
    // stays and the half's holder is null, so readers of a converted pair must expect that.
    EXPECT_EQ(KRPropertyType::UnitVector3, *halves->Get()->SecondType());
    EXPECT_EQ(halves->Get()->Second(), nullptr);
}

TEST_F(ValueFactories, OperatorMapsGoToTheConverterOfTheirTypeAndUnknownTypesAreRefused) {
    // Kept as a raw pointer so the test can look at its notes after handing it to the registry.
    // The test does not delete it.
    auto* senders = new NotingConverter();
    m_registry.Register(KRPropertyType::MessageSender, senders);
    IPropertyValueConverter& dispatch = *m_registry.Find(KRPropertyType::PropertyMapOperator);

    auto source = NewMap();
    source->Set(StringToken("PropertyType"), Text("MessageSender"));
    HolderPtr holder = MapHolder(source);
    HolderPtr made(dispatch.Convert(42, holder.get()));
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(1u, senders->sources.size());
    // The dispatch passes on the very holder it was given, and the source kind 42 with it. It only
    // reads "PropertyType" to choose the converter and does not unpack the map.
    EXPECT_EQ(holder.get(), senders->sources[0]);
    EXPECT_EQ(42, senders->kinds[0]);

    RecordingSink sink;
    // The flag separates two kinds of refusal. A name that cannot be used as a type is reported
    // once; a known type without a converter, or a map without the key, gives null in silence.
    struct Case {
        const char* typeName;
        bool reported;
    };
    // Not a type name (nor one in another case), the dispatch's own type, which would hand it
    // the same map without end, a type without converter, and no type.
    for (const Case& c :
         {Case{"Bogus", true}, Case{"messagesender", true}, Case{"PropertyMapOperator", true},
          Case{"EntPropMessageSender", false}, Case{nullptr, false}}) {
        auto map = NewMap();
        if (c.typeName != nullptr) {
            map->Set(StringToken("PropertyType"), Text(c.typeName));
        }
        HolderPtr mapHolder = MapHolder(map);
        // The sink collects over all cases, so each case compares with the count just before its
        // own call.
        const size_t before = sink.reports.size();
        EXPECT_EQ(dispatch.Convert(0, mapHolder.get()), nullptr);
        EXPECT_EQ(c.reported ? before + 1 : before, sink.reports.size())
            << (c.typeName != nullptr ? c.typeName : "(none)");
    }
    // Still the one call from the valid map: no refused case reached the converter, not even the
    // name that differs only in case.
    EXPECT_EQ(1u, senders->sources.size());
}

TEST_F(ValueFactories, ContainersHoldingThemselvesAreLeftOutWhereTheyComeRoundAgain) {
    // A map holding itself through a second one; a map shared by two keys is no ring.
    auto outer = NewMap();
    auto middle = NewMap();
    auto shared = NewMap();
    shared->Set(StringToken("Speed"), Float(4.0f));
    outer->Set(StringToken("Speed"), Float(1.0f));
    outer->Set(StringToken("Inner"), MakeRefObjectValue(middle.Get()));
    // Closes the first ring, from outer to middle and back to outer, both under "Inner".
    middle->Set(StringToken("Inner"), MakeRefObjectValue(outer.Get()));
    middle->Set(StringToken("Speed"), Float(2.0f));
    KRIntrusivePointer<KRPropertyVector> vector(new KRPropertyVector());
    // The same map twice in a row. A check that remembered every container ever seen, and not just
    // those still being converted, would wrongly drop the second.
    vector->AppendValue(KRPropertyType::PropertyMap, MakeRefObjectValue(shared.Get()));
    vector->AppendValue(KRPropertyType::PropertyMap, MakeRefObjectValue(shared.Get()));
    vector->AppendValue(KRPropertyType::PropertyVector, MakeRefCountedValue(vector.Get()));
    KRIntrusivePointer<PropertyPairValue> pair(
        new PropertyPairValue(KRPropertyType::Float, Float(3.0f), KRPropertyType::PropertyPair,
                              new KRPropertyValueRef()));
    // The pair has to exist before it can hold itself, so it starts with an empty second holder
    // that is filled in here.
    pair->Second()->Reset(new PairPropertyValue(pair.Get()));
    m_schema.Register("List", KRPropertyType::PropertyVector);
    m_schema.Register("Pair", KRPropertyType::PropertyPair);
    outer->Set(StringToken("List"), MakeRefCountedValue(vector.Get()));
    outer->Set(StringToken("Pair"), PropertyPairValue::Wrap(pair.Get()));

    HolderPtr result = ConvertMap(outer);
    IKRPropertyContainer* map = HeldMap(result);
    ASSERT_NE(map, nullptr);
    const auto* inner = HeldAs<MapPropertyValue>(map->Get(StringToken("Inner")));
    ASSERT_NE(inner, nullptr);
    EXPECT_NE(HeldAs<FloatPropertyValue>(inner->Get()->Get(StringToken("Speed"))), nullptr);
    // Reached from outer through middle, outer is still being converted, so the key is left out.
    // The rest of middle, its "Speed", is kept.
    EXPECT_EQ(inner->Get()->Get(StringToken("Inner")), KRPropertyMap::NullValue());
    const auto* list = HeldAs<VectorPropertyValue>(map->Get(StringToken("List")));
    ASSERT_NE(list, nullptr);
    // Of three elements the two shared maps stay and the vector's reference to itself is dropped.
    ASSERT_EQ(2, list->Get()->Count());
    for (int32_t i = 0; i < 2; ++i) {
        const auto* element = HeldAs<MapPropertyValue>(list->Get()->HolderAt(i));
        ASSERT_NE(element, nullptr);
        EXPECT_NE(HeldAs<FloatPropertyValue>(element->Get()->Get(StringToken("Speed"))), nullptr);
    }
    const auto* halves = HeldAs<PairPropertyValue>(map->Get(StringToken("Pair")));
    ASSERT_NE(halves, nullptr);
    EXPECT_NE(HeldAs<FloatPropertyValue>(halves->Get()->First()), nullptr);
    // The pair inside itself becomes a null half, just as a half without a converter does.
    EXPECT_EQ(halves->Get()->Second(), nullptr);

    // The plain form walks maps and vectors the same way.
    ValueConverterRegistry plain;
    ConverterKeyLookup plainLookup(&m_schema, plain);
    RegisterPlainFormConverters(plain, plainLookup);
    // The same ringed source is used again, so it must not be taken apart until this conversion is
    // done.
    HolderPtr source = MapHolder(outer);
    HolderPtr plainResult(plain.Find(KRPropertyType::PropertyMap)->Convert(0, source.get()));
    ASSERT_NE(HeldMap(plainResult), nullptr);
    EXPECT_NE(HeldAs<VectorPropertyValue>(HeldMap(plainResult)->Get(StringToken("List"))), nullptr);

    // The rings are broken so that the sources are freed.
    middle->Set(StringToken("Inner"), Float(0.0f));
    // Index 2 is the vector's reference to itself, behind the two shared maps.
    vector->RemoveAt(2);
    // Empties the second half but leaves the holder in place, which ends the pair's reference to
    // itself.
    pair->Second()->Reset(nullptr);
}

TEST(ChainConverterTest, SecondSeesWhatTheFirstMadeOrNothingAndIsOwned) {
    int deaths = 0;
    // A local that the test keeps, unlike the second converter, which is made with new and left to
    // the chain.
    NotingConverter first;
    {
        auto* second = new NotingConverter(&deaths);
        ChainConverter chain(&first, second);
        HolderPtr source(Text("a"));
        HolderPtr result(chain.Convert(5, source.get()));
        ASSERT_NE(result, nullptr);
        ASSERT_EQ(1u, second->sources.size());
        // The second converter gets the first one's result, so it must not see the original
        // holder.
        EXPECT_NE(source.get(), second->sources[0]);
        EXPECT_EQ((std::vector<int32_t>{5}), second->kinds);

        EXPECT_EQ(chain.Convert(0, nullptr), nullptr);
        // The second converter is called even though the first gave null, and it sees that null. A
        // converter put in second place has to accept a null source.
        ASSERT_EQ(2u, second->sources.size());
        EXPECT_EQ(nullptr, second->sources[1]);
    }
    // The chain has gone out of scope by now. Exactly one death means that it destroyed the second
    // converter, and did so only once.
    EXPECT_EQ(1, deaths);
}

TEST(PlainFormConverters, TypedValuesComeBackAsTextsAndMapsKeepOnlyKnownKeys) {
    PropertyKeySchema schema;
    schema.Register("Name", KRPropertyType::Identifier);
    schema.Register("File", KRPropertyType::Resource);
    schema.Register("Sense", KRPropertyType::ePerceptionInfoType);
    schema.Register("Values", KRPropertyType::PropertyVector);
    schema.Register("Archetype", KRPropertyType::StringToken);
    ValueConverterRegistry registry;
    ConverterKeyLookup lookup(&schema, registry);
    ASSERT_TRUE(RegisterPlainFormConverters(registry, lookup));
    EXPECT_EQ(19, registry.Count());
    // The plain form has no converter for this enum, so registering the set does not cover every
    // property type.
    EXPECT_EQ(registry.Find(KRPropertyType::eCollisionLayer), nullptr);

    const EnumNameTable& senses = GetPerceptionInfoTypeTable();
    auto source = NewMap();
    source->Set(StringToken("Name"), MakeStringTokenValue(StringToken("Koala")));
    source->Set(StringToken("File"), MakeSharedObjectValue(UnicodeStringToken(u"tex/koala.dds")));
    // The stored number is outside the enum table on purpose, to reach the fallback to the table's
    // first name checked below.
    source->Set(StringToken("Sense"),
                KRPropertyValueRef::Make(
                    new EnumPropertyValue<KRPropertyType::ePerceptionInfoType>(12345)));
    source->Set(StringToken("Archetype"), MakeTokenValue(StringToken("Base")));
    source->Set(StringToken("Stranger"), Float(1.0f));
    KRIntrusivePointer<KRPropertyVector> values(new KRPropertyVector());
    values->AppendValue(KRPropertyType::Identifier, MakeStringTokenValue(StringToken("Wombat")));
    // Sits beside a convertible element to show that it is dropped alone: two values go in and one
    // comes out.
    values->AppendValue(KRPropertyType::Texture, Float(0.0f));
    source->Set(StringToken("Values"), MakeRefCountedValue(values.Get()));

    HolderPtr holder = MapHolder(source);
    HolderPtr result(registry.Find(KRPropertyType::PropertyMap)->Convert(0, holder.get()));
    // No archetype layering in the plain form.
    auto* map = dynamic_cast<KRPropertyMap*>(HeldMap(result));
    ASSERT_NE(map, nullptr);
    // Name, File, Sense, Archetype and Values remain; "Stranger" has no schema entry and is
    // dropped.
    EXPECT_EQ(5, map->Count());
    EXPECT_NE(HeldAs<StringTokenValue>(map->Get(StringToken("Archetype"))), nullptr);
    const auto* name = HeldAs<StringPropertyValue>(map->Get(StringToken("Name")));
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ("Koala", name->Payload().CStr());
    // A resource name comes back as a wide string, while identifiers and enum names come back as
    // narrow ones.
    const auto* file = HeldAs<UnicodeStringValue>(map->Get(StringToken("File")));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(0, file->Payload().Compare(u"tex/koala.dds"));
    // A value the table does not know gives the table's first name.
    const auto* sense = HeldAs<StringPropertyValue>(map->Get(StringToken("Sense")));
    ASSERT_NE(sense, nullptr);
    EXPECT_STREQ(senses.GetRow(0).name, sense->Payload().CStr());
    const auto* list = HeldAs<VectorPropertyValue>(map->Get(StringToken("Values")));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(1, list->Get()->Count());
    EXPECT_NE(HeldAs<StringPropertyValue>(list->Get()->HolderAt(0)), nullptr);

    // A known value gives its own name.
    HolderPtr known(KRPropertyValueRef::Make(
        new EnumPropertyValue<KRPropertyType::ePerceptionInfoType>(senses.GetRow(3).value)));
    // The converter function is called directly here, without going through the registry, with a
    // number taken from the table itself.
    HolderPtr knownName(PlainPerceptionInfoType(0, known.get()));
    ASSERT_NE(HeldAs<StringPropertyValue>(knownName.get()), nullptr);
    EXPECT_STREQ(senses.GetRow(3).name,
                 HeldAs<StringPropertyValue>(knownName.get())->Payload().CStr());
}

namespace {

// Knows a single texture name and answers every other with an empty pointer, noting each request
// either way.
class Textures final : public ITextureRequester {
public:
    KRIntrusivePointer<KRUResource> RequestTexture(const UnicodeStringToken& name) override {
        KRString narrow;
        narrow.AssignWide(name.CStr());
        asked.emplace_back(narrow.CStr());
        return asked.back() == "tex/koala.dds"
                   ? KRIntrusivePointer<KRUResource>(new KRUResource(name, 15))
                   : KRIntrusivePointer<KRUResource>();
    }
    std::vector<std::string> asked;
};

class TextureMaker final : public ITextureStreamMaker {
public:
    // Notes the address of the image it was given and returns a new object, so a test can tell a
    // made texture from the stream's own.
    KRURefCounted* MakeTexture(const TextureStreamImage& image) override {
        seen = &image;
        return new KRUResource(UnicodeStringToken(u"made"), 15);
    }
    const TextureStreamImage* seen = nullptr;
};

// Null means either that the value is no texture value or that it holds no texture. Tests that
// must tell these apart check HeldAs as well.
KRURefCounted* TextureIn(const HolderPtr& holder) {
    const auto* value = HeldAs<TexturePropertyValue>(holder.get());
    return value != nullptr ? value->Get<KRURefCounted>() : nullptr;
}

} // namespace

TEST(TextureConverters, NamesAreRequestedAndStreamsBecomeTexturesOfTheMaker) {
    Textures textures;
    TextureConverter byName(&textures);
    HolderPtr known(Wide(u"tex/koala.dds"));
    HolderPtr found(byName.Convert(0, known.get()));
    ASSERT_NE(TextureIn(found), nullptr);
    // A texture that does not load still gives a texture value, holding nothing.
    HolderPtr missing(Wide(u"tex/none.dds"));
    HolderPtr empty(byName.Convert(0, missing.get()));
    ASSERT_NE(HeldAs<TexturePropertyValue>(empty.get()), nullptr);
    EXPECT_EQ(TextureIn(empty), nullptr);
    EXPECT_EQ((std::vector<std::string>{"tex/koala.dds", "tex/none.dds"}), textures.asked);
    HolderPtr narrow(Text("tex/koala.dds"));
    // A name has to be a wide string. The same name as a narrow one is refused, although the
    // requester knows the texture.
    EXPECT_EQ(byName.Convert(0, narrow.get()), nullptr);

    KRIntrusivePointer<TextureStreamImage> image(
        new TextureStreamImage(1, 1, std::vector<uint8_t>{1, 2, 3}));
    HolderPtr stream(MakeTextureRefValue(image.Get()));
    TextureMaker maker;
    // The converter is a temporary that is gone after this statement, so the result cannot rely on
    // it.
    HolderPtr made(TextureStreamConverter(&maker).Convert(0, stream.get()));
    EXPECT_EQ(image.Get(), maker.seen);
    ASSERT_NE(TextureIn(made), nullptr);
    // The value must hold what the maker returned and not the image that was passed to it.
    EXPECT_NE(TextureIn(made), image.Get());
    // Without a renderer the stream keeps its own pixels.
    HolderPtr kept(TextureStreamConverter(nullptr).Convert(0, stream.get()));
    EXPECT_EQ(TextureIn(kept), image.Get());
    // A texture name is no stream, so the stream converter refuses it even with a maker present.
    EXPECT_EQ(TextureStreamConverter(&maker).Convert(0, known.get()), nullptr);
}
