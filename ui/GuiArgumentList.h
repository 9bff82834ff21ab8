#pragma once

#include "core/refs/KRIntrusivePointer.h"

#include <cstdint>

class GUILayout;
class KRPropertyVector;
class KRString;
class KRUnicodeString;
class StringToken;
class UnicodeStringToken;

// One movie function's arguments: built once with fixed types and defaults, then overwritten
// in place before each call, so the movie always sees the same shape.
class GuiArgumentList {
public:
    GuiArgumentList();
    ~GuiArgumentList();
    GuiArgumentList(const GuiArgumentList&) = delete;
    GuiArgumentList& operator=(const GuiArgumentList&) = delete;

    GuiArgumentList& AddInt(int32_t value = 0);
    GuiArgumentList& AddUnsigned(uint32_t value = 0);
    GuiArgumentList& AddFloat(float value = 0.0f);
    GuiArgumentList& AddBool(bool value = false);
    GuiArgumentList& AddString();
    GuiArgumentList& AddToken();
    // A token entry that travels under another type code than the plain token's.
    GuiArgumentList& AddTokenOfType(int32_t typeCode);
    GuiArgumentList& AddIdentifier();
    GuiArgumentList& AddText();
    GuiArgumentList& AddResource();

    // A value of another type than the slot's, or a slot beyond the list, is ignored.
    void SetInt(int32_t index, int32_t value);
    void SetUnsigned(int32_t index, uint32_t value);
    void SetFloat(int32_t index, float value);
    void SetBool(int32_t index, bool value);
    void SetString(int32_t index, const KRString& value);
    void SetToken(int32_t index, const StringToken& value);
    void SetIdentifier(int32_t index, const StringToken& value);
    void SetText(int32_t index, const KRUnicodeString& value);
    void SetResource(int32_t index, const UnicodeStringToken& value);

    const KRPropertyVector* Get() const { return m_args.Get(); }
    // Calls function on movie with these arguments; nothing without a movie.
    void InvokeOn(GUILayout* movie, const char* function) const;

private:
    KRIntrusivePointer<KRPropertyVector> m_args;
};

// Calls function without arguments; nothing without a movie.
void InvokeIfLoaded(GUILayout* movie, const char* function);
