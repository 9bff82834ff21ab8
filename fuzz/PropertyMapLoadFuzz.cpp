// Parses the input as XML and loads the root element's children into a property map with the
// full loader registry, every "XMLRef" answered from a tiny set of in-memory files, then saves
// what was loaded. A line "//file:<name>" starts a file of that name, up to the next such line,
// which XMLRefs of the input can reach (and fan out through). Data errors are reported and loading
// goes on; anything the sanitizers see is a finding, and so is a referenced file written outside
// the writable folder.
#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/KRString.h"
#include "core/strings/StringToken.h"
#include "core/util/IKRStream.h"
#include "core/xml/KRUXMLCData.h"
#include "core/xml/KRUXMLDocument.h"
#include "core/xml/KRUXMLElement.h"
#include "messages/PropertyMapXmlReaderBridge.h"
#include "properties/IArchetypeLookup.h"
#include "properties/IResourceRequester.h"
#include "properties/KRPropertyMap.h"
#include "properties/PropertyMapFactory.h"
#include "properties/enums/StringToEnumConverter.h"
#include "properties/xml/CDataPropertyLoaderRegistry.h"
#include "properties/xml/CorePropertyRegistrations.h"
#include "properties/xml/CoreValueSavers.h"
#include "properties/xml/GameValueLoaders.h"
#include "properties/xml/IErrorSink.h"
#include "properties/xml/IPropertyFileWriter.h"
#include "properties/xml/IPropertyTypeLookup.h"
#include "properties/xml/IWritablePathResolver.h"
#include "properties/xml/PropertyLoaderRegistry.h"
#include "properties/xml/PropertyMapXmlLoader.h"
#include "properties/xml/PropertyMapXmlSaver.h"
#include "properties/xml/ReferencedFileSet.h"
#include "properties/xml/XMLRefLoader.h"
#include "tests/support/MemoryXMLResource.h"

#include "FuzzFileTable.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>

namespace {

// Lets loading go on after an error. Taking the length walks the whole message, so a badly
// terminated one is read past its end where the sanitizers can see it.
class QuietSink final : public IErrorSink {
public:
    void Report(const char* text) override { last = std::strlen(text); }
    size_t last = 0;
};

// Three files: a map, a map that refers back to itself through the other, and a scalar.
class RecordingResources final : public IResourceRequester {
public:
    // Finds the text for a name in two steps, first among the input's own files, then among the
    // three built-in ones. Any other name gives an empty pointer, as for a missing file.
    KRIntrusivePointer<IXMLResource> RequestXML(const UnicodeStringToken& name, bool) override {
        ++requests;
        KRString narrow;
        narrow.AssignWide(name.CStr());
        const char* text = nullptr;
        // The input's files come first, so an input with a "//file:a.xml" section replaces the
        // built-in a.xml.
        const auto named = files.find(narrow.CStr());
        if (named != files.end()) {
            text = named->second.c_str();
        } else if (std::strcmp(narrow.CStr(), "a.xml") == 0) {
            // Its property b refers to b.xml, whose property a refers back here, so following the
            // references a, b, a would never end unless the loader cuts the cycle.
            text = "<Property type='propertymap'><Property name='hp' type='int' val='3'/>"
                   "<Property name='b' type='XMLRef' val='b.xml'/></Property>";
        } else if (std::strcmp(narrow.CStr(), "b.xml") == 0) {
            text = "<Property type='propertymap'><Property name='a' type='XMLRef' val='a.xml'/>"
                   "</Property>";
        } else if (std::strcmp(narrow.CStr(), "c.xml") == 0) {
            // The vector has length 5, not 1, so the loader of unit vectors is given a value that
            // is not normalised.
            text = "<Property type='unitvector3' val='0 3 4'/>";
        }
        if (text == nullptr) {
            return KRIntrusivePointer<IXMLResource>();
        }
        // Each request gets a new resource, even for a name asked for before.
        return KRIntrusivePointer<IXMLResource>(new MemoryXMLResource(text));
    }
    KRIntrusivePointer<IKRPropertyContainer> RequestPropertyMap(const UnicodeStringToken&,
                                                                int32_t) override {
        return KRIntrusivePointer<IKRPropertyContainer>();
    }
    uint64_t requests = 0;
    std::map<std::string, std::string> files;
};

// Knows a single archetype, "Lion", with one integer property. Both lookups hand out the same map
// object, not a copy, and compare the name exactly; any other name gives an empty pointer.
class OneArchetype final : public IArchetypeLookup {
public:
    OneArchetype() : m_map(m_factory.CreateWithPropertyMapName(0)) {
        KRPropertyMap::SetInt(*m_map, StringToken("legs"), 4);
    }
    KRIntrusivePointer<IKRPropertyContainer>
    FindArchetype(const UnicodeStringToken& name) override {
        return KRIntrusivePointer<IKRPropertyContainer>(
            name == UnicodeStringToken(u"Lion") ? m_map.Get() : nullptr);
    }
    KRIntrusivePointer<IKRPropertyContainer> FindArchetype(const char* name) override {
        return KRIntrusivePointer<IKRPropertyContainer>(std::strcmp(name, "Lion") == 0 ? m_map.Get()
                                                                                       : nullptr);
    }

private:
    // Must stay declared before m_map: members are built in this order, and the constructor uses
    // the factory to make the map.
    PropertyMapFactory m_factory;
    KRIntrusivePointer<KRPropertyMap> m_map;
};

// Gives the CDATA loaders and the saver the type code of a few keys. An input must spell one of
// these names exactly to get a typed value.
class FewKeys final : public IPropertyTypeLookup {
public:
    bool FindTypeCode(const StringToken& key, int32_t& code) const override {
        const char* text = key.CStr();
        if (std::strcmp(text, "Count") == 0) {
            code = 0;
        } else if (std::strcmp(text, "Title") == 0) {
            code = 6;
        } else if (std::strcmp(text, "Picture") == 0) {
            code = 24;
        } else if (std::strcmp(text, "List") == 0) {
            code = 18;
        } else if (std::strcmp(text, "Map") == 0) {
            code = 16;
        } else if (std::strcmp(text, "Scale") == 0) {
            code = 2;
        } else {
            // The code is left as the caller had it, so it means something only when the result is
            // true.
            return false;
        }
        return true;
    }
};

// Every name resolves naively under "/save/": the saver alone must keep writes inside.
class NaivePaths final : public IWritablePathResolver {
public:
    bool ResolveWritablePath(const UnicodeStringToken& name, KRUnicodeString& path) override {
        // Joins without looking at the name: "../x" becomes "/save/../x". If the saver lets such a
        // name through, CheckingWriter traps on it.
        path = KRUnicodeString(u"/save/");
        path.AppendChars(name.CStr());
        return true;
    }
};

// Takes writes and forgets them, so that saving runs to its end without touching a disk.
class DiscardingStream final : public IKRStream {
public:
    bool IsOpen() const override { return true; }
    uint32_t Read(void*, uint32_t) override { return 0; }
    // Reports every byte as written, so the saver sees no short write.
    uint32_t Write(const void*, uint32_t count) override { return count; }
    bool Seek(int32_t, int32_t) override { return false; }
    uint32_t Tell() override { return 0; }
    void Close() override {}
    uint32_t Size() override { return 0; }
    uint8_t* Data() override { return nullptr; }
};

// Traps on any path that is not plainly below "/save/".
class CheckingWriter final : public IPropertyFileWriter {
public:
    // Checks the path before there is a stream to write to. The stream stays allocated until
    // FinishReplacing deletes it, so each call here needs a matching one there.
    IKRStream* BeginReplacing(const KRUnicodeString& path) override {
        Check(path);
        return new DiscardingStream();
    }
    // Ends the stream's life, so the caller must not use it afterwards. The result echoes keep: a
    // replacement that is given up reports false.
    bool FinishReplacing(IKRStream* stream, bool keep) override {
        delete stream;
        return keep;
    }

private:
    static void Check(const KRUnicodeString& path) {
        KRString narrow;
        narrow.AssignWide(path.CStr());
        const std::string text = narrow.CStr();
        // The added slash lets one search also find a ".." at the very end: "/save/.." becomes
        // "/save/../" and is caught, while "/save/a..b" passes. The prefix test includes its
        // closing slash, so "/saved/x" fails.
        const std::string slashed = text + "/";
        if (text.compare(0, 6, "/save/") != 0 || slashed.find("/../") != std::string::npos ||
            text.find('\\') != std::string::npos) {
            __builtin_trap();
        }
    }
};

// A table with one name, shared by the two enum types registered in World.
class Buttons final : public StringToEnumConverter {
public:
    Buttons() { AddName("Jump", 3); }
};

// Built once: registration happens at start-up, never per file.
struct World {
    World()
        : cdata(&keys, &sink), registry(&sink, &cdata), files(nullptr),
          saver(&keys, &paths, &writer, &sink) {
        CoreLoaderServices services;
        services.registry = &registry;
        services.mapFactory = &factory;
        services.archetypes = &archetypes;
        services.dependencyCollector = &files;
        // The bridge passed here is the one each run later reads through, so it must be the same
        // object.
        services.publisher = &bridge;
        registration = new CoreLoaderRegistration(services);
        // The loader is given the registry it is itself registered in, so that the contents of a
        // referenced file can be loaded by the same set of loaders.
        registry.Register(17, new XMLRefLoader(&resources, registry));
        registry.Register(12, new EntityHandleLoader(nullptr));
        registry.Register(40027, new NameTableEnumLoader(40027, buttons));
        registry.Register(40034, new NameTableEnumLoader(40034, buttons));
        registry.Register(50002, new TextureValueLoader(nullptr));
        registry.Register(50003, new ResourceNameLoader());
        // The registry was handed the address of cdata at construction, so the loaders added now
        // are within its reach.
        RegisterCDataLoaders(cdata);
        CorePropertySaverRegistration savers(saver, nullptr, nullptr);
        saver.Register(12, MakeScalarValueSaver(12));
        // Has to agree with the "/save/" that NaivePaths puts in front of names and CheckingWriter
        // demands. Change all three together, or ordinary saves will trap.
        saver.SetWritableRoot(KRUnicodeString(u"/save"));
    }

    // Members are built in the order declared here, whatever the initialiser list says. The
    // registries and the saver take pointers to the sink, keys, paths and writer, so those stand
    // before them.
    QuietSink sink;
    FewKeys keys;
    RecordingResources resources;
    OneArchetype archetypes;
    Buttons buttons;
    PropertyMapFactory factory;
    CDataPropertyLoaderRegistry cdata;
    PropertyLoaderRegistry registry;
    ReferencedFileSet files;
    PropertyMapXmlReaderBridge bridge;
    CoreLoaderRegistration* registration;
    NaivePaths paths;
    CheckingWriter writer;
    PropertyMapXmlSaver saver;
};

World& GetWorld() {
    // Lives until exit: the loaders it owns are shared by every run.
    static World* world = new World();
    return *world;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    World& world = GetWorld();
    std::string text(reinterpret_cast<const char*>(data), size);
    // Runs before the parse and the loading, so that the input's files are in place when the first
    // XMLRef asks for one.
    TakeFuzzFiles(text, world.resources.files);
    KRUXMLDocument document;
    document.Parse(text.c_str());
    // Skips nodes that are not elements, such as comments, to reach the root element. The break at
    // the end of the body means that only the first element is loaded.
    for (KRUXMLNode* node = document.FirstChild(); node != nullptr; node = node->NextSibling()) {
        if (node->ToElement() == nullptr) {
            continue;
        }
        KRIntrusivePointer<KRPropertyMap> map(world.factory.CreateWithPropertyMapName(0));
        if (map) {
            // Fills a map that exists already; the call after it makes the loader create the map
            // itself.
            world.registration->GetMapLoader()->LoadInto(*map, *node, nullptr);
        }
        // The whole path once more, with the archetype resolver and the message bridge.
        KRIntrusivePointer<IKRPropertyContainer> resolved =
            world.registration->GetMapLoader()->LoadNewMap(*node, nullptr);
        // An empty result means there is nothing to save. Saving is what exercises the path
        // checks: names go through NaivePaths and then CheckingWriter.
        if (resolved) {
            KRUXMLElement saved(StringToken("Root"));
            world.saver.SaveMap(*resolved, saved);
        }
        // A third route to the same element, through the message bridge. It returns a raw pointer,
        // so a reference is taken and dropped at once, which frees the map if nothing else holds
        // it.
        if (KRPropertyMap* read = world.bridge.ReadPropertyMap(*node->ToElement())) {
            read->AddRef();
            read->Release();
        }
        break;
    }

    // The parser stops at a zero byte, so the CDATA form gets the raw input as its section.
    if (size > 0 && size <= 0xFFFFFFFFu) {
        // The size was bounded just above because SetSize takes 32 bits; the cast below therefore
        // loses nothing.
        KRUXMLElement* holder = KRUXMLElement::Create(StringToken("m"));
        KRUXMLCData* section = KRUXMLCData::Create();
        uint8_t* bytes =
            section != nullptr ? section->SetSize(static_cast<uint32_t>(size)) : nullptr;
        if (holder != nullptr && bytes != nullptr) {
            // Copies from data, not from text, so zero bytes survive: for "a", NUL, "b" the parser
            // sees one byte and the section gets all three.
            std::memcpy(bytes, data, size);
            holder->LinkEndChild(section);
            // The holder now owns the section and deletes it with its other children. Clearing the
            // pointer keeps the delete below from freeing it a second time.
            section = nullptr;
            KRIntrusivePointer<KRPropertyMap> map(world.factory.CreateWithPropertyMapName(0));
            if (map) {
                world.registration->GetMapLoader()->LoadInto(*map, *holder, nullptr);
            }
        }
        // Frees the section only if it was never linked, as when the holder or the buffer could
        // not be made; after linking it is null and this does nothing.
        delete section;
        delete holder;
    }
    return 0;
}
