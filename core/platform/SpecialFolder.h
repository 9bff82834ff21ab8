#pragma once

#include <cstdint>

class KRUnicodeString;

constexpr int32_t kSpecialFolderDocuments = 2;

// Kinds 2 and 3: the user's documents folder as it is now, without a trailing separator;
// empty when it cannot be told. Other kinds leave out unchanged.
void GetSpecialFolder(int32_t kind, KRUnicodeString& out);
