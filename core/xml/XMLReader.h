#pragma once

#include "core/xml/XMLTextArena.h"

#include <cstdint>

class KRUXMLAttribute;
class KRUXMLDeclaration;
class StringToken;

// The reader's helpers. They take and answer a position in a NUL-terminated text; null is the
// position that means failure, and every helper passes null on. None of them reads past the
// terminating NUL. Names and texts go through the one scratch buffer, so the reader runs on
// the main thread only.
namespace XMLReader {

// White space as the C library's isspace accepts it in the "C" locale, whatever the process
// locale; letters and digits are ASCII.
bool IsSpace(char ch);
bool IsAlpha(char ch);
bool IsAlnum(char ch);

// IsSpace without the table, for the inline checks.
inline bool IsSpaceInline(char ch) {
    const auto code = static_cast<unsigned char>(ch);
    return code == ' ' || static_cast<unsigned>(code - '\t') <= static_cast<unsigned>('\r' - '\t');
}

// The first position from a white-space character that is not white space.
const char* SkipSpaceRun(const char* position);
// The first position that is not white space. Most calls find none or a single space: those
// cases are inline.
inline const char* SkipSpace(const char* position) {
    if (position == nullptr || !IsSpaceInline(position[0])) {
        return position;
    }
    if (!IsSpaceInline(position[1])) {
        return position + 1;
    }
    return SkipSpaceRun(position);
}

// Whether the text at position begins with the first length characters of pattern.
bool MatchPrefix(const char* position, const char* pattern, uint32_t length, bool ignoreCase);
bool MatchPrefix(const char* position, const char* pattern, bool ignoreCase);
// A letter or '_' followed by letters, digits, '_', '-' and ':'. Null when the first
// character cannot start a name.
const char* ReadXmlName(const char* position, StringToken& name);
// As ReadXmlName, but inside a document's parse the name is the document's copy of its text
// (text, length bytes and a NUL) and name is left alone; otherwise text is null and the name
// is interned into name.
const char* ReadXmlName(const char* position, const char*& text, uint32_t& length,
                        StringToken& name);
// At '&': appends the decoded character to the scratch buffer and answers the position after
// the reference.
const char* DecodeEntity(const char* position);
// Reads up to the first place where the text begins with endMarker; answers the position
// after the marker, or null when the text ends first. With condense, every run of white space
// becomes one space, except a leading run, which is dropped unless the text began with a
// space character. Entities are decoded either way.
const char* ReadTextUntil(const char* position, StringToken& text, bool condense,
                          const char* endMarker);
// As ReadTextUntil, but the text is left in the scratch buffer: length is how much of it is
// the text (up to a decoded NUL), 0 for none.
const char* ReadText(const char* position, bool condense, const char* endMarker, uint32_t& length);
// name = value, the value quoted or not. Null when no attribute can be read.
const char* ReadAttribute(KRUXMLAttribute& attribute, const char* position);
// Past the first "-->" after "<!--"; null when there is none.
const char* SkipComment(const char* position);
// "<?xml" up to its closing '>'; null when it has none.
const char* ReadDeclaration(KRUXMLDeclaration& declaration, const char* position);

// One document's parse: attribute values go to the document's arena, and names are taken
// from a small cache of the names read last, whose references are let go when the outermost
// scope ends (so the token tables are the same afterwards as without it).
class ParseScope {
public:
    explicit ParseScope(XMLTextArena* arena);
    ~ParseScope();
    ParseScope(const ParseScope&) = delete;
    ParseScope& operator=(const ParseScope&) = delete;

private:
    XMLTextArena::Scope m_arena;
};

} // namespace XMLReader
