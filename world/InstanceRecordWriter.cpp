#include "world/InstanceRecordWriter.h"

#include "app/flow/StoryDataReads.h"
#include "core/strings/KRUnicodeString.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "world/Entity.h"
#include "world/WorldKeys.h"

#include <set>
#include <string>

KRIntrusivePointer<KRPropertyMap> InstanceRecordWriter::BuildRecord(Entity& entity) {
    KRIntrusivePointer<KRPropertyMap> record(new KRPropertyMap());
    if (record == nullptr) {
        return nullptr;
    }
    KRPropertyMap::SetUnicodeString(*record, kWorldKeyDescriptionName, entity.GetDescriptionName());
    // The keys of every list first, each once: lists of several layers may name one key.
    std::vector<KRPropertyValueRef*> lists;
    entity.CollectIfPresent(kWorldKeySaveToInstanceData, lists);
    std::vector<StringToken> keys;
    std::set<std::string> seen;
    for (KRPropertyValueRef* holder : lists) {
        const KRPropertyVector* list = story_data::VectorOf(holder);
        if (list == nullptr) {
            continue;
        }
        for (int32_t i = 0; i < list->Count(); ++i) {
            StringToken key;
            if (story_data::NameOf(list->HolderAt(i), key) && key.CStr() != nullptr &&
                seen.insert(key.CStr()).second) {
                keys.push_back(key);
            }
        }
    }
    for (const StringToken& key : keys) {
        const KRPropertyValueRef* value = entity.Get(key);
        if (value != nullptr && value->HasValue()) {
            record->Set(key, KRPropertyValueRef::Clone(value));
        }
    }
    return record;
}
