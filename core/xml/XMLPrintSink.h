#pragma once

#include "core/xml/XMLSmallCopy.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

class IKRStream;
class KRString;

// Where the printer's pieces go: a stream, written to piece by piece, or a text that is
// appended to a string in one step at the end (a KRString grows to just fit, so appending
// piece by piece would copy the whole text again for every piece).
class XMLPrintSink {
public:
    explicit XMLPrintSink(IKRStream& stream) : m_stream(&stream) {}
    XMLPrintSink() = default;
    XMLPrintSink(const XMLPrintSink&) = delete;
    XMLPrintSink& operator=(const XMLPrintSink&) = delete;
    ~XMLPrintSink();

    void Write(const char* bytes, uint32_t length) {
        if (m_stream == nullptr && m_size + length <= m_capacity && m_capacity != 0) {
            // The text sink's common case, inline: the pieces are a few bytes each.
            XMLSmallCopy(m_text + m_size, bytes, length);
            m_size += length;
        } else {
            WriteSlow(bytes, length);
        }
    }
    void Write(const char* text);
    void WriteChar(char ch) {
        if (m_stream == nullptr && m_size < m_capacity) {
            m_text[m_size++] = ch;
        } else {
            WriteSlow(&ch, 1);
        }
    }
    // One tab per depth level.
    void WriteIndent(uint32_t depth);
    // The text with the printer's entities (EscapeText's rules).
    void WriteEscaped(const char* text);

    // CDATA bytes reach streams only.
    bool IsStream() const { return m_stream != nullptr; }
    // False once a stream took fewer bytes than it was given.
    bool AllWritten() const { return !m_short; }
    // Appends what a text sink collected to out.
    void AppendTo(KRString& out) const;

private:
    void WriteSlow(const char* bytes, uint32_t length);

    IKRStream* m_stream = nullptr;
    // The text sink's collected text (not terminated), grown by doubling.
    char* m_text = nullptr;
    size_t m_size = 0;
    size_t m_capacity = 0;
    bool m_short = false;
};

// The printer's escaping, appended to out: '"' "&quot;", '&' "&amp;" except that a reference
// "&#x" + two hexadecimal digits + ';' is copied unchanged, '\'' "&apos;", '<' "&lt;", '>'
// "&gt;"; every other byte as it is.
void EscapeText(const char* text, KRString& out);
// One tab per depth level, appended to out.
void WriteIndent(KRString& out, uint32_t depth);
