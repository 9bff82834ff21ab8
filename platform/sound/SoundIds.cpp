#include "platform/sound/SoundIds.h"

namespace amv::sound {

namespace {

constexpr uint32_t kFnvOffset = 2166136261u;
constexpr uint32_t kFnvPrime = 16777619u;

template <typename Char>
uint32_t HashLowered(const Char* name) {
    uint32_t hash = kFnvOffset;
    if (name == nullptr) {
        return hash;
    }
    for (; *name != 0; ++name) {
        uint32_t c = static_cast<uint32_t>(*name);
        if (c >= 'A' && c <= 'Z') {
            c += 'a' - 'A';
        }
        // Wide names hash their UTF-16 units' low bytes, as the narrow form of an ASCII name.
        hash = (hash * kFnvPrime) ^ (c & 0xFFu);
    }
    return hash;
}

} // namespace

uint32_t IdFromString(const char* name) {
    return HashLowered(name);
}

uint32_t IdFromString(const char16_t* name) {
    return HashLowered(name);
}

} // namespace amv::sound
