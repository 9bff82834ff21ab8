/*
 * Announces completed achievements and runs the achievement browser, both driven by game messages.
 * One listener turns a finished task into star and token messages and then a pop-up or a promotion
 * dialog, holding ids back while a magic moment runs. The other opens the browser's movie, picks
 * the feed for the requested view and refills the list that the feeds share. They never call each
 * other: the first can send the message that opens the browser, and it follows the same activation
 * and exit messages only to decide where the player goes afterwards.
 */
#include "ui/screens/AchievementScreens.h"

#include "app/flow/StoryDataReads.h"
#include "core/strings/KRUnicodeString.h"
#include "messages/MessageTypeIds.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "ui/AwardScreenServices.h"
#include "ui/ExhibitScreenServices.h"
#include "ui/GUILayout.h"
#include "ui/HeaderFeed.h"
#include "ui/IGuiManager.h"
#include "ui/ScreenFeed.h"
#include "ui/ScreenProgressServices.h"
#include "ui/ToolWellServices.h"
#include "ui/UIStateMachine.h"
#include "ui/screens/ScreenMessages.h"

using namespace screen_messages;

namespace {

// The type code the pop-up's two tokens travel under.
constexpr int32_t kBoxedTokenType = 40044;
constexpr int32_t kActionBack = 0;
constexpr int32_t kResultZooHub = 3;
// The longest category title passed to the header; CutText gets it as its limit.
constexpr uint32_t kTitleLength = 255;

// Built on the first call instead of during program start-up, and it lives until the program ends,
// so the returned reference stays valid.
const StringToken& GlobalCategory() {
    static const StringToken global("Global");
    return global;
}

} // namespace

// The movie is looked up once, here, so the pointer stays null if the GUI manager does not know it
// yet. The subscriptions last as long as the object, unlike the browser's switched ones.
AchievementPopups::AchievementPopups(KRMessageManager* messages, const Services& services)
    : KRUListener(messages), m_messages(messages), m_services(services),
      m_movie(services.gui != nullptr ? services.gui->FindMovie(StringToken("AchievementPopups"))
                                      : nullptr),
      m_stories(messages) {
    // The four slots fix the order of the arguments that Announce fills by index: title, text,
    // achievement id, category.
    m_popupArgs.AddText()
        .AddString()
        .AddTokenOfType(kBoxedTokenType)
        .AddTokenOfType(kBoxedTokenType);
    if (messages != nullptr) {
        for (const int32_t type :
             {MsgType::AchievementCompleted, MsgType::EnableShowAllAchievements,
              MsgType::RequestShowAllAchievements, MsgType::ShowExhibitAchievements,
              MsgType::InventoryScreenActivated, MsgType::InventoryScreenDeactivated,
              MsgType::ExitAchievementBrowserScreen, MsgType::MagicMomentStarted,
              MsgType::MagicMomentFinished, MsgType::ActivateAchievementBrowserScreen,
              MsgType::ActivateAchievementDetailScreen,
              MsgType::ActivateAchievementCategoryScreen}) {
            messages->Subscribe(type, this);
        }
    }
}

AchievementPopups::~AchievementPopups() = default;

// Gives an empty token when there is no exhibit service, no current exhibit, or no family in its
// map.
StringToken AchievementPopups::CurrentFamily() const {
    const IKRPropertyContainer* exhibit =
        m_services.exhibit != nullptr ? m_services.exhibit->GetExhibitMap() : nullptr;
    return exhibit != nullptr
               ? story_data::ReadToken(*exhibit, StringToken("AnimalFamily"), StringToken())
               : StringToken();
}

void AchievementPopups::OnMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    const int32_t type = message->GetTypeId();
    if (type == MsgType::AchievementCompleted) {
        const KRPropertyMap* payload = PayloadOf(message);
        const StringToken id =
            payload != nullptr
                ? story_data::ReadToken(*payload, StringToken("TaskID"), StringToken())
                : StringToken();
        // While a magic moment runs, the id is only stored, and Release announces it when the
        // moment ends.
        if (m_magicMoment) {
            Hold(id);
        } else {
            Announce(id);
        }
    } else if (type == MsgType::ShowExhibitAchievements) {
        // A request without a map of its own gets a fresh one.
        KRIntrusivePointer<KRPropertyMap> payload(PayloadOf(message));
        if (payload == nullptr) {
            payload = KRIntrusivePointer<KRPropertyMap>(new KRPropertyMap());
        }
        // Writes into the request's own map when it has one, so its other entries travel on to the
        // browser with the family added as the category.
        KRPropertyMap::SetStringToken(*payload, StringToken("CategoryTag"), CurrentFamily());
        // Remembers who asked for the browser, because LeaveBrowser treats this case differently
        // from an opening through the menus.
        m_browserForExhibit = true;
        SendMap(m_messages, MsgType::ActivateAchievementBrowserScreen, payload.Get());
    } else if (type == MsgType::EnableShowAllAchievements) {
        const auto* enable = dynamic_cast<const BoolMessage*>(message);
        // A message of another class counts as false and switches the permission off.
        m_showAllEnabled = enable != nullptr && enable->GetValue();
    } else if (type == MsgType::RequestShowAllAchievements) {
        if (m_showAllEnabled) {
            SendPlain(m_messages, MsgType::ShowAllAchievements);
        }
    } else if (type == MsgType::InventoryScreenActivated ||
               type == MsgType::InventoryScreenDeactivated) {
        // Hides the pop-ups while the inventory is up and shows them again afterwards. A closed
        // movie is left alone.
        if (m_movie != nullptr && m_movie->IsOpen()) {
            m_movie->SetVisible(type == MsgType::InventoryScreenDeactivated);
        }
    } else if (type == MsgType::MagicMomentStarted) {
        m_magicMoment = true;
    } else if (type == MsgType::MagicMomentFinished) {
        // Cleared before Release, since an announcement may start a new moment and set the flag
        // again. Clearing it afterwards would wipe out that new moment, and later ids would not be
        // held.
        m_magicMoment = false;
        Release();
    } else if (type == MsgType::ExitAchievementBrowserScreen) {
        LeaveBrowser();
    } else if (type == MsgType::ActivateAchievementBrowserScreen ||
               type == MsgType::ActivateAchievementDetailScreen ||
               type == MsgType::ActivateAchievementCategoryScreen) {
        // Also reached through this object's own request for the exhibit, as that sends the
        // browser activation message too.
        m_browserShown = true;
    }
}

// Sends the rewards first, then exactly one presentation. An award of 2 stars and 0 tokens sends
// EarnedStars with 2 and no token message. An id the achievement service does not know is dropped
// without any message.
void AchievementPopups::Announce(const StringToken& taskId) {
    const IAchievement* achievement = m_services.achievements != nullptr
                                          ? m_services.achievements->FindAchievement(taskId)
                                          : nullptr;
    if (achievement == nullptr) {
        return;
    }
    AwardRecord award;
    achievement->FillAward(award);
    if (award.stars > 0) {
        SendInt(m_messages, MsgType::EarnedStars, award.stars);
    }
    if (award.tokens > 0) {
        SendInt(m_messages, MsgType::EarnedTokens, award.tokens);
    }
    // A rank award is presented by the promotion dialog instead of the pop-up, hence the early
    // return; its stars and tokens have already been sent.
    if (achievement->IsInCategory({StringToken("ExhibitRank")})) {
        KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
        KRPropertyMap::SetStringToken(*payload, StringToken("TaskID"), taskId);
        SendMap(m_messages, MsgType::ActivateKeeperPromotionDialog, payload.Get());
        return;
    }
    KRUnicodeString title;
    FormatLocIdText(award.titleId, title);
    m_popupArgs.SetText(0, title);
    m_popupArgs.SetString(1, award.text);
    m_popupArgs.SetToken(2, achievement->GetId());
    // Tells the movie which category the award belongs to: "Global" for zoo-wide awards, otherwise
    // the family of the exhibit the player is in now, which is empty outside an exhibit.
    m_popupArgs.SetToken(3, achievement->IsInCategory({GlobalCategory()}) ? GlobalCategory()
                                                                          : CurrentFamily());
    m_popupArgs.InvokeOn(m_movie, "showAchievementPopup");
}

// Keeps the pause menu prohibited from the first held id until Release finds nothing pending.
void AchievementPopups::Hold(const StringToken& taskId) {
    SendBool(m_messages, MsgType::ProhibitPauseMenu, true);
    m_pending.push_back(taskId);
}

void AchievementPopups::Release() {
    // An announcement's own messages may start another magic moment, whose held ids arrive
    // while these are announced: they stay pending for that moment's end.
    std::vector<StringToken> releasing;
    // Looping over m_pending itself would break as soon as Hold added an id, because push_back can
    // invalidate the iterators.
    releasing.swap(m_pending);
    for (const StringToken& id : releasing) {
        Announce(id);
    }
    // If new ids were held during the loop, the prohibition stays until their own moment ends.
    // With nothing held at all, the message is still sent.
    if (m_pending.empty()) {
        SendBool(m_messages, MsgType::ProhibitPauseMenu, false);
    }
}

// Acts once for each showing: an exit message that arrives with no browser shown, or a second one
// in a row, changes nothing.
void AchievementPopups::LeaveBrowser() {
    if (!m_browserShown) {
        return;
    }
    m_browserShown = false;
    // Opened over the exhibit's pause menu, the browser closes back into the exhibit: the menu
    // table has no exhibit state to ask.
    if (m_browserForExhibit) {
        // Used up here, so that the next opening from the menus goes back through the state
        // machine again.
        m_browserForExhibit = false;
        return;
    }
    // Going back may lead to other states as well; only the zoo hub needs the transition story.
    if (m_services.states != nullptr && m_services.states->Go(kActionBack) == kResultZooHub) {
        m_stories.StartStory(StringToken("TransitionToZooHub"));
    }
}

// The three activation messages are subscribed for good, because they are what opens the screen.
// Exit and page arrows are only added to the switchable set, which OnMessage turns on at an
// activation and off at the exit, so the arrows do not page a closed browser.
AchievementBrowserScreen::AchievementBrowserScreen(KRMessageManager* messages,
                                                   const Services& services)
    : SwitchableListener(messages), m_messages(messages), m_services(services),
      m_guiName("AchievementBrowserScreen"),
      m_movie(services.gui != nullptr ? services.gui->FindMovie(m_guiName) : nullptr) {
    m_contextArgs.AddInt(0).AddInt(0);
    m_dataArgs.AddInt(0).AddInt(0);
    m_backgroundArgs.AddBool(true);
    m_zooIndexArgs.AddUnsigned(0);
    if (services.gallery != nullptr) {
        m_filter = services.gallery->GetFilter();
        // The list and detail feeds receive the address of m_list, so the vector is always cleared
        // and refilled in place. Without a gallery, the filter and the feeds stay as they are and
        // are checked before use.
        m_listFeed = services.gallery->GetListFeed(m_movie, &m_list);
        m_detailFeed = services.gallery->GetDetailFeed(m_movie, &m_list);
        m_categoryFeed = services.gallery->GetCategoryFeed(m_movie);
    }
    m_currentFeed = m_detailFeed;
    if (messages != nullptr) {
        messages->Subscribe(MsgType::ActivateAchievementBrowserScreen, this);
        messages->Subscribe(MsgType::ActivateAchievementDetailScreen, this);
        messages->Subscribe(MsgType::ActivateAchievementCategoryScreen, this);
    }
    AddMessage(MsgType::ExitAchievementBrowserScreen);
    AddMessage(MsgType::GUINextPageArrow);
    AddMessage(MsgType::GUIPrevPageArrow);
}

AchievementBrowserScreen::~AchievementBrowserScreen() = default;

void AchievementBrowserScreen::OnMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    const int32_t type = message->GetTypeId();
    if (type == MsgType::ActivateAchievementBrowserScreen) {
        SubscribeAll();
        // The last argument is the view number the movie gets through setContext: 1 for the list,
        // 2 for the detail view, 0 for the categories.
        Show(message, m_listFeed, 1);
    } else if (type == MsgType::ActivateAchievementDetailScreen) {
        SubscribeAll();
        Show(message, m_detailFeed, 2);
    } else if (type == MsgType::ActivateAchievementCategoryScreen) {
        SubscribeAll();
        Show(message, m_categoryFeed, 0);
    } else if (type == MsgType::GUIPrevPageArrow) {
        if (m_currentFeed != nullptr) {
            m_currentFeed->ShowPrevious();
        }
    } else if (type == MsgType::GUINextPageArrow) {
        if (m_currentFeed != nullptr) {
            m_currentFeed->ShowNext();
        }
    } else if (type == MsgType::ExitAchievementBrowserScreen) {
        Close();
        UnsubscribeAll();
    }
}

// The order matters. The movie is opened before it is called, the filter fills the shared list
// before the feed selects and refreshes from it, and updateUI comes last, when the movie has its
// data and context.
void AchievementBrowserScreen::Show(KRMessage* message, ScreenFeed* feed, int32_t view) {
    // An activation without a map reads as an empty one.
    m_payload = KRIntrusivePointer<KRPropertyMap>(PayloadOf(message));
    if (m_payload == nullptr) {
        m_payload = KRIntrusivePointer<KRPropertyMap>(new KRPropertyMap());
    }
    // Moving between list, detail and category views finds the movie open already and only changes
    // its content.
    if (m_movie == nullptr || !m_movie->IsOpen()) {
        SendGui(m_messages, MsgType::OpenGUI, m_guiName);
    }
    if (m_services.header != nullptr) {
        m_services.header->ShowTokenCount(m_movie);
    }
    m_backgroundArgs.InvokeOn(m_movie, "showBackground");
    m_zooIndexArgs.SetUnsigned(
        0, m_services.zooIndex != nullptr ? m_services.zooIndex->GetCurrentZooIndex() : 0u);
    m_zooIndexArgs.InvokeOn(m_movie, "setZooIndex");
    m_currentFeed = feed;
    Filter(*m_payload);
    if (feed != nullptr) {
        feed->Select(*m_payload);
        feed->Refresh();
    }
    m_view = view;
    m_contextArgs.SetInt(0, view);
    // The filter is kept across openings; the movie marks the tab of the one it shows.
    m_contextArgs.SetInt(1, m_filterId);
    m_contextArgs.InvokeOn(m_movie, "setContext");
    InvokeIfLoaded(m_movie, "updateUI");
}

// Refills the list only if the payload names a category or a filter id; with neither, the earlier
// list stays. A category alone reuses the last id: after id 2, a new category fills the list with
// filter 2 again. An id of 7 is remembered and passed to the movie, but leaves the list empty, as
// only 0 to 4 are filled.
void AchievementBrowserScreen::Filter(const KRPropertyMap& payload) {
    int32_t filterId = m_filterId;
    bool given = false;
    if (const StringToken* category = story_data::TokenAt(payload, StringToken("CategoryTag"))) {
        if (m_filter != nullptr) {
            m_filter->SetCategory(*category);
        }
        ShowCategoryHeader(*category);
        given = true;
    }
    if (const int32_t* id = story_data::IntAt(payload, StringToken("GUIListboxContentFilterID"))) {
        filterId = *id;
        m_filterId = *id;
        given = true;
    }
    if (!given) {
        return;
    }
    // Emptied before the range check, so an id out of range or a missing filter shows nothing
    // instead of the previous category's entries.
    m_list.clear();
    if (filterId >= 0 && filterId <= 4 && m_filter != nullptr) {
        m_filter->Fill(static_cast<uint32_t>(filterId), m_list);
    }
}

// Shows the title and the earned and total counts of a category. The counts come from the complete
// achievement list, not from m_list, so the chosen filter id does not change them.
void AchievementBrowserScreen::ShowCategoryHeader(const StringToken& category) {
    KRUnicodeString title;
    if (category == GlobalCategory()) {
        FormatLocIdText(StringToken("AC_ZOO_AWARDS_TITLE"), title);
    } else if (m_services.catalog != nullptr) {
        m_services.catalog->GetAwardsTitle(category, title);
    }
    if (m_services.header != nullptr) {
        // The zoo-wide category belongs to no animal, so the header gets an empty token in its
        // place.
        m_services.header->SetAnimalLayoutData(category == GlobalCategory() ? StringToken()
                                                                            : category,
                                               "", CutText(title, kTitleLength), m_movie);
    }
    int32_t total = 0;
    int32_t earned = 0;
    std::vector<const IAchievement*> all;
    if (m_services.achievements != nullptr) {
        m_services.achievements->ListAchievements(all);
    }
    for (const IAchievement* achievement : all) {
        // Counts only entries that are in both categories. With 12 such entries, 5 of them
        // completed, the movie receives 5 and 12.
        if (achievement->IsInCategory({StringToken("Achievement")}) &&
            achievement->IsInCategory({category})) {
            ++total;
            earned += achievement->IsCompleted() ? 1 : 0;
        }
    }
    m_dataArgs.SetInt(0, earned);
    m_dataArgs.SetInt(1, total);
    m_dataArgs.InvokeOn(m_movie, "setAchievementBrowserData");
}

// Asks for the movie to close only if it is open, but always empties the list. The filter id is
// left alone, so the next opening can use it again.
void AchievementBrowserScreen::Close() {
    if (m_movie != nullptr && m_movie->IsOpen()) {
        SendGui(m_messages, MsgType::CloseGUI, m_guiName);
    }
    m_list.clear();
    // Done on the detail feed whichever view was on screen when the browser closed.
    if (m_detailFeed != nullptr) {
        m_detailFeed->ClearNewMark();
    }
}
