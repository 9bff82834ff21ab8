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

// atof: leading blanks, optional sign, the longest valid prefix; 0 when there is none.
double ParseDouble(const char* text);

} // namespace StringFormatting
