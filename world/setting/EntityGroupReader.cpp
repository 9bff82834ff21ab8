/*
 * Reads one entity group from its property map: the group id goes out through a parameter, while
 * the names and the two disable flags come back as a record. MakeEntry is the same read behind the
 * general entry interface.
 */
#include "world/setting/EntityGroupReader.h"

#include "app/flow/StoryDataReads.h"
#include "core/strings/StringToken.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyVector.h"

std::unique_ptr<EntityGroupRecord> EntityGroupReader::Read(const IKRPropertyContainer& entry,
                                                           StringToken& groupId) {
    static const StringToken kGroupIdKey("EntityGroupID");
    static const StringToken kNamesKey("EntityDescriptionNameList");
    static const StringToken kAdultKey("AdultDisable");
    static const StringToken kBabyKey("BabyDisable");
    // Set before the early return, so the caller's id is overwritten even when no record comes
    // back.
    groupId = story_data::ReadToken(entry, kGroupIdKey, StringToken());
    const KRPropertyVector* names = story_data::VectorAt(entry, kNamesKey);
    if (names == nullptr || names->Count() == 0) {
        return nullptr;
    }
    auto record = std::make_unique<EntityGroupRecord>();
    record->adultDisable = story_data::ReadBool(entry, kAdultKey, false);
    record->babyDisable = story_data::ReadBool(entry, kBabyKey, false);
    record->descriptionNames.reserve(static_cast<size_t>(names->Count()));
    for (int32_t i = 0; i < names->Count(); ++i) {
        KRUnicodeString name;
        // Elements that give no text are skipped: three elements with one unreadable give two
        // names, and a list with none readable still gives a record, with no names.
        if (story_data::WideTextOf(names->HolderAt(i), name)) {
            record->descriptionNames.push_back(std::move(name));
        }
    }
    return record;
}

std::unique_ptr<IBuildableDescriptionEntry>
EntityGroupReader::MakeEntry(IKRPropertyContainer& element, StringToken& groupId) {
    return Read(element, groupId);
}
