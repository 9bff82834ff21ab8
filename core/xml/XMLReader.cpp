#include "core/xml/XMLReader.h"

#include "core/strings/StringToken.h"
#include "core/xml/KRUXMLAttribute.h"
#include "core/xml/KRUXMLDeclaration.h"
#include "core/xml/XMLScratchBuffer.h"

#include <cstring>

namespace XMLReader {
namespace {

struct Entity {
    const char* text;
    uint32_t length;
    char ch;
};

constexpr Entity kEntities[] = {
    {"&amp;", 5, '&'}, {"&lt;", 4, '<'}, {"&gt;", 4, '>'}, {"&quot;", 6, '"'}, {"&apos;", 6, '\''},
};

char LowerAscii(char ch) {
    return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
}

// Value of one digit of a "&#x" reference. Nothing checks that it is a hexadecimal digit.
int HexDigitValue(char ch) {
    const int code = static_cast<unsigned char>(LowerAscii(ch));
    return IsAlpha(ch) ? code - 87 : code - 48;
}

uint32_t Count(const char* from, const char* to) {
    return static_cast<uint32_t>(to - from);
}

} // namespace

bool IsSpace(char ch) {
    return ch == ' ' || (ch >= '\t' && ch <= '\r');
}

bool IsAlpha(char ch) {
    const char lower = LowerAscii(ch);
    return lower >= 'a' && lower <= 'z';
}

bool IsAlnum(char ch) {
    return IsAlpha(ch) || (ch >= '0' && ch <= '9');
}

const char* SkipSpace(const char* position) {
    if (position == nullptr) {
        return nullptr;
    }
    while (IsSpace(*position)) {
        ++position;
    }
    return position;
}

bool MatchPrefix(const char* position, const char* pattern, uint32_t length, bool ignoreCase) {
    if (position == nullptr || pattern == nullptr) {
        return false;
    }
    for (uint32_t i = 0; i < length; ++i) {
        // The text's NUL never equals a pattern character, so the loop stops there.
        const char ch = position[i];
        if (ch == '\0' || pattern[i] == '\0') {
            return false;
        }
        if (ignoreCase ? LowerAscii(ch) != LowerAscii(pattern[i]) : ch != pattern[i]) {
            return false;
        }
    }
    return true;
}

bool MatchPrefix(const char* position, const char* pattern, bool ignoreCase) {
    return pattern != nullptr &&
           MatchPrefix(position, pattern, static_cast<uint32_t>(std::strlen(pattern)), ignoreCase);
}

const char* ReadXmlName(const char* position, StringToken& name) {
    if (position == nullptr || (!IsAlpha(*position) && *position != '_')) {
        return nullptr;
    }
    const char* end = position + 1;
    while (IsAlnum(*end) || *end == '_' || *end == '-' || *end == ':') {
        ++end;
    }
    XMLScratchBuffer::Clear();
    XMLScratchBuffer::Append(position, Count(position, end));
    XMLScratchBuffer::AssignTo(name);
    return end;
}

const char* DecodeEntity(const char* position) {
    if (position[1] == '#' && position[2] == 'x' && position[3] != '\0' && position[4] != '\0') {
        const int code = 16 * HexDigitValue(position[3]) + HexDigitValue(position[4]);
        XMLScratchBuffer::AppendChar(static_cast<char>(static_cast<unsigned char>(code & 0xFF)));
        // Past the character after the digits (normally ';'), but never past the end.
        return position[5] == '\0' ? position + 5 : position + 6;
    }
    for (const Entity& entity : kEntities) {
        if (MatchPrefix(position, entity.text, entity.length, false)) {
            XMLScratchBuffer::AppendChar(entity.ch);
            return position + entity.length;
        }
    }
    XMLScratchBuffer::AppendChar('&');
    return position + 1;
}

const char* ReadTextUntil(const char* position, StringToken& text, bool condense,
                          const char* endMarker) {
    XMLScratchBuffer::Clear();
    if (position == nullptr) {
        text.Release();
        return nullptr;
    }
    const auto markerLength = static_cast<uint32_t>(std::strlen(endMarker));
    const char first = endMarker[0];
    const auto atMarker = [&](const char* p) {
        return *p == first && MatchPrefix(p, endMarker, markerLength, false);
    };
    const char* p = position;
    if (!condense) {
        while (*p != '\0' && !atMarker(p)) {
            if (*p == '&') {
                p = DecodeEntity(p);
                continue;
            }
            const char* run = p;
            while (*p != '\0' && *p != '&' && *p != first) {
                ++p;
            }
            if (p == run) {
                // A marker's first character that does not start the whole marker.
                ++p;
            }
            XMLScratchBuffer::Append(run, Count(run, p));
        }
    } else {
        const bool startsWithSpace = *p == ' ';
        bool pendingSpace = false;
        while (*p != '\0' && !atMarker(p)) {
            if (IsSpace(*p)) {
                pendingSpace = true;
                ++p;
                continue;
            }
            if (pendingSpace) {
                XMLScratchBuffer::AppendChar(' ');
                pendingSpace = false;
            }
            if (*p == '&') {
                p = DecodeEntity(p);
                continue;
            }
            const char* run = p;
            while (*p != '\0' && *p != '&' && *p != first && !IsSpace(*p)) {
                ++p;
            }
            if (p == run) {
                ++p;
            }
            XMLScratchBuffer::Append(run, Count(run, p));
        }
        if (pendingSpace) {
            XMLScratchBuffer::AppendChar(' ');
        }
        // Leading white space survives as one space only when the text began with a space.
        if (!startsWithSpace && XMLScratchBuffer::Data()[0] == ' ') {
            XMLScratchBuffer::DropFirst();
        }
    }
    XMLScratchBuffer::AssignTo(text);
    if (*p == '\0') {
        return nullptr;
    }
    return p + markerLength;
}

const char* ReadAttribute(KRUXMLAttribute& attribute, const char* position) {
    const char* p = SkipSpace(position);
    if (p == nullptr || *p == '\0') {
        return nullptr;
    }
    p = ReadXmlName(p, attribute.NameToken());
    p = SkipSpace(p);
    if (p == nullptr || *p != '=') {
        return nullptr;
    }
    p = SkipSpace(p + 1);
    if (*p == '\0') {
        return nullptr;
    }
    if (*p == '\'' || *p == '"') {
        const char quote[2] = {*p, '\0'};
        return ReadTextUntil(p + 1, attribute.ValueToken(), false, quote);
    }
    // Unquoted: kept as it stands, up to white space, '/', '>' or the end.
    const char* start = p;
    while (*p != '\0' && !IsSpace(*p) && *p != '/' && *p != '>') {
        ++p;
    }
    XMLScratchBuffer::Clear();
    XMLScratchBuffer::Append(start, Count(start, p));
    XMLScratchBuffer::AssignTo(attribute.ValueToken());
    return p;
}

const char* SkipComment(const char* position) {
    const char* p = SkipSpace(position);
    if (!MatchPrefix(p, "<!--", 4, false)) {
        return nullptr;
    }
    const char* end = std::strstr(p + 4, "-->");
    return end != nullptr ? end + 3 : nullptr;
}

const char* ReadDeclaration(KRUXMLDeclaration& declaration, const char* position) {
    declaration.Version().ValueToken().Release();
    declaration.Encoding().ValueToken().Release();
    declaration.Standalone().ValueToken().Release();
    const char* p = SkipSpace(position);
    if (!MatchPrefix(p, "<?xml", 5, true)) {
        return nullptr;
    }
    p += 5;
    while (true) {
        p = SkipSpace(p);
        if (p == nullptr || *p == '\0') {
            return nullptr;
        }
        if (*p == '>') {
            return p + 1;
        }
        KRUXMLAttribute* target = nullptr;
        if (MatchPrefix(p, "version", 7, true)) {
            target = &declaration.Version();
        } else if (MatchPrefix(p, "encoding", 8, true)) {
            target = &declaration.Encoding();
        } else if (MatchPrefix(p, "standalone", 10, true)) {
            target = &declaration.Standalone();
        }
        if (target != nullptr) {
            // The declaration keeps its own attribute names; only the value is taken.
            KRUXMLAttribute read;
            p = ReadAttribute(read, p);
            target->SetValue(read.GetValue());
            continue;
        }
        while (*p != '\0' && !IsSpace(*p) && *p != '>') {
            ++p;
        }
    }
}

} // namespace XMLReader
