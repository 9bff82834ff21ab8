/*
 * Converts a string table from its XML source to its binary form. ReadXml collects the entries in
 * document order, and Write checks their limits and lays them out as header, fixed-size entries
 * and text area. Both clear out first and give a reason on failure, when out may be partly filled
 * and must be discarded.
 */
#include "tools/stringtable/StringTableWriter.h"

#include "core/strings/KRUnicodeString.h"
#include "core/xml/KRUXMLDocument.h"
#include "core/xml/KRUXMLElement.h"
#include "core/xml/KRUXMLNode.h"

#include <cstring>

namespace stringtable {

namespace {

// Stores the low 16 bits, low byte first, whatever the host's byte order: 0x1234 becomes 34 12.
void Put16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t value) {
    Put16(out, value & 0xffffu);
    Put16(out, value >> 16);
}

} // namespace

// Runs over the entries twice, because all the names and offsets come before the first text. Both
// passes must keep the same order for the offsets to match.
bool Write(const std::vector<Entry>& entries, std::vector<uint8_t>& out, std::string& error) {
    out.clear();
    if (entries.size() > kMaxEntries) {
        error = "more than 32767 strings";
        return false;
    }
    Put16(out, 1);
    Put16(out, static_cast<uint32_t>(entries.size()));
    uint32_t offset = 0;
    for (const Entry& entry : entries) {
        if (entry.name.empty() || entry.name.size() > kMaxNameBytes) {
            error = "string name '" + entry.name + "' is empty or longer than 20 bytes";
            return false;
        }
        if (entry.text.size() > 0xffff) {
            error = "string '" + entry.name + "' is longer than 65535 code units";
            return false;
        }
        // Zeroed anew for each entry to give the padding. A name of exactly 20 bytes fills the
        // field and has no terminating zero.
        char name[kMaxNameBytes] = {};
        std::memcpy(name, entry.name.data(), entry.name.size());
        out.insert(out.end(), name, name + kMaxNameBytes);
        Put32(out, offset);
        // The extra 1 is the record's length field, itself one 16-bit unit. After "Hello" at
        // offset 0 the next text is at 6. At both limits the total is 32767 * 65536, which fits in
        // 32 bits.
        offset += 1 + static_cast<uint32_t>(entry.text.size());
    }
    for (const Entry& entry : entries) {
        Put16(out, static_cast<uint32_t>(entry.text.size()));
        for (const char16_t unit : entry.text) {
            Put16(out, unit);
        }
    }
    return true;
}

bool ReadXml(const std::string& xml, std::vector<Entry>& out, std::string& error) {
    out.clear();
    KRUXMLDocument document;
    if (!document.Parse(xml.c_str())) {
        error = "not well-formed XML";
        return false;
    }
    const KRUXMLElement* root = document.FirstElement();
    if (root == nullptr || std::strcmp(root->Value(), "StringTable") != 0) {
        error = "the root element is not 'StringTable'";
        return false;
    }
    for (const KRUXMLNode* n = root->FirstChild(); n != nullptr; n = n->NextSibling()) {
        // Nodes that are not elements, such as comments, are skipped, while an element other than
        // String is an error.
        const KRUXMLElement* e = n->ToElement();
        if (e == nullptr) {
            continue;
        }
        if (std::strcmp(e->Value(), "String") != 0) {
            error = std::string("unknown element '") + e->Value() + "'";
            return false;
        }
        Entry entry;
        // The name is not checked here; Write rejects an empty or too long one.
        entry.name = e->Attribute(StringToken("id"), "");
        std::string text;
        // Joins the direct text children, so text split by a comment becomes one string. Text
        // inside nested elements is not collected.
        for (const KRUXMLNode* t = e->FirstChild(); t != nullptr; t = t->NextSibling()) {
            if (t->ToText() != nullptr) {
                text += t->Value();
            }
        }
        KRUnicodeString wide;
        wide.AssignNarrow(text.c_str());
        entry.text.assign(wide.CStr(), wide.GetLength());
        out.push_back(std::move(entry));
    }
    return true;
}

} // namespace stringtable
