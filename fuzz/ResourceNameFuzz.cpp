// Normalises the input as a resource name (each byte one UTF-16 unit, "\" and "/" among them)
// and checks what an accepted name must be: short enough, relative, lower-case, without "\",
// "./" or a ".." step, without a drive or scheme, and the same when normalised again.
#include "core/strings/KRUnicodeString.h"
#include "resources/database/ResourceDatabase.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

void Check(bool holds) {
    if (!holds) {
        __builtin_trap();
    }
}

bool HasDotDotStep(const std::u16string& name) {
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find(u'/', start);
        if (end == std::u16string::npos) {
            end = name.size();
        }
        if (name.compare(start, end - start, u"..") == 0) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::u16string units;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            break; // the name ends there, as a C string does
        }
        units.push_back(static_cast<char16_t>(data[i]));
    }
    KRUnicodeString name(units.c_str());
    if (!ResourceDatabase::Normalize(name)) {
        return 0;
    }
    const std::u16string out(name.CStr(), name.GetLength());
    Check(!out.empty() && out.size() <= kMaxResourceNameLength);
    Check(out[0] != u'/');
    Check(out.find(u'\\') == std::u16string::npos);
    Check(out.find(u"./") == std::u16string::npos);
    Check(!HasDotDotStep(out));
    const size_t colon = out.find(u':');
    Check(colon == std::u16string::npos || out.find(u'/') < colon);
    for (const char16_t c : out) {
        Check(!(c >= u'A' && c <= u'Z'));
    }
    KRUnicodeString again(name);
    Check(ResourceDatabase::Normalize(again));
    Check(std::u16string(again.CStr(), again.GetLength()) == out);
    return 0;
}
