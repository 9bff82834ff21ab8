#pragma once

#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringToken.h"
#include "properties/PropertyVisitors.h"
#include "properties/xml/IPropertyValueSaver.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class IErrorSink;
class IKRPropertyContainer;
class IPropertyFileWriter;
class IPropertyTypeLookup;
class IWritablePathResolver;
class KRPropertyValue;
class KRPropertyValueRef;
class KRUXMLCData;
class KRUXMLElement;
class KRUXMLNode;

// Writes property maps as "Property" elements, the form the map loader reads back. One saver
// per type code; a map's entries go out in byte order of their key texts, each typed by the
// schema rather than by its value, and whatever cannot be written (no value, a key the schema
// does not know or keeps out of files, a type without a saver) is left out without a word.
// A value that its type's saver cannot read (one of another payload family than the schema's
// type) is left out too, with a report: written, it would read back as another value.
// The registry is also the saver of "propertymap" values, and the element writer through
// which the container savers write their children.
//
// A vector element that was read from a file of its own goes back into that file, leaving an
// "XMLRef" element behind. Those names come from loaded data, so the file is only written
// when the name stays inside the writable folder the owner set and the resolved path lies
// under it; anything else is refused with a report and only the "XMLRef" element is written.
// Files are written under a temporary name and moved into place once complete.
//
// Main thread only; one map tree at a time (re-entrant through nested maps).
class PropertyMapXmlSaver final : public IPropertySaverRegistry,
                                  public IPropertyElementWriter,
                                  public IPropertyValueSaver,
                                  private IKRPropertyVisitor {
public:
    // None is owned. Without a schema no map entry is written; without a path resolver, file
    // writer or writable folder no referenced file is. Reports go to errors, or to the property
    // error sink when it is null.
    explicit PropertyMapXmlSaver(const IPropertyTypeLookup* schema,
                                 IWritablePathResolver* paths = nullptr,
                                 IPropertyFileWriter* files = nullptr,
                                 IErrorSink* errors = nullptr);
    ~PropertyMapXmlSaver() override;

    PropertyMapXmlSaver(const PropertyMapXmlSaver&) = delete;
    PropertyMapXmlSaver& operator=(const PropertyMapXmlSaver&) = delete;

    // The registry takes the saver, replacing (and deleting) an earlier one of the code and
    // taking the code over from a shared saver. Null is ignored.
    void Register(int32_t code, IPropertyValueSaver* saver);
    void RegisterSaver(int32_t code, IPropertyValueSaver* saver) override;
    // The registry itself as the saver of code (16, "propertymap"); never deleted.
    void RegisterMapSaver(int32_t code) override;
    // A saver the registry does not own, used for the code until one of its own is registered.
    void RegisterShared(int32_t code, IPropertyValueSaver* saver);
    IPropertyElementWriter& GetElementWriter() override { return *this; }

    // The code's own saver, else its shared one, else null.
    IPropertyValueSaver* FindSaver(int32_t code) const;
    int32_t GetSaverCount() const { return static_cast<int32_t>(m_savers.size()); }
    // Every code given to Register, in call order (repeats included).
    const std::vector<int32_t>& GetRegistrationOrder() const { return m_order; }

    // Referenced files are written only below this folder (a path as the resolver answers
    // them; "\" counts as "/"). Empty, the default, writes none.
    void SetWritableRoot(const KRUnicodeString& root);
    const KRUnicodeString& GetWritableRoot() const { return m_writableRoot; }

    // Writes the map's entries into element as "Property" children.
    void SaveMap(IKRPropertyContainer& map, KRUXMLElement& element);
    // The saver of 16: a map value's entries into element.
    void Save(const KRPropertyValue& value, KRUXMLElement& element) override;
    bool CanSave(const KRPropertyValue& value) const override;

    // One value as a new node for the caller to append, or null when there is no saver for
    // the type or the saver cannot write the value (reported). A non-empty file name makes an
    // "XMLRef" element naming the file and writes the value, as a map, into that file (a value that
    // is no map leaves the file alone).
    KRUXMLNode* SaveProperty(const StringToken& name, int32_t typeCode,
                             const KRPropertyValue& value, const KRUnicodeString& fileName);
    KRUXMLNode* WriteProperty(const StringToken& name, int32_t typeCode,
                              const KRPropertyValue& value,
                              const KRUnicodeString& fileName) override;

    // A new "Property" element with "name" (empty for the empty token) and "type", in that
    // order; null when the pool is exhausted.
    static KRUXMLElement* MakePropertyElement(const StringToken& name, int32_t typeCode);
    // A new CDATA section holding the name's text (the type's name for an empty name) and a
    // zero byte, for the value's bytes to follow; null when memory runs out.
    static KRUXMLCData* MakeCDataProperty(const StringToken& name, int32_t typeCode);

    // Referenced files met since the saver was made (or the count reset) that were not
    // written: refused names, no path, or a write that failed. A save is whole only when this
    // stayed at 0.
    uint32_t GetUnwrittenFileCount() const { return m_unwrittenFiles; }
    void ResetUnwrittenFileCount() { m_unwrittenFiles = 0; }

private:
    struct SaverEntry {
        int32_t code;
        IPropertyValueSaver* saver;
    };
    struct CollectedEntry {
        StringToken key;
        KRPropertyValueRef* holder;
    };

    // CollectEntry: the visited map's entries into the list being collected.
    void Visit(const StringToken& key, int32_t typeCode, KRPropertyValueRef* holder) override;
    void SaveEntry(const StringToken& key, const KRPropertyValueRef* holder);
    // The node of one value written by saver, or null.
    KRUXMLNode* MakeNode(const StringToken& name, int32_t typeCode, IPropertyValueSaver& saver,
                         const KRPropertyValue& value);
    void WriteReferencedFile(const StringToken& name, const KRPropertyValue& value,
                             const KRUnicodeString& fileName);
    // Where the file goes, or false (reported when the name or path is refused).
    bool ResolveConfinedPath(const KRUnicodeString& fileName, KRUnicodeString& path);
    // Prints the document to path through a temporary file; false when anything failed.
    bool WriteDocument(const KRUXMLNode& document, const KRUnicodeString& path);
    void Report(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Index of the first entry whose code is not below code.
    static size_t LowerBound(const std::vector<SaverEntry>& table, int32_t code);
    bool IsWriting(const void* identity) const;
    // The map or vector a value holds, or null for any other value.
    static const void* NestedIdentity(const KRPropertyValue& value);
    static SaverEntry* Lookup(std::vector<SaverEntry>& table, int32_t code);

    std::vector<SaverEntry> m_savers;       // owned, sorted by code; 16 may be this
    std::vector<SaverEntry> m_sharedSavers; // not owned, sorted by code
    std::vector<int32_t> m_order;
    KRUXMLNode* m_current = nullptr;
    const IPropertyTypeLookup* m_schema;
    IWritablePathResolver* m_paths;
    IPropertyFileWriter* m_files;
    IErrorSink* m_errors;
    KRUnicodeString m_writableRoot;
    std::vector<CollectedEntry>* m_entries = nullptr;
    uint32_t m_unwrittenFiles = 0;
    // The maps and vectors being written, outermost first: one that holds itself, directly or
    // further down, is left out where it comes round again instead of written without end.
    std::vector<const void*> m_writing;
};
