/*
 * Builds a small bit set of render passes from the list of names in an entity's properties.
 * FromEntity walks the list, TextOf reduces each element to plain text whatever string type holds
 * it, and Set records the passes whose names are known.
 */
#include "render/entity/PassMask.h"

#include "core/strings/KRString.h"
#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringToken.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/StringPropertyValues.h"
#include "properties/TokenPropertyValues.h"

#include <string>

namespace {

std::string Narrowed(const char16_t* text) {
    std::string narrow;
    // A null pointer ends the loop at once and gives an empty string.
    for (const char16_t* c = text; c != nullptr && *c != 0; ++c) {
        // Pass names are ASCII; anything else can match none of them.
        narrow.push_back(*c < 0x80 ? static_cast<char>(*c) : '?');
    }
    return narrow;
}

// The element's text, narrowed; empty for elements that hold no text.
std::string TextOf(const KRPropertyValueRef* holder) {
    // The same text may be stored under several value types, so each is tried in turn. A holder
    // that is null, or has no value, counts as empty text and so matches no pass.
    const KRPropertyValue* value = holder != nullptr ? holder->GetValue() : nullptr;
    if (value == nullptr) {
        return {};
    }
    if (const auto* token = dynamic_cast<const StringTokenValue*>(value)) {
        return token->Payload().CStr();
    }
    if (const auto* identifier = dynamic_cast<const IdentifierPropertyValue*>(value)) {
        return identifier->Payload().CStr();
    }
    if (const auto* key = dynamic_cast<const PropertyKeyPropertyValue*>(value)) {
        return key->Payload().CStr();
    }
    if (const auto* text = dynamic_cast<const StringPropertyValue*>(value)) {
        return text->Payload().CStr();
    }
    if (const auto* wide = dynamic_cast<const UnicodeStringValue*>(value)) {
        return Narrowed(wide->Payload().CStr());
    }
    if (const auto* wide = dynamic_cast<const UnicodeStringTokenPropertyValue*>(value)) {
        return Narrowed(wide->Payload().CStr());
    }
    return {};
}

} // namespace

void PassMask::Set(uint32_t bit, bool on) {
    // The mask has eight bits; this test also keeps the shift below within the width of its
    // operand.
    if (bit >= 8) {
        return;
    }
    const auto flag = static_cast<uint8_t>(1u << bit);
    // With both passes set the bits are 3; clearing bit 1 gives flag 2, and 3 & ~2 leaves 1.
    m_bits = static_cast<uint8_t>(on ? (m_bits | flag) : (m_bits & ~flag));
}

PassMask PassMask::FromEntity(const IKRPropertyContainer& entity) {
    PassMask mask;
    KRIntrusivePointer<KRPropertyVector> passes;
    if (!entity.GetVectorOr(passes, StringToken("DisabledPasses"), nullptr) || passes == nullptr) {
        return mask;
    }
    for (int32_t i = 0; i < passes->Count(); ++i) {
        const std::string name = TextOf(passes->HolderAt(i));
        // The comparison is exact, so "Main" is ignored. A name listed twice sets the same bit
        // again.
        if (name == "main") {
            mask.Set(kMainPass, true);
        } else if (name == "shadow") {
            mask.Set(kShadowPass, true);
        }
    }
    return mask;
}
