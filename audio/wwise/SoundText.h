#pragma once

#include <cstdint>

namespace sound_text {

// Longest name, in characters, that reaches the kit.
constexpr uint32_t kMaxNameLength = 255;

// A name on its way to the kit: a wide copy held on the stack, cut at kMaxNameLength. 8-bit
// names are taken byte for byte, as the kit hashes them.
class WideName {
public:
    explicit WideName(const char* text) {
        uint32_t n = 0;
        if (text != nullptr) {
            for (; n < kMaxNameLength && text[n] != 0; ++n) {
                m_text[n] = static_cast<char16_t>(static_cast<unsigned char>(text[n]));
            }
        }
        m_text[n] = 0;
    }
    explicit WideName(const char16_t* text) {
        uint32_t n = 0;
        if (text != nullptr) {
            for (; n < kMaxNameLength && text[n] != 0; ++n) {
                m_text[n] = text[n];
            }
        }
        m_text[n] = 0;
    }
    const char16_t* Text() const { return m_text; }

private:
    char16_t m_text[kMaxNameLength + 1];
};

} // namespace sound_text
