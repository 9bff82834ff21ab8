// The typed attribute getters and setters of KRUXMLElement.
#include "core/strings/KRString.h"
#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringFormatting.h"
#include "core/xml/KRUXMLAttribute.h"
#include "core/xml/KRUXMLElement.h"
#include "core/xml/XMLReader.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <string>

namespace {

// atoi's reading: leading white space, a sign, the leading digits; saturated rather than
// undefined when the digits do not fit.
int ParseInt(const char* text) {
    const char* p = text;
    while (XMLReader::IsSpace(*p)) {
        ++p;
    }
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    int64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        // Further digits are skipped once the value passes 2147483648, so a step gives at most
        // 21474836489 and cannot overflow 64 bits. For "99999999999" ten digits make 9999999999,
        // the eleventh is skipped and the clamp below gives INT_MAX.
        if (value <= static_cast<int64_t>(INT_MAX) + 1) {
            value = value * 10 + (*p - '0');
        }
    }
    // The sign is applied in 64 bits because 2147483648 does not fit an int, while its negation is
    // exactly INT_MIN.
    if (negative) {
        value = -value;
    }
    if (value > INT_MAX) {
        return INT_MAX;
    }
    if (value < INT_MIN) {
        return INT_MIN;
    }
    return static_cast<int>(value);
}

// A double that does not fit a float becomes an infinity instead of undefined behaviour.
float ToFloat(double value) {
    // NaN fails both comparisons and reaches the cast, where it stays NaN.
    if (value > static_cast<double>(FLT_MAX)) {
        return HUGE_VALF;
    }
    if (value < -static_cast<double>(FLT_MAX)) {
        return -HUGE_VALF;
    }
    return static_cast<float>(value);
}

// Reads as a double first and narrows through ToFloat, so the single, array and list getters treat
// out-of-range numbers alike: "1e39" gives an infinity.
float ParseFloat(const char* text) {
    return ToFloat(StringFormatting::ParseDouble(text));
}

__attribute__((format(printf, 2, 3))) void AppendFormatted(std::string& out, const char* format,
                                                           ...) {
    char buffer[StringFormatting::kBufferSize];
    va_list args;
    va_start(args, format);
    const uint32_t length = StringFormatting::FormatToBuffer(buffer, format, args);
    va_end(args);
    out.append(buffer, length);
}

// A whole number inside the int range as "%d", anything else as "%f".
void AppendVectorNumber(std::string& out, float value) {
    const double v = value;
    // The range is tested before the cast because converting an out-of-range double to int is
    // undefined. NaN fails the first test and an infinity the range tests, so both go to "%f". 3
    // gives "3", 2.5 gives "2.500000" and 3e9 gives "3000000000.000000".
    if (v == std::trunc(v) && v >= static_cast<double>(INT_MIN) &&
        v <= static_cast<double>(INT_MAX)) {
        AppendFormatted(out, "%d", static_cast<int>(v));
    } else {
        AppendFormatted(out, "%f", v);
    }
}

void AssignText(StringToken& token, const std::string& text) {
    // Empty text releases the token instead of assigning "", as SetAttribute does for null or
    // empty text.
    if (text.empty()) {
        token.Release();
    } else {
        token.Assign(text.c_str());
    }
}

// Splits a list value into pieces and hands each to take (as NUL-terminated text).
template <typename Take>
void ForEachListPiece(const char* text, Take take) {
    // One buffer serves every piece, so take must use the text before it returns. The extra byte
    // is for the NUL.
    char piece[KRUXMLElement::kMaxListPieceLength + 1];
    uint32_t length = 0;
    bool inQuotes = false;
    for (const char* p = text;; ++p) {
        const char ch = *p;
        if (ch == '\0') {
            // Only a last piece with characters is handed over: "1 2 " gives two pieces, while "1
            // 2" gives three, the middle one empty.
            if (length > 0) {
                piece[length] = '\0';
                take(piece);
            }
            return;
        }
        if (ch == '"') {
            // A quote only switches the mode and is not stored. The text "1 2" 3, quoted as shown,
            // gives the pieces 1 2 and 3, and ParseInt reads the first of them as 1. An unclosed
            // quote makes the rest of the text one piece.
            inQuotes = !inQuotes;
        } else if (ch == ' ' && !inQuotes) {
            piece[length] = '\0';
            take(piece);
            length = 0;
        } else if (length < KRUXMLElement::kMaxListPieceLength) {
            // Characters past the limit are dropped but still scanned, so the tail of a long piece
            // does not become a piece of its own.
            piece[length++] = ch;
        }
    }
}

} // namespace

// Folds "no such attribute" and "empty value" into null, so the getters built on it need a single
// test to choose the default.
const char* KRUXMLElement::PresentValue(const StringToken& name) const {
    const KRUXMLAttribute* attribute = FindAttribute(name);
    if (attribute == nullptr || !attribute->HasValueText()) {
        return nullptr;
    }
    return attribute->Value();
}

const char* KRUXMLElement::Attribute(const StringToken& name, const char* defaultValue) const {
    const char* value = PresentValue(name);
    return value != nullptr ? value : defaultValue;
}

int KRUXMLElement::IntAttribute(const StringToken& name, int defaultValue) const {
    const char* value = PresentValue(name);
    // The default covers only a missing value. Text without leading digits, such as "abc", gives
    // 0, and "12.9" gives 12.
    return value != nullptr ? ParseInt(value) : defaultValue;
}

unsigned KRUXMLElement::UnsignedAttribute(const StringToken& name, unsigned defaultValue) const {
    const char* value = PresentValue(name);
    if (value == nullptr) {
        return defaultValue;
    }
    const double number = StringFormatting::ParseDouble(value);
    // Written as a negated comparison so that NaN, which compares false with everything, also ends
    // here.
    if (!(number > 0.0)) {
        return 0;
    }
    // Clamped before the cast, which would be undefined for a number beyond the unsigned range.
    // UINT_MAX is exact as a double.
    if (number >= static_cast<double>(UINT_MAX)) {
        return UINT_MAX;
    }
    return static_cast<unsigned>(number);
}

float KRUXMLElement::FloatAttribute(const StringToken& name, float defaultValue) const {
    const char* value = PresentValue(name);
    return value != nullptr ? ParseFloat(value) : defaultValue;
}

KRString KRUXMLElement::StringAttribute(const StringToken& name,
                                        const KRString& defaultValue) const {
    const char* value = PresentValue(name);
    return value != nullptr ? KRString(value) : defaultValue;
}

void KRUXMLElement::UnicodeAttribute(const StringToken& name, KRUnicodeString& out,
                                     const KRUnicodeString& defaultValue) const {
    const char* value = PresentValue(name);
    if (value != nullptr) {
        // The same object may be passed as out and as the default; when the attribute is missing
        // it then stays as it is.
        out.AssignNarrow(value);
    } else if (&out != &defaultValue) {
        out = defaultValue;
    }
}

StringToken KRUXMLElement::TokenAttribute(const StringToken& name,
                                          const StringToken& defaultValue) const {
    // Repeats the test of PresentValue because the attribute itself is needed here: the answer is
    // its token, not its characters.
    const KRUXMLAttribute* attribute = FindAttribute(name);
    if (attribute == nullptr || !attribute->HasValueText()) {
        return defaultValue;
    }
    return attribute->GetValue();
}

bool KRUXMLElement::BoolAttribute(const StringToken& name, bool defaultValue) const {
    const char* value = PresentValue(name);
    if (value == nullptr) {
        return defaultValue;
    }
    // Present text other than the two true forms gives false even when the default is true.
    return StringFormatting::ParseBool(value);
}

void KRUXMLElement::FloatArrayAttribute(const StringToken& name, float* values, uint32_t& count,
                                        uint32_t capacity) const {
    // Set before any return, so the caller can rely on count even when the attribute is missing or
    // values is null.
    count = 0;
    const char* value = PresentValue(name);
    if (value == nullptr || values == nullptr) {
        return;
    }
    // Slots past count are zero too: "1 2" with capacity 4 gives 1, 2, 0, 0 and a count of 2.
    for (uint32_t i = 0; i < capacity; ++i) {
        values[i] = 0.0f;
    }
    char number[kMaxNumberLength + 1];
    uint32_t length = 0;
    // The capacity is tested before each character, so a capacity of 0 reads nothing and numbers
    // beyond the capacity are ignored.
    for (const char* p = value; count < capacity; ++p) {
        const char ch = *p;
        if (ch == ' ' || ch == '\t' || ch == '\0') {
            number[length] = '\0';
            // The end of the text closes a number just as a separator does, so here, unlike in the
            // list getters, a trailing separator adds a 0: "1 2 " stores three numbers if there is
            // room.
            values[count++] = ParseFloat(number);
            length = 0;
            if (ch == '\0') {
                break;
            }
        } else if (length < kMaxNumberLength) {
            number[length++] = ch;
        }
    }
}

void KRUXMLElement::FloatListAttribute(const StringToken& name, std::vector<float>& out) const {
    const char* value = PresentValue(name);
    if (value == nullptr) {
        return;
    }
    // Emptied only after the value is known to be present, so a caller can fill out with defaults
    // beforehand.
    out.clear();
    ForEachListPiece(value, [&out](const char* piece) { out.push_back(ParseFloat(piece)); });
}

void KRUXMLElement::IntListAttribute(const StringToken& name, std::vector<int>& out) const {
    const char* value = PresentValue(name);
    if (value == nullptr) {
        return;
    }
    out.clear();
    // Each piece is read as an integer, so "2.7 3" gives 2 and 3.
    ForEachListPiece(value, [&out](const char* piece) { out.push_back(ParseInt(piece)); });
}

void KRUXMLElement::SetAttribute(const StringToken& name, const char* text) {
    if (KRUXMLAttribute* attribute = GetOrCreateAttribute(name)) {
        // The attribute has been created by now, so null or empty text still leaves an attribute
        // with that name, which the getters then treat as missing.
        if (text == nullptr || text[0] == '\0') {
            attribute->ValueToken().Release();
        } else {
            attribute->ValueToken().Assign(text);
        }
    }
}

void KRUXMLElement::SetStringAttribute(const StringToken& name, const KRString& text) {
    if (KRUXMLAttribute* attribute = GetOrCreateAttribute(name)) {
        attribute->ValueToken().AssignString(text);
    }
}

void KRUXMLElement::SetTokenAttribute(const StringToken& name, const StringToken& value) {
    if (KRUXMLAttribute* attribute = GetOrCreateAttribute(name)) {
        attribute->SetValue(value);
    }
}

void KRUXMLElement::SetIntAttribute(const StringToken& name, int value) {
    if (KRUXMLAttribute* attribute = GetOrCreateAttribute(name)) {
        attribute->ValueToken().AssignInt(value);
    }
}

void KRUXMLElement::SetUnsignedAttribute(const StringToken& name, unsigned value) {
    if (KRUXMLAttribute* attribute = GetOrCreateAttribute(name)) {
        attribute->ValueToken().AssignUnsigned(value);
    }
}

void KRUXMLElement::SetFloatAttribute(const StringToken& name, float value) {
    if (KRUXMLAttribute* attribute = GetOrCreateAttribute(name)) {
        // Whole numbers keep their decimals here, unlike in SetVectorAttribute: 3 is written as
        // "3.000000".
        attribute->ValueToken().AssignFloat(value);
    }
}

void KRUXMLElement::SetBoolAttribute(const StringToken& name, bool value) {
    if (KRUXMLAttribute* attribute = GetOrCreateAttribute(name)) {
        attribute->ValueToken().AssignBool(value);
    }
}

void KRUXMLElement::SetVectorAttribute(const StringToken& name, const float* values,
                                       int32_t count) {
    KRUXMLAttribute* attribute = GetOrCreateAttribute(name);
    if (attribute == nullptr) {
        return;
    }
    // The text is built in full and made a token once. 1, 2.5 and -3 give "1 2.500000 -3"; null
    // values or a count of 0 or less leave it empty. The longest "%f" text of a finite float has
    // 47 characters, within the piece limit of FloatListAttribute.
    std::string text;
    for (int32_t i = 0; values != nullptr && i < count; ++i) {
        if (i > 0) {
            text += ' ';
        }
        AppendVectorNumber(text, values[i]);
    }
    AssignText(attribute->ValueToken(), text);
}

void KRUXMLElement::SetFloatListAttribute(const StringToken& name,
                                          const std::vector<float>& values) {
    SetVectorAttribute(name, values.data(), static_cast<int32_t>(values.size()));
}

void KRUXMLElement::SetIntListAttribute(const StringToken& name, const std::vector<int>& values) {
    KRUXMLAttribute* attribute = GetOrCreateAttribute(name);
    if (attribute == nullptr) {
        return;
    }
    // Written directly rather than through SetVectorAttribute, because a float would turn 16777217
    // into 16777216.
    std::string text;
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0) {
            text += ' ';
        }
        AppendFormatted(text, "%d", values[i]);
    }
    // An empty list keeps the attribute but empties its value. IntListAttribute then counts it as
    // missing and leaves the caller's vector untouched.
    AssignText(attribute->ValueToken(), text);
}
