/*
 * Fills an attachment descriptor from a property map, replacing whatever it held before. Missing
 * keys take defaults, and the attachment list accepts names stored either as tokens or as plain
 * strings.
 */
#include "render/morph/AttachmentDescriptor.h"

#include "core/strings/KRString.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyPayloadAccess.h"

namespace {

const StringToken& KeyName() {
    static const StringToken key("Name");
    return key;
}
const StringToken& KeyBone() {
    static const StringToken key("RigidBoneName");
    return key;
}
const StringToken& KeyOptional() {
    static const StringToken key("Optional");
    return key;
}
const StringToken& KeyAttachments() {
    static const StringToken key("Attachments");
    return key;
}

} // namespace

void AttachmentDescriptor::Read(const IKRPropertyContainer& map) {
    // The lookups take the defaults by address and their results are read through a pointer, so
    // these locals must live until the values are copied.
    const StringToken empty;
    const bool yes = true;
    name = *map.GetValueOrDefault<StringToken>(KeyName(), &empty);
    rigidBoneName = *map.GetValueOrDefault<StringToken>(KeyBone(), &empty);
    optional = *map.GetValueOrDefault<bool>(KeyOptional(), &yes);
    // Cleared before the list is looked up, so a map without one leaves no attachments from an
    // earlier Read.
    attachments.clear();
    KRIntrusivePointer<KRPropertyVector> list;
    if (!map.GetVectorOr(list, KeyAttachments(), KRIntrusivePointer<KRPropertyVector>()) ||
        list == nullptr) {
        return;
    }
    for (int32_t i = 0; i < list->Count(); ++i) {
        const KRPropertyValueRef* holder = list->HolderAt(i);
        // Empty holders and values of other types are skipped; the remaining names keep their list
        // order, duplicates included.
        const KRPropertyValue* value = holder != nullptr ? holder->GetValue() : nullptr;
        if (const StringToken* token = PayloadAs<StringTokenValue>(value)) {
            AddAttachment(*token);
        } else if (const KRString* text = PayloadAs<StringPropertyValue>(value)) {
            AddAttachment(StringToken(*text));
        }
    }
}
