// The typed setters and readers that keep a stored value object in place within its payload
// family, and never read or overwrite a value of another type as their own.

#include "ValueCatalogue.h"

#include "core/strings/KRString.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/PropertyErrorSink.h"
#include "properties/PropertyValueMakers.h"
#include "properties/PropertyValues.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Collects reported errors for as long as it lives. It installs itself on construction and puts
// the previous sink back on destruction, so nested instances must end in reverse order, as locals
// do.
class ErrorLines final : public IPropertyErrorSink {
public:
    // Members are built in declaration order, so lines already exists when this object becomes the
    // sink.
    ErrorLines() : m_previous(SetPropertyErrorSink(this)) {}
    ~ErrorLines() override { SetPropertyErrorSink(m_previous); }
    // Copies the text into a string, so nothing depends on how long the reporter's buffer lasts.
    void ReportPropertyError(const char* text) override { lines.emplace_back(text); }
    std::vector<std::string> lines;

private:
    IPropertyErrorSink* m_previous;
};

const StringToken kKey("CollisionLayer");

// Returns the stored value object itself, so tests can compare addresses before and after a set.
// The pointer belongs to the map and ends with that value.
KRPropertyValue* ValueAt(const KRPropertyMap& map, const StringToken& key) {
    return map.Get(key)->GetValue();
}

} // namespace

TEST(TypedSetters, LayerAndGroupAreWrittenInPlaceAndReplaceOtherTypes) {
    KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
    KRPropertyMap::SetCollisionLayer(*map, kKey, 14);
    auto* layer = dynamic_cast<CollisionLayerPropertyValue*>(ValueAt(*map, kKey));
    ASSERT_NE(layer, nullptr);
    // Points at the payload inside the stored value. The second set must write to that same place,
    // so this pointer reads 30 without another lookup.
    const int32_t* live = KRPropertyMap::FindValue<int32_t>(*map, kKey);
    KRPropertyMap::SetCollisionLayer(*map, kKey, 30);
    EXPECT_EQ(ValueAt(*map, kKey), layer);
    EXPECT_EQ(*live, 30);

    // Only the address of marker matters; it stands in as an opaque group pointer.
    int marker = 0;
    KRPropertyMap::SetCollisionGroup(*map, StringToken("CollisionGroupPtr"), &marker);
    auto* group =
        dynamic_cast<CollisionGroupPropertyValue*>(ValueAt(*map, StringToken("CollisionGroupPtr")));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->Payload(), &marker);
    // Null is an ordinary payload here: the value object stays in the map and its pointer becomes
    // null.
    KRPropertyMap::SetCollisionGroup(*map, StringToken("CollisionGroupPtr"), nullptr);
    EXPECT_EQ(ValueAt(*map, StringToken("CollisionGroupPtr")), group);
    EXPECT_EQ(group->Payload(), nullptr);

    // A key that data gave a text keeps no text bytes read as a layer.
    ErrorLines errors;
    // The sink is already installed, so any report from either setter is caught. The text value
    // gives way to a new layer value, and exactly one line is expected for the two calls.
    KRPropertyMap::SetString(*map, StringToken("Other"), KRString("fourteen"));
    KRPropertyMap::SetCollisionLayer(*map, StringToken("Other"), 14);
    const auto* replaced =
        dynamic_cast<const CollisionLayerPropertyValue*>(ValueAt(*map, StringToken("Other")));
    ASSERT_NE(replaced, nullptr);
    EXPECT_EQ(replaced->Payload(), 14);
    EXPECT_EQ(errors.lines.size(), 1u);
}

// Tracks reference counts through makers, repeated sets, replacement and Clear, so a missing or
// doubled reference appears at the step that caused it.
TEST(TypedSetters, ObjectReferencesCountOncePerHolder) {
    KRIntrusivePointer<KRURefCounted> thing(new CountedThing());
    ASSERT_EQ(thing->GetRefCount(), 1);
    {
        KRPropertyValueRef* holder = MakeObjectRefValue(thing);
        EXPECT_EQ(thing->GetRefCount(), 2);
        auto* value = dynamic_cast<ObjectRefPropertyValue*>(holder->GetValue());
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->Get<KRURefCounted>(), thing.Get());
        KRPropertyValueRef::Delete(holder);
        EXPECT_EQ(thing->GetRefCount(), 1);
    }
    // An empty pointer still yields a value of the reference class, not a holder without a value.
    KRPropertyValueRef* none = MakeObjectRefValue(KRIntrusivePointer<KRURefCounted>());
    ASSERT_NE(dynamic_cast<ObjectRefPropertyValue*>(none->GetValue()), nullptr);
    KRPropertyValueRef::Delete(none);

    KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
    const StringToken key("Thumbnail");
    KRPropertyMap::SetObjectRef(*map, key, thing);
    EXPECT_EQ(thing->GetRefCount(), 2);
    KRPropertyValue* stored = ValueAt(*map, key);
    // Storing the same object again must be neutral: the count stays at 2, one for the test and
    // one for the map.
    KRPropertyMap::SetObjectRef(*map, key, thing);
    EXPECT_EQ(thing->GetRefCount(), 2);
    KRIntrusivePointer<KRURefCounted> other(new CountedThing());
    // The value object is kept and its payload swapped: thing falls back to 1 and other rises to
    // 2.
    KRPropertyMap::SetObjectRef(*map, key, other);
    EXPECT_EQ(ValueAt(*map, key), stored);
    EXPECT_EQ(thing->GetRefCount(), 1);
    EXPECT_EQ(other->GetRefCount(), 2);
    // The caller's reference goes; the map keeps the object alive.
    const int destroyed = CountedThing::destroyed;
    other.Reset();
    EXPECT_EQ(CountedThing::destroyed, destroyed);
    // The map held the last reference, so clearing it destroys the object. The check is relative
    // to a saved number because the counter is static and other tests may have raised it.
    map->Clear();
    EXPECT_EQ(CountedThing::destroyed, destroyed + 1);

    int entity = 0;
    // The int only lends its address. The pointer is compared and never used as an Entity.
    KRPropertyValueRef* pointer = MakeEntityRefValue(reinterpret_cast<Entity*>(&entity));
    auto* held = dynamic_cast<EntityPointerPropertyValue*>(pointer->GetValue());
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(static_cast<void*>(held->Payload()), static_cast<void*>(&entity));
    KRPropertyValueRef::Delete(pointer);
}

// A successful read fills the out parameter; a value of another type or a missing key returns
// false and leaves it alone.
TEST(TypedSetters, TokensAreReadOnlyFromTokenValues) {
    KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
    KRPropertyMap::SetStringTokenValue(*map, StringToken("Key"), StringToken("CameraA"));
    KRPropertyMap::SetStringTokenByValue(*map, StringToken("Identifier"), StringToken("Id"));
    KRPropertyMap::SetInt(*map, StringToken("Number"), 12);
    struct Case {
        const char* key;
        bool found;
        const char* out;
    };
    const Case cases[] = {
        {"Key", true, "CameraA"},
        {"Identifier", true, "Id"},
        {"Number", false, "unchanged"},
        {"Missing", false, "unchanged"},
    };
    ErrorLines errors;
    for (const Case& c : cases) {
        // Starts from a known token, so a failed read that still wrote something would be noticed.
        StringToken out("unchanged");
        EXPECT_EQ(KRPropertyMap::GetStringToken(*map, StringToken(c.key), out), c.found) << c.key;
        EXPECT_EQ(out, StringToken(c.out)) << c.key;
    }
}

// A second text goes into the existing value object, so its address stays the same while the
// content changes.
TEST(TypedSetters, TextIsReplacedInItsValue) {
    KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
    const StringToken key("GUIActionToForce");
    KRPropertyMap::SetString(*map, key, KRString("Open"));
    KRPropertyValue* stored = ValueAt(*map, key);
    KRPropertyMap::SetString(*map, key, KRString("Close"));
    EXPECT_EQ(ValueAt(*map, key), stored);
    const KRString* text = KRPropertyMap::FindValue<KRString>(*map, key);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text->CStr(), "Close");
}
