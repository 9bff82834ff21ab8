/*
 * Builds a manager from layouts held in memory, drives it with open, close and toggle messages,
 * updates and button records, and checks the outcome. The checks read the manager's own lists and
 * top movies, and the log a movie's script writes when it is started, clicked or given an action.
 * Opening works at once while a close is finished by an update, so the order of steps decides the
 * result. The fixture's tests share one set of eight layouts with chosen depths and flags; the
 * other tests write their own movies or mapping.
 */
#include "../UiTestSupport.h"

#include "core/util/ConsoleCommandLine.h"
#include "core/util/ConsoleRegistry.h"
#include "ui/OpenGuiCommand.h"

namespace {

using gui_test::GuiWorld;
using gui_test::LayoutOptions;

// Key 3 is bound twice: the entry without GUIOnKeyDown answers the press and logs "act
// Up,0,true;", the one with false answers the release and logs "act UpReleased,0,false;". Key 0
// gives "Click".
const char kInputActions[] = R"(<Property type="propertymap">
  <Property name="GUIInputActions" type="propertyvector">
    <Property type="propertymap"><Property name="GUIKeyID" type="int" val="0"/>
      <Property name="GUIKeyAction" type="string" val="Click"/></Property>
    <Property type="propertymap"><Property name="GUIKeyID" type="int" val="3"/>
      <Property name="GUIKeyAction" type="string" val="Up"/></Property>
    <Property type="propertymap"><Property name="GUIKeyID" type="int" val="3"/>
      <Property name="GUIKeyAction" type="string" val="UpReleased"/>
      <Property name="GUIOnKeyDown" type="bool" val="false"/></Property>
    <Property type="propertymap"><Property name="GUIKeyID" type="int" val="-1"/>
      <Property name="GUIKeyAction" type="string" val="Dropped"/></Property>
  </Property></Property>)";

// Depth alone orders these movies, and the action file gives them the bindings above. The flag
// helpers below start from this one, so their movies take the same keys.
LayoutOptions At(float depth) {
    LayoutOptions o;
    o.depth = depth;
    o.extraFlash =
        R"(<Property name="GUIInputActionFileName" type="unicodestring" val="Input.xml"/>)";
    return o;
}

LayoutOptions FullScreenAt(float depth) {
    LayoutOptions o = At(depth);
    o.fullScreen = true;
    return o;
}

LayoutOptions ModalAt(float depth) {
    LayoutOptions o = At(depth);
    o.modal = true;
    return o;
}

// A change to the set of layouts here also changes the movie count and the name order that one of
// the tests spells out.
class GuiManagerTest : public ::testing::Test {
protected:
    GuiManagerTest() {
        world.files.SetMap(u"Input.xml", kInputActions);
        world.AddLayout("Back", FullScreenAt(-1));
        world.AddLayout("Low", FullScreenAt(0));
        world.AddLayout("Mid", At(5));
        world.AddLayout("High", FullScreenAt(10));
        // Both modals share depth 20 on purpose: only the order in which they are opened can then
        // decide which one is on top.
        world.AddLayout("ModalA", ModalAt(20));
        world.AddLayout("ModalB", ModalAt(20));
        LayoutOptions over = At(30);
        // This flag is the one difference that lets "Over" (30) take input while a modal is open;
        // "Plain" (25) is also above the modals but lacks it.
        over.updateOverModal = true;
        world.AddLayout("Over", over);
        world.AddLayout("Plain", At(25));
        // Make comes last because the manager is built from the files and layouts added before it.
        world.Make();
    }

    // "open X", "close X", "update", "toggle".
    void Run(const std::vector<std::string>& steps) {
        for (const std::string& step : steps) {
            // A search limited to position 0 is a prefix test, and the substr below drops the five
            // characters of "open " to leave the movie's name.
            if (step.rfind("open ", 0) == 0) {
                world.Open(step.substr(5));
            } else if (step.rfind("close ", 0) == 0) {
                world.Close(step.substr(6));
            } else if (step == "update") {
                world.manager->Update();
            } else if (step == "toggle") {
                // The message flips the drawing state and carries no value, so two toggles in a
                // row bring drawing back.
                KRMessage toggle(MsgType::ToggleDrawingGUI);
                world.messages.Send(&toggle);
            } else {
                // FAIL returns from this function only: the steps after a misspelt one are not
                // run, but the calling test goes on and may report further mismatches.
                FAIL() << "unknown step " << step;
            }
        }
    }

    // A missing movie becomes the text "none", so a table row can expect the absence of a top
    // movie in the same way as a name.
    std::string NameOf(const GUILayout* movie) const {
        return movie != nullptr ? movie->GetName().CStr() : "none";
    }

    GuiWorld world;
};

TEST_F(GuiManagerTest, MessageSequencesKeepDepthModalAndFullScreenRules) {
    struct Case {
        const char* what;
        std::vector<std::string> steps;
        std::string topModal, topFullScreen;
        std::vector<std::string> foreground, background;
    };
    // Lists are expected from the lowest depth up. With Low at 0, Mid at 5 and High at 10, the
    // full-screen High leaves only itself in the foreground; once it is closed and updated, Low is
    // the top full-screen movie and Mid, above it, is listed again. Back at -1 goes to the
    // background list although its layout is full screen.
    const std::vector<Case> cases = {
        {"close then open before the update keeps the movie",
         {"open Mid", "update", "close Mid", "open Mid", "update"},
         "none",
         "none",
         {"Mid"},
         {}},
        {"the later of two equal-depth modals is on top",
         {"open ModalA", "open ModalB"},
         "ModalB",
         "none",
         {"ModalA", "ModalB"},
         {}},
        {"closing the top modal makes the other one top",
         {"open ModalA", "open ModalB", "close ModalB", "update"},
         "ModalA",
         "none",
         {"ModalA"},
         {}},
        {"a negative depth is never foreground nor full screen",
         {"open Back", "open Mid"},
         "none",
         "none",
         {"Mid"},
         {"Back"}},
        {"the top full-screen movie hides those below it",
         {"open Low", "open Mid", "open High"},
         "none",
         "High",
         {"High"},
         {}},
        {"closing it shows the lower full-screen movie's",
         {"open Low", "open Mid", "open High", "close High", "update"},
         "none",
         "Low",
         {"Low", "Mid"},
         {}},
        {"closing it without a lower one shows every foreground movie",
         {"open Back", "open Mid", "open High", "close High", "update"},
         "none",
         "none",
         {"Mid"},
         {"Back"}},
        {"drawing toggled off lists nothing",
         {"open Mid", "open Back", "toggle"},
         "none",
         "none",
         {},
         {}},
        {"drawing toggled twice draws again",
         {"open Mid", "toggle", "toggle"},
         "none",
         "none",
         {"Mid"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GuiWorld& w = world;
        // Each case starts from a fresh manager.
        w.manager.reset();
        // The world and its layouts are kept and only the manager is rebuilt, so movies opened or
        // drawing switched off by one case do not leak into the next.
        w.Make();
        Run(c.steps);
        EXPECT_EQ(NameOf(w.manager->GetTopModal()), c.topModal);
        EXPECT_EQ(NameOf(w.manager->GetTopFullScreen()), c.topFullScreen);
        // The lists are built on request, so they must be rebuilt after the steps and before they
        // are read.
        w.manager->BuildForegroundList();
        w.manager->BuildBackgroundList();
        EXPECT_EQ(w.Names(w.manager->GetForegroundList()), c.foreground);
        EXPECT_EQ(w.Names(w.manager->GetBackgroundList()), c.background);
    }
}

TEST_F(GuiManagerTest, CloseCancelledByOpenOnlyFeedsTheData) {
    // No update follows the close, so the stop is still pending when the movie is opened again
    // below.
    Run({"open Mid", "update", "close Mid"});
    KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
    KRPropertyMap::SetInt(*payload, StringToken("Score"), 12);
    world.Open("Mid", payload.Get());
    world.manager->Update();
    EXPECT_TRUE(world.Movie("Mid")->IsOpen());
    // Started once: neither requestStop nor a second initialize.
    EXPECT_EQ(world.Log("Mid"), "init false,640,480;");
    EXPECT_EQ(
        *KRPropertyMap::FindValue<int32_t>(*world.Movie("Mid")->GetData(), StringToken("Score")),
        12);
}

TEST_F(GuiManagerTest, UnknownNamesAndDrawingOffChangeNothingElse) {
    const size_t movies = world.manager->GetMovieCount();
    EXPECT_EQ(movies, 8u);
    // Opening, closing and sending data to a name with no layout must all be ignored, without
    // making a movie for it.
    world.Open("NoSuchMovie");
    world.Close("NoSuchMovie");
    world.Send(MsgType::SetGUIData, "NoSuchMovie");
    world.manager->Update();
    EXPECT_EQ(world.manager->GetMovieCount(), movies);
    // Names are in text order, so equal depths stand as their names sort.
    EXPECT_EQ(world.Names(world.manager->GetMovies()),
              (std::vector<std::string>{"Back", "Low", "Mid", "High", "ModalA", "ModalB", "Plain",
                                        "Over"}));
    // While drawing is off, movies still advance and take input.
    Run({"open Mid", "toggle"});
    // This point lies outside the box of "Mid", which shows that a key action does not need the
    // pointer over the movie.
    world.inputs[0].cursorX = 500;
    world.inputs[0].cursorY = 400;
    world.inputs[0].current[3] = true;
    world.manager->Update();
    EXPECT_EQ(world.Log("Mid"), "init false,640,480;act Up,0,true;");
    // With drawing off the call reports false, even though "Mid" is open and has just taken its
    // input.
    EXPECT_FALSE(world.manager->DrawPostScene());
}

TEST_F(GuiManagerTest, InputGoesTopDownAndStopsAtTheTopModal) {
    // From the top these stand at 30, 25, 20 and 5. Over is reached through its flag, Plain is
    // passed by, ModalA takes the key and stops the walk, and Mid beneath it gets nothing.
    Run({"open Mid", "open ModalA", "open Plain", "open Over"});
    GuiInputRecord& record = world.inputs[0];
    record.cursorX = 500;
    record.cursorY = 400;
    record.current[3] = true;
    world.manager->Update();
    EXPECT_EQ(world.Log("Over"), "init false,640,480;act Up,0,true;");
    EXPECT_EQ(world.Log("ModalA"), "init false,640,480;act Up,0,true;");
    EXPECT_EQ(world.Log("Plain"), "init false,640,480;");
    EXPECT_EQ(world.Log("Mid"), "init false,640,480;");
    // The update leaves every record with its buttons seen and the pointer free.
    EXPECT_EQ(record.previous, record.current);
    EXPECT_EQ(record.overGui, 0);
    // While a modal movie is open the whole display is the interface's.
    EXPECT_TRUE(world.manager->IsPointOverGui(639, 479));
    // The last update copied current into previous, so clearing the button now makes a release.
    // Without that copy the change from true to false could not be seen.
    record.current[3] = false;
    world.manager->Update();
    EXPECT_EQ(world.Log("ModalA"), "init false,640,480;act Up,0,true;act UpReleased,0,false;");
}

TEST_F(GuiManagerTest, ButtonZeroUnderAHigherMovieIsSwallowed) {
    Run({"open Mid", "open High"});
    // High is full screen but input does not care: both take it.
    GuiInputRecord& record = world.inputs[0];
    record.cursorX = 50; // inside both movies' boxes
    record.cursorY = 50;
    // Two buttons go down at once to show the difference: button 0 is a click and stays with High,
    // the upper movie under the pointer, while button 3 is a key action and reaches Mid as well.
    record.current[0] = true;
    record.current[3] = true;
    world.manager->Update();
    EXPECT_EQ(world.Log("High"), "init false,640,480;act Click,0,true;act Up,0,true;");
    EXPECT_EQ(world.Log("Mid"), "init false,640,480;act Up,0,true;");
    EXPECT_TRUE(world.manager->IsPointOverGui(50, 50));
    EXPECT_FALSE(world.manager->IsPointOverGui(500, 400));
    // The same point gives true for a key that a movie under it has and false for an unknown one,
    // so the answer depends on the key and not on the position alone.
    EXPECT_TRUE(world.manager->IsPointOverMovieWithKey(50, 50, StringToken("GUIName")));
    EXPECT_FALSE(world.manager->IsPointOverMovieWithKey(50, 50, StringToken("NoSuchKey")));
}

// A movie that does not swallow input still takes the clicks on its shown buttons.
TEST(GuiManagerButtons, AClickOnAShownButtonIsTheGuisWhetherOrNotItsMovieSwallows) {
    GuiWorld world;
    // The pause button covers x 500 to 560 and y 400 to 430, so (520, 410) is on it. (450, 410) is
    // on the strip only, (120, 410) is on the hidden button, and (320, 200) is above the strip.
    world.files.raw[u"well.xml"] = R"(<movie width="640" height="480" frameRate="30">
  <shape name="strip" kind="rect" y="380" width="640" height="100" color="#c0202820"/>
  <button name="pause" x="500" y="400">
    <up><shape name="face" kind="rect" width="60" height="30" color="#ff505050"/></up>
  </button>
  <button name="hidden" x="100" y="400" visible="false">
    <up><shape name="face" kind="rect" width="60" height="30" color="#ff505050"/></up>
  </button>
</movie>)";
    LayoutOptions well;
    well.depth = 5;
    // Without swallowing, IsPointOverGui stays false even on the button, so only the button query
    // can claim the click.
    well.swallows = false;
    well.movie = "well.xml";
    world.AddLayout("Well", well);
    world.Make();
    EXPECT_FALSE(world.manager->IsPointOverGuiButton(520, 410));
    world.Open("Well");
    world.manager->Update();
    EXPECT_FALSE(world.manager->IsPointOverGui(520, 410));
    EXPECT_TRUE(world.manager->IsPointOverGuiButton(520, 410));
    // The strip around the button, a hidden button and the open view are not buttons.
    EXPECT_FALSE(world.manager->IsPointOverGuiButton(450, 410));
    EXPECT_FALSE(world.manager->IsPointOverGuiButton(120, 410));
    EXPECT_FALSE(world.manager->IsPointOverGuiButton(320, 200));
    // Hiding the whole movie must take its buttons out of the query too, although the button node
    // itself is still marked visible.
    world.Movie("Well")->SetVisible(false);
    EXPECT_FALSE(world.manager->IsPointOverGuiButton(520, 410));
}

// A pop-up that lets the pointer through over a menu that swallows it, their buttons at one
// place: the pop-up's OK (gone once released) keeps its click from the menu's button under it; a
// click beside the OK reaches the menu; a press the menu took before the OK showed is released on
// the menu.
TEST(GuiManagerButtons, AClickTakenByAButtonReachesNoMovieBeneath) {
    // Makes a movie with a single button, 40 high from y 260, whose script file is named after the
    // second argument.
    const auto movie = [](const char* button, const char* script, int32_t x, int32_t width) {
        return std::string(R"(<movie width="640" height="480" frameRate="30" script=")") + script +
               R"(.lua"><button name=")" + button + R"(" x=")" + std::to_string(x) +
               R"(" y="260"><up><shape name="face" kind="rect" width=")" + std::to_string(width) +
               R"(" height="40" color="#ff505050"/></up></button>
</movie>)";
    };
    // Writes handlers that append to the script's own log. With hides set, the release also makes
    // the button invisible, so it is gone right after its click.
    const auto script = [](const char* button, bool hides) {
        return std::string("log = \"\"\n_root.") + button +
               ".onPress = function() log = log .. \"press;\" end\n_root." + button +
               ".onRelease = function(self) log = log .. \"release;\" " +
               (hides ? "self.visible = false " : "") + "end\n_root." + button +
               ".onReleaseOutside = function() log = log .. \"outside;\" end\n";
    };
    struct Case {
        const char* what;
        bool okShown;
        int32_t x;
        bool showOkAfterPress;
        const char* popUp;
        const char* menu;
    };
    // The OK covers x 270 to 370 and the menu's item x 40 to 600, so 320 is over both and 100 over
    // the item only. In the last row the item takes the press while the OK is hidden; the release
    // must then go to the item as "release;", not "outside;", and the pop-up logs nothing.
    const Case cases[] = {
        {"a click on the OK", true, 320, false, "press;release;", ""},
        {"a click beside the OK", true, 100, false, "", "press;release;"},
        {"a click on the menu's button with no OK shown", false, 320, false, "", "press;release;"},
        {"a press on the menu's button, released on the OK shown since", false, 320, true, "",
         "press;release;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GuiWorld world;
        world.files.raw[u"pop.xml"] = movie("ok", "pop", 270, 100);
        world.files.raw[u"pop.lua"] = script("ok", true);
        world.files.raw[u"menu.xml"] = movie("item", "menu", 40, 560);
        world.files.raw[u"menu.lua"] = script("item", false);
        LayoutOptions menu;
        menu.depth = 35;
        menu.movie = "menu.xml";
        LayoutOptions popUp;
        popUp.depth = 70;
        popUp.swallows = false;
        popUp.movie = "pop.xml";
        world.AddLayout("Menu", menu);
        world.AddLayout("PopUp", popUp);
        world.Make();
        world.Open("Menu");
        world.Open("PopUp");
        world.manager->Update();
        // Sets the node in the running view directly, so the OK can appear between a press and its
        // release without any script.
        const auto okShown = [&world](bool shown) {
            world.Movie("PopUp")->GetView()->FindNode("_root.ok")->visible = shown;
        };
        okShown(c.okShown);
        GuiInputRecord& record = world.inputs[0];
        record.cursorX = c.x;
        record.cursorY = 280;
        // One update with the button up puts the pointer in place first, so the next update sees a
        // press and nothing else.
        world.manager->Update();
        record.current[0] = true;
        world.manager->Update();
        if (c.showOkAfterPress) {
            okShown(true);
        }
        record.current[0] = false;
        world.manager->Update();
        EXPECT_EQ(world.Log("PopUp"), c.popUp);
        EXPECT_EQ(world.Log("Menu"), c.menu);
    }
}

TEST_F(GuiManagerTest, OpenGuiCommandOpensByNameOrTellsHowTo) {
    ConsoleRegistry console;
    {
        // The command is registered while this object lives; the inner scope ends it so that the
        // last check can see the name gone from the console.
        OpenGuiCommand command(&console, &world.messages);
        EXPECT_TRUE(console.IsRegistered(KRUnicodeString(u"opengui")));
        KRUnicodeString help;
        console.GetHelp(KRUnicodeString(u"opengui"), help);
        EXPECT_EQ(std::u16string(help.CStr()), u"(opengui -n <NameOfGUILayout>):opengui is used to "
                                               u"load and display a game GUI by name.");
        struct Case {
            const char16_t* line;
            const char16_t* reply;
            bool opens;
        };
        // The rows share one world and Mid is never closed, so the row that opens it has to stay
        // last. An unknown name gives an empty reply, just like a success; only the missing name
        // is answered with a text.
        const Case cases[] = {
            {u"opengui", u"You need to specify the name of GUI layout to open.", false},
            {u"opengui -n NoSuchMovie", u"", false},
            {u"opengui -n Mid", u"", true}};
        for (const Case& c : cases) {
            ConsoleCommandLine line;
            line.Parse(c.line);
            KRUnicodeString reply;
            // Dispatch is true in all three rows, even for the one that only prints the usage
            // hint: it tells that the command was found, not that a movie opened.
            EXPECT_TRUE(console.Dispatch(line, reply));
            EXPECT_EQ(std::u16string(reply.CStr()), c.reply);
            EXPECT_EQ(world.Movie("Mid")->IsOpen(), c.opens);
        }
    }
    EXPECT_FALSE(console.IsRegistered(KRUnicodeString(u"opengui")));
}

TEST(GuiManagerConfig, OptionalLayoutsNeedTheirFileAndLaterEntriesWin) {
    GuiWorld world;
    // The layouts differ in depth, 1 against 2, so the depth read at the end tells which file the
    // movie came from.
    world.files.SetMap(u"Layouts/Real.xml", gui_test::LayoutXml(At(1)));
    world.files.SetMap(u"Layouts/Second.xml", gui_test::LayoutXml(At(2)));
    // Real is listed twice and the later file replaces the earlier. Gone and Broken name the same
    // absent file, but only Gone is optional and so is left out of the map. That leaves Real and
    // Broken, a count of 2.
    world.mapping = R"(
      <Property type="propertymap"><Property name="GUIName" type="stringtoken" val="Real"/>
        <Property name="GUIFileName" type="unicodestring" val="Layouts/Real.xml"/></Property>
      <Property type="propertymap"><Property name="GUIName" type="stringtoken" val="Gone"/>
        <Property name="GUIFileName" type="unicodestring" val="Layouts/Gone.xml"/>
        <Property name="GUIOptional" type="bool" val="true"/></Property>
      <Property type="propertymap"><Property name="GUIName" type="stringtoken" val="Broken"/>
        <Property name="GUIFileName" type="unicodestring" val="Layouts/Gone.xml"/></Property>
      <Property type="propertymap"><Property name="GUIFileName" type="unicodestring" val="Layouts/Real.xml"/></Property>
      <Property type="propertymap"><Property name="GUIName" type="stringtoken" val="Real"/>
        <Property name="GUIFileName" type="unicodestring" val="Layouts/Second.xml"/></Property>)";
    world.Make();
    // "Broken" stays in the map but makes no movie; the nameless entry is skipped.
    EXPECT_EQ(world.manager->GetLayoutCount(), 2u);
    EXPECT_EQ(world.manager->GetMovieCount(), 1u);
    EXPECT_EQ(world.Movie("Real")->GetDepth(), 2.0f);
}

} // namespace
