#pragma once

#include <cstdarg>
#include <cstdint>

// Number printing and parsing shared by the string classes, always in the "C" locale
// whatever the process locale is, so that data and saves read the same everywhere.
namespace StringFormatting {

// Size of each shared format buffer; formatted text keeps at most kMaxLength characters.
inline constexpr uint32_t kBufferSize = 1024;
inline constexpr uint32_t kMaxLength = 1022;

// Formats into buffer (kBufferSize bytes) by printf's rules and answers the length to keep.
// Output of 1023 characters or more is cut to kMaxLength, and so is a formatter failure,
// after which only what was written before it is kept.
uint32_t FormatToBuffer(char* buffer, const char* format, va_list args)
    __attribute__((format(printf, 2, 0)));

// Formats into buffer (size bytes) by printf's rules and answers the length written, at most
// size - 1. complete is false when the output did not fit or the formatter failed.
uint32_t FormatToSizedBuffer(char* buffer, uint32_t size, bool& complete, const char* format,
                             va_list args) __attribute__((format(printf, 4, 0)));

// The one boolean rule of texts: true exactly for "true" and "1" (a null text is false).
bool ParseBool(const char* text);

// atof: leading blanks, optional sign, the longest valid prefix; 0 when there is none.
double ParseDouble(const char* text);

} // namespace StringFormatting
