#pragma once

#include <cstdint>
#include <cstring>

// Copies length bytes that do not overlap. The parser and the printer copy names, values and
// entity texts of a few bytes each, where a call to the C library's copy costs more than the
// copy: up to 16 bytes go as two overlapping words, longer texts to memcpy.
// Two words of Word, the second ending where the text ends: any length from one word to two.
template <typename Word>
void CopyTwoWords(char* to, const char* from, uint32_t length) {
    Word head = 0;
    Word tail = 0;
    std::memcpy(&head, from, sizeof head);
    std::memcpy(&tail, from + length - sizeof tail, sizeof tail);
    std::memcpy(to, &head, sizeof head);
    std::memcpy(to + length - sizeof tail, &tail, sizeof tail);
}

inline void XMLSmallCopy(char* to, const char* from, uint32_t length) {
    if (length > 16) {
        std::memcpy(to, from, length);
    } else if (length >= 8) {
        CopyTwoWords<uint64_t>(to, from, length);
    } else if (length >= 4) {
        CopyTwoWords<uint32_t>(to, from, length);
    } else if (length > 0) {
        to[0] = from[0];
        to[length / 2] = from[length / 2];
        to[length - 1] = from[length - 1];
    }
}
