/*
 * Completes saved entity instances from a setting's parameters and cuts star animals down again
 * when the store is flushed. Prepare leads to FullyLoadInstanceData, which chooses the instances
 * to visit and sends a FullLoadVisitor over them to copy their star data over the stored values.
 * FlushInto leads to TrimStarAnimals, which reads the keep-list and sends a StarAnimalTrimVisitor
 * that removes the other keys. The visitors change the store's maps in place. Both entry points
 * act only on an InstanceDataStore and leave another kind of store untouched.
 */
#include "world/setting/InstanceDataLoader.h"

#include "app/flow/SettingWorld.h"
#include "app/flow/StoryDataReads.h"
#include "core/memory/IMemoryReportSink.h"
#include "core/strings/KRString.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyErrorSink.h"
#include "properties/PropertyVisitors.h"
#include "properties/rules/RuleDescription.h"
#include "properties/util/PropertyCopyVisitor.h"
#include "world/setting/InstanceDataStore.h"

#include <algorithm>
#include <cstdio>

namespace {

struct LoaderKeys {
    StringToken forExhibit{"FullyLoadInstanceDataForExhibit"};
    StringToken instanceName{"InstanceName"};
    StringToken forFamily{"FullyLoadInstanceDataForFamily"};
    StringToken nonGallery{"FullyLoadNonGalleryInstanceData"};
    StringToken noDupe{"DoNotDupeEntityInstance"};
    StringToken family{"AnimalFamily"};
    StringToken starData{"StarAnimalInstanceData"};
    StringToken defaultImage{"DefaultImage"};
    StringToken isStar{"IsStarAnimal"};
    StringToken guid{"GUID"};
    StringToken keepList{"StarAnimalSaveToInstanceData"};
};

const LoaderKeys& LoaderKeySet() {
    static const LoaderKeys keys;
    return keys;
}

// Gathers every key of a map.
class LoaderKeyCollector final : public IKRPropertyVisitor {
public:
    void Visit(const StringToken& key, int32_t /*typeCode*/,
               KRPropertyValueRef* /*holder*/) override {
        keys.push_back(key);
    }
    std::vector<StringToken> keys;
};

// Completes one entity instance from its star animal data.
class FullLoadVisitor final : public IEntityVisitor {
public:
    FullLoadVisitor(ISettingResources* resources, const PropertyKeySchema* schema,
                    InstanceDataStore& store, const StringToken& familyFilter)
        : m_resources(resources), m_schema(schema), m_store(store), m_filter(familyFilter) {}

    void Visit(IKRPropertyContainer& e) override {
        const LoaderKeys& keys = LoaderKeySet();
        if (story_data::ReadBool(e, keys.noDupe, false)) {
            return;
        }
        // An empty filter lets every family through. With a filter, an instance is turned away
        // only when it names a different family; one that names none goes on.
        if (!m_filter.IsEmpty()) {
            const StringToken* family = story_data::TokenAt(e, keys.family);
            if (family != nullptr && *family != m_filter) {
                return;
            }
        }
        const UnicodeStringToken dataName = story_data::ReadPath(e, keys.starData);
        // Without a star data name there is nothing to complete. Instances that are not star
        // animals lose the name at the end of a visit, so a later visit stops here.
        if (dataName.IsEmpty()) {
            return;
        }
        KRIntrusivePointer<IKRPropertyContainer> data =
            m_resources != nullptr ? m_resources->RequestPropertyMap(dataName) : nullptr;
        // Saved data that cannot be had is not copied; the rest of the visit still holds.
        if (data != nullptr) {
            CopyOver(*data, e);
        } else {
            KRString text;
            text.AssignWide(dataName.CStr());
            ReportPropertyError("Star animal data \"%.256s\" cannot be loaded; the animal keeps "
                                "its stored values",
                                text.CStr());
        }
        // Read after the copy, because the star data may supply or replace "DefaultImage". The
        // same holds for "IsStarAnimal" below.
        const UnicodeStringToken image = story_data::ReadPath(e, keys.defaultImage);
        if (!image.IsEmpty()) {
            m_store.LoadThumbnailFile(image, e);
        }
        // Both names have been used by now. A star animal keeps them and can be completed from its
        // data again; another instance is left with its plain stored values.
        if (!story_data::ReadBool(e, keys.isStar, false)) {
            e.Remove(keys.starData);
            e.Remove(keys.defaultImage);
        }
    }

private:
    // Every entry of the source, overwriting what the destination holds.
    void CopyOver(IKRPropertyContainer& source, IKRPropertyContainer& destination) {
        auto* visitable = dynamic_cast<IKRPropertyVisitable*>(&source);
        auto* settable = dynamic_cast<IKRPropertySettable*>(&destination);
        if (visitable == nullptr || settable == nullptr || m_schema == nullptr) {
            return;
        }
        PropertyCopyVisitor copier(*settable, *m_schema);
        visitable->VisitEntries(copier);
    }

    ISettingResources* m_resources;
    const PropertyKeySchema* m_schema;
    InstanceDataStore& m_store;
    StringToken m_filter;
};

// Cuts star animals back to the keep-list.
class StarAnimalTrimVisitor final : public IEntityVisitor {
public:
    StarAnimalTrimVisitor(InstanceDataStore& store, const std::vector<StringToken>& keep)
        : m_store(store), m_keep(keep) {}

    void Visit(IKRPropertyContainer& e) override {
        const LoaderKeys& keys = LoaderKeySet();
        if (!story_data::ReadBool(e, keys.isStar, false)) {
            return;
        }
        // The GUID is read before the removal loop, which may strip that key. An instance without
        // one passes 0.
        m_store.DropThumbnail(rule_description::ReadUnsigned(e, keys.guid, 0));
        auto* visitable = dynamic_cast<IKRPropertyVisitable*>(&e);
        if (visitable == nullptr) {
            return;
        }
        // The keys are gathered first and removed afterwards, so that the map is not changed while
        // it is being walked. The collector serves every visit, so it is cleared to drop the
        // previous animal's keys.
        m_collector.keys.clear();
        visitable->VisitEntries(m_collector);
        for (const StringToken& key : m_collector.keys) {
            // Binary search works only because LoadKeepList sorted the list with the same
            // ordering. With a keep-list of A and C, an animal holding A, B and C loses B.
            if (!std::binary_search(m_keep.begin(), m_keep.end(), key)) {
                e.Remove(key);
            }
        }
        ++trimmed;
    }

    int32_t trimmed = 0;

private:
    InstanceDataStore& m_store;
    const std::vector<StringToken>& m_keep;
    LoaderKeyCollector m_collector;
};

} // namespace

InstanceDataLoader::InstanceDataLoader(ISettingResources* resources,
                                       const PropertyKeySchema* schema, IMemoryReportSink* log)
    : m_resources(resources), m_schema(schema), m_log(log) {}

void InstanceDataLoader::Log(const char* line) {
    if (m_log != nullptr) {
        m_log->Write(line);
        m_log->EndLine();
    }
}

// The switches are tried in a fixed order, and the first that is set decides: exhibit, family,
// non-gallery. With both the exhibit flag and a family set, the entities under "InstanceName" are
// visited with an empty filter and the family is not used. With none set, nothing is visited.
void InstanceDataLoader::FullyLoadInstanceData(const IKRPropertyContainer& parameters,
                                               InstanceDataStore& store) {
    const LoaderKeys& keys = LoaderKeySet();
    const StringToken family = story_data::ReadToken(parameters, keys.forFamily, StringToken());
    if (story_data::ReadBool(parameters, keys.forExhibit, false)) {
        FullLoadVisitor visitor(m_resources, m_schema, store, StringToken());
        store.VisitEntityInstances(
            story_data::ReadToken(parameters, keys.instanceName, StringToken()), visitor);
    } else if (!family.IsEmpty()) {
        FullLoadVisitor visitor(m_resources, m_schema, store, family);
        store.VisitAllEntityInstances(visitor);
    } else if (story_data::ReadBool(parameters, keys.nonGallery, false)) {
        FullLoadVisitor visitor(m_resources, m_schema, store, StringToken());
        // The store fills a local list of names before any visit, so the loop does not walk the
        // store's own containers while the visitor changes instances.
        std::vector<StringToken> names;
        store.GetInstanceNames(names);
        for (const StringToken& name : names) {
            if (name != InstanceDataStore::GetGalleryRepositoryName()) {
                store.VisitEntityInstances(name, visitor);
            }
        }
    }
}

// False means that there is no list at all; a list without usable names returns true and leaves
// out empty. Duplicates are kept, which does not affect the search.
bool InstanceDataLoader::LoadKeepList(std::vector<StringToken>& out) {
    out.clear();
    KRIntrusivePointer<IKRPropertyContainer> file =
        m_resources != nullptr ? m_resources->RequestPropertyMap(UnicodeStringToken(kKeepListPath))
                               : nullptr;
    const KRPropertyVector* list =
        file != nullptr ? story_data::VectorAt(*file, LoaderKeySet().keepList) : nullptr;
    if (list == nullptr) {
        return false;
    }
    for (int32_t i = 0; i < list->Count(); ++i) {
        StringToken key;
        if (story_data::NameOf(list->HolderAt(i), key) && !key.IsEmpty()) {
            out.push_back(key);
        }
    }
    std::sort(out.begin(), out.end());
    return true;
}

void InstanceDataLoader::TrimStarAnimals(InstanceDataStore& store) {
    std::vector<StringToken> keep;
    if (!LoadKeepList(keep)) {
        // Trimming without the list would strip every key and the save would keep nothing.
        ReportPropertyError("Star animals are not trimmed: \"%s\" or its list "
                            "\"StarAnimalSaveToInstanceData\" cannot be had",
                            "Actors/Animal/Data/StarAnimalSaveToInstanceData.dsc");
        Log("star animals: keep-list not found, nothing trimmed");
        return;
    }
    StarAnimalTrimVisitor visitor(store, keep);
    store.VisitAllEntityInstances(visitor);
    char line[96];
    // The longest line is 62 characters with a 32-bit int and a 64-bit size_t, so it fits the
    // 96-byte buffer; longer text would be cut off.
    std::snprintf(line, sizeof(line), "star animals: %d trimmed to %zu keys", visitor.trimmed,
                  keep.size());
    Log(line);
}

// The setting's own map serves as the parameters, so the three switches are read from it.
void InstanceDataLoader::Prepare(const IKRPropertyContainer& setting, IInstanceDataStore& store) {
    if (auto* own = dynamic_cast<InstanceDataStore*>(&store)) {
        FullyLoadInstanceData(setting, *own);
    }
}

void InstanceDataLoader::FlushInto(IInstanceDataStore& store) {
    if (auto* own = dynamic_cast<InstanceDataStore*>(&store)) {
        TrimStarAnimals(*own);
    }
}
