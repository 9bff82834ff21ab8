/*
 * Parses a small subset of XML into a tree of elements with attributes and children; text content
 * is refused. ParseXml runs an XmlScanner, whose Document method reads one root and descends
 * through Element. The scanner's methods share a position, a line counter and an error text. An
 * error does not unwind by itself: the first one is stored, and the loops and callers stop when
 * Failed reports it.
 */
#include "tools/soundbank/SoundXml.h"

#include <cstring>

namespace amv::tools::soundbank {

namespace {

// Bounds the recursion of Element. The root has depth 0, so depth 64 still passes and 65 fails.
constexpr uint32_t kMaxXmlDepth = 64;

class XmlScanner {
public:
    XmlScanner(const std::string& text, const std::string& fileName)
        : m_text(text), m_file(fileName) {}

    // Accepts exactly one root element, with comments and processing instructions around it. On
    // failure a partly built tree is released, so root is then null.
    bool Document(std::unique_ptr<XmlElement>& root, std::string& error) {
        SkipMisc();
        if (!Failed() && At("<") && !At("</")) {
            root = Element(0);
        } else if (!Failed()) {
            Fail("the file holds no element");
        }
        if (!Failed()) {
            SkipMisc();
            if (!Failed() && m_pos < m_text.size()) {
                Fail("text after the root element");
            }
        }
        if (Failed()) {
            root.reset();
            error = m_error;
            return false;
        }
        return true;
    }

private:
    bool Failed() const { return !m_error.empty(); }

    // Keeps the first error only. Later calls caused by the same fault change nothing, so callers
    // may report again without a check.
    void Fail(const std::string& reason) {
        if (m_error.empty()) {
            m_error = m_file + ":" + std::to_string(m_line) + ": " + reason;
        }
    }

    // Also works at the end of the text, where compare finds nothing and differs from the token.
    // The position must not pass the end, or compare would throw.
    bool At(const char* token) const {
        return m_text.compare(m_pos, std::strlen(token), token) == 0;
    }

    // Counts the newlines it passes, so code that may cross one must move through here to keep
    // error lines right.
    void Advance(size_t count) {
        for (size_t i = 0; i < count && m_pos < m_text.size(); ++i) {
            if (m_text[m_pos++] == '\n') {
                ++m_line;
            }
        }
    }

    void SkipSpace() {
        while (m_pos < m_text.size() && std::strchr(" \t\r\n", m_text[m_pos]) != nullptr) {
            Advance(1);
        }
    }

    // Searches before moving, so a comment that is never closed is reported at the line where it
    // starts. From position 10 with "-->" at 25 it advances 18, to 28.
    bool SkipPast(const char* end) {
        const size_t found = m_text.find(end, m_pos);
        if (found == std::string::npos) {
            Fail(std::string("no closing '") + end + "'");
            return false;
        }
        Advance(found + std::strlen(end) - m_pos);
        return true;
    }

    // Space, comments and processing instructions.
    void SkipMisc() {
        // A failed SkipPast does not move, so without this test the loop would meet the same
        // opening for ever.
        while (!Failed()) {
            SkipSpace();
            if (At("<!--")) {
                SkipPast("-->");
            } else if (At("<?")) {
                SkipPast("?>");
            } else {
                return;
            }
        }
    }

    static bool NameChar(char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '-' || c == '.' || c == ':';
    }

    std::string Name() {
        const size_t start = m_pos;
        while (m_pos < m_text.size() && NameChar(m_text[m_pos])) {
            // A direct step is enough, since no name character is a newline.
            ++m_pos;
        }
        if (start == m_pos) {
            Fail("a name is expected");
        }
        return m_text.substr(start, m_pos - start);
    }

    // Reads a value in either kind of quote and replaces entities, so "a&amp;b" becomes a&b. The
    // other kind of quote may stand inside it.
    std::string Value() {
        if (m_pos >= m_text.size() || (m_text[m_pos] != '"' && m_text[m_pos] != '\'')) {
            Fail("a quoted value is expected");
            return {};
        }
        const char quote = m_text[m_pos];
        Advance(1);
        std::string value;
        while (m_pos < m_text.size() && m_text[m_pos] != quote) {
            if (m_text[m_pos] == '<') {
                Fail("'<' inside a value");
                return {};
            }
            if (m_text[m_pos] == '&') {
                // Only these five are known; a numeric reference such as &#65; is an error.
                static const char* const kEntities[][2] = {{"&amp;", "&"},
                                                           {"&lt;", "<"},
                                                           {"&gt;", ">"},
                                                           {"&quot;", "\""},
                                                           {"&apos;", "'"}};
                bool known = false;
                for (const auto& entity : kEntities) {
                    if (At(entity[0])) {
                        value += entity[1];
                        Advance(std::strlen(entity[0]));
                        known = true;
                        break;
                    }
                }
                if (!known) {
                    Fail("an unknown entity");
                    return {};
                }
                // Advance has already passed the entity, so the plain character step below must be
                // skipped.
                continue;
            }
            value += m_text[m_pos];
            Advance(1);
        }
        if (m_pos >= m_text.size()) {
            Fail("a value is not closed");
            return {};
        }
        Advance(1);
        return value;
    }

    // Expects the position at '<'. It returns an element even on failure, so callers must ask
    // Failed and not test the pointer.
    std::unique_ptr<XmlElement> Element(uint32_t depth) {
        auto element = std::make_unique<XmlElement>();
        element->line = m_line;
        if (depth > kMaxXmlDepth) {
            Fail("elements nest too deeply");
            return element;
        }
        Advance(1); // '<'
        element->name = Name();
        while (!Failed()) {
            SkipSpace();
            if (At("/>")) {
                Advance(2);
                return element;
            }
            if (At(">")) {
                Advance(1);
                break;
            }
            std::string name = Name();
            SkipSpace();
            // If Name has failed, its message stands and this one is dropped.
            if (Failed() || !At("=")) {
                Fail("'=' is expected after an attribute name");
                return element;
            }
            Advance(1);
            SkipSpace();
            std::string value = Value();
            if (element->Find(name.c_str()) != nullptr) {
                // No return is needed: the loop condition ends the attributes, and the content
                // loop is then skipped.
                Fail("attribute '" + name + "' is given twice");
            }
            element->attributes.emplace_back(std::move(name), std::move(value));
        }
        while (!Failed()) {
            SkipMisc();
            if (Failed()) {
                break;
            }
            if (m_pos >= m_text.size()) {
                Fail("element '" + element->name + "' is not closed");
                break;
            }
            if (At("</")) {
                Advance(2);
                const std::string name = Name();
                SkipSpace();
                if (!Failed() && (name != element->name || !At(">"))) {
                    Fail("'</" + name + ">' does not close '" + element->name + "'");
                }
                Advance(1);
                break;
            }
            if (At("<")) {
                // A '<' followed by '!' that opens no comment lands here too and fails in Name.
                element->children.push_back(Element(depth + 1));
                continue;
            }
            // Nothing is consumed, but the stored error ends the loop.
            Fail("text where an element is expected");
        }
        return element;
    }

    const std::string& m_text;
    const std::string& m_file;
    size_t m_pos = 0;
    uint32_t m_line = 1;
    std::string m_error;
};

} // namespace

// The pointer leads into the element's own attributes and holds only while these stay unchanged.
// Null means absent, which differs from an empty value.
const std::string* XmlElement::Find(const char* attribute) const {
    for (const auto& pair : attributes) {
        if (pair.first == attribute) {
            return &pair.second;
        }
    }
    return nullptr;
}

bool ParseXml(const std::string& text, const std::string& fileName,
              std::unique_ptr<XmlElement>& root, std::string& error) {
    XmlScanner scanner(text, fileName);
    return scanner.Document(root, error);
}

} // namespace amv::tools::soundbank
