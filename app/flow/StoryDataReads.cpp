/*
 * Reads typed values out of loosely typed property holders and maps. Functions ending in Of take a
 * holder and answer null or false when it does not hold the wanted kind; those ending in At look
 * up a key and pass the holder on to them, and those beginning with Read put a fallback in place
 * of a failed read. Pointers handed out lead to what the holder's value keeps, so they are
 * borrowed and must not be used once that value is gone.
 */
#include "app/flow/StoryDataReads.h"

#include "core/strings/KRString.h"
#include "core/strings/KRUnicodeString.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyPairValue.h"
#include "properties/PropertyPayloadAccess.h"
#include "properties/PropertyTextForms.h"
#include "properties/rules/RuleDescription.h"

namespace story_data {

namespace {

const KRPropertyValue* ValueOf(const KRPropertyValueRef* holder) {
    return holder != nullptr ? holder->GetValue() : nullptr;
}

// For values that hold an object rather than a plain payload. dynamic_cast turns a null pointer
// into null, so a missing holder, an empty one and a value of another class all give the same
// answer.
template <class V>
auto* ObjectOf(const KRPropertyValueRef* holder) {
    const auto* value = dynamic_cast<const V*>(ValueOf(holder));
    return value != nullptr ? value->Get() : nullptr;
}

} // namespace

const StringToken* TokenOf(const KRPropertyValueRef* holder) {
    return PayloadAs<StringTokenValue>(ValueOf(holder));
}

const int32_t* IntOf(const KRPropertyValueRef* holder) {
    return PayloadAs<IntPropertyValue>(ValueOf(holder));
}

const bool* BoolOf(const KRPropertyValueRef* holder) {
    return PayloadAs<BoolPropertyValue>(ValueOf(holder));
}

IKRPropertyContainer* MapOf(const KRPropertyValueRef* holder) {
    return rule_description::HeldMap(holder);
}

KRPropertyVector* VectorOf(const KRPropertyValueRef* holder) {
    return ObjectOf<VectorPropertyValue>(holder);
}

PropertyPairValue* PairOf(const KRPropertyValueRef* holder) {
    return ObjectOf<PairPropertyValue>(holder);
}

// out is written just when the answer is true, so a caller's earlier text survives a failed read.
bool WideTextOf(const KRPropertyValueRef* holder, KRUnicodeString& out) {
    const KRPropertyValue* value = ValueOf(holder);
    if (const KRUnicodeString* text = PayloadAs<UnicodeStringValue>(value)) {
        out = *text;
        return true;
    }
    if (const UnicodeStringToken* token = PayloadAs<UnicodeStringTokenPropertyValue>(value)) {
        out = token->GetString();
        return true;
    }
    return false;
}

bool NameOf(const KRPropertyValueRef* holder, StringToken& out) {
    return property_text::NameOf(holder, out);
}

bool PathOf(const KRPropertyValueRef* holder, UnicodeStringToken& out) {
    const KRPropertyValue* value = ValueOf(holder);
    // A token is handed on as it is, without interning its text again.
    if (const UnicodeStringToken* token = PayloadAs<UnicodeStringTokenPropertyValue>(value)) {
        out = *token;
        return true;
    }
    KRUnicodeString wide;
    // 8-bit text is widened first, so that both string forms become a token through the same
    // constructor below.
    if (const KRUnicodeString* text = PayloadAs<UnicodeStringValue>(value)) {
        wide = *text;
    } else if (const KRString* narrow = PayloadAs<StringPropertyValue>(value)) {
        wide.AssignNarrow(narrow->CStr());
    } else {
        return false;
    }
    out = UnicodeStringToken(wide);
    return true;
}

const StringToken* TokenAt(const IKRPropertyContainer& map, const StringToken& key) {
    return TokenOf(map.Get(key));
}

const int32_t* IntAt(const IKRPropertyContainer& map, const StringToken& key) {
    return IntOf(map.Get(key));
}

IKRPropertyContainer* MapAt(const IKRPropertyContainer& map, const StringToken& key) {
    return MapOf(map.Get(key));
}

KRPropertyVector* VectorAt(const IKRPropertyContainer& map, const StringToken& key) {
    return VectorOf(map.Get(key));
}

bool WideTextAt(const IKRPropertyContainer& map, const StringToken& key, KRUnicodeString& out) {
    return WideTextOf(map.Get(key), out);
}

bool IsNurseryExhibit(const IKRPropertyContainer& exhibit) {
    // Built on the first call and kept, so that repeated checks do not make the tokens again.
    static const StringToken typesKey("ExhibitTypes");
    static const StringToken nursery("Nursery");
    const KRPropertyVector* types = VectorAt(exhibit, typesKey);
    // Testing types in the condition makes a missing list answer false; an element that is not a
    // token is passed over without ending the search.
    for (int32_t i = 0; types != nullptr && i < types->Count(); ++i) {
        const StringToken* type = TokenOf(types->HolderAt(i));
        if (type != nullptr && *type == nursery) {
            return true;
        }
    }
    return false;
}

UnicodeStringToken ReadPath(const IKRPropertyContainer& map, const StringToken& key) {
    UnicodeStringToken path;
    return PathOf(map.Get(key), path) ? path : UnicodeStringToken();
}

StringToken ReadToken(const IKRPropertyContainer& map, const StringToken& key,
                      const StringToken& fallback) {
    StringToken name;
    return NameOf(map.Get(key), name) ? name : fallback;
}

int32_t ReadInt(const IKRPropertyContainer& map, const StringToken& key, int32_t fallback) {
    // The fallback stands in for a missing or unfit value, not for 0: with a fallback of 5, a
    // stored 0 gives 0, while a missing key or a text value gives 5.
    const int32_t* value = IntAt(map, key);
    return value != nullptr ? *value : fallback;
}

bool ReadBool(const IKRPropertyContainer& map, const StringToken& key, bool fallback) {
    // A stored false counts as found and is returned even when the fallback is true.
    const bool* value = BoolOf(map.Get(key));
    return value != nullptr ? *value : fallback;
}

} // namespace story_data
