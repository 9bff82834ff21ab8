#pragma once

// Case folding of the ASCII letters A-Z only, whatever the locale: names, keywords and file
// names of the game compare this way, for 8-bit text and UTF-16 code units alike.
template <typename Char>
constexpr Char FoldAscii(Char ch) {
    return ch >= Char('A') && ch <= Char('Z') ? static_cast<Char>(ch - Char('A') + Char('a')) : ch;
}
