#include "ui/ExhibitScreenServices.h"

KRUnicodeString CutText(const KRUnicodeString& text, uint32_t count) {
    const uint32_t length = text.GetLength();
    if (length <= count) {
        return text;
    }
    uint32_t cut = count;
    // A high surrogate as the last unit kept would leave half a character.
    if (cut > 0) {
        const char16_t last = text.CStr()[cut - 1];
        if (last >= 0xD800 && last <= 0xDBFF) {
            --cut;
        }
    }
    return KRUnicodeString(text.CStr(), cut);
}
