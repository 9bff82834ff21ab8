#pragma once

#include "world/EntityWorldServices.h"

// The saved form of an entity: a new map with its "DescriptionName" and a copy of each
// property its "SaveToInstanceData" lists name (every list of every layer).
class InstanceRecordWriter final : public IInstanceRecordWriter {
public:
    KRIntrusivePointer<KRPropertyMap> BuildRecord(Entity& entity) override;
};
