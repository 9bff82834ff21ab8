#pragma once

#include <cstdint>

class StringToken;

// The parser's one process-wide growable character buffer: reading a name or a text empties
// it, appends characters and turns the result into a token. 1024 bytes at first; when an
// append does not fit, the capacity grows by half of itself until it does. Main thread only.
namespace XMLScratchBuffer {

inline constexpr uint32_t kInitialCapacity = 1024;

void Clear();
// False when the buffer cannot grow (no memory); the characters are then not appended.
bool Append(const char* text, uint32_t count);
bool AppendChar(char ch);
// Room for count more characters at the end: where to write them, or null when the buffer
// cannot grow. Commit then sets how many were written.
char* AppendSpace(uint32_t count);
void Commit(uint32_t written);
// Removes the first character (nothing when empty).
void DropFirst();
// The text so far, NUL-terminated (never null).
const char* Data();
uint32_t GetLength();
uint32_t GetCapacity();
// The text as a token: the empty token for "".
void AssignTo(StringToken& token);
// Frees the buffer; the application's shutdown calls it. A later use allocates it again.
void Release();

} // namespace XMLScratchBuffer
