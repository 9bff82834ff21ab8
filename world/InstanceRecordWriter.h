#pragma once

#include "world/EntityWorldServices.h"

class IKRPropertyContainer;
class StringToken;

// The saved form of an entity: a new map with its "DescriptionName" and a copy of each
// property its "SaveToInstanceData" lists name (every list of every layer).
class InstanceRecordWriter final : public IInstanceRecordWriter {
public:
    KRIntrusivePointer<KRPropertyMap> BuildRecord(Entity& entity) override;
};

// Copies from source into target every key that the lists under listKey on keyHolder name
// (every list of every layer, each key once); keys the source lacks are left alone.
void CopyListedKeys(const IKRPropertyContainer& keyHolder, const StringToken& listKey,
                    const IKRPropertyContainer& source, IKRPropertyContainer& target);

// A description takes from its template the keys its "CopyFromTemplateData" lists name.
void CopyFromTemplateData(const IKRPropertyContainer& templateData, IKRPropertyContainer& target);
