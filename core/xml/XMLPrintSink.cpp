#include "core/xml/XMLPrintSink.h"

#include "core/strings/BlockScan.h"
#include "core/strings/KRString.h"
#include "core/util/IKRStream.h"

#include <cstdlib>
#include <cstring>

namespace {

bool IsHexDigit(char ch) {
    return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
}

// "&#x", two hexadecimal digits and ';': the one reference form the reader decodes. Anything
// else after an ampersand is escaped, so that text from players (names, notes) can never
// put markup of its own into a file.
bool IsByteReference(const char* p) {
    return p[1] == '#' && p[2] == 'x' && IsHexDigit(p[3]) && IsHexDigit(p[4]) && p[5] == ';';
}

// The first byte from p that ends a run of plain text: NUL and the five that the printer
// escapes.
#if defined(__SSE2__)
const char* FindStop(const char* p) {
    return ScanShortRun(p, [](__m128i v) {
        return BytesEqual(v, '\0') | BytesEqual(v, '"') | BytesEqual(v, '&') | BytesEqual(v, '\'') |
               BytesEqual(v, '<') | BytesEqual(v, '>');
    });
}
#else
// Bytes that end a run of plain text: NUL and the five that the printer escapes.
struct StopTable {
    bool stop[256] = {};
};

constexpr StopTable MakeStops() {
    StopTable t;
    for (const char ch : {'\0', '"', '&', '\'', '<', '>'}) {
        t.stop[static_cast<unsigned char>(ch)] = true;
    }
    return t;
}

constexpr StopTable kStops = MakeStops();

const char* FindStop(const char* p) {
    while (!kStops.stop[static_cast<unsigned char>(*p)]) {
        ++p;
    }
    return p;
}
#endif

// Hands out the escaped text as runs of plain bytes and entity texts.
template <typename Emit>
void Escape(const char* text, Emit emit) {
    const char* p = text;
    while (*p != '\0') {
        const char* run = p;
        p = FindStop(p);
        if (p != run) {
            emit(run, static_cast<uint32_t>(p - run));
        }
        switch (*p) {
        case '\0':
            return;
        case '"':
            emit("&quot;", 6);
            ++p;
            break;
        case '\'':
            emit("&apos;", 6);
            ++p;
            break;
        case '<':
            emit("&lt;", 4);
            ++p;
            break;
        case '>':
            emit("&gt;", 4);
            ++p;
            break;
        default: // '&'
            if (IsByteReference(p)) {
                // A reference the game wrote itself ("&#xE9;") passes through as it is.
                emit(p, 6);
                p += 6;
            } else {
                emit("&amp;", 5);
                ++p;
            }
            break;
        }
    }
}

constexpr char kTabs[] = "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";
constexpr uint32_t kTabCount = sizeof(kTabs) - 1;

} // namespace

XMLPrintSink::~XMLPrintSink() {
    std::free(m_text);
}

void XMLPrintSink::WriteSlow(const char* bytes, uint32_t length) {
    if (length == 0) {
        return;
    }
    if (m_stream != nullptr) {
        if (m_stream->Write(bytes, length) != length) {
            m_short = true;
        }
        return;
    }
    if (m_short) {
        return;
    }
    size_t capacity = m_capacity < 4096 ? 4096 : m_capacity;
    while (capacity < m_size + length) {
        capacity *= 2;
    }
    auto* text = static_cast<char*>(std::realloc(m_text, capacity));
    if (text == nullptr) {
        // Out of memory: what fits is kept, and the sink reports that it lost text.
        m_short = true;
        return;
    }
    m_text = text;
    m_capacity = capacity;
    std::memcpy(m_text + m_size, bytes, length);
    m_size += length;
}

void XMLPrintSink::Write(const char* text) {
    Write(text, static_cast<uint32_t>(std::strlen(text)));
}

void XMLPrintSink::WriteIndent(uint32_t depth) {
    while (depth > 0) {
        const uint32_t n = depth < kTabCount ? depth : kTabCount;
        Write(kTabs, n);
        depth -= n;
    }
}

void XMLPrintSink::WriteEscaped(const char* text) {
    Escape(text, [this](const char* bytes, uint32_t length) { Write(bytes, length); });
}

void XMLPrintSink::AppendTo(KRString& out) const {
    if (m_size != 0) {
        out.AppendN(m_text, static_cast<uint32_t>(m_size));
    }
}

void EscapeText(const char* text, KRString& out) {
    if (text == nullptr) {
        return;
    }
    Escape(text, [&out](const char* bytes, uint32_t length) { out.AppendN(bytes, length); });
}

void WriteIndent(KRString& out, uint32_t depth) {
    for (uint32_t i = 0; i < depth; ++i) {
        out.AppendChar('\t');
    }
}
