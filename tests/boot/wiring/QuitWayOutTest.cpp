#include "boot/ui/QuitWayOut.h"
#include "messages/KRMessageManager.h"
#include "ui/HubScreenServices.h"
#include "ui/UIStateMachine.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class Save final : public IHubSaveData {
public:
    bool SaveNow() override {
        ++saves;
        return true;
    }
    KRUnicodeString GetZooName() override { return KRUnicodeString(); }
    void SetZooName(const KRUnicodeString&) override {}
    uint32_t GetCurrentSlot() override { return 0; }
    int saves = 0;
};

class Families final : public IHubFamilyCatalog {
public:
    int32_t GetFamilyCount() override { return 2; }
    bool GetFamilyAt(int32_t index, HubFamily& out) override {
        out.id = StringToken(index == 0 ? "Meadow" : "Forest");
        return true;
    }
    bool IsKnownFamily(const StringToken&) override { return true; }
    StringToken GetCurrentFamily() override { return StringToken(); }
    void SetCurrentFamily(const StringToken&) override {}
    bool IsFamilyUnlocked(const StringToken& family) override {
        return !joined.IsEmpty() && family == joined;
    }
    bool UnlockFamily(const StringToken&, bool) override { return false; }
    uint32_t GetTokenBalance() override { return 0; }
    KRUnicodeString GetAdultDisplayName(const StringToken&) override { return KRUnicodeString(); }
    KRUnicodeString GetRewardText(const StringToken&) override { return KRUnicodeString(); }
    StringToken joined;
};

// Closing the window keeps what the player's own way out would keep: nothing from the main
// menu or a first visit that has joined no family; the zoo from anywhere else, a first visit
// whose family screens the player went on to included.
TEST(QuitWayOutTest, TheZooIsSavedWhereThePlayersWayOutWouldSaveIt) {
    struct Case {
        const char* name;
        int32_t state;
        const char* joined;
        int saves;
    };
    const Case cases[] = {
        {"main menu", ui_state::kMainMenu, "Meadow", 0},
        {"first visit, no family", ui_state::kZooHubFirst, "", 0},
        {"first visit, a family joined", ui_state::kZooHubFirst, "Forest", 1},
        {"the park's hub", ui_state::kZooHub, "", 1},
        {"the gallery", ui_state::kGalleryBrowse, "Meadow", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KRMessageManager bus;
        std::unique_ptr<UIStateMachine> machine(BuildUIStateMachine(&bus));
        machine->SetState(c.state);
        Save save;
        Families families;
        families.joined = StringToken(c.joined);
        QuitWayOut wayOut(&bus, machine.get(), &save, nullptr);
        wayOut.SetFamilies(&families);
        // With no park to leave first, the way out saves at once and the game ends as asked.
        EXPECT_FALSE(wayOut.Begin());
        EXPECT_EQ(save.saves, c.saves);
    }
}

} // namespace
