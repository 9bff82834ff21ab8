/*
 * Converts assets between XML text and their compiled bytes, and works on the loaded form in
 * between. Compiling is a chain in which every stage reads the document the one before it built:
 * frame elements are gathered, generators expanded, the result read into an AssetFile, and that
 * file written out as bytes. Writing XML goes the other way, walking each object's field
 * specification through one recursive record writer. Two further functions work on an AssetFile
 * alone, one deriving material description texts, the other merging physics objects from a second
 * file. Failures are reported through the error string together with a false or empty result.
 */
#include "tools/assetc/AssetCompiler.h"

#include "core/xml/KRUXMLAttribute.h"
#include "core/xml/KRUXMLDocument.h"
#include "core/xml/KRUXMLElement.h"
#include "resources/database/AssetXmlForm.h"
#include "tools/assetc/MeshGenerators.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

using amv::asset::FieldSpec;
using amv::asset::FieldType;

namespace {

// Replaces characters in a single pass, so the ampersand that begins an inserted entity is never
// escaped again. An apostrophe can stay as it is because the attributes written here are enclosed
// in double quotes.
std::string Escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out.push_back(c);
        }
    }
    return out;
}

// Appends to out rather than replacing it, so lists can be built up number by number. Infinity and
// NaN are refused before anything is appended. Nine significant digits are enough for any float to
// read back as the same value.
bool Number(float value, std::string& out) {
    if (!std::isfinite(value)) {
        return false;
    }
    // The longest result is about 15 characters, such as a sign, nine digits with a point and an
    // exponent like e-38, so 32 bytes hold it with its terminator.
    char text[32];
    std::snprintf(text, sizeof(text), "%.9g", static_cast<double>(value));
    out += text;
    return true;
}

// Built in place, as AppendWord below: g++ 12 at -O3 warns falsely (-Wrestrict) on a literal +
// a temporary string.
std::string Id(uint32_t ref) {
    std::string id("o");
    id += std::to_string(ref);
    return id;
}

// A list's next word, after a blank.
void AppendWord(std::string& out, const std::string& word) {
    // The blank depends on out already holding something, so a caller has to start each list with
    // an empty string.
    if (!out.empty()) {
        out.push_back(' ');
    }
    out += word;
}

// Holds references to the caller's output and error strings, which must outlive it. Text goes
// straight into the output as records are visited, so after a failure the output keeps whatever
// was written up to that point.
class XmlWriter {
public:
    XmlWriter(std::string& out, std::string& error) : m_out(out), m_error(error) {}

    // Attributes of the record, then its record lists as child elements.
    bool WriteRecord(const std::string& element, const amv::asset::Record& record,
                     const std::string& idAttribute, int depth) {
        const std::string indent(static_cast<size_t>(2 * depth), ' ');
        m_out += indent + "<" + element + idAttribute;
        // The specification and record.values run in parallel: entry i gives the name and type of
        // value i, and std::get throws if the stored type differs from the declared one.
        const std::vector<FieldSpec>& fieldSpec = *record.fieldSpec;
        bool hasLists = false;
        for (size_t i = 0; i < fieldSpec.size(); ++i) {
            if (fieldSpec[i].type == FieldType::Records) {
                // The first pass only notes whether some list has records, because the attributes
                // must all be written before the tag can be closed, either as an empty element or
                // with children to follow.
                hasLists = hasLists ||
                           !std::get<std::vector<amv::asset::Record>>(record.values[i]).empty();
                continue;
            }
            std::string value;
            if (!Value(fieldSpec[i], record.values[i], value)) {
                m_error = element + "." + fieldSpec[i].name + ": a number that is not finite";
                return false;
            }
            // An empty string, an empty array or an absent reference leaves no attribute at all,
            // while a zero is still written, since its text is "0".
            if (!value.empty()) {
                m_out += " " + fieldSpec[i].name + "=\"" + Escaped(value) + "\"";
            }
        }
        if (!hasLists) {
            m_out += "/>\n";
            return true;
        }
        m_out += ">\n";
        for (size_t i = 0; i < fieldSpec.size(); ++i) {
            if (fieldSpec[i].type != FieldType::Records) {
                continue;
            }
            const auto& records = std::get<std::vector<amv::asset::Record>>(record.values[i]);
            if (records.empty()) {
                continue;
            }
            m_out += indent + "  <" + fieldSpec[i].name + ">\n";
            for (const amv::asset::Record& item : records) {
                // The list element sits one level below its record and the items two below. For an
                // object at depth 1 that means 2 spaces for the object, 4 for the list and 6 for
                // each r element.
                if (!WriteRecord("r", item, "", depth + 2)) {
                    return false;
                }
            }
            m_out += indent + "  </" + fieldSpec[i].name + ">\n";
        }
        m_out += indent + "</" + element + ">\n";
        return true;
    }

private:
    // Turns one field into attribute text. The out string must arrive empty, because the list,
    // byte and float cases append to it. False comes only from a float that is not finite.
    static bool Value(const FieldSpec& field, const amv::asset::Value& value, std::string& out) {
        switch (field.type) {
        case FieldType::U32:
            out = std::to_string(std::get<uint32_t>(value));
            return true;
        case FieldType::I32:
        case FieldType::ParentIndex:
            out = std::to_string(std::get<int32_t>(value));
            return true;
        case FieldType::F32:
            return Number(std::get<float>(value), out);
        case FieldType::String:
            out = std::get<std::string>(value);
            return true;
        case FieldType::Bytes:
            // Each byte becomes exactly two lowercase digits with no separator, high half first,
            // so the bytes 15 and 160 give "0fa0".
            for (const uint8_t byte : std::get<std::vector<uint8_t>>(value)) {
                static const char kHex[] = "0123456789abcdef";
                out.push_back(kHex[byte >> 4]);
                out.push_back(kHex[byte & 15]);
            }
            return true;
        case FieldType::U16Array:
            for (const uint16_t number : std::get<std::vector<uint16_t>>(value)) {
                AppendWord(out, std::to_string(number));
            }
            return true;
        case FieldType::U32Array:
            for (const uint32_t number : std::get<std::vector<uint32_t>>(value)) {
                AppendWord(out, std::to_string(number));
            }
            return true;
        case FieldType::F32Array:
            for (const float number : std::get<std::vector<float>>(value)) {
                if (!out.empty()) {
                    out += " ";
                }
                if (!Number(number, out)) {
                    return false;
                }
            }
            return true;
        case FieldType::Ref: {
            const uint32_t ref = std::get<uint32_t>(value);
            // An absent reference leaves out empty, which makes WriteRecord drop the attribute.
            if (ref != amv::asset::kNoRef) {
                out = Id(ref);
            }
            return true;
        }
        case FieldType::RefArray:
            for (const uint32_t ref : std::get<std::vector<uint32_t>>(value)) {
                AppendWord(out, Id(ref));
            }
            return true;
        case FieldType::Records:
            break;
        }
        return true;
    }

    std::string& m_out;
    std::string& m_error;
};

// Copies the element's name and attributes but none of its children, so callers can decide child
// by child what to clone and what to rebuild. The caller owns the result until it is linked into a
// tree.
KRUXMLElement* CopyAttributes(const KRUXMLElement& from) {
    KRUXMLElement* copy = KRUXMLElement::Create(from.GetValue());
    for (uint32_t i = 0; i < from.GetAttributeCount(); ++i) {
        const KRUXMLAttribute* attribute = from.GetAttribute(i);
        copy->SetAttribute(attribute->GetName(), attribute->Value());
    }
    return copy;
}

// A frame's parent: the name of an earlier frame of the body (the first of that name), its
// index, or none for a root.
bool FrameParent(const char* text, const std::vector<std::string>& earlier, int32_t& out) {
    // A missing attribute and an empty one both mean a root, stored as -1. This is settled before
    // the name search, so a frame without a name can be reached only by its index.
    const std::string word = text != nullptr ? text : "";
    if (word.empty()) {
        out = -1;
        return true;
    }
    // Names are tried before numbers, so a frame named "2" wins over the frame at index 2. With
    // earlier frames root and arm, "arm" and "1" both give 1, while "2" fails.
    for (size_t i = 0; i < earlier.size(); ++i) {
        if (earlier[i] == word) {
            out = static_cast<int32_t>(i);
            return true;
        }
    }
    char* end = nullptr;
    errno = 0;
    const long long index = std::strtoll(word.c_str(), &end, 10);
    // The whole word must be a number that fits. The upper bound keeps every parent ahead of its
    // child, so no frame can be its own ancestor, and an explicit -1 is accepted as a root.
    if (end == word.c_str() || *end != '\0' || errno == ERANGE || index < -1 ||
        index >= static_cast<long long>(earlier.size())) {
        return false;
    }
    out = static_cast<int32_t>(index);
    return true;
}

// A body whose <frame> elements become its frames list, parents by name turned into indices.
KRUXMLElement* BodyWithFrames(const KRUXMLElement& body, std::string& error) {
    // The error string doubles as the failure flag in this function, so it must be empty on entry.
    // The result belongs to the caller, and null means failure.
    KRUXMLElement* copy = CopyAttributes(body);
    KRUXMLElement* frames = nullptr;
    bool listed = false;
    std::vector<std::string> names;
    for (const KRUXMLNode* node = body.FirstChild(); node; node = node->NextSibling()) {
        const KRUXMLElement* child = node->ToElement();
        if (!child) {
            continue;
        }
        const std::string_view name = child->Value();
        if (name != "frame") {
            listed = listed || name == "frames";
            copy->LinkEndChild(child->Clone());
            continue;
        }
        const std::string frameName = child->Attribute(StringToken("name"), "");
        for (uint32_t a = 0; a < child->GetAttributeCount(); ++a) {
            const std::string_view attribute = child->GetAttribute(a)->Name();
            if (attribute != "name" && attribute != "parent" && attribute != "position") {
                error = "frame " + frameName + ": unknown attribute " + std::string(attribute);
                // Leaves only the attribute loop. The checks on error below then skip the parent
                // lookup and end the outer loop.
                break;
            }
        }
        int32_t parent = -1;
        if (error.empty() &&
            !FrameParent(child->Attribute(StringToken("parent"), nullptr), names, parent)) {
            error = "frame " + frameName + ": parent " +
                    child->Attribute(StringToken("parent"), "") + " is no earlier frame of body " +
                    body.Attribute(StringToken("name"), "");
        }
        if (!error.empty()) {
            break;
        }
        if (frames == nullptr) {
            frames = KRUXMLElement::Create(StringToken("frames"));
        }
        KRUXMLElement* frame = KRUXMLElement::Create(StringToken("frame"));
        frame->SetAttribute(StringToken("name"), frameName.c_str());
        // The parent is always written as an index, whichever way the source gave it, and -1 is
        // written out for a root.
        frame->SetAttribute(StringToken("parent"), std::to_string(parent).c_str());
        if (const char* position = child->Attribute(StringToken("position"), nullptr)) {
            frame->SetAttribute(StringToken("position"), position);
        }
        frames->LinkEndChild(frame);
        // The name is added only after the frame's own parent has been resolved, so a frame cannot
        // name itself.
        names.push_back(frameName);
    }
    // Tested after the loop because the list may stand before or after the single frame elements.
    if (error.empty() && frames != nullptr && listed) {
        error = std::string("body ") + body.Attribute(StringToken("name"), "") +
                ": frames come as <frame> elements or as one <frames> list, not both";
    }
    if (!error.empty()) {
        // The frames list is not linked into the copy until the very end, so on failure it has to
        // be deleted separately. It may still be null here, which delete allows.
        delete frames;
        delete copy;
        return nullptr;
    }
    if (frames != nullptr) {
        copy->LinkEndChild(frames);
    }
    return copy;
}

// The source with each physics body's <frame> elements gathered into its frames list.
bool GatherBodyFrames(const KRUXMLElement& root, KRUXMLDocument& out, std::string& error) {
    KRUXMLElement* copy = CopyAttributes(root);
    // Each copied level is linked into its parent before it is filled, so on an early return the
    // partly built tree is already attached to the out document. Nodes that are not elements, such
    // as comments, are left out at the levels rebuilt here.
    out.LinkEndChild(copy);
    for (const KRUXMLNode* node = root.FirstChild(); node; node = node->NextSibling()) {
        const KRUXMLElement* element = node->ToElement();
        if (!element) {
            continue;
        }
        if (std::string_view(element->Value()) != amv::asset::kPhysicsSystemKind) {
            copy->LinkEndChild(element->Clone());
            continue;
        }
        KRUXMLElement* system = CopyAttributes(*element);
        copy->LinkEndChild(system);
        for (const KRUXMLNode* list = element->FirstChild(); list; list = list->NextSibling()) {
            const KRUXMLElement* listElement = list->ToElement();
            if (!listElement) {
                continue;
            }
            if (std::string_view(listElement->Value()) != "bodies") {
                system->LinkEndChild(listElement->Clone());
                continue;
            }
            KRUXMLElement* bodies = CopyAttributes(*listElement);
            system->LinkEndChild(bodies);
            for (const KRUXMLNode* item = listElement->FirstChild(); item;
                 item = item->NextSibling()) {
                const KRUXMLElement* body = item->ToElement();
                if (!body) {
                    continue;
                }
                KRUXMLElement* framed = BodyWithFrames(*body, error);
                if (framed == nullptr) {
                    return false;
                }
                bodies->LinkEndChild(framed);
            }
        }
    }
    return true;
}

} // namespace

// Each object's id is its index in the file, and reference fields use the same spelling, so a
// reference to object 3 is written as o3 and matches the id of the fourth element. The error
// string should be empty on entry, because the message for an object without a kind is set only if
// no other is present.
bool WriteAssetXml(const amv::asset::AssetFile& file, std::string& out, std::string& error) {
    out = "<?xml version=\"1.0\"?>\n<asset version=\"" +
          std::to_string(amv::asset::VersionToWrite(file)) + "\">\n";
    XmlWriter writer(out, error);
    for (size_t i = 0; i < file.objects.size(); ++i) {
        const amv::asset::Object& object = file.objects[i];
        if (!object.kind ||
            !writer.WriteRecord(object.kind->name, object.payload,
                                " id=\"" + Id(static_cast<uint32_t>(i)) + "\"", 1)) {
            if (error.empty()) {
                error = "object " + std::to_string(i) + " has no kind";
            }
            return false;
        }
    }
    out += "</asset>\n";
    return true;
}

// An empty vector means failure, with the reason in error.
std::vector<uint8_t> CompileAssetXml(const amv::asset::KindRegistry& registry,
                                     const std::string& text, std::string& error) {
    KRUXMLDocument document;
    // The parser receives a C string, which ends at the first zero byte. Without this test,
    // anything after such a byte would be silently ignored.
    if (text.find('\0') != std::string::npos || !document.Parse(text.c_str())) {
        error = "not well-formed XML";
        return {};
    }
    const KRUXMLNode* node = document.FirstChild();
    // Steps over whatever precedes the root element, such as the XML declaration or comments.
    while (node && !node->ToElement()) {
        node = node->NextSibling();
    }
    amv::asset::AssetFile file;
    if (!node) {
        error = "no root element";
        return {};
    }
    KRUXMLDocument framed;
    KRUXMLDocument expanded;
    // The order matters: each step reads the root of the document produced by the one before it,
    // and the short circuit stops the chain at the first failure, before a missing root could be
    // dereferenced.
    if (!GatherBodyFrames(*node->ToElement(), framed, error) ||
        !ExpandGenerators(*framed.FirstElement(), expanded, error) ||
        !ReadAssetXml(registry, *expanded.FirstElement(), file, error)) {
        return {};
    }
    return amv::asset::WriteAsset(registry, file, &error);
}

// Builds one description per distinct file name, in object order, and skips materials without a
// name. On failure out is emptied, so a caller never sees a partial set.
bool MaterialDescriptions(const amv::asset::AssetFile& file, std::vector<ImportedMaterialFile>& out,
                          std::string& error) {
    out.clear();
    for (const amv::asset::Object& object : file.objects) {
        if (object.KindName() != amv::asset::kMaterialKind) {
            continue;
        }
        std::string name = object.payload.String("name");
        if (name.empty()) {
            continue;
        }
        // The name becomes a file name, so separators, drive colons and the two directory names
        // are refused.
        if (name == "." || name == ".." || name.find_first_of("/\\:") != std::string::npos) {
            error = "material name " + name + " is not a plain file name";
            out.clear();
            return false;
        }
        for (char& c : name) {
            // The cast to unsigned char is needed because tolower is undefined for negative
            // values, which a plain char may hold.
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        std::string fileName = name;
        fileName += ".krmat";
        bool known = false;
        for (const ImportedMaterialFile& earlier : out) {
            // Names are compared after lowercasing, so Steel and STEEL both become steel.krmat and
            // the first one is kept. A later duplicate is skipped before its effect and colour are
            // looked at.
            known = known || earlier.fileName == fileName;
        }
        if (known) {
            continue;
        }
        const std::string& named = object.payload.String("effect");
        if (named == "." || named == ".." || named.find_first_of("/\\:") != std::string::npos) {
            error = "material " + name + ": effect " + named + " is not a plain file name";
            out.clear();
            return false;
        }
        const std::vector<float>& colour = object.payload.F32s("colour");
        std::string text = "<material fx=\"";
        text += Escaped(named.empty() ? std::string("Default.fx") : named);
        text += "\" name=\"";
        text += Escaped(name);
        text += "\">\n    <param name=\"DiffuseColor\" type=\"vector4\">";
        for (size_t i = 0; i < colour.size(); ++i) {
            if (i > 0) {
                text.push_back(',');
            }
            if (!Number(colour[i], text)) {
                error = "material " + name + ": a colour that is not finite";
                out.clear();
                return false;
            }
        }
        text += "</param>\n";
        const std::string& texture = object.payload.String("texture");
        if (!texture.empty()) {
            text += "    <param name=\"DiffuseMap\" type=\"texture\">";
            text += Escaped(texture);
            text += "</param>\n";
        }
        text += "</material>\n";
        out.push_back({fileName, text});
    }
    return true;
}

// Adds the physics systems, physics data and scene nodes of extra to file, and carries over no
// other kind of object. All checks come first and the work is done on a copy, so file is unchanged
// when this returns false.
bool AppendPhysicsSource(const amv::asset::AssetFile& extra, amv::asset::AssetFile& file,
                         std::string& error) {
    using amv::asset::kNoRef;
    using amv::asset::Object;
    using amv::asset::Record;
    if (file.FindFirst(amv::asset::kPhysicsDataKind) != nullptr) {
        error = "the model has physics data of its own";
        return false;
    }
    const std::vector<uint32_t> systems = extra.FindAll(amv::asset::kPhysicsSystemKind);
    for (const uint32_t index : systems) {
        for (const Record& body : extra.objects[index].payload.Records("bodies")) {
            // A mesh reference is an index into extra's objects. Meshes are not carried over, so
            // the index would point at something unrelated in the merged file. The object
            // references of scene nodes are refused below for the same reason.
            if (body.U32("mesh") != kNoRef) {
                error = "physics body " + body.String("name") + " names a mesh";
                return false;
            }
        }
    }
    const Object* scene = extra.FindFirst(amv::asset::kSceneKind);
    if (scene != nullptr) {
        for (const Record& node : scene->payload.Records("nodes")) {
            if (node.U32("object") != kNoRef) {
                error = "scene node " + node.String("name") + " names an object";
                return false;
            }
        }
    }
    amv::asset::AssetFile merged = file;
    // The systems keep their order, so a reference to the n-th becomes the n-th appended.
    std::vector<uint32_t> renumbered(extra.objects.size(), kNoRef);
    for (const uint32_t index : systems) {
        // The size has to be read before the push, when it equals the index the new object is
        // about to get.
        renumbered[index] = static_cast<uint32_t>(merged.objects.size());
        merged.objects.push_back(extra.objects[index]);
    }
    for (const uint32_t index : extra.FindAll(amv::asset::kPhysicsDataKind)) {
        Object data = extra.objects[index];
        std::vector<uint32_t> refs = data.payload.U32s("systems");
        for (uint32_t& ref : refs) {
            // A reference that is out of range, or that points at something other than a system,
            // becomes kNoRef.
            ref = ref < renumbered.size() ? renumbered[ref] : kNoRef;
        }
        data.payload.Set("systems", refs);
        merged.objects.push_back(std::move(data));
    }
    if (scene != nullptr) {
        const std::vector<uint32_t> scenes = merged.FindAll(amv::asset::kSceneKind);
        if (scenes.empty()) {
            // With no scene to join, the whole scene is appended unchanged, since its parent
            // indices refer to its own node list.
            merged.objects.push_back(*scene);
        } else {
            // This reference points into merged.objects, so it is taken only after the last
            // push_back that could move the elements.
            Record& target = merged.objects[scenes.front()].payload;
            std::vector<Record> nodes = target.Records("nodes");
            const int32_t offset = static_cast<int32_t>(nodes.size());
            for (Record node : scene->payload.Records("nodes")) {
                const int32_t parent = node.I32("parent");
                // Parents count from the start of the node list, so they shift by the number of
                // nodes already there: with 5 existing nodes, parent 2 becomes 7. Negative values
                // mark roots and must stay as they are.
                if (parent >= 0) {
                    node.Set("parent", parent + offset);
                }
                nodes.push_back(std::move(node));
            }
            target.Set("nodes", std::move(nodes));
        }
    }
    file = std::move(merged);
    return true;
}
