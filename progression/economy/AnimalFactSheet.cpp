/*
 * Pairs an animal's template entry with its own instance data and ties the data to a picture
 * through a GUID. The factory writes the GUID into the data and has the picture loaded; on release
 * it reads the GUID back to drop that picture. The getters read from the entry or the data at each
 * call and fall back to a default when their container is null.
 */
#include "progression/economy/AnimalFactSheet.h"

#include "core/util/IIdSource.h"
#include "progression/economy/ProgressionData.h"
#include "properties/KRPropertyMap.h"
#include "world/setting/InstanceDataStore.h"

namespace {

const StringToken kGuid("GUID");
const StringToken kDefaultImage("DefaultImage");

} // namespace

AnimalFactSheet::AnimalFactSheet(IKRPropertyContainer* entry, IKRPropertyContainer* data)
    : m_entry(entry), m_data(data) {}

uint32_t AnimalFactSheet::GetGuid() const {
    const uint32_t* guid =
        m_data != nullptr ? m_data->GetValueOrDefault<uint32_t>(kGuid, nullptr) : nullptr;
    return guid != nullptr ? *guid : 0;
}

StringToken AnimalFactSheet::EntryToken(const StringToken& key) const {
    return m_entry != nullptr ? ReadToken(*m_entry, key) : StringToken();
}

StringToken AnimalFactSheet::GetFact1LocID() const {
    return EntryToken(StringToken("AnimalFact1LocID"));
}

StringToken AnimalFactSheet::GetFact2LocID() const {
    return EntryToken(StringToken("AnimalFact2LocID"));
}

StringToken AnimalFactSheet::GetPopulationLocID() const {
    return EntryToken(StringToken("PopulationLocID"));
}

StringToken AnimalFactSheet::GetDistributionImageName() const {
    return EntryToken(StringToken("DistributionImageName"));
}

StringToken AnimalFactSheet::GetScaleImageName() const {
    return EntryToken(StringToken("ScaleImageName"));
}

StringToken AnimalFactSheet::GetUnlockableID() const {
    return EntryToken(StringToken("UnlockableID"));
}

bool AnimalFactSheet::GetBoolValue() const {
    return m_entry != nullptr && ReadBool(*m_entry, StringToken("BoolValue"), false);
}

bool AnimalFactSheet::UsesRandom() const {
    // A null entry gives true, the same answer as an entry without the key.
    return m_entry == nullptr || ReadBool(*m_entry, StringToken("UseRandom"), true);
}

std::unique_ptr<AnimalFactSheet> FactSheetFactory::CreateFactSheet(IKRPropertyContainer* entry,
                                                                   IKRPropertyContainer* data) {
    auto sheet = std::make_unique<AnimalFactSheet>(entry, data);
    // Without data there is nowhere to keep a GUID, so the sheet gets neither GUID nor picture,
    // and its release drops nothing.
    if (data == nullptr) {
        return sheet;
    }
    // Must come before the picture is loaded: the picture is registered under the GUID found in
    // this data.
    if (m_guids != nullptr) {
        KRPropertyMap::SetUnsignedIntValue(*data, kGuid, m_guids->NextId());
    }
    if (m_pictures != nullptr && entry != nullptr) {
        const UnicodeStringToken picture = ReadResourceName(*entry, kDefaultImage);
        if (!picture.IsNull() && !picture.IsEmpty()) {
            m_pictures->LoadThumbnailFile(picture, *data);
        }
    }
    return sheet;
}

void FactSheetFactory::ReleaseFactSheet(std::unique_ptr<AnimalFactSheet> sheet) {
    // The GUID is read while the sheet is still alive; the sheet, taken by value, is destroyed
    // when the call ends.
    if (sheet != nullptr && m_pictures != nullptr && sheet->GetData() != nullptr) {
        m_pictures->DropThumbnail(sheet->GetGuid());
    }
}
