/*
 * Tests how rule objects are held in property values, made from property maps by converters, and
 * carried through XML. A description is a map inside a value holder; a converter turns that holder
 * into a new one, and HeldAs looks into the result by its dynamic type. Fakes serve as factories
 * and keep what they were given, so that a test can see which arguments arrived. Holders have a
 * single owner, while the objects in them are reference counted and shared. The last test sends
 * the same kinds of objects through the game's loader and saver registrations.
 */
#include "../xml/GameRegistrationWorld.h"

#include "properties/KRPropertyVector.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyValueMakers.h"
#include "properties/ScalarPropertyValues.h"
#include "properties/TokenPropertyValues.h"
#include "properties/rules/BodyPartTranslationTable.h"
#include "properties/rules/IThrowResponse.h"
#include "properties/rules/RuleEngineOperators.h"
#include "properties/rules/RuleObjectConverters.h"
#include "properties/rules/RuleObjectValues.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Holders end through KRPropertyValueRef::Delete and not through a plain delete, so the raw
// pointers that MakeHandle, Clone and Convert return are put into a HolderPtr before their values
// are looked at.
struct HolderDeleter {
    void operator()(KRPropertyValueRef* holder) const { KRPropertyValueRef::Delete(holder); }
};
using HolderPtr = std::unique_ptr<KRPropertyValueRef, HolderDeleter>;

// Gives null for a missing holder as well as for a value of another class. Tests therefore assert
// on this pointer first and on Get() separately, since a value of the right class may hold no
// object. The result belongs to the holder and must not be used after the holder is reset.
template <class V>
const V* HeldAs(const HolderPtr& holder) {
    return holder != nullptr ? dynamic_cast<const V*>(holder->GetValue()) : nullptr;
}

// Counts its own destructions, so that tests see when the last holder let go.
class CountedOperator final : public IPropertyMapOperator {
public:
    // The counter is borrowed: the destructor writes to it, so it has to outlive the last holder
    // of the operator.
    explicit CountedOperator(int* deaths) : m_deaths(deaths) {}
    ~CountedOperator() override { ++*m_deaths; }
    bool Apply(IKRPropertyContainer&) override { return true; }

private:
    int* m_deaths;
};

class FakeThrowResponse final : public IThrowResponse {
public:
    // Takes a share in the map, which keeps it readable after Convert has returned, but holds the
    // owner as a bare address that is only compared.
    FakeThrowResponse(void* owner, KRPropertyMap* own) : context(owner), map(own) {}
    int32_t GetResponseType() const override { return 0; }
    void Throw(Entity&, const Vector3&) override {}
    void* context;
    KRIntrusivePointer<KRPropertyMap> map;
};

class FakeThrowResponses final : public IThrowResponseFactory {
public:
    IThrowResponse* CreateReleaseAttachments(void* context, KRPropertyMap* map) override {
        // Counting the calls shows that a refused type never reached the factory, which a null
        // result alone would not tell.
        ++made;
        return new FakeThrowResponse(context, map);
    }
    int made = 0;
};

class FakeDispenser final : public IObjectDispenser {
public:
    // Shares the settings map and copies the arguments as they stand at this call. Later changes
    // to the caller's variables don't show here, so a test can tell at what moment the converter
    // read them.
    FakeDispenser(IKRPropertyContainer& settings, const ObjectDispenserArguments& given)
        : description(&settings), arguments(given) {}
    bool Apply(IKRPropertyContainer&) override { return true; }
    IKRPropertyContainer* GetDescription() const override { return description.Get(); }
    KRIntrusivePointer<IKRPropertyContainer> description;
    ObjectDispenserArguments arguments;
};

class FakeDispensers final : public IObjectDispenserFactory {
public:
    IObjectDispenser* CreateObjectDispenser(IKRPropertyContainer& description,
                                            const ObjectDispenserArguments& arguments) override {
        return new FakeDispenser(description, arguments);
    }
};

// These three fakes inherit the constructors of their bases and replace Apply alone. The type code
// and the description come from the real classes, and so are part of what the tests check.
class FakeSetter final : public PropertySetter {
public:
    using PropertySetter::PropertySetter;
    bool Apply(IKRPropertyContainer&) override { return true; }
};
class FakeCounter final : public CountChangedOperator {
public:
    using CountChangedOperator::CountChangedOperator;
    bool Apply(IKRPropertyContainer&) override { return true; }
};
class FakeApplier final : public PropertyMapOperatorApplier {
public:
    using PropertyMapOperatorApplier::PropertyMapOperatorApplier;
    bool Apply(IKRPropertyContainer&) override { return true; }
};
class FakeRuleEngine final : public IRuleOperatorMaker {
public:
    // The three products differ in their type codes, so a test can see from the result which of
    // these methods was called.
    PropertySetter* MakePropertySetter(IKRPropertyContainer* d) override {
        return new FakeSetter(d);
    }
    CountChangedOperator* MakeCountChangedOperator(IKRPropertyContainer* d) override {
        return new FakeCounter(d);
    }
    PropertyMapOperatorApplier* MakePropertyMapOperatorApplier(IKRPropertyContainer* d) override {
        return new FakeApplier(d);
    }
};

KRIntrusivePointer<KRPropertyMap> NewMap() {
    PropertyMapFactory factory;
    return KRIntrusivePointer<KRPropertyMap>(factory.Create(UnicodeStringToken(), 0));
}

// A holder of a map whose "PropertyMapValue" is settings.
HolderPtr Description(IKRPropertyContainer* settings) {
    KRIntrusivePointer<KRPropertyMap> outer = NewMap();
    // With null settings the key is left out altogether, which is the case of a description that
    // has no map of its own.
    if (settings != nullptr) {
        outer->Set(StringToken("PropertyMapValue"), MakeRefObjectValue(settings));
    }
    // The new value takes its own share of the map, so outer can let go on return without ending
    // it.
    return HolderPtr(MakeRefObjectValue(outer.Get()));
}

// Builds one table row as a map. The two bounds together become the row's key in the converted
// table: Row(0, 4, "Head", 1) is found under {0, 4}, and another row with the same bounds lands in
// the same place.
KRIntrusivePointer<KRPropertyMap> Row(int32_t minIndex, int32_t maxIndex, const char* part,
                                      int32_t region) {
    KRIntrusivePointer<KRPropertyMap> row = NewMap();
    KRPropertyMap::SetInt(*row, StringToken("MinIndex"), minIndex);
    KRPropertyMap::SetInt(*row, StringToken("MaxIndex"), maxIndex);
    KRPropertyMap::SetStringToken(*row, StringToken("BodyPart"), StringToken(part));
    KRPropertyMap::SetInt(*row, StringToken("BodyRegion"), region);
    return row;
}

// Hands the source on as the element converter of the table converter would.
class PassThrough final : public IPropertyValueConverter {
public:
    KRPropertyValueRef* Convert(int32_t kind, const KRPropertyValueRef* source) override {
        // Noting the kind lets the test see how often, and for what, the table converter asked.
        // The clone gives the caller a holder of its own, while the source stays with the test.
        kinds.push_back(kind);
        return KRPropertyValueRef::Clone(source);
    }
    std::vector<int32_t> kinds;
};

TEST(RuleObjectValues, ClonesShareTheObjectWhichGoesWithTheLastValue) {
    int deaths = 0;
    HolderPtr first(OperatorObjectValue::MakeHandle(new CountedOperator(&deaths)));
    const auto* value = HeldAs<OperatorObjectValue>(first);
    ASSERT_NE(value, nullptr);
    // A bare pointer that adds no reference, so the counts below are those of the values alone. It
    // may be used until the last value goes.
    IPropertyMapOperator* op = value->Get();
    EXPECT_EQ(op->GetRefCount(), 1);
    EXPECT_EQ(op->TypeCode(), KRPropertyType::PropertyMapOperator);

    // The count traced: the clone makes it 2, the placed copy 3, DestroyInPlace brings it back to
    // 2, first.reset() to 1 and second.reset() to 0, where deaths turns 1.
    HolderPtr second(KRPropertyValueRef::Clone(first.get()));
    EXPECT_EQ(op->GetRefCount(), 2);
    EXPECT_FALSE(first->GetValue()->NotEqual(*second->GetValue()));
    // CloneInto builds the copy in memory that the caller supplies, so the buffer needs the size
    // of the class and an alignment that fits it. Such a copy is ended with DestroyInPlace, as
    // there is no heap block to free; without that call the count would stay one too high and the
    // operator would outlive both holders.
    alignas(std::max_align_t) unsigned char buffer[sizeof(OperatorObjectValue)];
    KRPropertyValue* placed = value->CloneInto(buffer);
    EXPECT_EQ(op->GetRefCount(), 3);
    placed->DestroyInPlace();
    first.reset();
    EXPECT_EQ(deaths, 0);
    second.reset();
    EXPECT_EQ(deaths, 1);

    // Null is a value too, and the other two classes behave alike.
    HolderPtr none(OperatorObjectValue::MakeHandle(nullptr));
    ASSERT_NE(HeldAs<OperatorObjectValue>(none), nullptr);
    EXPECT_EQ(HeldAs<OperatorObjectValue>(none)->Get(), nullptr);
    KRIntrusivePointer<BodyPartTranslationTable> table(new BodyPartTranslationTable());
    HolderPtr a(BodyPartTableValue::MakeHandle(table.Get()));
    HolderPtr b(KRPropertyValueRef::Clone(a.get()));
    // Three shares: the local pointer table and the values a and b.
    EXPECT_EQ(table->GetRefCount(), 3);
    // The two values are of different classes, so the comparison has to cope with a partner that
    // is not of its own type.
    EXPECT_TRUE(a->GetValue()->NotEqual(*none->GetValue()));
}

TEST(ThrowResponseConverter, OnlyTypeZeroMakesAResponseWithAnEmptyMapOfItsOwn) {
    FakeThrowResponses factory;
    int context = 0;
    ThrowResponseConverter converter(&factory, &context);

    struct Case {
        const char* label;
        bool setType;
        int32_t type;
        bool expectResponse;
    };
    // The last case leaves the key out, which shows that a missing type is not taken for type 0.
    const Case cases[] = {
        {"type 0", true, 0, true}, {"type 1", true, 1, false}, {"no type", false, 0, false}};
    for (const Case& c : cases) {
        KRIntrusivePointer<KRPropertyMap> map = NewMap();
        if (c.setType) {
            map->Set(StringToken("ThrowResponseType"),
                     KRPropertyValueRef::Make(
                         new EnumPropertyValue<KRPropertyType::eThrowResponseType>(c.type)));
        }
        HolderPtr source(MakeRefObjectValue(map.Get()));
        HolderPtr result(converter.Convert(0, source.get()));
        const auto* value = HeldAs<ThrowResponseValue>(result);
        // The value itself must be there in all three cases; the type decides only whether it
        // holds a response.
        ASSERT_NE(value, nullptr) << c.label;
        ASSERT_EQ(value->Get() != nullptr, c.expectResponse) << c.label;
        if (c.expectResponse) {
            // The static_cast holds because the fake factory is the only source of responses for
            // this converter.
            const auto* response = static_cast<const FakeThrowResponse*>(value->Get());
            EXPECT_EQ(response->context, &context);
            ASSERT_TRUE(response->map);
            // The description map has ThrowResponseType in it, so an empty map at another address
            // proves that the response was given a new one.
            EXPECT_TRUE(response->map->IsEmpty());
            EXPECT_NE(response->map.Get(), map.Get());
        }
    }
    // One of the three cases got as far as the factory.
    EXPECT_EQ(factory.made, 1);
    // A source that holds no map is no description at all.
    HolderPtr number(KRPropertyValueRef::Make(new IntPropertyValue(0)));
    // Here Convert returns no value at all, unlike for a refused type, where the value exists and
    // holds null.
    EXPECT_EQ(converter.Convert(0, number.get()), nullptr);
    EXPECT_EQ(converter.Convert(0, nullptr), nullptr);
}

TEST(BodyPartTableConverter, RowsComeFromTheMapElementsInOrder) {
    auto* elements = new PassThrough();
    BodyPartTableConverter converter(elements);
    KRIntrusivePointer<KRPropertyVector> rows(new KRPropertyVector());
    rows->AppendValue(16, MakeRefObjectValue(Row(0, 4, "Head", 1).Get()));
    // An int among the maps. It must be passed over without ending the walk, since the rows behind
    // it are expected in the table.
    rows->AppendValue(0, KRPropertyValueRef::Make(new IntPropertyValue(9)));
    rows->AppendValue(16, MakeRefObjectValue(Row(5, 9, "Tail", 2).Get()));
    rows->AppendValue(16, MakeRefObjectValue(Row(10, 12, "Leg", 3).Get()));
    // The same range again replaces its row.
    rows->AppendValue(16, MakeRefObjectValue(Row(0, 4, "Snout", 4).Get()));
    HolderPtr source(MakeRefCountedValue(rows.Get()));

    HolderPtr result(converter.Convert(0, source.get()));
    const auto* value = HeldAs<BodyPartTableValue>(result);
    ASSERT_NE(value, nullptr);
    ASSERT_NE(value->Get(), nullptr);
    // One entry for five appended elements: the element converter is asked once for the vector as
    // a whole, not once for each row.
    EXPECT_EQ(elements->kinds, (std::vector<int32_t>{12}));
    const BodyPartTranslationTable::RowMap& table = value->Get()->GetRows();
    // Five elements, less the int and less the repeated range, leave three rows.
    ASSERT_EQ(table.size(), 3u);
    // Snout with region 4 was appended after Head with region 1 under the same bounds, so the
    // later row wins in both fields.
    EXPECT_STREQ(table.at({0, 4}).bodyPart.CStr(), "Snout");
    EXPECT_EQ(table.at({0, 4}).bodyRegion, 4);
    EXPECT_STREQ(table.at({5, 9}).bodyPart.CStr(), "Tail");
    EXPECT_EQ(table.at({10, 12}).bodyRegion, 3);

    // Anything that is no vector gives an empty table, never none.
    HolderPtr number(KRPropertyValueRef::Make(new IntPropertyValue(3)));
    // The same kind of source that gives null in the throw response converter gives a value here,
    // with a table that can be used at once.
    HolderPtr empty(converter.Convert(0, number.get()));
    ASSERT_NE(HeldAs<BodyPartTableValue>(empty), nullptr);
    ASSERT_NE(HeldAs<BodyPartTableValue>(empty)->Get(), nullptr);
    EXPECT_EQ(HeldAs<BodyPartTableValue>(empty)->Get()->GetRowCount(), 0);
}

TEST(ObjectDispenserConverter, MakesADispenserOverThePropertyMapValue) {
    FakeDispensers factory;
    int manager = 0;
    void* first = nullptr;
    int second = 0;
    // The first creator argument is passed as the address of a pointer, the second as the pointer
    // itself. first is still null at this moment, so a converter that copied it now would later
    // hand on null instead of &late. The message manager is the address of an int under another
    // type, so nothing on this path may dereference it.
    ObjectDispenserConverter converter(&factory, reinterpret_cast<KRMessageManager*>(&manager),
                                       nullptr, &first, &second);
    KRIntrusivePointer<KRPropertyMap> settings = NewMap();
    HolderPtr source = Description(settings.Get());
    // The first creator argument is read when converting, not when the converter was made.
    int late = 0;
    first = &late;
    HolderPtr result(converter.Convert(0, source.get()));
    const auto* value = HeldAs<OperatorObjectValue>(result);
    ASSERT_NE(value, nullptr);
    const auto* dispenser = dynamic_cast<const FakeDispenser*>(value->Get());
    ASSERT_NE(dispenser, nullptr);
    EXPECT_EQ(dispenser->TypeCode(), KRPropertyType::ObjectDispenser);
    // The dispenser is given the inner map, not the outer one that source holds.
    EXPECT_EQ(dispenser->GetDescription(), settings.Get());
    EXPECT_EQ(dispenser->arguments.firstCreatorArgument, &late);
    EXPECT_EQ(dispenser->arguments.secondCreatorArgument, &second);
    // The value has the only reference, so neither factory nor converter kept one.
    EXPECT_EQ(dispenser->GetRefCount(), 1);

    // Without its own map no dispenser can be made: the value holds none.
    HolderPtr bare = Description(nullptr);
    HolderPtr nothing(converter.Convert(0, bare.get()));
    ASSERT_NE(HeldAs<OperatorObjectValue>(nothing), nullptr);
    EXPECT_EQ(HeldAs<OperatorObjectValue>(nothing)->Get(), nullptr);
}

TEST(RuleOperatorValueMaker, EachCodeMakesItsOperatorFromThePropertyMapValue) {
    FakeRuleEngine engine;
    KRIntrusivePointer<KRPropertyMap> settings = NewMap();
    HolderPtr source = Description(settings.Get());
    // Convert gets 0 as its kind in each round, so the choice of operator can come only from the
    // code given to the constructor.
    for (int32_t code : {KRPropertyType::PropertySetter, KRPropertyType::CountChangedOperator,
                         KRPropertyType::PropertyMapOperatorApplier}) {
        RuleOperatorValueMaker maker(code, &engine);
        HolderPtr result(maker.Convert(0, source.get()));
        const auto* value = HeldAs<OperatorObjectValue>(result);
        ASSERT_NE(value, nullptr) << code;
        // The cast goes to the base that the three operators share; the type code checked below is
        // what tells them apart.
        const auto* op = dynamic_cast<const DescribedPropertyMapOperator*>(value->Get());
        ASSERT_NE(op, nullptr) << code;
        EXPECT_EQ(op->TypeCode(), code);
        EXPECT_EQ(op->GetDescription(), settings.Get());
    }
    // A code outside the three gives no value, even with a complete description. Dispensers are
    // made by ObjectDispenserConverter instead.
    RuleOperatorValueMaker other(KRPropertyType::ObjectDispenser, &engine);
    EXPECT_EQ(other.Convert(0, source.get()), nullptr);
}

// The rule objects in XML, with the game's registrations and fakes for the world's makers.
struct RuleObjectWorld {
    RuleObjectWorld() : registry(&sink, nullptr), saver(&schema, nullptr, nullptr, &sink) {
        GameLoaderServices services;
        services.core.registry = &registry;
        services.core.mapFactory = &factory;
        services.dispensers = &dispensers;
        services.throwResponses = &responses;
        // Made in the body and not in the initialiser list, because services has to be filled in
        // first.
        loaders = std::make_unique<GameLoaderRegistration>(services);
        GameSaverServices saving;
        saving.savers = &saver;
        saving.mapSaver = &saver;
        savers = std::make_unique<GameSaverRegistration>(saving);
        // The schema goes to the saver and not to the loaders. When loading, the types are written
        // in the text itself.
        schema.codes["Response"] = KRPropertyType::ThrowResponse;
        schema.codes["ThrowResponseType"] = KRPropertyType::eThrowResponseType;
        schema.codes["Dispenser"] = KRPropertyType::ObjectDispenser;
        schema.codes["MaxDrops"] = KRPropertyType::UnsignedInt;
        schema.codes["Parts"] = KRPropertyType::SATBodyPartTranslationTableSmPtr;
    }

    KRIntrusivePointer<IKRPropertyContainer> Load(const std::string& text) {
        return LoadMapText(document, *loaders->GetMapLoader(), text);
    }
    std::string Save(IKRPropertyContainer& map) { return SaveMapText(saver, map); }

    // The order of these members matters. They are built from top to bottom, so schema and sink
    // exist before registry and saver are given their addresses. They are destroyed in reverse, so
    // loaders and savers go before the registry, the factories and the saver they were set up
    // with.
    FixedKeyTypes schema;
    RecordingErrorSink sink;
    PropertyMapFactory factory;
    FakeDispensers dispensers;
    FakeThrowResponses responses;
    PropertyLoaderRegistry registry;
    std::unique_ptr<GameLoaderRegistration> loaders;
    PropertyMapXmlSaver saver;
    std::unique_ptr<GameSaverRegistration> savers;
    KRUXMLDocument document;
};

TEST(RuleObjectXml, ThrowResponsesDispensersAndBodyPartTablesRoundTrip) {
    RuleObjectWorld world;
    const std::string text =
        "<Root>"
        "<Property name=\"Response\" type=\"ThrowResponse\">"
        "<Property name=\"ThrowResponseType\" type=\"eThrowResponseType\" "
        "val=\"ReleaseAttachments\" /></Property>"
        "<Property name=\"Dispenser\" type=\"ObjectDispenser\">"
        "<Property name=\"MaxDrops\" type=\"UnsignedInt\" val=\"3\" /></Property>"
        "<Property name=\"Parts\" type=\"SATBodyPartTranslationTableSmPtr\">"
        "<Property name=\"\" type=\"propertymap\">"
        "<Property name=\"MinIndex\" type=\"int\" val=\"2\" />"
        "<Property name=\"MaxIndex\" type=\"int\" val=\"7\" />"
        "<Property name=\"BodyPart\" type=\"stringtoken\" val=\"Neck\" />"
        "<Property name=\"BodyRegion\" type=\"int\" val=\"5\" /></Property>"
        "</Property></Root>";
    KRIntrusivePointer<IKRPropertyContainer> map = world.Load(text);
    ASSERT_TRUE(map);
    EXPECT_TRUE(world.sink.texts.empty());

    const auto* response = ValueAt<ThrowResponseValue>(*map, "Response");
    ASSERT_NE(response, nullptr);
    // A response is made for type 0 alone, so its presence shows that the name ReleaseAttachments
    // was read as 0.
    ASSERT_NE(response->Get(), nullptr);
    EXPECT_EQ(response->Get()->GetResponseType(), 0);

    const auto* dispenser = ValueAt<OperatorObjectValue>(*map, "Dispenser");
    ASSERT_NE(dispenser, nullptr);
    const auto* made = dynamic_cast<const FakeDispenser*>(dispenser->Get());
    ASSERT_NE(made, nullptr);
    // The default is passed by address and the result is dereferenced, so it needs a variable that
    // lives through both lookups. Were MaxDrops missing, the lookup would give 0 and fail against
    // 3.
    const uint32_t zero = 0;
    EXPECT_EQ(*made->GetDescription()->GetValueOrDefault<uint32_t>(StringToken("MaxDrops"), &zero),
              3u);

    const auto* parts = ValueAt<BodyPartTableValue>(*map, "Parts");
    ASSERT_NE(parts, nullptr);
    ASSERT_EQ(parts->Get()->GetRowCount(), 1);
    EXPECT_STREQ(parts->Get()->GetRows().at({2, 7}).bodyPart.CStr(), "Neck");

    const std::string saved = world.Save(*map);
    // The region goes out as the body-region enum, by its name.
    EXPECT_NE(saved.find("name=\"BodyRegion\" type=\"eBodyRegion\" val=\"BodyRegion_Tail\""),
              std::string::npos)
        << saved;
    KRIntrusivePointer<IKRPropertyContainer> again = world.Load(saved);
    ASSERT_TRUE(again) << saved;
    const auto* response2 = ValueAt<ThrowResponseValue>(*again, "Response");
    ASSERT_NE(response2, nullptr) << saved;
    EXPECT_NE(response2->Get(), nullptr) << saved;
    const auto* dispenser2 = ValueAt<OperatorObjectValue>(*again, "Dispenser");
    ASSERT_NE(dispenser2, nullptr) << saved;
    const auto* made2 = dynamic_cast<const FakeDispenser*>(dispenser2->Get());
    ASSERT_NE(made2, nullptr) << saved;
    EXPECT_EQ(*made2->GetDescription()->GetValueOrDefault<uint32_t>(StringToken("MaxDrops"), &zero),
              3u);
    const auto* parts2 = ValueAt<BodyPartTableValue>(*again, "Parts");
    ASSERT_NE(parts2, nullptr) << saved;
    ASSERT_EQ(parts2->Get()->GetRowCount(), 1) << saved;
    EXPECT_STREQ(parts2->Get()->GetRows().at({2, 7}).bodyPart.CStr(), "Neck");
    EXPECT_EQ(parts2->Get()->GetRows().at({2, 7}).bodyRegion, 5);
    // The sink is not cleared in between, so this covers the save and the second load.
    EXPECT_TRUE(world.sink.texts.empty());
}

} // namespace
