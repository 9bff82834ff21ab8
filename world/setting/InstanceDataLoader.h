#pragma once

#include "app/flow/SettingServices.h"
#include "core/strings/StringToken.h"

#include <vector>

class IKRPropertyContainer;
class IMemoryReportSink;
class ISettingResources;
class InstanceDataStore;
class PropertyKeySchema;

// The setting manager's instance-data loader: before a setting's entities are built it
// completes the stored star animals from their saved data ("StarAnimalInstanceData"), and when
// a setting is left it cuts star animals back to the keys a save keeps.
class InstanceDataLoader final : public IInstanceDataLoader {
public:
    static constexpr const char16_t* kKeepListPath =
        u"Actors/Animal/Data/StarAnimalSaveToInstanceData.dsc";

    // None is owned; all outlive the loader. The schema decides how nested values are copied;
    // log, when given, tells the trim's outcome.
    InstanceDataLoader(ISettingResources* resources, const PropertyKeySchema* schema,
                       IMemoryReportSink* log = nullptr);

    // Reads "FullyLoadInstanceDataForExhibit", "InstanceName", "FullyLoadInstanceDataForFamily"
    // and "FullyLoadNonGalleryInstanceData" from the parameters; the first rule that applies
    // chooses the entity instances completed.
    void FullyLoadInstanceData(const IKRPropertyContainer& parameters, InstanceDataStore& store);
    // Star animals keep only the keys of the keep-list and lose their thumbnails. Without a
    // keep-list nothing is trimmed.
    void TrimStarAnimals(InstanceDataStore& store);

    // IInstanceDataLoader: a store of another kind is left alone.
    void Prepare(const IKRPropertyContainer& setting, IInstanceDataStore& store) override;
    void FlushInto(IInstanceDataStore& store) override;

private:
    // False when the file does not load or lacks its list.
    bool LoadKeepList(std::vector<StringToken>& out);
    void Log(const char* line);

    ISettingResources* m_resources;
    const PropertyKeySchema* m_schema;
    IMemoryReportSink* m_log;
};
