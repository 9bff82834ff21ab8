/*
 * One folding loop serves narrow and wide text, and the comparer object only forwards to the free
 * functions.
 */
#include "core/platform/StringComparer.h"

#include "core/strings/AsciiCase.h"

#include <new>

namespace {

// Unsigned is the type a unit is read as, so bytes above 127 order after ASCII even where char is
// signed.
template <typename Unit, typename Unsigned>
int CompareFolded(const Unit* a, const Unit* b) {
    if (a == nullptr || b == nullptr) {
        return a == b ? 0 : (a == nullptr ? -1 : 1);
    }
    for (;; ++a, ++b) {
        const int ca = FoldAscii(static_cast<Unsigned>(*a));
        const int cb = FoldAscii(static_cast<Unsigned>(*b));
        // Equal units that are 0 end both texts. "abc" against "ABD" stops at the third unit and
        // answers -1.
        if (ca != cb || ca == 0) {
            return ca - cb;
        }
    }
}

} // namespace

int CompareNoCase(const char* a, const char* b) {
    return CompareFolded<char, unsigned char>(a, b);
}

int CompareNoCaseWide(const char16_t* a, const char16_t* b) {
    return CompareFolded<char16_t, char16_t>(a, b);
}

int StringComparer::CompareWide(const char16_t* a, const char16_t* b) const {
    return CompareNoCaseWide(a, b);
}

int StringComparer::Compare(const char* a, const char* b) const {
    return CompareNoCase(a, b);
}

StringComparer* CreateStringComparer() {
    return new (std::nothrow) StringComparer;
}
