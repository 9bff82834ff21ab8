/*
 * Copies properties between containers, with the keys to copy named by lists that are themselves
 * properties. CopyListedKeys does the work in two passes, gathering keys and then copying values.
 * For a saved record the entity is both key holder and source; for template data the target holds
 * the lists and receives the values.
 */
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
#include <vector>

void CopyListedKeys(const IKRPropertyContainer& keyHolder, const StringToken& listKey,
                    const IKRPropertyContainer& source, IKRPropertyContainer& target) {
    // The keys of every list first, each once: lists of several layers may name one key.
    std::vector<KRPropertyValueRef*> lists;
    keyHolder.CollectIfPresent(listKey, lists);
    std::vector<StringToken> keys;
    std::set<std::string> seen;
    for (KRPropertyValueRef* holder : lists) {
        const KRPropertyVector* list = story_data::VectorOf(holder);
        if (list == nullptr) {
            continue;
        }
        for (int32_t i = 0; i < list->Count(); ++i) {
            StringToken key;
            // The order of the tests matters: a std::string must not be built from a null pointer,
            // and the insert both checks and marks the key. Lists (A, B) and (B, C) give A, B, C,
            // in order of first appearance.
            if (story_data::NameOf(list->HolderAt(i), key) && key.CStr() != nullptr &&
                seen.insert(key.CStr()).second) {
                keys.push_back(key);
            }
        }
    }
    for (const StringToken& key : keys) {
        const KRPropertyValueRef* value = source.Get(key);
        // A key with no value in the source is skipped, so whatever the target already has under
        // it remains.
        if (value != nullptr && value->HasValue()) {
            target.Set(key, KRPropertyValueRef::Clone(value));
        }
    }
}

KRIntrusivePointer<KRPropertyMap> InstanceRecordWriter::BuildRecord(Entity& entity) {
    KRIntrusivePointer<KRPropertyMap> record(new KRPropertyMap());
    if (record == nullptr) {
        return nullptr;
    }
    // Written whether or not a list names it, so a record has its description name even when the
    // entity has no lists.
    KRPropertyMap::SetUnicodeString(*record, kWorldKeyDescriptionName, entity.GetDescriptionName());
    CopyListedKeys(entity, kWorldKeySaveToInstanceData, entity, *record);
    return record;
}

void CopyFromTemplateData(const IKRPropertyContainer& templateData, IKRPropertyContainer& target) {
    static const StringToken listKey("CopyFromTemplateData");
    // The keys are gathered before the first copy, so a copied list cannot add to them.
    CopyListedKeys(target, listKey, templateData, target);
}
