#pragma once

#include <vector>

class KRUnicodeString;

// Splits text at every separator into out (emptied first) and answers out. Empty pieces are
// kept, so an empty text gives one empty piece. With quotes (and a separator other than the
// double quote), a double quote starts a piece afresh, and the closing one ends it: the quoted
// text becomes a piece of its own and the next piece starts right after the closing quote. A
// null text splits as the empty text.
std::vector<KRUnicodeString>& SplitUnicode(std::vector<KRUnicodeString>& out, const char16_t* text,
                                           char16_t separator, bool quotes);
