/*
 * Holds one text in a heap block and ends it with a NUL after each change. Append, AppendChar and
 * AppendSpace first call Reserve, which may move the block, so pointers taken earlier from Data or
 * AppendSpace can then go stale. Clear keeps the block for the next text.
 */
#include "core/xml/XMLScratchBuffer.h"

#include "core/strings/StringToken.h"

#include <cstdlib>
#include <cstring>

namespace XMLScratchBuffer {
namespace {

char* g_data = nullptr;
uint32_t g_length = 0;
uint32_t g_capacity = 0;
char g_empty[1] = {'\0'};

// Room for count more characters and the terminator.
bool Reserve(uint32_t count) {
    // Summed in 64 bits, so a large count cannot wrap round to a small need.
    const uint64_t needed = static_cast<uint64_t>(g_length) + count + 1;
    if (g_data != nullptr && needed <= g_capacity) {
        return true;
    }
    uint64_t capacity = g_data != nullptr ? g_capacity : kInitialCapacity;
    while (capacity < needed) {
        // With 1000 characters held and 1000 more to come, needed is 2001: 1024 grows to 1536,
        // then 2304.
        capacity += capacity / 2;
    }
    if (capacity > UINT32_MAX) {
        return false;
    }
    // A failed realloc leaves the old block alone, so the text so far survives.
    auto* data = static_cast<char*>(std::realloc(g_data, static_cast<size_t>(capacity)));
    if (data == nullptr) {
        return false;
    }
    if (g_data == nullptr) {
        data[0] = '\0';
    }
    g_data = data;
    g_capacity = static_cast<uint32_t>(capacity);
    return true;
}

} // namespace

void Clear() {
    g_length = 0;
    if (g_data != nullptr) {
        g_data[0] = '\0';
    }
}

bool Append(const char* text, uint32_t count) {
    if (count == 0) {
        return true;
    }
    if (!Reserve(count)) {
        return false;
    }
    std::memcpy(g_data + g_length, text, count);
    g_length += count;
    g_data[g_length] = '\0';
    return true;
}

bool AppendChar(char ch) {
    if (!Reserve(1)) {
        return false;
    }
    g_data[g_length++] = ch;
    g_data[g_length] = '\0';
    return true;
}

char* AppendSpace(uint32_t count) {
    if (!Reserve(count)) {
        return nullptr;
    }
    return g_data + g_length;
}

// written must not exceed the count given to AppendSpace, which left room for this NUL.
void Commit(uint32_t written) {
    g_length += written;
    g_data[g_length] = '\0';
}

void DropFirst() {
    if (g_length == 0) {
        return;
    }
    // From the second character, g_length bytes take in the NUL, so the text stays terminated.
    std::memmove(g_data, g_data + 1, g_length);
    --g_length;
}

const char* Data() {
    return g_data != nullptr ? g_data : g_empty;
}

uint32_t GetLength() {
    return g_length;
}

uint32_t GetCapacity() {
    return g_capacity;
}

void AssignTo(StringToken& token) {
    // A decoded NUL ends the text early; what is left may be empty.
    const void* nul = g_length == 0 ? nullptr : std::memchr(g_data, '\0', g_length);
    const uint32_t length =
        nul != nullptr ? static_cast<uint32_t>(static_cast<const char*>(nul) - g_data) : g_length;
    if (length == 0) {
        token.Release();
    } else {
        token.AssignSpan(g_data, length);
    }
}

void Release() {
    std::free(g_data);
    g_data = nullptr;
    g_length = 0;
    g_capacity = 0;
}

} // namespace XMLScratchBuffer
