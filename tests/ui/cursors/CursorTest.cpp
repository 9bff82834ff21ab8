/*
 * Checks how cursor images are stacked for each player and passed to the cursor movie, from the
 * maps of names to images, through the stack of one player, up to the listener that serves bus
 * messages. The fixture registers a Lua movie that appends the images it is told to show to a log,
 * and the tests compare that log with the stack. The log grows through a test, so an expected
 * string holds the whole history and a needless repeat fails too. Layouts, maps and scripts are
 * put in place before the world is made; managers and listeners are built after it.
 */
#include "../UiTestSupport.h"

#include "messages/KRPropertyMapMessage.h"
#include "messages/ValueMessages.h"
#include "ui/GUICursorListener.h"
#include "ui/GUICursorManager.h"

#include <gtest/gtest.h>

namespace {

using gui_test::GuiWorld;
using gui_test::LayoutOptions;

// The cursor movie of the tests: every image it is told to show is written down.
const char* CursorScript() {
    // The log is a running list of player:image; entries. math.floor gives a whole player number,
    // so an entry reads 0:A; and not 0.0:A;, and an empty image still leaves a visible 1:; behind.
    return R"(log = ""
function initialize() end
function requestStop() ExternalInterface.call("closeMe") end
function setNewCursorImage(player, image) log = log .. math.floor(player) .. ":" .. image .. ";" end
)";
}

// Builds a cursor map as a StringTokenVector of pairs, each with a Key and a Value token. The text
// in extra goes in as it is after the pairs but still inside the vector, which lets a test add
// entries of the wrong shape.
std::string PairsXml(const std::vector<std::pair<std::string, std::string>>& pairs,
                     const std::string& extra = "") {
    std::string xml = "<Property type=\"propertymap\"><Property name=\"StringTokenVector\" "
                      "type=\"propertyvector\">";
    for (const auto& [name, image] : pairs) {
        xml +=
            "<Property type=\"propertypair\"><Property name=\"Key\" type=\"stringtoken\" val=\"" +
            name + "\"/><Property name=\"Value\" type=\"stringtoken\" val=\"" + image +
            "\"/></Property>";
    }
    return xml + extra + "</Property></Property>";
}

class CursorTest : public ::testing::Test {
protected:
    void SetUp() override {
        world.files.raw[u"cursor.xml"] =
            R"(<movie width="640" height="480" frameRate="30" script="cursor.lua"/>)";
        world.files.raw[u"cursor.lua"] = CursorScript();
        LayoutOptions options;
        options.movie = "cursor.xml";
        options.visible = true;
        options.active = true;
        options.unloads = false;
        options.swallows = false;
        options.depth = 1000;
        world.AddLayout("PlayerCursor", options);
        // A menu that takes the player's input, and an overlay of the park that lets it through.
        LayoutOptions menu;
        menu.depth = 10;
        world.AddLayout("Menu", menu);
        LayoutOptions overlay;
        overlay.swallows = false;
        world.AddLayout("Overlay", overlay);
        world.files.SetMap(u"UI/Cursor/Player1CursorFilenameMap.xml",
                           PairsXml({{"General", "arrow"}, {"Hammer", "hammer"}}));
        // Hammer is in the first player's map only, so the same request gives hammer for player 0
        // and an empty image for player 1.
        world.files.SetMap(u"UI/Cursor/Player2CursorFilenameMap.xml",
                           PairsXml({{"General", "arrow2"}}));
        world.Make();
    }
    std::string Log() const { return world.Log("PlayerCursor"); }
    // The default of -2 leaves PlayerID out of the message. It has to differ from -1, which a test
    // sends as a real value to show that the listener ignores it.
    void Push(const char* name, int32_t owner, int32_t player = -2) {
        Send(MsgType::PushCursor, name, owner, player);
    }
    // A null name, an owner of 0 and a player of -2 each leave their key out of the payload, so an
    // owner of 0 cannot be sent explicitly: Push("Hammer", 0, 0) reaches the listener without a
    // GUID.
    void Send(int32_t type, const char* name, int32_t owner, int32_t player) {
        KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
        if (name != nullptr) {
            KRPropertyMap::SetStringToken(*map, StringToken("CursorName"), StringToken(name));
        }
        if (owner != 0) {
            KRPropertyMap::SetInt(*map, StringToken("GUID"), owner);
        }
        if (player != -2) {
            KRPropertyMap::SetInt(*map, StringToken("PlayerID"), player);
        }
        KRIntrusivePointer<KRMessage> message(new KRPropertyMapMessage(type, map.Get()));
        world.messages.Send(message.Get());
    }
    std::vector<std::string> Stack(const GUICursorManager& cursor) const {
        std::vector<std::string> images;
        for (const GUICursorManager::Entry& e : cursor.GetStack()) {
            images.push_back(gui_test::Utf8Of(e.image.CStr()));
        }
        return images;
    }

    GuiWorld world;
};

// Load takes a player index counted from 0 while the file names count from 1: index 2 reads
// Player3CursorFilenameMap.xml. Index 3 stands for a fourth player, whose map the fixture does not
// register.
TEST_F(CursorTest, MapsReadPairsSkipOthersAndLeaveMissingFilesEmpty) {
    world.files.SetMap(u"UI/Cursor/Player3CursorFilenameMap.xml",
                       PairsXml({{"A", "one"}, {"A", "two"}},
                                "<Property type=\"stringtoken\" val=\"lonely\"/>"
                                "<Property type=\"propertypair\"><Property name=\"Key\" "
                                "type=\"int\" val=\"3\"/><Property name=\"Value\" "
                                "type=\"stringtoken\" val=\"x\"/></Property>"));
    CursorFilenameMap map;
    map.Load(&world.files, 2);
    EXPECT_EQ(map.Size(), 1u) << "a single token and a pair of an int are no entries";
    EXPECT_STREQ(map.Lookup(StringToken("A")).CStr(), "two") << "the later pair wins";
    EXPECT_TRUE(map.Lookup(StringToken("B")).IsEmpty());
    EXPECT_TRUE(world.files.Requested("PMap UI/Cursor/Player3CursorFilenameMap.xml"));

    CursorFilenameMap missing;
    missing.Load(&world.files, 3);
    EXPECT_EQ(missing.Size(), 0u);
    EXPECT_TRUE(missing.Lookup(StringToken("General")).IsEmpty());
}

TEST_F(CursorTest, StackKeepsOwnersAndShowsTheNewest) {
    GUICursorManager cursor(&world.messages, StringToken("PlayerCursor"), world.manager.get(), 0);
    EXPECT_STREQ(cursor.GetName().CStr(), "cursorName1");
    // Push A (owner 1), B (owner 2), remove owner 1: B stays, alone.
    cursor.Push(u"A", 1);
    cursor.Push(u"B", 2);
    // Owner 1's entry lies under B, so taking it out leaves the top as it was, yet B is sent to
    // the movie again. That is the third log entry.
    cursor.Remove(1);
    EXPECT_EQ(Stack(cursor), (std::vector<std::string>{"B"}));
    EXPECT_EQ(Log(), "0:A;0:B;0:B;");

    // Two of one owner: only the newer goes and the older shows.
    cursor.Push(u"C", 3);
    cursor.Push(u"D", 3);
    // One Remove takes one entry, the newest of that owner: D goes, while C of the same owner 3
    // stays and is shown.
    cursor.Remove(3);
    EXPECT_EQ(Stack(cursor), (std::vector<std::string>{"B", "C"}));
    EXPECT_EQ(Log(), "0:A;0:B;0:B;0:C;0:D;0:C;");

    // An owner with nothing stacked removes nothing and shows the newest again.
    cursor.Remove(9);
    EXPECT_EQ(Stack(cursor), (std::vector<std::string>{"B", "C"}));
    EXPECT_EQ(Log(), "0:A;0:B;0:B;0:C;0:D;0:C;0:C;");
}

TEST_F(CursorTest, ReductionKeepsTheBase) {
    GUICursorManager cursor(&world.messages, StringToken("PlayerCursor"), world.manager.get(), 0);
    cursor.ReduceToBase();
    EXPECT_EQ(Log(), "") << "an empty stack shows nothing";
    cursor.Push(u"A", 1);
    cursor.ReduceToBase();
    EXPECT_EQ(Log(), "0:A;0:A;") << "one entry is shown again";
    cursor.Push(u"B", 2);
    cursor.Push(u"C", 3);
    // B and C go in one step and the base is shown once: the log gains 0:A; and no 0:B; on the way
    // down.
    cursor.ReduceToBase();
    EXPECT_EQ(Stack(cursor), (std::vector<std::string>{"A"}));
    EXPECT_EQ(Log(), "0:A;0:A;0:B;0:C;0:A;");
}

TEST_F(CursorTest, AnimationEndRefreshesOnlyThatPlayer) {
    // Both managers share the bus and the movie and differ in their player index alone, so the
    // value 1 in the finished message picks the second. It shows B again from its stack, which
    // ShowImage left untouched, and the first adds nothing to the log.
    GUICursorManager first(&world.messages, StringToken("PlayerCursor"), world.manager.get(), 0);
    GUICursorManager second(&world.messages, StringToken("PlayerCursor"), world.manager.get(), 1);
    first.Push(u"A", 0);
    second.Push(u"B", 0);
    second.ShowImage(u"spin");
    EXPECT_EQ(Stack(second), (std::vector<std::string>{"B"})) << "shown, not stacked";
    KRIntrusivePointer<KRMessage> finished(
        new IntMessage(MsgType::AnimatedCursorFinishedAnimation, 1));
    world.messages.Send(finished.Get());
    EXPECT_EQ(Log(), "0:A;1:B;1:spin;1:B;");
}

TEST_F(CursorTest, MissingMovieKeepsTheStackAndInvokesNothing) {
    GUICursorManager cursor(&world.messages, StringToken("NoSuchMovie"), world.manager.get(), 0);
    cursor.Push(u"A", 1);
    EXPECT_EQ(Stack(cursor), (std::vector<std::string>{"A"}));
    EXPECT_EQ(Log(), "");
}

TEST_F(CursorTest, ListenerServesRequestsByPlayerAndName) {
    GUICursorListener listener(&world.messages, world.manager.get(), &world.files, 2);
    ASSERT_EQ(listener.GetPlayerCount(), 2);
    Push("General", 5);
    EXPECT_EQ(Log(), "0:arrow;1:arrow2;") << "no player id: every player, in order";
    Push("Hammer", 6, 0);
    Push("Hammer", 6, 1);
    Push("General", 6, 7);
    Push("General", 6, -1);
    EXPECT_EQ(Log(), "0:arrow;1:arrow2;0:hammer;1:;")
        << "a name the map lacks still shows an empty image; players -1 and 7 are ignored";
    // Player 1's map lacks Hammer, so the animation adds another 1:; to the log, and the stack
    // keeps arrow2 and the earlier empty image.
    Send(MsgType::PlayCursorAnimation, "Hammer", 0, 1);
    EXPECT_EQ(Stack(*listener.GetCursor(1)), (std::vector<std::string>{"arrow2", ""}));
    // With no player id the pop reaches both players; each loses its entry of owner 6 and shows
    // its General image again.
    Send(MsgType::PopCursor, nullptr, 6, -2);
    EXPECT_EQ(Stack(*listener.GetCursor(0)), (std::vector<std::string>{"arrow"}));
    EXPECT_EQ(Stack(*listener.GetCursor(1)), (std::vector<std::string>{"arrow2"}));
    Push("Hammer", 0, 0);
    KRIntrusivePointer<KRMessage> clear(new KRMessage(MsgType::ClearCursorStacks));
    // Clearing cuts each stack back to its base entry and shows that; it does not empty the stack.
    world.messages.Send(clear.Get());
    EXPECT_EQ(Stack(*listener.GetCursor(0)), (std::vector<std::string>{"arrow"}));
    EXPECT_EQ(Log(), "0:arrow;1:arrow2;0:hammer;1:;1:;0:arrow;1:arrow2;0:hammer;0:arrow;1:arrow2;");
}

// A tool's cursor gives way to the base one while a screen holds the input; what is pushed
// and popped meanwhile is kept, and the newest shows again once the screen goes.
TEST_F(CursorTest, AScreenHoldingTheInputShowsTheBaseCursorUntilItGoes) {
    GUICursorListener listener(&world.messages, world.manager.get(), &world.files, 1);
    Push("General", 0, 0);
    Push("Hammer", 0, 0);
    world.Open("Overlay");
    listener.Update();
    EXPECT_EQ(Log(), "0:arrow;0:hammer;") << "the park's overlay lets the input through";

    world.Open("Menu");
    // Two updates with the menu open add a single arrow: the base is shown when the input changes
    // hands, not on each update.
    listener.Update();
    listener.Update();
    EXPECT_EQ(Log(), "0:arrow;0:hammer;0:arrow;");
    // While the menu holds the input, the push and the pop each send the base image again, though
    // the stack gains and loses the entry of owner 7 underneath. Those are the two extra 0:arrow;
    // entries.
    Push("Hammer", 7, 0);
    Send(MsgType::PopCursor, nullptr, 7, 0);
    EXPECT_EQ(Log(), "0:arrow;0:hammer;0:arrow;0:arrow;0:arrow;");
    EXPECT_EQ(Stack(*listener.GetCursor(0)), (std::vector<std::string>{"arrow", "hammer"}));

    // A menu put away under another gives the input back, as does one closed.
    world.Movie("Menu")->SetSuspended(true);
    // Suspending the menu shows hammer, resuming it brings arrow back, and closing it shows hammer
    // once more. After the close the manager is updated before the listener looks.
    listener.Update();
    world.Movie("Menu")->SetSuspended(false);
    listener.Update();
    world.Close("Menu");
    world.manager->Update();
    listener.Update();
    EXPECT_EQ(Log(), "0:arrow;0:hammer;0:arrow;0:arrow;0:arrow;0:hammer;0:arrow;0:hammer;");
}

TEST_F(CursorTest, ListenerKeepsAtMostFourPlayers) {
    // Asking for 9 players gives four, with cursor indexes 0 to 3, so index 4 yields null.
    GUICursorListener listener(&world.messages, world.manager.get(), &world.files, 9);
    EXPECT_EQ(listener.GetPlayerCount(), GUICursorListener::kMaxPlayers);
    EXPECT_TRUE(world.files.Requested("PMap UI/Cursor/Player4CursorFilenameMap.xml"));
    EXPECT_EQ(listener.GetCursor(4), nullptr);
}

} // namespace
