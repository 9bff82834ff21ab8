/*
 * Builds the typed argument vector of a movie call and rewrites its values between calls. The
 * chained Add methods append one slot each, so the order of the calls fixes the indices that the
 * Set methods use later. A Set method goes through OverwriteArgument, which assigns only when the
 * slot holds the matching value class. InvokeOn then passes the vector itself, with whatever
 * values it holds at that moment.
 */
#include "ui/GuiArgumentList.h"

#include "core/strings/KRString.h"
#include "core/strings/KRUnicodeString.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyPayloadAccess.h"
#include "properties/ScalarPropertyValues.h"
#include "properties/StringPropertyValues.h"
#include "properties/TokenPropertyValues.h"
#include "properties/enums/KRPropertyType.h"
#include "ui/GUILayout.h"
#include "ui/GuiArgumentWrite.h"

// The vector is made here and not replaced afterwards, so the setters can dereference it without a
// test.
GuiArgumentList::GuiArgumentList() : m_args(new KRPropertyVector()) {}

// Defaulted here and not in the header, where KRPropertyVector is only declared: releasing the
// pointer needs the full type.
GuiArgumentList::~GuiArgumentList() = default;

// Returning the list allows chaining: AddInt().AddText() makes slot 0 an integer and slot 1 a
// text, to be written with SetInt(0, ...) and SetText(1, ...).
GuiArgumentList& GuiArgumentList::AddInt(int32_t value) {
    m_args->AppendValue(KRPropertyType::Int, KRPropertyValueRef::Make(new IntPropertyValue(value)));
    return *this;
}

GuiArgumentList& GuiArgumentList::AddUnsigned(uint32_t value) {
    m_args->AppendValue(KRPropertyType::UnsignedInt,
                        KRPropertyValueRef::Make(new UnsignedIntPropertyValue(value)));
    return *this;
}

GuiArgumentList& GuiArgumentList::AddFloat(float value) {
    m_args->AppendValue(KRPropertyType::Float,
                        KRPropertyValueRef::Make(new FloatPropertyValue(value)));
    return *this;
}

GuiArgumentList& GuiArgumentList::AddBool(bool value) {
    m_args->AppendValue(KRPropertyType::Bool,
                        KRPropertyValueRef::Make(new BoolPropertyValue(value)));
    return *this;
}

GuiArgumentList& GuiArgumentList::AddString() {
    m_args->AppendValue(KRPropertyType::String,
                        KRPropertyValueRef::Make(new StringPropertyValue(KRString())));
    return *this;
}

GuiArgumentList& GuiArgumentList::AddToken() {
    m_args->AppendValue(KRPropertyType::StringToken,
                        KRPropertyValueRef::Make(new StringTokenValue(StringToken())));
    return *this;
}

GuiArgumentList& GuiArgumentList::AddTokenOfType(int32_t typeCode) {
    // The slot holds the same value class as AddToken's, so SetToken writes it as well; only the
    // type code stored beside it differs.
    m_args->AppendValue(typeCode, KRPropertyValueRef::Make(new StringTokenValue(StringToken())));
    return *this;
}

GuiArgumentList& GuiArgumentList::AddIdentifier() {
    m_args->AppendValue(KRPropertyType::Identifier,
                        KRPropertyValueRef::Make(new IdentifierPropertyValue(StringToken())));
    return *this;
}

GuiArgumentList& GuiArgumentList::AddText() {
    m_args->AppendValue(KRPropertyType::UnicodeString,
                        KRPropertyValueRef::Make(new UnicodeStringValue(KRUnicodeString())));
    return *this;
}

GuiArgumentList& GuiArgumentList::AddResource() {
    m_args->AppendValue(KRPropertyType::Resource,
                        KRPropertyValueRef::Make(new ResourcePropertyValue(UnicodeStringToken())));
    return *this;
}

void GuiArgumentList::SetInt(int32_t index, int32_t value) {
    // The template argument must name the class that the matching Add method stored. On a slot
    // made by AddFloat this finds no integer payload and changes nothing.
    OverwriteArgument<IntPropertyValue>(*m_args, index, value);
}

void GuiArgumentList::SetUnsigned(int32_t index, uint32_t value) {
    OverwriteArgument<UnsignedIntPropertyValue>(*m_args, index, value);
}

void GuiArgumentList::SetFloat(int32_t index, float value) {
    OverwriteArgument<FloatPropertyValue>(*m_args, index, value);
}

void GuiArgumentList::SetBool(int32_t index, bool value) {
    OverwriteArgument<BoolPropertyValue>(*m_args, index, value);
}

void GuiArgumentList::SetString(int32_t index, const KRString& value) {
    OverwriteArgument<StringPropertyValue>(*m_args, index, value);
}

void GuiArgumentList::SetToken(int32_t index, const StringToken& value) {
    OverwriteArgument<StringTokenValue>(*m_args, index, value);
}

void GuiArgumentList::SetIdentifier(int32_t index, const StringToken& value) {
    OverwriteArgument<IdentifierPropertyValue>(*m_args, index, value);
}

void GuiArgumentList::SetText(int32_t index, const KRUnicodeString& value) {
    OverwriteArgument<UnicodeStringValue>(*m_args, index, value);
}

void GuiArgumentList::SetResource(int32_t index, const UnicodeStringToken& value) {
    OverwriteArgument<ResourcePropertyValue>(*m_args, index, value);
}

// Const, because the call leaves the slots to be overwritten again; values not set since the last
// call are sent again as they stand.
void GuiArgumentList::InvokeOn(GUILayout* movie, const char* function) const {
    if (movie != nullptr) {
        movie->Invoke(function, m_args.Get());
    }
}

void InvokeIfLoaded(GUILayout* movie, const char* function) {
    if (movie != nullptr) {
        movie->Invoke(function);
    }
}
