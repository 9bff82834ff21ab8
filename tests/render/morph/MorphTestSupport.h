/*
 * Builds what morph tests run on: the XML text of morph spaces, a small loading stack that turns
 * that text into resources, a weight set kept in a list, and a plain mesh to deform. The text
 * helpers nest from the inside out, SectionOf into Target into Group into Space, and the result
 * goes to MorphSpaceFiles::Load, which stores it in a package and requests it back through the
 * database. The sink collects error text along the way, so a test can look at why a load gave
 * null.
 */
#pragma once

#include "../../resources/database/DatabaseTestSupport.h"
#include "../../support/InterleavedMesh.h"

#include "core/strings/StringToken.h"
#include "core/util/MemoryStream.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/PropertyMapFactory.h"
#include "properties/xml/CorePropertyRegistrations.h"
#include "properties/xml/IErrorSink.h"
#include "properties/xml/PropertyLoaderRegistry.h"
#include "render/morph/IMorphWeightSet.h"
#include "render/morph/MeshGeometry.h"
#include "render/morph/MorphSpaceLoader.h"
#include "render/morph/MorphSpaceResource.h"
#include "render/util/VertexStreamLayout.h"
#include "resources/system/ResourceFormatPicker.h"
#include "resources/system/XMLResourceLoader.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace morph_test {

// Keeps error reports in arrival order instead of printing them, so a test can assert on them
// afterwards.
class QuietSink final : public IErrorSink {
public:
    void Report(const char* text) override { texts.emplace_back(text); }
    std::vector<std::string> texts;
};

// Morph-space files as the data set writes them.
inline std::string Section(const std::string& body) {
    return "<Property type='propertymap'>" + body + "</Property>";
}
// The size, vertex count and two lists are written as given, with no check that they agree, so a
// test can also build mismatched sections. The lists are ready-made text for the val attribute.
inline std::string SectionOf(int size, int numVerts, const std::string& indices,
                             const std::string& offsets) {
    return Section("<Property name='SectionSize' type='int' val='" + std::to_string(size) +
                   "'/><Property name='NumVerts' type='int' val='" + std::to_string(numVerts) +
                   "'/><Property name='VertIndices' type='IntList' val='" + indices +
                   "'/><Property name='VertDifs' type='FloatList' val='" + offsets + "'/>");
}
// The name is pasted in unescaped, so a single quote or an ampersand in it would break the XML.
inline std::string Target(const std::string& name, const std::string& sections) {
    return "<Property type='propertymap'><Property name='Name' type='stringtoken' val='" + name +
           "'/><Property name='MorphMeshSections' type='propertyvector'>" + sections +
           "</Property></Property>";
}
inline std::string Group(const std::string& name, const std::string& targets) {
    return "<Property type='propertymap'><Property name='Name' type='stringtoken' val='" + name +
           "'/><Property name='MorphTargets' type='propertyvector'>" + targets +
           "</Property></Property>";
}
inline std::string Space(const std::string& groups) {
    return "<Property type='propertymap'><Property name='MorphGroups' type='propertyvector'>" +
           groups + "</Property></Property>";
}

// Morph spaces loaded as the game loads them: from a package, through the format picker.
class MorphSpaceFiles {
public:
    // The picker and the registry both keep to the same sink. Initialisation follows the order of
    // declaration, not this list, so sink and m_registry must stay declared above m_picker.
    MorphSpaceFiles() : m_picker(m_registry, nullptr, &sink) {
        CoreLoaderServices services;
        services.registry = &m_registry;
        services.mapFactory = &m_maps;
        m_loaders = std::make_unique<CoreLoaderRegistration>(services);
        // Hands the picker's address to the database's loaders, so the picker has to outlive the
        // database.
        RegisterMorphLoaders(*m_db.database, &m_picker);
    }
    // Drops the database first, while the picker, the loaders and the rest of the fixture are
    // still alive.
    ~MorphSpaceFiles() { m_db.database.reset(); }

    // Null when it does not load.
    KRIntrusivePointer<MorphSpaceResource> Load(const std::string& content) {
        // The counter gives each call its own file name, space1.morph, then space2.morph, so a
        // second load cannot be answered with the first one's resource.
        const std::string name = "space" + std::to_string(++m_files) + ".morph";
        m_db.package->Add(name, content);
        ResourceHandle handle =
            m_db.Request(amv_test::W(name).c_str(), true, MorphSpaceResource::kResourceType);
        // The cast gives null both for a missing resource and for one of another type. The
        // returned pointer is built before the local handle goes out of scope.
        return KRIntrusivePointer<MorphSpaceResource>(
            dynamic_cast<MorphSpaceResource*>(handle.AsResource()));
    }

    // A property map read from text by the picker's XML handler; null when it makes none.
    KRIntrusivePointer<IKRPropertyContainer> LoadMap(std::string content) {
        // The stream reads from content's own buffer, which is why content is taken by value and
        // stays alive until Load returns.
        MemoryStream stream(static_cast<uint32_t>(content.size()), content.data());
        return m_picker.GetXmlHandler().Load(stream, UnicodeStringToken(u"desc.pmp"), 13);
    }
    const LoaderEntry* FindLoader(int32_t type) const { return m_db.database->FindLoader(type); }

    QuietSink sink;

private:
    PropertyMapFactory m_maps;
    PropertyLoaderRegistry m_registry{&sink, nullptr};
    std::unique_ptr<CoreLoaderRegistration> m_loaders;
    ResourceFormatPicker m_picker;
    amv_test::DatabaseFixture m_db;
    int m_files = 0;
};

// A weight set in the order its entries were first set.
class ListWeightSet final : public IMorphWeightSet {
public:
    struct Entry {
        StringToken target;
        float weight;
        StringToken base;
    };

    int32_t Count() const override { return static_cast<int32_t>(entries.size()); }
    void GetEntry(int32_t index, StringToken& target, float& weight,
                  StringToken& base) const override {
        // A negative index turns into a huge size_t, so at() throws for it just as for one past
        // the end.
        const Entry& entry = entries.at(static_cast<size_t>(index));
        target = entry.target;
        weight = entry.weight;
        base = entry.base;
    }
    // On a miss the weight is left untouched, so callers must look at the result before using it.
    bool FindWeight(const StringToken& target, float& weight) const override {
        for (const Entry& entry : entries) {
            if (entry.target == target) {
                weight = entry.weight;
                return true;
            }
        }
        return false;
    }
    void SetWeight(const StringToken& target, float weight, const StringToken& base) override {
        // An entry set again is changed in place and keeps its position. A weight of zero does not
        // remove it, so Count does not shrink.
        for (Entry& entry : entries) {
            if (entry.target == target) {
                entry.weight = weight;
                entry.base = base;
                return;
            }
        }
        entries.push_back(Entry{target, weight, base});
    }

    std::vector<Entry> entries;
};

// A shared mesh of interleaved positions and normals (24 bytes a vertex); position of vertex
// i is (i, 2i, 3i), normal (0, 1, 0); one triangle of indices.
inline InterleavedMesh* MakeSharedMesh(int32_t count, const char* key, int32_t section) {
    // Comes from new and is returned raw, so the caller has to take ownership. The count must be
    // at least 3 for the indices 0, 1 and 2 to name real vertices.
    auto* mesh = new InterleavedMesh(count, 6, {{VertexSlot::Position, 3}, {VertexSlot::Normal, 3}},
                                     key, section);
    for (int32_t i = 0; i < count; ++i) {
        // Six floats a vertex: vertex 2 starts at float 12 and holds the position (2, 4, 6).
        float* v = &mesh->data[static_cast<size_t>(i) * 6];
        v[0] = static_cast<float>(i);
        v[1] = 2.0f * static_cast<float>(i);
        v[2] = 3.0f * static_cast<float>(i);
        // Sets just the y of the normal; x and z rely on the mesh data starting at zero.
        v[4] = 1.0f;
    }
    mesh->SetIndices({0, 1, 2});
    return mesh;
}

} // namespace morph_test
