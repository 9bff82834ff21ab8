/*
 * Turns a locale code into the numbers where its texts and button pictures start, and serves the
 * texts by id. The lookups read a fixed table, while LauncherStrings fills its map from an XML
 * file. GetLauncherString joins the two: the language's base plus a LauncherText offset is the id
 * asked of the map. Until a Load succeeds the map is empty, and so is any text asked of it.
 */
#include "launcher/LauncherLanguage.h"

#include "core/xml/KRUXMLAttribute.h"
#include "core/xml/KRUXMLDocument.h"
#include "core/xml/KRUXMLElement.h"

#include <cstring>
#include <fstream>
#include <sstream>

namespace {

struct Row {
    const char* code;
    int stringBase;
    int bitmapBase;
};

// String bases lie 100 apart, so an offset of 100 would reach into another language's texts. With
// fewer rows than the count, the rest would hold a null code, which the comparison in the lookup
// cannot take.
constexpr Row kRows[kLauncherLanguageCount] = {
    {"US", 101, 1100}, {"ES", 201, 1400}, {"FR", 301, 1500}, {"DE", 401, 1200},
    {"IT", 501, 1600}, {"NL", 601, 1700}, {"DK", 701, 1300}, {"SE", 801, 1800},
};

constexpr std::streamsize kMaxStringsBytes = 1 << 20;

} // namespace

LauncherLanguage LookupLauncherLanguage(const std::string& code) {
    for (const Row& row : kRows) {
        if (code == row.code) {
            return LauncherLanguage{row.code, row.stringBase, row.bitmapBase};
        }
    }
    return LauncherLanguage{code, 0, 0};
}

LauncherLanguage LauncherLanguageAt(uint32_t index) {
    if (index >= kLauncherLanguageCount) {
        return {};
    }
    return LauncherLanguage{kRows[index].code, kRows[index].stringBase, kRows[index].bitmapBase};
}

bool LauncherStrings::Load(const std::string& path) {
    m_texts.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    std::string text = bytes.str();
    // Parse takes a C string, so a zero byte inside the file would cut the document short
    // unnoticed.
    if (static_cast<std::streamsize>(text.size()) > kMaxStringsBytes ||
        text.find('\0') != std::string::npos) {
        return false;
    }
    KRUXMLDocument document;
    if (!document.Parse(text.c_str())) {
        return false;
    }
    const KRUXMLElement* root = document.FirstElement();
    if (root == nullptr || std::strcmp(root->Value(), "LauncherStrings") != 0) {
        return false;
    }
    for (const KRUXMLNode* n = root->FirstChild(); n != nullptr; n = n->NextSibling()) {
        const KRUXMLElement* e = n->ToElement();
        if (e == nullptr || std::strcmp(e->Value(), "String") != 0) {
            continue;
        }
        const int id = e->IntAttribute("id", 0);
        const KRUXMLAttribute* value = e->FindAttribute("text");
        if (id > 0 && value != nullptr) {
            // When an id is repeated, the last text wins.
            m_texts[id] = value->Value();
        }
    }
    return true;
}

std::string LauncherStrings::Get(int id) const {
    const auto it = m_texts.find(id);
    return it != m_texts.end() ? it->second : std::string{};
}

std::string GetLauncherString(const LauncherStrings& strings, const LauncherLanguage& language,
                              int offset) {
    if (language.stringBase == 0) {
        return {};
    }
    // For FR, kCancel gives 301 + 11 = 312.
    return strings.Get(language.stringBase + offset);
}
