/*
 * Sends enum values through the binary map writer and back through the reader to show which of
 * them survive a save. The codec joins one key schema, one lookup and the enum registration, and a
 * test puts a single value under a key that the schema has typed. What comes back is read as a
 * plain integer. The two enums differ for a value that no table row names: a perception type falls
 * back to the first row, a collision layer is dropped and reported.
 */
#include "boot/PropertyFactoryRegistrations.h"

#include "ByteVectorStream.h"
#include "core/strings/StringToken.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/PropertyPayloadAccess.h"
#include "properties/ScalarPropertyValues.h"
#include "properties/enums/EnumCatalogue.h"
#include "properties/enums/EnumNameTable.h"
#include "properties/enums/KRPropertyType.h"
#include "properties/schema/PropertyKeySchema.h"
#include "resources/binary/BinaryPropertyMap.h"
#include "resources/database/ResourceDatabase.h"
#include "resources/system/PropertyFactoryRegistration.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// The game's binary saver: the schema types the keys, the enum registration gives the plain
// forms of values, as the resource system's builder hands them to the writer.
struct GameBinaryCodec {
    // The writer receives the lookup while it is still empty. That works because the constructor
    // body registers the factories before a round trip can start. The keys are typed there as
    // well, ahead of the registration.
    GameBinaryCodec() : lookup(&schema), writer(schema, nullptr, nullptr, &lookup), format(schema) {
        schema.Register("Perceived", KRPropertyType::ePerceptionInfoType);
        schema.Register("Layer", KRPropertyType::eCollisionLayer);
        registration.Register(lookup.GetFactories(), lookup, database);
    }
    // The map read back from what the writer wrote, and whether the writer wrote it whole.
    KRIntrusivePointer<IKRPropertyContainer> RoundTrip(const char* key, KRPropertyValue* value,
                                                       bool& whole) {
        // The value arrives as a raw pointer to a fresh object and goes straight into a value
        // reference, so callers do not keep it.
        KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
        map->Set(StringToken(key), KRPropertyValueRef::Make(value));
        ByteVectorStream stream;
        whole = writer.Write(map.Get(), stream);
        // The written bytes move into a second stream, so loading starts on a fresh stream and not
        // where the writer stopped.
        ByteVectorStream read(std::move(stream.bytes));
        return format.Load(read, UnicodeStringToken(u"saved"), 13);
    }

    // Members are built in this order. The schema comes first because the registration, the
    // lookup, the writer and the format all take it, and the lookup precedes the writer that
    // points to it.
    PropertyKeySchema schema;
    ResourceDatabase database{ResourceDatabaseSetup{}};
    EnumValueRegistration registration{&schema};
    PropertyRegistrationLookup lookup;
    BinaryPropertyMapWriter writer;
    BinaryPropertyMapFormat format;
};

} // namespace

TEST(BinaryMapPlainForms, PerceptionTypesAreSavedByNameAndAnUnknownOneAsTheFirstName) {
    GameBinaryCodec codec;
    const EnumNameTable& table = GetPerceptionInfoTypeTable();
    // With a single row the first and second names would coincide and the fallback could not be
    // told from a true match.
    ASSERT_GT(table.GetCount(), 1);
    const int32_t second = table.GetRow(1).value;
    const int32_t first = table.GetRow(0).value;
    struct Case {
        int32_t saved;
        int32_t read;
    } const cases[] = {{second, second}, {first, first}, {987654, first}, {-5, first}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.saved);
        bool whole = false;
        auto read = codec.RoundTrip(
            "Perceived", new EnumPropertyValue<KRPropertyType::ePerceptionInfoType>(c.saved),
            whole);
        EXPECT_TRUE(whole);
        ASSERT_TRUE(read);
        const KRPropertyValueRef* held = read->Find(StringToken("Perceived"));
        ASSERT_NE(held, nullptr);
        // The value was stored as an enum property but is read back as an integer property, since
        // loading turns the saved name into its number.
        const int32_t* value = PayloadAs<IntPropertyValue>(held->GetValue());
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(*value, c.read);
    }
}

TEST(BinaryMapPlainForms, OtherEnumsKeepTheirTablesNames) {
    GameBinaryCodec codec;
    const EnumNameTable& layers = GetCollisionLayerTable();
    // The last row is used so that a match cannot be mistaken for a fallback to the first row.
    const int32_t last = layers.GetRow(layers.GetCount() - 1).value;
    bool whole = false;
    auto read = codec.RoundTrip("Layer", new CollisionLayerPropertyValue(last), whole);
    EXPECT_TRUE(whole);
    ASSERT_TRUE(read);
    const KRPropertyValueRef* held = read->Find(StringToken("Layer"));
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(*PayloadAs<IntPropertyValue>(held->GetValue()), last);
    // A value no row names has no plain form: it is left out, and the writer says so.
    read = codec.RoundTrip("Layer", new CollisionLayerPropertyValue(987654), whole);
    EXPECT_FALSE(whole);
    // The loss of one value does not spoil the rest: the map still loads although the writer
    // reported it incomplete.
    ASSERT_TRUE(read);
    const KRPropertyValueRef* left = read->Find(StringToken("Layer"));
    // Either outcome counts as left out, a missing key or a key whose reference holds no value.
    EXPECT_TRUE(left == nullptr || !left->HasValue());
}
