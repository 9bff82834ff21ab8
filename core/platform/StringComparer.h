#pragma once

// Comparison without case for code that wants it through an object. Both forms fold ASCII
// letters only, whatever the locale, and answer negative, 0 or positive.
class StringComparer {
public:
    StringComparer() = default;
    StringComparer(const StringComparer&) = delete;
    StringComparer& operator=(const StringComparer&) = delete;
    virtual ~StringComparer() = default;

    virtual int CompareWide(const char16_t* a, const char16_t* b) const;
    virtual int Compare(const char* a, const char* b) const;
};

// A new comparer (the caller deletes it), or null when memory runs out.
StringComparer* CreateStringComparer();

// As strcasecmp in the "C" locale: bytes compared unsigned after folding A-Z. A null text
// orders before every text, two nulls are equal.
int CompareNoCase(const char* a, const char* b);
// The same over UTF-16 code units, folding A-Z only.
int CompareNoCaseWide(const char16_t* a, const char16_t* b);
