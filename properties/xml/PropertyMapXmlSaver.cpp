/*
 * Writes property maps as XML, entries sorted by key text, and puts a map that has a file name
 * into a file of its own. SaveMap collects the entries through Visit; SaveEntry then takes the
 * type from the schema and the saver from the registered tables, and MakeNode builds an element or
 * CDATA section. Savers of nested maps come back into SaveMap, so m_current, m_entries and the
 * m_writing stack are put back after nested calls. SaveProperty handles a single value; given a
 * file name it returns an "XMLRef" element and writes the file if its path lies inside the
 * writable root.
 */
#include "properties/xml/PropertyMapXmlSaver.h"

#include "core/strings/KRString.h"
#include "core/util/IKRStream.h"
#include "core/xml/KRUXMLCData.h"
#include "core/xml/KRUXMLDocument.h"
#include "core/xml/KRUXMLElement.h"
#include "core/xml/XMLStreamWriter.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyErrorSink.h"
#include "properties/enums/KRPropertyType.h"
#include "properties/xml/CoreValueLoaders.h"
#include "properties/xml/IErrorSink.h"
#include "properties/xml/IPropertyFileWriter.h"
#include "properties/xml/IPropertyTypeLookup.h"
#include "properties/xml/IWritablePathResolver.h"
#include "properties/xml/XMLRefLoader.h"

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

const StringToken& PropertyElementName() {
    static const StringToken token("Property");
    return token;
}

const StringToken& SaverNameAttribute() {
    static const StringToken token("name");
    return token;
}

const StringToken& TypeAttribute() {
    static const StringToken token("type");
    return token;
}

KRString Narrow(const KRUnicodeString& text) {
    KRString out;
    out.AssignWide(text.CStr());
    return out;
}

// True when path names something strictly below root. Both are taken as written, with "\"
// read as "/"; a ".." step anywhere refuses the path, since the text alone cannot tell where
// it ends up.
bool IsInsideRoot(const KRUnicodeString& path, const KRUnicodeString& root) {
    if (root.IsEmpty()) {
        return false;
    }
    KRUnicodeString base = root;
    base.ReplaceChar(u'\\', u'/');
    uint32_t baseLength = base.GetLength();
    // Trailing slashes are dropped so that "data" and "data/" count as the same root; both give a
    // baseLength of 4.
    while (baseLength > 0 && base.CStr()[baseLength - 1] == u'/') {
        --baseLength;
    }
    KRUnicodeString full = path;
    full.ReplaceChar(u'\\', u'/');
    const char16_t* text = full.CStr();
    const uint32_t length = full.GetLength();

    bool hasStep = false;
    uint32_t start = 0;
    // With root "data", the path "data/maps/a.xml" has steps at 0, 5 and 10; the one at 5 lies
    // past the root and sets hasStep. "data/" and "data/." name the root itself and leave it
    // false.
    while (start <= length) {
        uint32_t end = start;
        while (end < length && text[end] != u'/') {
            ++end;
        }
        const uint32_t stepLength = end - start;
        if (stepLength == 2 && text[start] == u'.' && text[start + 1] == u'.') {
            return false;
        }
        if (start > baseLength && stepLength != 0 && !(stepLength == 1 && text[start] == u'.')) {
            hasStep = true;
        }
        start = end + 1;
    }
    // The slash at baseLength keeps a sibling such as "database/a.xml" out of root "data": its
    // character at index 4 is "b". The length test comes first so that neither that read nor
    // memcmp runs past the path. Characters are compared exactly, case included.
    return length > baseLength && text[baseLength] == u'/' &&
           std::memcmp(text, base.CStr(), baseLength * sizeof(char16_t)) == 0 && hasStep;
}

} // namespace

PropertyMapXmlSaver::PropertyMapXmlSaver(const IPropertyTypeLookup* schema,
                                         IWritablePathResolver* paths, IPropertyFileWriter* files,
                                         IErrorSink* errors)
    : m_schema(schema), m_paths(paths), m_files(files), m_errors(errors) {}

// Deletes the savers in m_savers except this object, which RegisterMapSaver may have put there.
// Those in m_sharedSavers are left to their owners.
PropertyMapXmlSaver::~PropertyMapXmlSaver() {
    const IPropertyValueSaver* self = this;
    for (SaverEntry& entry : m_savers) {
        if (entry.saver != self) {
            delete entry.saver;
        }
    }
}

// Index of the first entry whose code is not below the given one, so it serves both lookup and
// insertion; the table has to stay sorted. For codes 2, 5 and 9 it answers 1 for 5, 2 for 6 and 3
// for 10, which is why lookups check the size before they compare codes.
size_t PropertyMapXmlSaver::LowerBound(const std::vector<SaverEntry>& table, int32_t code) {
    auto it = std::lower_bound(table.begin(), table.end(), code,
                               [](const SaverEntry& entry, int32_t c) { return entry.code < c; });
    return static_cast<size_t>(it - table.begin());
}

// The pointer goes stale as soon as the table is inserted into or erased from.
PropertyMapXmlSaver::SaverEntry* PropertyMapXmlSaver::Lookup(std::vector<SaverEntry>& table,
                                                             int32_t code) {
    const size_t at = LowerBound(table, code);
    return at < table.size() && table[at].code == code ? &table[at] : nullptr;
}

// Takes ownership of the saver. A code registered before gets the new one, and the old one is
// deleted unless it is this object or the same saver again. A null saver records the code in
// m_order and leaves both tables as they are.
void PropertyMapXmlSaver::Register(int32_t code, IPropertyValueSaver* saver) {
    m_order.push_back(code);
    if (saver == nullptr) {
        return;
    }
    // An owned saver displaces a shared one for the same code. Just the table entry goes; the
    // shared saver is not owned and so not deleted.
    if (SaverEntry* shared = Lookup(m_sharedSavers, code)) {
        m_sharedSavers.erase(m_sharedSavers.begin() + (shared - m_sharedSavers.data()));
    }
    const IPropertyValueSaver* self = this;
    if (SaverEntry* existing = Lookup(m_savers, code)) {
        if (existing->saver != self && existing->saver != saver) {
            delete existing->saver;
        }
        existing->saver = saver;
        return;
    }
    m_savers.insert(m_savers.begin() + static_cast<std::ptrdiff_t>(LowerBound(m_savers, code)),
                    SaverEntry{code, saver});
}

void PropertyMapXmlSaver::RegisterSaver(int32_t code, IPropertyValueSaver* saver) {
    Register(code, saver);
}

// Makes this object the saver of the code, which is how nested maps come back into SaveMap.
// Register and the destructor compare with this pointer so that the object is not deleted through
// its own table.
void PropertyMapXmlSaver::RegisterMapSaver(int32_t code) {
    Register(code, this);
}

// Leaves m_order alone and replaces an earlier shared saver without deleting it. An owned saver
// for the code still wins, since FindSaver looks in m_savers first.
void PropertyMapXmlSaver::RegisterShared(int32_t code, IPropertyValueSaver* saver) {
    if (saver == nullptr) {
        return;
    }
    if (SaverEntry* existing = Lookup(m_sharedSavers, code)) {
        existing->saver = saver;
        return;
    }
    m_sharedSavers.insert(m_sharedSavers.begin() +
                              static_cast<std::ptrdiff_t>(LowerBound(m_sharedSavers, code)),
                          SaverEntry{code, saver});
}

IPropertyValueSaver* PropertyMapXmlSaver::FindSaver(int32_t code) const {
    for (const std::vector<SaverEntry>* table : {&m_savers, &m_sharedSavers}) {
        const size_t at = LowerBound(*table, code);
        if (at < table->size() && (*table)[at].code == code) {
            return (*table)[at].saver;
        }
    }
    return nullptr;
}

// While the root is empty, ResolveConfinedPath refuses to write referenced files.
void PropertyMapXmlSaver::SetWritableRoot(const KRUnicodeString& root) {
    m_writableRoot = root;
}

// Without a schema or a visitable map the element stays as it was. The map must not change while
// it is being written, because the collected entries keep plain holder pointers.
void PropertyMapXmlSaver::SaveMap(IKRPropertyContainer& map, KRUXMLElement& element) {
    auto* visitable = dynamic_cast<IKRPropertyVisitable*>(&map);
    if (visitable == nullptr || m_schema == nullptr) {
        return;
    }
    // Nested maps come back through here from their savers: each level keeps its own list
    // and element.
    const void* const identity = dynamic_cast<const void*>(&map);
    // The identity is the address of the complete object, so one object reached through different
    // base classes compares equal. MakeNode already leaves out a nested map that is being written;
    // this check also covers calls that come here directly.
    if (IsWriting(identity)) {
        return;
    }
    m_writing.push_back(identity);
    KRUXMLNode* const outerCurrent = m_current;
    std::vector<CollectedEntry>* const outerEntries = m_entries;
    m_current = &element;
    std::vector<CollectedEntry> entries;
    entries.reserve(static_cast<size_t>(std::max(map.Count(), 0)));
    m_entries = &entries;
    visitable->VisitEntries(*this);
    // Put back before the entries are saved, so that a Visit during the loop below cannot add to
    // the list it walks.
    m_entries = outerEntries;

    // Key identity order changes from run to run; files must not.
    std::sort(entries.begin(), entries.end(), [](const CollectedEntry& a, const CollectedEntry& b) {
        return a.key.LessText(b.key);
    });
    for (const CollectedEntry& entry : entries) {
        SaveEntry(entry.key, entry.holder);
    }
    m_current = outerCurrent;
    m_writing.pop_back();
}

bool PropertyMapXmlSaver::IsWriting(const void* identity) const {
    return identity != nullptr &&
           std::find(m_writing.begin(), m_writing.end(), identity) != m_writing.end();
}

// Null for values that are neither map nor vector, and for map or vector values that hold nothing;
// IsWriting answers false for null.
const void* PropertyMapXmlSaver::NestedIdentity(const KRPropertyValue& value) {
    if (const auto* map = dynamic_cast<const MapPropertyValue*>(&value)) {
        return map->Get() != nullptr ? dynamic_cast<const void*>(map->Get()) : nullptr;
    }
    if (const auto* vector = dynamic_cast<const VectorPropertyValue*>(&value)) {
        return vector->Get() != nullptr ? dynamic_cast<const void*>(vector->Get()) : nullptr;
    }
    return nullptr;
}

void PropertyMapXmlSaver::Save(const KRPropertyValue& value, KRUXMLElement& element) {
    const auto* mapValue = dynamic_cast<const MapPropertyValue*>(&value);
    if (mapValue != nullptr && mapValue->Get() != nullptr) {
        SaveMap(*mapValue->Get(), element);
    }
}

// Collects instead of writing, because SaveMap sorts the entries first. The type code is ignored
// since SaveEntry asks the schema for it.
void PropertyMapXmlSaver::Visit(const StringToken& key, int32_t /*typeCode*/,
                                KRPropertyValueRef* holder) {
    if (m_entries != nullptr) {
        m_entries->push_back(CollectedEntry{key, holder});
    }
}

// Entries without a value, unknown to the schema, marked NotSerialized or without a saver are
// skipped silently. m_schema is not checked here: SaveMap has already returned when it is null.
void PropertyMapXmlSaver::SaveEntry(const StringToken& key, const KRPropertyValueRef* holder) {
    if (holder == nullptr || !holder->HasValue()) {
        return;
    }
    // The schema types the entry, not the value: a file must read back as the key expects.
    int32_t code = 0;
    if (!m_schema->FindTypeCode(key, code) || code == KRPropertyType::NotSerialized) {
        return;
    }
    IPropertyValueSaver* saver = FindSaver(code);
    if (saver == nullptr) {
        return;
    }
    KRUXMLNode* node = MakeNode(key, code, *saver, *holder->GetValue());
    if (node == nullptr) {
        return;
    }
    // The element takes the node over; with no element to take it, the node is deleted here.
    if (m_current != nullptr) {
        m_current->LinkEndChild(node);
    } else {
        delete node;
    }
}

// Null means there is nothing to link; otherwise the caller owns the node. The checks on the value
// run before a node is made, so a refused value leaves nothing to free.
KRUXMLNode* PropertyMapXmlSaver::MakeNode(const StringToken& name, int32_t typeCode,
                                          IPropertyValueSaver& saver,
                                          const KRPropertyValue& value) {
    // A map or vector that is already being written holds itself: it is left out here.
    const void* const nested = NestedIdentity(value);
    if (IsWriting(nested)) {
        return nullptr;
    }
    if (!saver.CanSave(value)) {
        // Left out rather than written empty: the loader would make a value of its own of it.
        Report("Property '%s' is not written: its value is not of type '%s'",
               name.IsEmpty() ? "" : name.CStr(), PropertyTypeName(typeCode));
        return nullptr;
    }
    if (saver.WritesCData()) {
        KRUXMLCData* section = MakeCDataProperty(name, typeCode);
        if (section == nullptr) {
            return nullptr;
        }
        std::vector<uint8_t> bytes;
        saver.SaveBytes(value, bytes);
        if (!bytes.empty()) {
            // The size is cast to 32 bits for AppendSpace, so payload and existing bytes together
            // must stay below the 32-bit limit. For key "ab" the section already has 3 bytes, and
            // a payload of 5 makes it 8.
            uint8_t* at = bytes.size() < std::numeric_limits<uint32_t>::max() - section->GetLength()
                              ? section->AppendSpace(static_cast<uint32_t>(bytes.size()))
                              : nullptr;
            // The section is dropped rather than returned with a key and no value, which would
            // read as an empty payload.
            if (at == nullptr) {
                delete section;
                return nullptr;
            }
            std::memcpy(at, bytes.data(), bytes.size());
        }
        return section;
    }
    KRUXMLElement* element = MakePropertyElement(name, typeCode);
    if (element == nullptr) {
        return nullptr;
    }
    // SaveEntry links to m_current, so it points at the new element while the saver runs and goes
    // back afterwards; later siblings then land in the outer element.
    KRUXMLNode* const outerCurrent = m_current;
    m_current = element;
    // A map marks itself in SaveMap; a vector is marked here, around its elements.
    const bool vector = nested != nullptr && dynamic_cast<const VectorPropertyValue*>(&value);
    if (vector) {
        m_writing.push_back(nested);
    }
    saver.Save(value, *element);
    if (vector) {
        m_writing.pop_back();
    }
    m_current = outerCurrent;
    return element;
}

// A non-empty file name overrides typeCode: the node becomes an "XMLRef" and the value goes to the
// file. The element is returned even when that file could not be written; the failure shows in
// m_unwrittenFiles.
KRUXMLNode* PropertyMapXmlSaver::SaveProperty(const StringToken& name, int32_t typeCode,
                                              const KRPropertyValue& value,
                                              const KRUnicodeString& fileName) {
    if (!fileName.IsEmpty()) {
        KRUXMLElement* element = MakePropertyElement(name, KRPropertyType::XMLRef);
        if (element == nullptr) {
            ++m_unwrittenFiles;
            return nullptr;
        }
        element->SetStringAttribute(ValAttribute(), Narrow(fileName));
        WriteReferencedFile(name, value, fileName);
        return element;
    }
    IPropertyValueSaver* saver = FindSaver(typeCode);
    if (saver == nullptr) {
        return nullptr;
    }
    return MakeNode(name, typeCode, *saver, value);
}

KRUXMLNode* PropertyMapXmlSaver::WriteProperty(const StringToken& name, int32_t typeCode,
                                               const KRPropertyValue& value,
                                               const KRUnicodeString& fileName) {
    return SaveProperty(name, typeCode, value, fileName);
}

// The caller owns the element until it is linked. An empty name is written as an empty attribute,
// whereas MakeCDataProperty falls back to the type name.
KRUXMLElement* PropertyMapXmlSaver::MakePropertyElement(const StringToken& name, int32_t typeCode) {
    KRUXMLElement* element = KRUXMLElement::Create(PropertyElementName());
    if (element == nullptr) {
        return nullptr;
    }
    element->SetAttribute(SaverNameAttribute(), name.IsEmpty() ? "" : name.CStr());
    element->SetAttribute(TypeAttribute(), PropertyTypeName(typeCode));
    return element;
}

KRUXMLCData* PropertyMapXmlSaver::MakeCDataProperty(const StringToken& name, int32_t typeCode) {
    // The CDATA form has no attributes: the key and its zero byte lead the bytes.
    const char* key = name.IsEmpty() ? PropertyTypeName(typeCode) : name.CStr();
    // The 1 is for the zero byte, which memcpy copies along: key "ab" takes 3 bytes, and the
    // value's bytes start at index 3.
    const size_t length = std::strlen(key) + 1;
    KRUXMLCData* section = KRUXMLCData::Create();
    if (section == nullptr) {
        return nullptr;
    }
    uint8_t* bytes = length < std::numeric_limits<uint32_t>::max()
                         ? section->SetSize(static_cast<uint32_t>(length))
                         : nullptr;
    if (bytes == nullptr) {
        delete section;
        return nullptr;
    }
    std::memcpy(bytes, key, length);
    return section;
}

void PropertyMapXmlSaver::WriteReferencedFile(const StringToken& name, const KRPropertyValue& value,
                                              const KRUnicodeString& fileName) {
    // The file is written as a map; anything else would come out as an empty map over the
    // file the value was read from.
    const auto* mapValue = dynamic_cast<const MapPropertyValue*>(&value);
    if (mapValue == nullptr || mapValue->Get() == nullptr) {
        Report("XMLRef file '%s' is not written: its value is not a property map",
               Narrow(fileName).CStr());
        ++m_unwrittenFiles;
        return;
    }
    // The value goes through SaveProperty again with an empty file name, so it is written out in
    // full and not as another reference.
    KRUXMLDocument document;
    document.LinkEndChild(
        SaveProperty(name, KRPropertyType::PropertyMap, value, KRUnicodeString()));
    KRUnicodeString path;
    // The tests run left to right, so the destination is opened last, once there is content and
    // the path was accepted. A map that is already being written gives no child and stops at the
    // first test.
    if (document.FirstChild() == nullptr || !ResolveConfinedPath(fileName, path) ||
        !WriteDocument(document, path)) {
        ++m_unwrittenFiles;
    }
}

// The path can be filled even when the answer is false, so it counts just after true. The null
// check on m_files also serves WriteDocument, which uses it unchecked.
bool PropertyMapXmlSaver::ResolveConfinedPath(const KRUnicodeString& fileName,
                                              KRUnicodeString& path) {
    if (m_paths == nullptr || m_files == nullptr) {
        return false;
    }
    // The name was read from data: it may not leave the folder, whatever the resolver does.
    KRUnicodeString name;
    if (!XMLRefLoader::NormaliseName(fileName, name)) {
        Report("XMLRef file name '%s' is not inside the writable folder", Narrow(fileName).CStr());
        return false;
    }
    if (m_writableRoot.IsEmpty()) {
        Report("XMLRef file '%s' is not written: no writable folder is set",
               Narrow(fileName).CStr());
        return false;
    }
    if (!m_paths->ResolveWritablePath(UnicodeStringToken(name), path) || path.IsEmpty()) {
        return false;
    }
    // NormaliseName judged the name from the data; this judges what the resolver made of it, which
    // can be a different place.
    if (!IsInsideRoot(path, m_writableRoot)) {
        Report("XMLRef file '%s' resolves to '%s', outside the writable folder",
               Narrow(fileName).CStr(), Narrow(path).CStr());
        return false;
    }
    return true;
}

bool PropertyMapXmlSaver::WriteDocument(const KRUXMLNode& document, const KRUnicodeString& path) {
    IKRStream* stream = m_files->BeginReplacing(path);
    if (stream == nullptr) {
        return false;
    }
    const bool written = stream->IsOpen() && XMLStreamWriter::Write(document, *stream);
    // FinishReplacing stands on the left so that it also runs after a failed write: a stream that
    // was begun gets finished and is told whether the content was written. Success needs both.
    return m_files->FinishReplacing(stream, written) && written;
}

// Texts longer than 511 characters are cut, as vsnprintf keeps the last byte of the buffer for the
// zero.
void PropertyMapXmlSaver::Report(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    if (m_errors != nullptr) {
        m_errors->Report(text);
    } else {
        // The text goes in as an argument of "%s" because names from data may contain percent
        // signs, which would otherwise be read as format directives.
        ReportPropertyError("%s", text);
    }
}

// A map value that holds no map is accepted as well: Save then adds nothing, and the element keeps
// just its name and type.
bool PropertyMapXmlSaver::CanSave(const KRPropertyValue& value) const {
    return dynamic_cast<const MapPropertyValue*>(&value) != nullptr;
}
