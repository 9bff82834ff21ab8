/*
 * Turns resource paths into keys made of base-name and extension tokens, and gives those keys an
 * order for sorted containers. Tokens are compared through their entry pointers rather than their
 * text, so the order is consistent but not alphabetical.
 */
#include "resources/package/ResourceKey.h"

#include "core/strings/KRUnicodeString.h"

#include <functional>

bool ResourceKey::operator<(const ResourceKey& other) const {
    if (type != other.type) {
        return type < other.type;
    }
    // std::less gives pointers a total order even across unrelated objects.
    const std::less<const void*> before;
    if (extension != other.extension) {
        return before(extension.GetEntry(), other.extension.GetEntry());
    }
    return before(baseName.GetEntry(), other.baseName.GetEntry());
}

void SplitResourceName(const char16_t* name, UnicodeStringToken& baseName,
                       UnicodeStringToken& extension) {
    const KRUnicodeString text(name != nullptr ? name : u"");
    const int32_t slash = text.ReverseFind(u'/');
    // Starting at the last slash keeps dots in directory names out of the split: "a.b/c.d.e" has
    // its slash at 3 and finds the dot at 5, giving "a.b/c" and ".d.e".
    const int32_t dot = text.Find(u'.', slash < 0 ? 0u : static_cast<uint32_t>(slash));
    if (dot < 0) {
        baseName.Assign(text.CStr());
        extension = UnicodeStringToken::Empty();
        return;
    }
    const uint32_t at = static_cast<uint32_t>(dot);
    baseName.Assign(text.Substring(0, at).CStr());
    extension.Assign(text.Substring(at, text.GetLength() - at).CStr());
}

ResourceKey MakeResourceKey(const char16_t* name, int32_t type) {
    ResourceKey key;
    SplitResourceName(name, key.baseName, key.extension);
    key.type = type;
    return key;
}
