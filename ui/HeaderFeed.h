#pragma once

#include "core/strings/StringToken.h"
#include "ui/GuiArgumentList.h"

#include <cstdint>

class GUILayout;
class IHeaderEconomy;
class IRankProgressView;
class IScreenFamilyCatalog;
class KRUnicodeString;

// The hearts of a rank as both rank feeds compute them.
struct RankHearts {
    // The hearts the whole current rank takes.
    uint32_t needed = 0;
    // The hearts gathered in the current rank so far.
    uint32_t collected = 0;
    uint32_t rankNumber = 0;
    bool final = false;

    static RankHearts Of(const IRankProgressView& stats);
};

// Puts a setting's keeper progress into a movie under a function name the caller gives.
class RankFeed {
public:
    virtual ~RankFeed() = default;
    virtual void Show(GUILayout* movie, const IRankProgressView& stats, const char* function) = 0;
};

// Needed, collected, rank number, final, 0 and the current rank's title.
class RankProgressFeed final : public RankFeed {
public:
    RankProgressFeed();
    void Show(GUILayout* movie, const IRankProgressView& stats, const char* function) override;

private:
    GuiArgumentList m_args;
};

// Needed, collected, rank number, final and every heart of the setting so far.
class RankTotalFeed final : public RankFeed {
public:
    RankTotalFeed();
    void Show(GUILayout* movie, const IRankProgressView& stats, const char* function) override;
    // The heart counter plus what each earlier rank took ("StarsToNextRank" x "HeartsPerStar",
    // each 1 when absent).
    static uint32_t TotalHearts(const IRankProgressView& stats);

private:
    GuiArgumentList m_args;
};

// The header every menu screen shows: the token count, the keeper rank and the family being
// viewed. Other screens know it as the header panel.
class HeaderFeed {
public:
    // None is owned; all outlive the feed (any may be null: its part then shows nothing).
    HeaderFeed(IHeaderEconomy* economy, IScreenFamilyCatalog* catalog, RankFeed* progressFeed,
               RankFeed* totalFeed);
    ~HeaderFeed();
    HeaderFeed(const HeaderFeed&) = delete;
    HeaderFeed& operator=(const HeaderFeed&) = delete;

    void ShowTokenCount(GUILayout* movie, uint32_t second = 0);
    // Feed 0 shows the rank's progress, feed 1 its total.
    void ShowUserRank(GUILayout* movie, int32_t feedIndex);
    void ShowKeeperRank(GUILayout* movie, const StringToken& setting);
    // The setting's rank progress through feed 0 ("setUserRank"): its number shows where a
    // rank has no title.
    void ShowSettingRank(GUILayout* movie, const StringToken& setting);
    void SetAnimalLayoutData(const StringToken& family, const char* icon,
                             const KRUnicodeString& text, GUILayout* movie);
    // Nothing before a family was chosen.
    void ShowCurrentFamilyLayout(GUILayout* movie, const KRUnicodeString& text);
    void ClearAnimalLayout(GUILayout* movie, const KRUnicodeString& text);

private:
    IHeaderEconomy* m_economy;
    IScreenFamilyCatalog* m_catalog;
    RankFeed* m_feeds[2];
    GuiArgumentList m_tokenArgs;
    GuiArgumentList m_layoutArgs;
    GuiArgumentList m_rankArgs;
};

// The "TitleLocID" of a rank's data as a text reference; empty without one.
KRUnicodeString RankTitleText(const IRankProgressView& stats);
