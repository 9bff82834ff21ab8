/*
 * Runs XML text through the property loaders and turns loaded maps back into text, with outside
 * services answered from memory. LoaderWorld wires the in-memory fakes to the CDATA and loader
 * registries, and its Load parses the text and hands the first element to the registered map
 * loader. A test fills the fakes' public maps before loading, reads their recorded lists
 * afterwards, and looks at single values through ValueAt. An observer and an archetype lookup are
 * optional and come from the test, which has to keep them alive as long as the world.
 */
#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/KRString.h"
#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringToken.h"
#include "core/xml/KRUXMLDocument.h"
#include "core/xml/KRUXMLElement.h"
#include "properties/IArchetypeLookup.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/IResourceRequester.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/PropertyMapFactory.h"
#include "properties/xml/CDataPropertyLoaderRegistry.h"
#include "properties/xml/CorePropertyRegistrations.h"
#include "properties/xml/IErrorSink.h"
#include "properties/xml/IPropertyTypeLookup.h"
#include "properties/xml/PropertyLoaderRegistry.h"
#include "properties/xml/PropertyMapXmlLoader.h"
#include "properties/xml/PropertyMapXmlSaver.h"
#include "properties/xml/ReferencedFileSet.h"
#include "properties/xml/XMLRefLoader.h"

#include "MemoryXMLResource.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

// The document's first element, parsed from text, loaded into a new map (null without one).
inline KRIntrusivePointer<IKRPropertyContainer>
LoadMapText(KRUXMLDocument& document, PropertyMapXmlLoader& loader, const std::string& text) {
    document.Parse(text.c_str());
    if (KRUXMLElement* root = document.FirstElement()) {
        return loader.LoadNewMap(*root, nullptr);
    }
    return KRIntrusivePointer<IKRPropertyContainer>();
}

// The map's entries written as the children of a "Root" element, printed.
inline std::string SaveMapText(PropertyMapXmlSaver& saver, IKRPropertyContainer& map) {
    KRUXMLElement root(StringToken("Root"));
    saver.SaveMap(map, root);
    KRString text;
    root.Print(text, 0);
    // A string can't be built from a null pointer, so a null CStr() becomes an empty text here.
    return text.CStr() != nullptr ? text.CStr() : "";
}

class RecordingErrorSink final : public IErrorSink {
public:
    // Copies the text, so a report can be read after the reporter's buffer is gone; text must not
    // be null.
    void Report(const char* text) override { texts.emplace_back(text); }
    std::vector<std::string> texts;
};

// The return value copies the characters before the local string that holds them is destroyed.
inline std::string Utf8(const UnicodeStringToken& token) {
    KRString narrow;
    narrow.AssignWide(token.CStr());
    return narrow.CStr();
}

inline std::string Utf8(const KRUnicodeString& text) {
    KRString narrow;
    narrow.AssignWide(text.CStr());
    return narrow.CStr();
}

// Answers "xml" requests from a small set of in-memory files and records every request.
class MemoryResources final : public IResourceRequester {
public:
    // The name is noted before the lookup, so a missing file shows in requests too, and a file
    // asked for twice is listed twice. Each hit makes a new resource; a miss gives a null pointer.
    KRIntrusivePointer<IXMLResource> RequestXML(const UnicodeStringToken& name,
                                                bool synchronous) override {
        requests.push_back(Utf8(name));
        // One asynchronous request turns this false for good, and later synchronous ones don't
        // turn it back. It also stays true when nothing was requested.
        synchronousOnly = synchronousOnly && synchronous;
        auto it = files.find(Utf8(name));
        if (it == files.end()) {
            return KRIntrusivePointer<IXMLResource>();
        }
        return KRIntrusivePointer<IXMLResource>(new MemoryXMLResource(it->second.c_str()));
    }
    // Answers null whatever is asked and leaves no trace in requests, so a test can't tell from
    // this class whether a map was wanted.
    KRIntrusivePointer<IKRPropertyContainer> RequestPropertyMap(const UnicodeStringToken&,
                                                                int32_t) override {
        return KRIntrusivePointer<IKRPropertyContainer>();
    }

    std::map<std::string, std::string> files;
    std::vector<std::string> requests;
    bool synchronousOnly = true;
};

// Archetype maps by name; records the names asked for.
class MemoryArchetypes final : public IArchetypeLookup {
public:
    KRIntrusivePointer<IKRPropertyContainer>
    FindArchetype(const UnicodeStringToken& name) override {
        // Both overloads end in Find, so wide and narrow requests land in the one asked list in
        // the order they came.
        return Find(Utf8(name));
    }
    KRIntrusivePointer<IKRPropertyContainer> FindArchetype(const char* name) override {
        return Find(name);
    }

    std::map<std::string, KRIntrusivePointer<IKRPropertyContainer>> maps;
    std::vector<std::string> asked;

private:
    KRIntrusivePointer<IKRPropertyContainer> Find(const std::string& name) {
        asked.push_back(name);
        auto it = maps.find(name);
        // A hit hands out the stored map itself, not a copy, so changes made through the result
        // show up in later answers.
        return it == maps.end() ? KRIntrusivePointer<IKRPropertyContainer>() : it->second;
    }
};

// A schema stand-in: keys with fixed type codes.
class FixedKeyTypes final : public IPropertyTypeLookup {
public:
    // On an unknown key the result is false and code keeps the caller's value, so callers must
    // look at the result first.
    bool FindTypeCode(const StringToken& key, int32_t& code) const override {
        auto it = codes.find(key.CStr());
        if (it == codes.end()) {
            return false;
        }
        code = it->second;
        return true;
    }
    std::map<std::string, int32_t> codes;
};

class RecordingObserver final : public IReferencedFileObserver {
public:
    void OnReferencedFile(const KRUnicodeString& fileName) override {
        names.push_back(Utf8(fileName));
    }
    std::vector<std::string> names;
};

// The loading side as the resource system builds it: CDATA registry, loader registry, the
// core registration, the CDATA loaders and the "XMLRef" loader over in-memory files.
struct LoaderWorld {
    // The registries are given the addresses of sibling members, so a LoaderWorld must stay where
    // it was built; a copied or moved one would still point into the old object.
    explicit LoaderWorld(IReferencedFileObserver* observer = nullptr,
                         IArchetypeLookup* archetypes = nullptr)
        : cdata(&schema, &sink), registry(&sink, &cdata) {
        CoreLoaderServices services;
        services.registry = &registry;
        services.mapFactory = &factory;
        services.archetypes = archetypes;
        services.dependencyCollector = observer;
        registration = std::make_unique<CoreLoaderRegistration>(services);
        registry.Register(17, new XMLRefLoader(&resources, registry));
        RegisterCDataLoaders(cdata);
    }

    // The root element's children loaded into a new map (the resolved container).
    KRIntrusivePointer<IKRPropertyContainer> Load(const std::string& text) {
        return LoadMapText(document, *registration->GetMapLoader(), text);
    }

    // Declaration order matters: members are built from the top and destroyed from the bottom. The
    // fakes and the factory therefore exist before the registries that point to them and outlast
    // them, and the registration goes away before the registry it was given.
    FixedKeyTypes schema;
    RecordingErrorSink sink;
    MemoryResources resources;
    PropertyMapFactory factory;
    CDataPropertyLoaderRegistry cdata;
    PropertyLoaderRegistry registry;
    std::unique_ptr<CoreLoaderRegistration> registration;
    KRUXMLDocument document;
};

// The typed payload under a key, or null.
template <class V>
const V* ValueAt(const IKRPropertyContainer& map, const char* key) {
    const KRPropertyValueRef* holder = map.Get(StringToken(key));
    // An absent key and the shared null value both count as no value. A payload of another type
    // also ends as null, through the dynamic_cast below, so a null result doesn't tell the three
    // apart.
    if (holder == nullptr || holder == KRPropertyMap::NullValue()) {
        return nullptr;
    }
    return dynamic_cast<const V*>(holder->GetValue());
}
