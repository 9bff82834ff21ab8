/*
 * Moves a zoo's progress between live objects and the property maps of a save. Several sections
 * only forward the call to an object they were given, and do nothing when that pointer is null.
 * KeptSection works on raw bytes instead, holding a body from Handle until WriteBody. ZooRecord
 * puts the name, the family states and the seen pop-ups into one map, and can also rebuild the
 * family states from the live trackers for display.
 */
#include "progression/userfiles/SaveSections.h"

#include "app/services/PlayTime.h"
#include "core/strings/StringToken.h"
#include "progression/economy/AnimalFamilyCatalog.h"
#include "progression/economy/ProgressionData.h"
#include "progression/economy/TokenEconomy.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyVector.h"
#include "properties/util/IdGenerator.h"
#include "resources/binary/BinaryPropertyMap.h"
#include "world/setting/InstanceDataStore.h"

namespace {

// RefreshFamilyStates loads maps that were saved a moment before under this version, so it has to
// keep pace with the format the trackers write.
constexpr int32_t kCurrentSaveVersion = 11;
const StringToken kShownPopUps("ShownPopUps");

} // namespace

void IdCounterSection::LoadState(IKRPropertyContainer& map, int32_t fileVersion) {
    if (m_ids != nullptr) {
        // The counter is told only whether there is data: version 0 passes false, any other
        // version true.
        m_ids->Load(&map, fileVersion != 0);
    }
}

void IdCounterSection::SaveState(IKRPropertyContainer& map) {
    if (m_ids != nullptr) {
        m_ids->Save(&map);
    }
}

void PlayTimeSection::LoadState(IKRPropertyContainer& map, int32_t fileVersion) {
    if (m_tracker != nullptr) {
        m_tracker->LoadFrom(map, fileVersion);
    }
}

void PlayTimeSection::SaveState(IKRPropertyContainer& map) {
    if (m_tracker != nullptr) {
        m_tracker->SaveTo(map);
    }
}

void InstanceStoreSection::LoadState(IKRPropertyContainer& map, int32_t fileVersion) {
    if (m_store != nullptr) {
        m_store->Load(map, fileVersion);
    }
}

void InstanceStoreSection::SaveState(IKRPropertyContainer& map) {
    if (m_store != nullptr) {
        m_store->Save(map);
    }
}

void EconomySection::LoadState(IKRPropertyContainer& map, int32_t fileVersion) {
    if (m_economy != nullptr) {
        m_economy->Load(map, fileVersion);
    }
}

void EconomySection::SaveState(IKRPropertyContainer& map) {
    if (m_economy != nullptr) {
        m_economy->Save(map);
    }
}

bool KeptSection::WriteBody(BinaryStreamWriter& writer) {
    if (m_body.empty()) {
        // An empty map, so the file reads as one whoever reads it.
        return writer.WriteRaw(kBinaryMapSignature, kBinaryMapSignatureLength) &&
               writer.WriteUInt32(0);
    }
    // Nothing is put in front, since Handle kept all the bytes that were left in the element.
    return writer.WriteRaw(m_body.data(), static_cast<uint32_t>(m_body.size()));
}

void KeptSection::Handle(BinaryStreamReader& reader, ElementHandlerRegistry& /*registry*/,
                         uint32_t /*fileVersion*/, uint32_t elementVersion) {
    // WriteBody's bytes go out under this section's own version, so a body of another version
    // would be mislabelled when saved. It is left unread and m_body stays as it was.
    if (elementVersion != GetElementVersion()) {
        return;
    }
    std::vector<uint8_t> body(reader.BytesRemaining());
    // Read into a local buffer and swapped in only when complete, so a failed read leaves the
    // earlier body whole. An empty body is accepted and later written as an empty map.
    if (body.empty() || reader.ReadRaw(body.data(), static_cast<uint32_t>(body.size()))) {
        m_body.swap(body);
    }
}

void CatalogStatesField::Load(IKRPropertyContainer& container, int32_t version) {
    if (m_catalog != nullptr) {
        m_catalog->LoadFamilyStates(container, version);
    }
}

void CatalogStatesField::Save(IKRPropertyContainer& container) {
    if (m_catalog != nullptr) {
        m_catalog->SaveFamilyStates(container);
    }
}

// Members are built in the order they are declared, so m_states is ready when m_name receives its
// address. The states are loaded and saved through m_name, which is why m_states is not called
// below.
ZooRecord::ZooRecord(AnimalFamilyCatalog* catalog)
    : m_catalog(catalog), m_states(catalog), m_name(&m_states) {}

void ZooRecord::LoadState(IKRPropertyContainer& map, int32_t fileVersion) {
    m_name.Load(map, fileVersion);
    // A longer name from an older save would not fit the slot index.
    m_name.SetName(BoundZooName(m_name.GetName()));
    // Cleared before the list is looked up, so pop-ups seen in a zoo loaded earlier do not carry
    // over when this save has no list.
    m_shownPopUps.Clear();
    KRIntrusivePointer<KRPropertyVector> shown = ReadList(map, kShownPopUps);
    for (int32_t i = 0; shown != nullptr && i < shown->Count(); ++i) {
        m_shownPopUps.Add(ListTokenAt(*shown, i));
    }
}

void ZooRecord::SaveState(IKRPropertyContainer& map) {
    m_name.Save(map);
    KRIntrusivePointer<KRPropertyVector> shown(new KRPropertyVector());
    for (const StringToken& id : m_shownPopUps.Ids()) {
        AppendListIdentifier(*shown, id);
    }
    // Written even when no pop-up has been seen, as an empty list.
    KRPropertyMap::SetObject(map, kShownPopUps, shown.Get());
}

// The result refers to m_families, so the next call changes what an earlier caller still holds.
const std::vector<FamilyUnlockState>& ZooRecord::RefreshFamilyStates() {
    if (m_catalog == nullptr) {
        m_families.clear();
        return m_families;
    }
    const auto& trackers = m_catalog->GetFamilyTrackers();
    m_families.resize(trackers.size());
    for (size_t i = 0; i < trackers.size(); ++i) {
        // The tracker's state as the saves carry it.
        KRIntrusivePointer<IKRPropertyContainer> map(new KRPropertyMap());
        // Saving and loading again turns a tracker into a plain state. Map and state are new for
        // each tracker, so no value passes from one family to the next.
        trackers[i]->Save(*map);
        FamilyUnlockState state;
        state.Load(*map, kCurrentSaveVersion);
        m_families[i].CopyFrom(state);
    }
    return m_families;
}

void DeveloperModeFlag::LoadState(IKRPropertyContainer& map, int32_t fileVersion) {
    // Switches the flag off instead of leaving it alone, so loading a version 10 save after a
    // version 11 one does not keep the shortcuts.
    if (fileVersion < kFirstVersion) {
        m_on = false;
        return;
    }
    const bool* on = map.GetValueOrDefault<bool>(StringToken("BoolValue"), nullptr);
    // A missing value gives a null pointer and reads as off.
    m_on = on != nullptr && *on;
}

void DeveloperModeFlag::SaveState(IKRPropertyContainer& map) {
    KRPropertyMap::SetBool(map, StringToken("BoolValue"), m_on);
}
