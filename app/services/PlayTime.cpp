/*
 * Measures total play time and the time per animal family as clock differences from two stamps.
 * Activation picks the family's record and restarts m_activationStamp; deactivation adds the time
 * since then to that record. SaveTo adds the time since m_saveStamp to the total and writes both
 * out, and LoadFrom reads them back and restarts the stamps. Records are sorted by family name and
 * m_current is an index into them, so it has to be found again whenever a record is inserted.
 */
#include "app/services/PlayTime.h"

#include "app/services/SettingServices.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/util/IFrameTimeSource.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyValueMakers.h"
#include "properties/enums/KRPropertyType.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

const StringToken& KeyTimeInMs() {
    static const StringToken key("TimeInMs");
    return key;
}
const StringToken& KeyAnimalFamily() {
    static const StringToken key("AnimalFamily");
    return key;
}
// The list of per-family times in a save.
const StringToken& KeyFamilyTimes() {
    static const StringToken key("FamilyPlayTimes");
    return key;
}

constexpr int32_t kMinimumSaveSize = 8;

// Times are kept as the save's unsigned words: they run on past 2^31 ms (a save may start
// near it) and wrap as those words do, which a signed sum may not.
int32_t AddMilliseconds(int32_t time, uint32_t elapsed) {
    return static_cast<int32_t>(static_cast<uint32_t>(time) + elapsed);
}

} // namespace

void PlayTimeFormat::Format(uint32_t milliseconds, KRString& out) const {
    // Whole seconds only; the rest is dropped. 3725999 ms gives 3725 seconds and 62 minutes, shown
    // as 1:02:05.
    const uint32_t seconds = milliseconds / 1000;
    const uint32_t minutes = seconds / 60;
    char text[32];
    std::snprintf(text, sizeof(text), "%u:%.2u:%.2u", minutes / 60, minutes % 60,
                  seconds - minutes * 60);
    out.AssignCString(text);
}

PlayTimeTracker::PlayTimeTracker(KRMessageManager* manager, IFrameTimeSource* clock,
                                 IActiveSettingData* setting)
    : KRUListener(manager), m_clock(clock), m_setting(setting) {
    if (manager != nullptr) {
        manager->Subscribe(MsgType::SettingActivated, this);
        manager->Subscribe(MsgType::SettingDeactivated, this);
    }
    // Both stamps start at the present, so time on the clock before the tracker existed is not
    // counted.
    m_activationStamp = Now();
    m_saveStamp = m_activationStamp;
}

PlayTimeTracker::~PlayTimeTracker() = default;

uint32_t PlayTimeTracker::Now() const {
    return m_clock != nullptr ? m_clock->GetMilliseconds() : 0;
}

void PlayTimeTracker::OnMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    if (message->GetTypeId() == MsgType::SettingActivated) {
        m_activationStamp = Now();
        const StringToken family =
            m_setting != nullptr ? m_setting->GetAnimalFamily() : StringToken();
        // Without a family m_current stays as it was. After a deactivation that is -1, so the time
        // spent in such a setting is added to no record.
        if (!family.IsEmpty()) {
            m_current = RecordIndexFor(family);
        }
    } else if (message->GetTypeId() == MsgType::SettingDeactivated) {
        if (m_current >= 0) {
            int32_t& time = m_families[static_cast<size_t>(m_current)].milliseconds;
            // The unsigned difference stays right when the clock wraps: from 0xFFFFFF00 to 0x100
            // it gives 0x200, or 512 ms.
            time = AddMilliseconds(time, Now() - m_activationStamp);
        }
        m_current = -1;
    }
}

int32_t PlayTimeTracker::TotalPlayTime() const {
    // Adds the time since the last stamp without storing it. With a total of 60000, a stamp of
    // 5000 and a clock at 8000, the result is 63000.
    return static_cast<int32_t>(Now() + static_cast<uint32_t>(m_total) - m_saveStamp);
}

int32_t PlayTimeTracker::CurrentFamilyTime() const {
    // With no current record the result is just the time since the activation stamp.
    const uint32_t recorded =
        m_current >= 0
            ? static_cast<uint32_t>(m_families[static_cast<size_t>(m_current)].milliseconds)
            : 0;
    return static_cast<int32_t>(Now() + recorded - m_activationStamp);
}

void PlayTimeTracker::SaveTo(IKRPropertyContainer& map) {
    const uint32_t now = Now();
    // The total and the stamp must move together, using one clock reading. TotalPlayTime then runs
    // on evenly across a save, and a second save does not count the same span twice.
    m_total = AddMilliseconds(m_total, now - m_saveStamp);
    m_saveStamp = now;
    KRPropertyMap::SetUnsignedIntValue(map, KeyTimeInMs(), static_cast<uint32_t>(m_total));
    KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
    for (const FamilyRecord& record : m_families) {
        KRIntrusivePointer<KRPropertyMap> entry(new KRPropertyMap());
        KRPropertyMap::SetStringToken(*entry, KeyAnimalFamily(), record.family);
        // The same key holds the total in the outer map and a family's time in each entry. Both
        // are written unsigned because LoadFrom looks them up as uint32_t.
        KRPropertyMap::SetUnsignedIntValue(*entry, KeyTimeInMs(),
                                           static_cast<uint32_t>(record.milliseconds));
        list->AppendValue(KRPropertyType::PropertyMap, MakeRefObjectValue(entry.Get()));
    }
    KRPropertyMap::SetObject(map, KeyFamilyTimes(), list.Get());
}

void PlayTimeTracker::LoadFrom(const IKRPropertyContainer& map, int32_t size) {
    // The current family is remembered by name, since its index means nothing once the records are
    // replaced.
    const StringToken currentFamily =
        m_current >= 0 ? m_families[static_cast<size_t>(m_current)].family : StringToken();
    m_activationStamp = Now();
    m_saveStamp = m_activationStamp;
    if (size < kMinimumSaveSize) {
        return;
    }
    if (const uint32_t* total = KRPropertyMap::FindValue<uint32_t>(map, KeyTimeInMs())) {
        m_total = static_cast<int32_t>(*total);
    }
    m_families.clear();
    // Must be reset before records are added: RecordIndexFor reads m_families at m_current, and an
    // old index would point past the end of the cleared list.
    m_current = -1;
    KRIntrusivePointer<KRPropertyVector> list;
    if (KRPropertyMap::GetObjectRef(map, KeyFamilyTimes(), list) && list != nullptr) {
        for (int32_t i = 0; i < list->Count(); ++i) {
            const KRPropertyValueRef* holder = list->HolderAt(i);
            // A value that is not a property map makes the cast give null, and the entry is
            // skipped while the rest still load.
            const auto* value = holder != nullptr
                                    ? dynamic_cast<const MapPropertyValue*>(holder->GetValue())
                                    : nullptr;
            IKRPropertyContainer* entry = value != nullptr ? value->Get() : nullptr;
            if (entry == nullptr) {
                continue;
            }
            const StringToken* family =
                KRPropertyMap::FindValue<StringToken>(*entry, KeyAnimalFamily());
            const uint32_t* time = KRPropertyMap::FindValue<uint32_t>(*entry, KeyTimeInMs());
            if (family == nullptr || family->IsEmpty()) {
                continue;
            }
            // A family listed twice shares one record and the later time wins. The index is used
            // at once, because the next insertion may shift the records.
            const int32_t index = RecordIndexFor(*family);
            m_families[static_cast<size_t>(index)].milliseconds =
                time != nullptr ? static_cast<int32_t>(*time) : 0;
        }
    }
    SortFamilies();
    if (!currentFamily.IsEmpty()) {
        // Points back at the family that was active before the load. If the save lacks it, a
        // record with zero time is added, so the next deactivation has somewhere to add its time.
        m_current = RecordIndexFor(currentFamily);
    }
}

int32_t PlayTimeTracker::RecordIndexFor(const StringToken& family) {
    for (size_t i = 0; i < m_families.size(); ++i) {
        if (m_families[i].family == family) {
            return static_cast<int32_t>(i);
        }
    }
    m_families.push_back(FamilyRecord{family, 0});
    // The new record was appended, so m_current is still right here; its name is taken before the
    // sort moves things. With B and D held and D current at 1, adding C sorts to B, C, D:
    // m_current becomes 2 and 1 is returned.
    const StringToken current =
        m_current >= 0 ? m_families[static_cast<size_t>(m_current)].family : StringToken();
    SortFamilies();
    if (!current.IsEmpty()) {
        for (size_t i = 0; i < m_families.size(); ++i) {
            if (m_families[i].family == current) {
                m_current = static_cast<int32_t>(i);
            }
        }
    }
    for (size_t i = 0; i < m_families.size(); ++i) {
        if (m_families[i].family == family) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

void PlayTimeTracker::SortFamilies() {
    std::stable_sort(m_families.begin(), m_families.end(),
                     [](const FamilyRecord& a, const FamilyRecord& b) {
                         // Compares the text byte by byte, so upper and lower case differ, and the
                         // order does not depend on which family was met first.
                         return std::strcmp(a.family.CStr(), b.family.CStr()) < 0;
                     });
}
