#pragma once

#include <cstdint>

// UTF-8 <-> UTF-16 conversion of our own. Inputs are NUL-terminated; every count includes
// the terminator. Invalid input becomes U+FFFD; surrogate pairs are kept. A conversion into
// a buffer that is too small writes nothing useful and answers 0, as does a null text.
uint32_t Utf8ToUtf16Length(const char* text);
uint32_t Utf8ToUtf16(const char* text, uint32_t capacity, char16_t* out);
uint32_t Utf16ToUtf8Length(const char16_t* text);
uint32_t Utf16ToUtf8(const char16_t* text, uint32_t capacity, char* out);
