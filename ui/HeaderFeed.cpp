/*
 * Sends rank progress, token counts and family layouts to movies. Each feed builds its argument
 * list once in its constructor, then overwrites the slots and invokes a named movie function on
 * every call. The order and types of the Add calls must therefore match the indexes used by the
 * Set calls. HeaderFeed picks the stats from the economy and hands them to one of two rank feeds,
 * which share the RankHearts figures but differ in their last arguments.
 */
#include "ui/HeaderFeed.h"

#include "core/strings/KRString.h"
#include "core/strings/KRUnicodeString.h"
#include "messages/KRGUIMessage.h"
#include "properties/IKRPropertyContainer.h"
#include "ui/ScreenProgressServices.h"

#include <limits>

namespace {

const StringToken& TitleKey() {
    static const StringToken key("TitleLocID");
    return key;
}

// A rank count read with 1 for an absent key; negative values read as 0.
uint32_t RankValueOrOne(const IKRPropertyContainer* data, const StringToken& key) {
    // The lookup returns this address when the key is absent, so the local must live until the
    // value is read below.
    const int32_t one = 1;
    const int32_t* value = data != nullptr ? data->GetValueOrDefault<int32_t>(key, &one) : &one;
    return *value > 0 ? static_cast<uint32_t>(*value) : 0u;
}

} // namespace

RankHearts RankHearts::Of(const IRankProgressView& stats) {
    RankHearts hearts;
    // Unsigned arithmetic wraps as the counters' own does.
    hearts.needed = stats.GetHeartStep() * stats.GetStarStep();
    // Counts each star as a full heart step. With a heart step of 5, a star step of 4, 2 stars and
    // 3 hearts, needed is 20 and collected is 13.
    hearts.collected =
        stats.GetHeartStep() * stats.GetStarsAccumulated() + stats.GetHeartsAccumulated();
    hearts.rankNumber = static_cast<uint32_t>(stats.GetCurrentRankIndex()) + 1u;
    // Widened to 64 bits so that adding 1 cannot overflow the index. With 10 ranks, index 9 is
    // final, as is any index beyond it.
    hearts.final = static_cast<int64_t>(stats.GetCurrentRankIndex()) + 1 >= stats.GetRankCount();
    return hearts;
}

// Gives the current rank's title, or empty text when the rank has no data or no title entry.
KRUnicodeString RankTitleText(const IRankProgressView& stats) {
    KRUnicodeString text;
    const IKRPropertyContainer* data = stats.GetRankData(stats.GetCurrentRankIndex());
    if (data != nullptr) {
        if (const StringToken* title = data->GetValueOrDefault<StringToken>(TitleKey(), nullptr)) {
            FormatLocIdText(*title, text);
        }
    }
    return text;
}

RankProgressFeed::RankProgressFeed() {
    m_args.AddUnsigned().AddUnsigned().AddUnsigned().AddBool().AddUnsigned().AddText();
}

void RankProgressFeed::Show(GUILayout* movie, const IRankProgressView& stats,
                            const char* function) {
    const RankHearts hearts = RankHearts::Of(stats);
    m_args.SetUnsigned(0, hearts.needed);
    m_args.SetUnsigned(1, hearts.collected);
    m_args.SetUnsigned(2, hearts.rankNumber);
    m_args.SetBool(3, hearts.final);
    // This feed sends 0 in the slot where RankTotalFeed puts its total, and adds the title after
    // it.
    m_args.SetUnsigned(4, 0);
    m_args.SetText(5, RankTitleText(stats));
    m_args.InvokeOn(movie, function);
}

RankTotalFeed::RankTotalFeed() {
    m_args.AddUnsigned().AddUnsigned().AddUnsigned().AddBool().AddUnsigned();
}

// Adds stars times hearts for every rank below the current one to the accumulated hearts. At index
// 2 with 4 accumulated hearts, a first rank of 3 stars by 5 hearts and a second without data give
// 4 + 15 + 1 = 20.
uint32_t RankTotalFeed::TotalHearts(const IRankProgressView& stats) {
    static const StringToken starsKey("StarsToNextRank");
    static const StringToken heartsKey("HeartsPerStar");
    uint32_t total = stats.GetHeartsAccumulated();
    for (int32_t index = 0; index < stats.GetCurrentRankIndex(); ++index) {
        const IKRPropertyContainer* data = stats.GetRankData(index);
        total += RankValueOrOne(data, starsKey) * RankValueOrOne(data, heartsKey);
    }
    return total;
}

void RankTotalFeed::Show(GUILayout* movie, const IRankProgressView& stats, const char* function) {
    const RankHearts hearts = RankHearts::Of(stats);
    m_args.SetUnsigned(0, hearts.needed);
    m_args.SetUnsigned(1, hearts.collected);
    m_args.SetUnsigned(2, hearts.rankNumber);
    m_args.SetBool(3, hearts.final);
    m_args.SetUnsigned(4, TotalHearts(stats));
    m_args.InvokeOn(movie, function);
}

// The order of the feeds matters: ShowUserRank selects by index, 0 for progress and 1 for total,
// and ShowSettingRank uses index 0.
HeaderFeed::HeaderFeed(IHeaderEconomy* economy, IScreenFamilyCatalog* catalog,
                       RankFeed* progressFeed, RankFeed* totalFeed)
    : m_economy(economy), m_catalog(catalog), m_feeds{progressFeed, totalFeed} {
    m_tokenArgs.AddUnsigned().AddUnsigned();
    m_layoutArgs.AddToken().AddString().AddText();
    m_rankArgs.AddText();
}

HeaderFeed::~HeaderFeed() = default;

void HeaderFeed::ShowTokenCount(GUILayout* movie, uint32_t second) {
    // Without an economy the movie is still called, with a balance of 0; the rank methods below
    // return without calling it.
    m_tokenArgs.SetUnsigned(0, m_economy != nullptr ? m_economy->GetTokenBalance() : 0u);
    m_tokenArgs.SetUnsigned(1, second);
    m_tokenArgs.InvokeOn(movie, "setTokenCount");
}

// An index outside 0 and 1, a missing feed or missing stats leaves the movie as it was.
void HeaderFeed::ShowUserRank(GUILayout* movie, int32_t feedIndex) {
    if (feedIndex < 0 || feedIndex > 1 || m_feeds[feedIndex] == nullptr || m_economy == nullptr) {
        return;
    }
    if (const IRankProgressView* stats = m_economy->GetCurrentSettingStats()) {
        m_feeds[feedIndex]->Show(movie, *stats, "setUserRank");
    }
}

// Sends only the title text of the given setting's rank, without heart counts. The call is still
// made when the title is empty.
void HeaderFeed::ShowKeeperRank(GUILayout* movie, const StringToken& setting) {
    if (m_economy == nullptr) {
        return;
    }
    if (const IRankProgressView* stats = m_economy->GetSettingStats(setting)) {
        m_rankArgs.SetText(0, RankTitleText(*stats));
        m_rankArgs.InvokeOn(movie, "setKeeperRank");
    }
}

// Calls the same movie function as ShowUserRank, but with the stats of the setting passed in
// instead of the current one.
void HeaderFeed::ShowSettingRank(GUILayout* movie, const StringToken& setting) {
    if (m_economy == nullptr || m_feeds[0] == nullptr) {
        return;
    }
    if (const IRankProgressView* stats = m_economy->GetSettingStats(setting)) {
        m_feeds[0]->Show(movie, *stats, "setUserRank");
    }
}

// Shared by the show and clear paths, so both send the same three arguments in the same order. A
// null icon is sent as an empty string.
void HeaderFeed::SetAnimalLayoutData(const StringToken& family, const char* icon,
                                     const KRUnicodeString& text, GUILayout* movie) {
    m_layoutArgs.SetToken(0, family);
    m_layoutArgs.SetString(1, KRString(icon != nullptr ? icon : ""));
    m_layoutArgs.SetText(2, text);
    m_layoutArgs.InvokeOn(movie, "setAnimalLayoutData");
}

void HeaderFeed::ShowCurrentFamilyLayout(GUILayout* movie, const KRUnicodeString& text) {
    if (m_catalog == nullptr) {
        return;
    }
    const StringToken family = m_catalog->GetCurrentFamily();
    // With no current family the movie keeps its earlier layout; emptying it takes a call to
    // ClearAnimalLayout.
    if (family.IsEmpty()) {
        return;
    }
    static const StringToken iconKey("IconName");
    KRString icon;
    if (KRIntrusivePointer<IKRPropertyContainer> data = m_catalog->GetFamilyData(family)) {
        if (const KRString* name = data->GetValueOrDefault<KRString>(iconKey, nullptr)) {
            // Copied because the family data is released at the end of this block, while the icon
            // is used after it. Without data or an icon name the layout is still sent, with an
            // empty icon.
            icon = *name;
        }
    }
    SetAnimalLayoutData(family, icon.CStr(), text, movie);
}

// Clears the family and the icon only; the caller's text is still shown.
void HeaderFeed::ClearAnimalLayout(GUILayout* movie, const KRUnicodeString& text) {
    SetAnimalLayoutData(StringToken(), "", text, movie);
}
