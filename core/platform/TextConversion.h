#pragma once

#include <cstdint>

// UTF-8 <-> UTF-16 conversion of our own. Inputs are NUL-terminated; every count includes
// the terminator. Invalid input becomes U+FFFD, one per maximal ill-formed subsequence
// (overlong forms, encoded surrogates, stray or truncated sequences, values above U+10FFFF,
// lone surrogates in UTF-16); surrogate pairs are kept, so a supplementary character is 4
// UTF-8 bytes <-> 2 UTF-16 units. A conversion into a buffer that is too small answers 0 and
// leaves the buffer holding "" (when it has room for that); a null text answers 0 everywhere.
uint32_t Utf8ToUtf16Length(const char* text);
uint32_t Utf8ToUtf16(const char* text, uint32_t capacity, char16_t* out);
uint32_t Utf16ToUtf8Length(const char16_t* text);
uint32_t Utf16ToUtf8(const char16_t* text, uint32_t capacity, char* out);
