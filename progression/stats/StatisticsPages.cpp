/*
 * Supplies the rows of the statistics pages, each a label paired with a text object that produces
 * its value when the row is written. A page's constructor fills its five fixed rows through the
 * factory, while the listed rows are built during a walk from the page's "StatList" and last just
 * for the visit. Counters and play time are therefore read afresh at each write, whereas task
 * totals and the locked count are kept once taken. The texts hold plain pointers to the game's
 * services, which must outlive the pages.
 */
#include "progression/stats/StatisticsPages.h"

#include "core/strings/KRString.h"
#include "messages/gamestate/TaskGoal.h"
#include "progression/economy/ProgressionData.h"
#include "progression/economy/UnlockRegistry.h"
#include "progression/tasks/GameTaskManager.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/rules/RuleWorldServices.h"

#include <cstdio>
#include <vector>

namespace {

// Source numbers from 0 to this one, inclusive, are passed on to the registry; any other leaves
// the text unwritten.
constexpr int32_t kHighestDataSource = 12;

void WriteInt(int32_t value, KRString& out) {
    // The longest value, -2147483648, takes 11 characters and the terminator, so 16 is enough.
    char text[16];
    std::snprintf(text, sizeof(text), "%d", value);
    out = KRString(text);
}

// The key's name may be stored as a key payload or as a plain token. The payload form is tried
// first, and the plain read is the fallback.
StringToken ReadKeyName(const IKRPropertyContainer& map, const StringToken& key) {
    if (const StringToken* name =
            map.GetValueOrDefault<StringToken, kPropertyKeyPayloadPair>(key, nullptr)) {
        return *name;
    }
    return ReadToken(map, key);
}

} // namespace

void IntPropertyText::Write(KRString& out) {
    if (m_sources == nullptr || m_source < 0 || m_source > kHighestDataSource) {
        return;
    }
    KRIntrusivePointer<IKRPropertyContainer> map = m_sources->GetDataSource(m_source);
    if (!map) {
        return;
    }
    int32_t value = 0;
    ReadInteger(*map, m_key, value);
    WriteInt(value, out);
}

void PlayTimeText::Write(KRString& out) {
    if (m_tracker == nullptr) {
        return;
    }
    // A negative time is shown as zero; cast directly, -1 would turn into 4294967295 seconds or
    // whatever unit the format takes.
    const int32_t played = m_total ? m_tracker->TotalPlayTime() : m_tracker->CurrentFamilyTime();
    m_format.Format(played > 0 ? static_cast<uint32_t>(played) : 0, out);
}

void TaskCountText::Write(KRString& out) {
    // A count of -1 means not counted yet. With no task collection the result is 0, which is kept
    // like any other count, so tasks added after the first write do not change the text.
    if (m_count < 0) {
        std::vector<TaskGoal*> tasks;
        if (m_tasks != nullptr) {
            m_tasks->CollectTasks({m_tag}, tasks);
        }
        m_count = static_cast<int32_t>(tasks.size());
    }
    WriteInt(m_count, out);
}

// The parts are written to strings of their own, because a part replaces its output rather than
// adding to it. Values of 3 and 5 give "3/5"; a part that is missing or writes nothing leaves its
// side empty, as in "/5".
void FractionText::Write(KRString& out) {
    KRString first;
    KRString second;
    if (m_first != nullptr) {
        m_first->Write(first);
    }
    if (m_second != nullptr) {
        m_second->Write(second);
    }
    out = first;
    out.AppendChar('/');
    out.Append(second);
}

void FixedIntText::Write(KRString& out) {
    WriteInt(m_value, out);
}

void StatRow::WriteValue(KRString& out) const {
    if (m_text != nullptr) {
        m_text->Write(out);
    }
}

std::unique_ptr<StatText> StatTextFactory::PlayTime(bool total) const {
    return std::make_unique<PlayTimeText>(m_playTime, total);
}

std::unique_ptr<StatText> StatTextFactory::Counter(const char* key, int32_t source) const {
    return Counter(StringToken(key), source);
}

std::unique_ptr<StatText> StatTextFactory::Counter(const StringToken& key, int32_t source) const {
    return std::make_unique<IntPropertyText>(m_sources, key, source);
}

std::unique_ptr<StatText> StatTextFactory::TaskCount(const char* tag) const {
    return std::make_unique<TaskCountText>(m_tasks, StringToken(tag));
}

std::unique_ptr<StatText> StatTextFactory::LockedUnlocks() const {
    // Counted now and frozen into the text, so unlocks made later do not show until the page is
    // built again.
    const size_t locked = m_unlocks != nullptr ? m_unlocks->CountLocked() : 0;
    return std::make_unique<FixedIntText>(static_cast<int32_t>(locked));
}

StatPage::~StatPage() = default;

// Rows are reported with their slot number and empty slots are passed over, so a visitor must go
// by the number and not by how many calls it has had.
void StatPage::ForEachFixedRow(IStatRowVisitor& visitor) const {
    for (int32_t slot = 0; slot < kFixedRows; ++slot) {
        if (m_fixed[static_cast<size_t>(slot)] != nullptr) {
            visitor.VisitFixedRow(slot, *m_fixed[static_cast<size_t>(slot)]);
        }
    }
}

void StatPage::ForEachListedRow(IStatRowVisitor& visitor) const {
    static const StringToken listKey("StatList");
    static const StringToken titleKey("TitleLocID");
    static const StringToken propertyKey("PropertyKey");
    static const StringToken sourceKey("DataSource");
    KRIntrusivePointer<IKRPropertyContainer> source = GetStatSource();
    if (!source) {
        return;
    }
    // Every value stored under the key, as the layered map holds them.
    std::vector<KRPropertyValueRef*> lists;
    source->CollectIfPresent(listKey, lists);
    for (KRPropertyValueRef* holder : lists) {
        // A value stored under the key that is not a vector yields null here, and the loop below
        // then skips it.
        const auto* value = holder != nullptr
                                ? dynamic_cast<const VectorPropertyValue*>(holder->GetValue())
                                : nullptr;
        KRPropertyVector* list = value != nullptr ? value->Get() : nullptr;
        for (int32_t i = 0; list != nullptr && i < list->Count(); ++i) {
            const IKRPropertyContainer* entry = ListMapAt(*list, i);
            if (entry == nullptr) {
                continue;
            }
            // An entry that names no data source reads from source 0.
            int32_t dataSource = 0;
            ReadInteger(*entry, sourceKey, dataSource);
            // The text and the row live on the stack and the row merely borrows the text. A
            // visitor must read what it needs during the call and keep no pointer to either.
            IntPropertyText text(m_sources, ReadKeyName(*entry, propertyKey), dataSource);
            const StatRow row(ReadToken(*entry, titleKey), &text);
            visitor.VisitListedRow(row);
        }
    }
}

ZooStatPage::ZooStatPage(const StatTextFactory& factory, IResourceRequester* resources)
    : StatPage(factory) {
    static const UnicodeStringToken file(u"GameTasks/Stats/ZooStats.xml");
    // Requested once and held for the page's life. If it is null, the page has its fixed rows and
    // no listed ones.
    m_file = RequestDataFile(resources, file);
    // Made in this order: the locked unlocks are counted as the page is built.
    m_fixed[0] =
        std::make_unique<StatRow>(StringToken("TO_TOTAL_PLAYTIME"), factory.PlayTime(true));
    m_fixed[1] = std::make_unique<StatRow>(StringToken("TO_TOTAL_HEARTS"),
                                           factory.Counter("HeartsEarnedCount", 0));
    // The earned medals are read at each write, but the total behind the slash is the number of
    // tasks tagged "Challenge" as first counted: 3 medals among 5 such tasks read "3/5".
    m_fixed[3] = std::make_unique<StatRow>(
        StringToken("TO_TOTAL_MEDALS"),
        std::make_unique<FractionText>(factory.Counter("EarnedGoldMedalCount", 0),
                                       factory.TaskCount("Challenge")));
    m_fixed[2] = std::make_unique<StatRow>(
        StringToken("TO_TOTAL_UNLOCKS"),
        std::make_unique<FractionText>(factory.Counter("UnlockCount", 0), factory.LockedUnlocks()));
    m_fixed[4] = std::make_unique<StatRow>(
        StringToken("TO_TOTAL_ACHIEVE"),
        std::make_unique<FractionText>(factory.Counter("AchievementsEarnedCount", 0),
                                       factory.TaskCount("Achievement")));
}

// Uses the same counter keys as the zoo page but reads them from source 1 instead of 0, and the
// current family's play time instead of the total. The values are bare counters with no total
// behind a slash.
ExhibitStatPage::ExhibitStatPage(const StatTextFactory& factory, ICurrentSettingResource* setting)
    : StatPage(factory), m_setting(setting) {
    m_fixed[0] =
        std::make_unique<StatRow>(StringToken("TO_TOTAL_PLAYTIME"), factory.PlayTime(false));
    m_fixed[1] = std::make_unique<StatRow>(StringToken("TO_TOTAL_HEARTS"),
                                           factory.Counter("HeartsEarnedCount", 1));
    m_fixed[3] = std::make_unique<StatRow>(StringToken("TO_TOTAL_MEDALS"),
                                           factory.Counter("EarnedGoldMedalCount", 1));
    // Named apart from the zoo's row: this counts only what was unlocked in this park, and
    // beside the zoo's "3/5" a bare "0" read as a wrong total.
    m_fixed[2] = std::make_unique<StatRow>(StringToken("TO_PARK_UNLOCKS"),
                                           factory.Counter("UnlockCount", 1));
    m_fixed[4] = std::make_unique<StatRow>(StringToken("TO_TOTAL_ACHIEVE"),
                                           factory.Counter("AchievementsEarnedCount", 1));
}

KRIntrusivePointer<IKRPropertyContainer> ExhibitStatPage::GetStatSource() const {
    static const StringToken key("StatResource");
    // Without a setting provider the walk finds no list and visits no listed rows; the fixed rows
    // do not depend on it.
    return m_setting != nullptr ? m_setting->RequestSettingResource(key) : nullptr;
}
