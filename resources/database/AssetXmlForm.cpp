/*
 * Turns an XML element tree into an AssetFile, with the registry's field specs deciding which
 * attributes and child elements may appear and how their text is parsed. ReadAssetXml goes over
 * the objects twice: first to check kinds and number the ids, then to fill one record per object
 * through a single XmlFormReader. ReadRecord hands attributes to ReadValue and calls itself for
 * nested records. A failure travels up as false with one error text. The finished file must also
 * get through WriteAsset before the caller's out receives it.
 */
#include "resources/database/AssetXmlForm.h"

#include "core/xml/KRUXMLAttribute.h"
#include "core/xml/KRUXMLElement.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

using amv::asset::AssetFile;
using amv::asset::FieldSpec;
using amv::asset::FieldType;
using amv::asset::KindRegistry;
using amv::asset::Record;
using amv::asset::Value;

namespace {

// Runs of blanks count as one separator, so blank or empty text gives no words at all, and array
// fields then become empty arrays.
std::vector<std::string> SplitWords(const char* text) {
    std::vector<std::string> words;
    std::string word;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c == ' ' || *c == '\t' || *c == '\n' || *c == '\r') {
            if (!word.empty()) {
                words.push_back(std::move(word));
                // A moved-from string holds an unspecified value, so it is cleared before the next
                // word is collected.
                word.clear();
            }
        } else {
            word.push_back(*c);
        }
    }
    if (!word.empty()) {
        words.push_back(std::move(word));
    }
    return words;
}

bool ReadFloat(const std::string& word, float& out) {
    char* end = nullptr;
    errno = 0;
    const float value = std::strtof(word.c_str(), &end);
    // The whole word must be used up, so "1.5x" fails. strtof also accepts "inf" and "nan", which
    // the isfinite test turns away. errno is zeroed beforehand because strtof sets it only on
    // failure.
    if (end == word.c_str() || *end != '\0' || errno == ERANGE || !std::isfinite(value)) {
        return false;
    }
    out = value;
    return true;
}

// Reads base ten only, with both bounds included; out is left untouched on failure. ERANGE has to
// be tested because strtoll clamps an overflowing number to the limits of long long instead of
// failing.
bool ReadInteger(const std::string& word, long long low, long long high, long long& out) {
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(word.c_str(), &end, 10);
    if (end == word.c_str() || *end != '\0' || errno == ERANGE || value < low || value > high) {
        return false;
    }
    out = value;
    return true;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Keeps references to the id table and the error text, so both must outlive the reader. The table
// has to be complete before the first ReadRecord, since Ref resolves ids at once and nothing is
// patched afterwards.
class XmlFormReader {
public:
    XmlFormReader(std::map<std::string, uint32_t>& ids, std::string& error)
        : m_ids(ids), m_error(error) {}

    // Starts from the record MakeRecord gives and sets only the fields the element names. earlier
    // holds the sibling records already read, which a ParentIndex attribute may point to. On
    // false, out may be partly filled.
    bool ReadRecord(const KRUXMLElement& element, const std::vector<FieldSpec>& fieldSpec,
                    const std::vector<Record>& earlier, bool isObject, Record& out) {
        out = amv::asset::MakeRecord(fieldSpec);
        for (uint32_t i = 0; i < element.GetAttributeCount(); ++i) {
            const KRUXMLAttribute* attribute = element.GetAttribute(i);
            const std::string name = attribute->Name();
            // The id of an object was already taken into the id table and is no field of its
            // payload. In a nested record "id" gets no such treatment and must be in the field
            // spec.
            if (isObject && name == "id") {
                continue;
            }
            const FieldSpec* field = FindField(fieldSpec, name);
            if (!field || field->type == FieldType::Records) {
                return Fail(element, "unknown attribute \"" + name + "\"");
            }
            Value value;
            if (!ReadValue(*field, attribute->Value(), earlier, value)) {
                return Fail(element, "attribute \"" + name + "\": " + m_problem);
            }
            out.Set(name, std::move(value));
        }
        for (const KRUXMLNode* node = element.FirstChild(); node; node = node->NextSibling()) {
            const KRUXMLElement* child = node->ToElement();
            if (!child) {
                continue;
            }
            const std::string name = child->Value();
            const FieldSpec* field = FindField(fieldSpec, name);
            // Record lists come only as child elements and every other field only as an attribute;
            // the test on attributes above is the mirror of this one.
            if (!field || field->type != FieldType::Records) {
                return Fail(element, "unknown element <" + name + ">");
            }
            std::vector<Record> records;
            for (const KRUXMLNode* item = child->FirstChild(); item; item = item->NextSibling()) {
                const KRUXMLElement* recordElement = item->ToElement();
                if (!recordElement) {
                    continue;
                }
                Record record;
                // The list being filled is passed as earlier, so parents are looked for among
                // siblings of the same list only. The record joins it after the call and therefore
                // cannot name itself as parent.
                if (!ReadRecord(*recordElement, field->fields, records, false, record)) {
                    return false;
                }
                records.push_back(std::move(record));
            }
            out.Set(name, std::move(records));
        }
        return true;
    }

private:
    static const FieldSpec* FindField(const std::vector<FieldSpec>& fieldSpec,
                                      const std::string& name) {
        for (const FieldSpec& field : fieldSpec) {
            if (field.name == name) {
                return &field;
            }
        }
        return nullptr;
    }

    bool Fail(const KRUXMLElement& element, const std::string& text) {
        // The first text is kept, so error must be empty when reading starts; ReadAssetXml clears
        // it.
        if (m_error.empty()) {
            m_error = std::string("<") + element.Value() + ">: " + text;
        }
        return false;
    }

    // Keeps the reason without its place, because the value parsers don't know the element;
    // ReadRecord puts the attribute's name before it and passes it to Fail.
    bool Problem(std::string text) {
        m_problem = std::move(text);
        return false;
    }

    // Gives the object's position in the file, counted from 0 in document order.
    bool Ref(const std::string& word, uint32_t& out) {
        const auto found = m_ids.find(word);
        if (found == m_ids.end()) {
            return Problem("no object with id \"" + word + "\"");
        }
        out = found->second;
        return true;
    }

    bool Integer(const std::string& word, long long low, long long high, long long& out) {
        return ReadInteger(word, low, high, out) || Problem("\"" + word + "\" is no number here");
    }

    bool ReadValue(const FieldSpec& field, const char* text, const std::vector<Record>& earlier,
                   Value& out) {
        const std::vector<std::string> words = SplitWords(text);
        const bool single = field.type == FieldType::U32 || field.type == FieldType::I32 ||
                            field.type == FieldType::F32 || field.type == FieldType::Ref ||
                            field.type == FieldType::ParentIndex;
        // Guarantees that words[0] exists in the single-value cases below, which index it
        // unchecked.
        if (single && words.size() != 1) {
            return Problem("one value expected");
        }
        long long number = 0;
        switch (field.type) {
        case FieldType::U32:
            if (!Integer(words[0], 0, 0xffffffffLL, number)) {
                return false;
            }
            out = static_cast<uint32_t>(number);
            return true;
        case FieldType::I32:
            if (!Integer(words[0], -2147483648LL, 2147483647LL, number)) {
                return false;
            }
            out = static_cast<int32_t>(number);
            return true;
        case FieldType::F32: {
            float real = 0.0f;
            if (!ReadFloat(words[0], real)) {
                return Problem("\"" + words[0] + "\" is no finite number");
            }
            out = real;
            return true;
        }
        case FieldType::String:
            // Takes the raw text rather than the words, so blanks inside and around it are kept.
            out = std::string(text);
            return true;
        case FieldType::Bytes: {
            if (words.size() > 1) {
                return Problem("one value expected");
            }
            // No word at all means an empty byte array.
            const std::string hex = words.empty() ? std::string() : words[0];
            if (hex.size() % 2 != 0) {
                return Problem("odd number of hexadecimal digits");
            }
            std::vector<uint8_t> bytes(hex.size() / 2);
            for (size_t i = 0; i < bytes.size(); ++i) {
                const int high = HexDigit(hex[2 * i]);
                const int low = HexDigit(hex[2 * i + 1]);
                if (high < 0 || low < 0) {
                    return Problem("not hexadecimal");
                }
                // Two digits make one byte, high half first: "0aFF" gives 0 * 16 + 10 = 10 and 15
                // * 16 + 15 = 255.
                bytes[i] = static_cast<uint8_t>(high * 16 + low);
            }
            out = std::move(bytes);
            return true;
        }
        case FieldType::U16Array: {
            std::vector<uint16_t> values;
            for (const std::string& word : words) {
                if (!Integer(word, 0, 0xffff, number)) {
                    return false;
                }
                values.push_back(static_cast<uint16_t>(number));
            }
            out = std::move(values);
            return true;
        }
        case FieldType::U32Array: {
            std::vector<uint32_t> values;
            for (const std::string& word : words) {
                if (!Integer(word, 0, 0xffffffffLL, number)) {
                    return false;
                }
                values.push_back(static_cast<uint32_t>(number));
            }
            out = std::move(values);
            return true;
        }
        case FieldType::F32Array: {
            std::vector<float> values;
            for (const std::string& word : words) {
                float real = 0.0f;
                if (!ReadFloat(word, real)) {
                    return Problem("\"" + word + "\" is no finite number");
                }
                values.push_back(real);
            }
            out = std::move(values);
            return true;
        }
        case FieldType::Ref: {
            uint32_t ref = 0;
            if (!Ref(words[0], ref)) {
                return false;
            }
            out = ref;
            return true;
        }
        case FieldType::RefArray: {
            std::vector<uint32_t> refs;
            for (const std::string& word : words) {
                uint32_t ref = 0;
                if (!Ref(word, ref)) {
                    return false;
                }
                refs.push_back(ref);
            }
            out = std::move(refs);
            return true;
        }
        case FieldType::ParentIndex:
            // Names are tried before numbers, so a record named "2" wins over index 2, and the
            // first of several equal names is taken.
            for (size_t i = 0; i < earlier.size(); ++i) {
                if (earlier[i].String("name") == words[0]) {
                    out = static_cast<int32_t>(i);
                    return true;
                }
            }
            // The size is cast before 1 is subtracted, as an unsigned 0 - 1 would wrap to a huge
            // bound. With three earlier records -1 to 2 are allowed; with none, as for every
            // top-level object, only -1 is.
            if (!Integer(words[0], -1, static_cast<long long>(earlier.size()) - 1, number)) {
                return Problem("parent \"" + words[0] + "\" is no earlier record");
            }
            out = static_cast<int32_t>(number);
            return true;
        case FieldType::Records:
            // ReadRecord turns Records fields away before it gets here; the case keeps the switch
            // complete.
            break;
        }
        return Problem("not an attribute");
    }

    std::map<std::string, uint32_t>& m_ids;
    std::string& m_error;
    std::string m_problem;
};

} // namespace

// out is emptied first and filled only on success, so after a failure it has no objects and error
// tells why.
bool ReadAssetXml(const KindRegistry& registry, const KRUXMLElement& root, AssetFile& out,
                  std::string& error) {
    out.objects.clear();
    error.clear();
    if (std::strcmp(root.Value(), "asset") != 0) {
        error = "the root element is not <asset>";
        return false;
    }
    const char* version = root.Attribute(StringToken("version"), nullptr);
    long long number = 0;
    // A missing version attribute is accepted; one that is present must lie between 1 and
    // kAssetVersion.
    if (version &&
        !ReadInteger(version, 1, static_cast<long long>(amv::asset::kAssetVersion), number)) {
        error = std::string("asset version ") + version + " is not supported";
        return false;
    }
    // Ids first: an object may refer to a later one.
    std::map<std::string, uint32_t> ids;
    std::vector<const KRUXMLElement*> elements;
    for (const KRUXMLNode* node = root.FirstChild(); node; node = node->NextSibling()) {
        const KRUXMLElement* element = node->ToElement();
        if (!element) {
            continue;
        }
        // Unknown kinds are stopped in this pass, because the second one uses object.kind without
        // a null check.
        if (!registry.Find(element->Value())) {
            error = std::string("<") + element->Value() + ">: unknown kind";
            return false;
        }
        const char* id = element->Attribute(StringToken("id"), nullptr);
        // elements.size() is the index this element is about to get. The second pass appends
        // objects in the same order, so the number is also the object's place in file.objects. An
        // object without an id is read normally but cannot be referred to.
        if (id && !ids.emplace(id, static_cast<uint32_t>(elements.size())).second) {
            error = std::string("<") + element->Value() + ">: id \"" + id + "\" is taken";
            return false;
        }
        elements.push_back(element);
    }
    AssetFile file;
    XmlFormReader reader(ids, error);
    for (const KRUXMLElement* element : elements) {
        amv::asset::Object object = amv::asset::MakeObject(registry, element->Value());
        if (!reader.ReadRecord(*element, object.kind->fields, {}, true, object.payload)) {
            return false;
        }
        file.objects.push_back(std::move(object));
    }
    // The binary form's checks decide the rest (counts, kinds of references).
    if (amv::asset::WriteAsset(registry, file, &error).empty()) {
        return false;
    }
    out = std::move(file);
    return true;
}
