#pragma once

#include <cstdint>
#include <cstring>

// Copies length bytes that do not overlap. The parser and the printer copy names, values and
// entity texts of a few bytes each, where a call to the C library's copy costs more than the
// copy: up to 16 bytes go as two overlapping words, longer texts to memcpy.
inline void XMLSmallCopy(char* to, const char* from, uint32_t length) {
    if (length >= 8) {
        if (length > 16) {
            std::memcpy(to, from, length);
            return;
        }
        uint64_t head = 0;
        uint64_t tail = 0;
        std::memcpy(&head, from, 8);
        std::memcpy(&tail, from + length - 8, 8);
        std::memcpy(to, &head, 8);
        std::memcpy(to + length - 8, &tail, 8);
    } else if (length >= 4) {
        uint32_t head = 0;
        uint32_t tail = 0;
        std::memcpy(&head, from, 4);
        std::memcpy(&tail, from + length - 4, 4);
        std::memcpy(to, &head, 4);
        std::memcpy(to + length - 4, &tail, 4);
    } else if (length > 0) {
        to[0] = from[0];
        to[length / 2] = from[length / 2];
        to[length - 1] = from[length - 1];
    }
}
