/*
 * Follows single movies through their life: loading a player, starting, advancing, being hidden,
 * stopping and starting again. A movie is opened through the manager, often with a payload of
 * initializer calls, and its script writes what it was asked to do into a log that the tests
 * compare as text, so the order of calls is checked too. Stops are finished in the manager's
 * update, which is why a close is followed by one. Listeners on the message manager count what the
 * movies send out.
 */
#include "../UiTestSupport.h"
#include "properties/KRPropertyVector.h"

namespace {

using gui_test::GuiWorld;
using gui_test::LayoutOptions;

// Counts the messages of the given types that arrive.
class CountingListener final : public KRUListener {
public:
    CountingListener(KRMessageManager* manager, std::initializer_list<int32_t> types)
        : KRUListener(manager) {
        for (int32_t type : types) {
            manager->Subscribe(type, this);
        }
    }
    // The subscript creates a count at 0 on first use, so a type that never arrived reads as 0 in
    // the checks.
    void OnMessage(KRMessage* message) override { ++counts[message->GetTypeId()]; }
    std::map<int32_t, int> counts;
};

// A payload of initializer calls: each a function name and integer arguments.
KRIntrusivePointer<KRPropertyMap>
Initializers(GuiWorld& world, const std::vector<std::pair<std::string, std::vector<int>>>& calls,
             const std::string& extra = "") {
    std::string xml =
        R"(<Property type="propertymap"><Property name="GUIFlashInitializers" type="propertyvector">)";
    for (const auto& [name, args] : calls) {
        xml +=
            R"(<Property type="propertymap"><Property name="GUIFlashFunctionName" type="string" val=")" +
            name + R"("/><Property name="GUIFlashFunctionParams" type="propertyvector">)";
        // No arguments still give a parameter list, only an empty one, which the script logs as
        // "mark ;".
        for (int a : args) {
            xml += R"(<Property type="int" val=")" + std::to_string(a) + R"("/>)";
        }
        xml += "</Property></Property>";
    }
    // The extra text goes in after the list has been closed, so its properties become neighbours
    // of the list in the payload and not calls in it.
    xml += "</Property>" + extra + "</Property>";
    // The local pointer keeps the loaded object alive until the returned one has taken hold of it.
    // A root that is not a KRPropertyMap would come out of the cast as null.
    KRIntrusivePointer<IKRPropertyContainer> map = world.files.world.Load(xml);
    return KRIntrusivePointer<KRPropertyMap>(dynamic_cast<KRPropertyMap*>(map.Get()));
}

// What one start adds to the log; the two numbers are the size of the display.
const char kInit[] = "init false,640,480;";

TEST(GuiMovie, ActiveWhileHiddenLoadsAndAdvancesButIsNotDrawn) {
    GuiWorld world;
    LayoutOptions o;
    // An active layout gets its player when the manager is made, before any open message.
    o.active = true;
    world.AddLayout("Ticker", o);
    world.Make();
    GUIMovie* movie = world.Movie("Ticker");
    ASSERT_TRUE(movie->HasPlayer());
    EXPECT_FALSE(movie->IsVisible());
    // Two updates of 0.02 add up to the 0.04 expected below, so the hidden movie is advanced once
    // in each.
    world.gameClock.SetStep(0.02f);
    world.manager->Update();
    world.manager->Update();
    EXPECT_NEAR(movie->GetView()->GetTime(), 0.04, 1e-6);
    world.manager->BuildForegroundList();
    EXPECT_TRUE(world.manager->GetForegroundList().empty());
    // Its first start shows it and runs "initialize" on the player it already has.
    world.Open("Ticker");
    // The log holds a single start, so the updates made while it was hidden did not run
    // "initialize".
    EXPECT_EQ(world.Log("Ticker"), kInit);
    world.manager->BuildForegroundList();
    EXPECT_EQ(world.Names(world.manager->GetForegroundList()), std::vector<std::string>{"Ticker"});
}

TEST(GuiMovie, StoppingUnloadsUnlessTheLayoutKeepsThePlayer) {
    for (const bool unloads : {true, false}) {
        SCOPED_TRACE(unloads ? "unloads" : "keeps");
        GuiWorld world;
        LayoutOptions o;
        o.unloads = unloads;
        // The movie now follows the real-time clock, which is why this test steps world.realTime
        // and leaves the game clock alone.
        o.realTime = true;
        world.AddLayout("Menu", o);
        world.Make();
        GUIMovie* movie = world.Movie("Menu");
        EXPECT_FALSE(movie->HasPlayer());
        world.Open("Menu");
        // Kept for a comparison of addresses only. When the layout unloads, the view may be gone
        // after the close, so the pointer must not be followed later.
        const amv::flash::MovieView* first = movie->GetView();
        ASSERT_NE(first, nullptr);
        world.realTime.SetStep(0.5f);
        world.manager->Update();
        EXPECT_GT(movie->GetView()->GetTime(), 0.0);
        world.Close("Menu");
        world.manager->Update();
        EXPECT_FALSE(movie->IsOpen());
        EXPECT_EQ(movie->HasPlayer(), !unloads);
        world.realTime.SetStep(0.0f);
        world.Open("Menu");
        // Opened again from its first frame: a fresh script and time 0.
        EXPECT_EQ(world.Log("Menu"), kInit);
        EXPECT_EQ(movie->GetView()->GetTime(), 0.0);
        if (!unloads) {
            // A kept player is rewound in place: the view is the same object, yet its log and time
            // have started over.
            EXPECT_EQ(movie->GetView(), first);
        }
    }
}

TEST(GuiMovie, CloseWaitsForCloseMeWhicheverComesFirst) {
    GuiWorld world;
    world.AddLayout("Dialog", LayoutOptions{});
    world.Make();
    GUIMovie* movie = world.Movie("Dialog");

    // The stop first: the movie stays until it confirms.
    world.Open("Dialog");
    // With this global set the script does not confirm the stop by itself, as it does in the tests
    // where one update is enough to close the movie.
    world.SetScriptGlobal("Dialog", "holdOpen", true);
    world.Close("Dialog");
    // Two updates show that the movie is really waiting and not just closing one update late;
    // requestStop is still logged only once.
    world.manager->Update();
    world.manager->Update();
    EXPECT_TRUE(movie->IsOpen());
    EXPECT_EQ(world.Log("Dialog"), std::string(kInit) + "requestStop;");
    movie->Invoke("confirm");
    world.manager->Update();
    EXPECT_FALSE(movie->IsOpen());

    // "closeMe" first: nothing until the stop is asked for, then it goes at that update.
    world.Open("Dialog");
    world.SetScriptGlobal("Dialog", "holdOpen", true);
    // The confirmation comes before any stop and must be remembered: it closes nothing now, but
    // lets the later close finish in a single update.
    movie->Invoke("confirm");
    world.manager->Update();
    EXPECT_TRUE(movie->IsOpen());
    world.Close("Dialog");
    world.manager->Update();
    EXPECT_FALSE(movie->IsOpen());
}

// Hiding an open movie leaves it open: it can be shown again without a new start, and only
// its stop closes it.
TEST(GuiMovie, AMovieHiddenWhileOpenStaysOpenUntilItStops) {
    GuiWorld world;
    world.AddLayout("Overlay", LayoutOptions{});
    world.Make();
    GUIMovie* movie = world.Movie("Overlay");
    world.Open("Overlay");
    movie->SetVisible(false);
    EXPECT_FALSE(movie->IsVisible());
    EXPECT_TRUE(movie->IsOpen());
    movie->SetVisible(true);
    EXPECT_TRUE(movie->IsVisible());
    movie->SetVisible(false);
    // The movie is hidden at this point, which must not keep its stop from being carried out.
    world.Close("Overlay");
    world.manager->Update();
    EXPECT_FALSE(movie->IsOpen());
}

TEST(GuiMovie, OpeningAgainRerunsInitializersAndPausesAgain) {
    GuiWorld world;
    LayoutOptions o;
    o.pauseGame = true;
    world.AddLayout("Pauser", o);
    world.Make();
    CountingListener pauses(&world.messages, {MsgType::Pause, MsgType::UnPause});
    world.Open("Pauser", Initializers(world, {{"setup", {1, 2}}}).Get());
    // The movie is already open, so this runs the new calls and then "initialize" once more on the
    // same script; the log goes on after the first start's entries.
    world.Open("Pauser", Initializers(world, {{"mark", {3}}, {"mark", {}}}).Get());
    EXPECT_EQ(world.Log("Pauser"), std::string("setup 1,2;") + kInit + "mark 3;mark ;" + kInit);
    // Each open sends its own Pause, but the close sends one UnPause, so the two counts are not
    // meant to match.
    EXPECT_EQ(pauses.counts[MsgType::Pause], 2);
    world.Close("Pauser");
    world.manager->Update();
    EXPECT_EQ(pauses.counts[MsgType::UnPause], 1);
    // The list was used up.
    EXPECT_EQ(
        gui_props::GetVector(*world.Movie("Pauser")->GetData(), "GUIFlashInitializers")->Count(),
        0);
}

TEST(GuiMovie, AnInitializerThatOpensItsMovieAgainFindsTheRestOfTheList) {
    GuiWorld world;
    world.AddLayout("Loop", LayoutOptions{});
    world.Make();
    // A screen that opens the movie again when the movie tells it something.
    class Reopener final : public KRUListener {
    public:
        Reopener(GuiWorld& w) : KRUListener(&w.messages), world(w) {
            // The subscription is for one target number, so the listener hears this message only
            // when it is sent to 7.
            w.messages.SubscribeTarget(7, MsgType::GUIDialogBoxPoppedUp, this);
        }
        void OnMessage(KRMessage*) override {
            // Only the first message opens the movie again. If the list were run from its start a
            // second time, the count would pass 1 and the test would fail, but the opening would
            // not go on without end.
            if (++calls == 1) {
                world.Open("Loop");
            }
        }
        GuiWorld& world;
        int calls = 0;
    } reopener(world);
    // The first call is taken off the list before it runs. Its message opens the movie from
    // within, and that inner open runs mark 1, mark 2 and a start; the outer one then finds the
    // list empty and adds only its own start, hence two starts at the end.
    world.Open("Loop", Initializers(world, {{"again", {}}, {"mark", {1}}, {"mark", {2}}}).Get());
    EXPECT_EQ(reopener.calls, 1);
    EXPECT_EQ(world.Log("Loop"), std::string("again;mark 1;mark 2;") + kInit + kInit);
}

TEST(GuiMovie, ModalMessagesOncePerChange) {
    GuiWorld world;
    LayoutOptions o;
    o.modal = true;
    world.AddLayout("Modal", o);
    world.Make();
    CountingListener modal(&world.messages, {MsgType::ActivateModalUI, MsgType::DeactivateModalUI});
    world.Open("Modal");
    // Opening a modal movie that is already open changes nothing about modality, so no second
    // ActivateModalUI may follow.
    world.Open("Modal");
    EXPECT_EQ(modal.counts[MsgType::ActivateModalUI], 1);
    EXPECT_EQ(modal.counts[MsgType::DeactivateModalUI], 0);
    EXPECT_TRUE(world.Movie("Modal")->GetView()->HasFocus());
    world.Close("Modal");
    world.manager->Update();
    EXPECT_EQ(modal.counts[MsgType::ActivateModalUI], 1);
    EXPECT_EQ(modal.counts[MsgType::DeactivateModalUI], 1);
    EXPECT_EQ(world.manager->GetTopModal(), nullptr);
}

TEST(GuiMovie, SetDataAppendsInitializersAndNeverCopiesLocIdFlag) {
    GuiWorld world;
    world.AddLayout("Data", LayoutOptions{});
    world.Make();
    GUIMovie* movie = world.Movie("Data");
    auto payload = Initializers(world, {{"mark", {1}}},
                                R"(<Property name="GUIDataAsLocIDs" type="bool" val="true"/>
                                   <Property name="Title" type="stringtoken" val="UI_TITLE"/>)");
    movie->SetData(*payload, {});
    // This call names only Title, yet the initializers are added again: one entry from each call
    // makes the 2 checked below.
    movie->SetData(*payload, {StringToken("Title")});
    KRPropertyMap& data = *movie->GetData();
    EXPECT_FALSE(gui_props::HasKey(data, StringToken("GUIDataAsLocIDs")));
    EXPECT_STREQ(gui_props::GetToken(data, "Title").CStr(), "UI_TITLE");
    // The name from the layout survives, so a payload is merged into the data and does not replace
    // it.
    EXPECT_STREQ(gui_props::GetToken(data, "GUIName").CStr(), "Data");
    EXPECT_EQ(gui_props::GetVector(data, "GUIFlashInitializers")->Count(), 2);
    // The data holds copies: the payload's list is its own.
    EXPECT_EQ(gui_props::GetVector(*payload, "GUIFlashInitializers")->Count(), 1);
}

TEST(GuiMovie, AMovieThatCannotLoadKeepsItsInitializersUntilItCan) {
    GuiWorld world;
    LayoutOptions o;
    // No such file exists yet, so the first open has nothing to load and leaves the movie closed
    // with its payload stored.
    o.movie = "later.xml";
    world.AddLayout("Later", o);
    world.Make();
    GUIMovie* movie = world.Movie("Later");
    world.Open("Later", Initializers(world, {{"mark", {5}}}).Get());
    EXPECT_FALSE(movie->HasPlayer());
    EXPECT_FALSE(movie->IsOpen());
    // Without a player both the call and the stop request must do nothing. Neither may be saved
    // for later: the final log has a single "mark 5;" and no stop.
    movie->Invoke("mark");
    movie->RequestStop();
    EXPECT_FALSE(movie->IsStopRequested());
    world.manager->Update();
    EXPECT_EQ(gui_props::GetVector(*movie->GetData(), "GUIFlashInitializers")->Count(), 1);
    world.files.raw[u"later.xml"] = gui_test::RecordingMovieXml();
    // This open brings no payload; the call it runs is the one stored by the failed open.
    world.Open("Later");
    EXPECT_EQ(world.Log("Later"), std::string("mark 5;") + kInit);
}

TEST(GuiMovie, LayoutsWithoutTheirGroupsMakeNoMovie) {
    GuiWorld world;
    // The three layouts fail in different ways: the first has no GUIFlashData, the second no
    // GUIGeneralData, and the third is of a type other than "flash".
    world.files.SetMap(u"Layouts/NoFlash.xml", R"(<Property type="propertymap">
      <Property name="GUILayoutType" type="stringtoken" val="flash"/>
      <Property name="GUIGeneralData" type="propertymap"/></Property>)");
    world.files.SetMap(u"Layouts/NoGeneral.xml", R"(<Property type="propertymap">
      <Property name="GUILayoutType" type="stringtoken" val="flash"/>
      <Property name="GUIFlashData" type="propertymap"/></Property>)");
    world.files.SetMap(u"Layouts/OtherType.xml", R"(<Property type="propertymap">
      <Property name="GUILayoutType" type="stringtoken" val="html"/></Property>)");
    for (const char* name : {"NoFlash", "NoGeneral", "OtherType"}) {
        world.mapping +=
            std::string(
                R"(<Property type="propertymap"><Property name="GUIName" type="stringtoken" val=")") +
            name + R"("/><Property name="GUIFileName" type="unicodestring" val="Layouts/)" + name +
            R"(.xml"/></Property>)";
    }
    world.Make();
    EXPECT_EQ(world.manager->GetMovieCount(), 0u);
}

TEST(GuiMovie, LayoutKeysAndViewportFollowTheDisplay) {
    GuiWorld world;
    // The entry for key 5 has no action and is dropped, which leaves the one binding, "Down", that
    // is checked below.
    world.files.SetMap(u"Input.xml", R"(<Property type="propertymap">
      <Property name="GUIInputActions" type="propertyvector">
        <Property type="propertymap"><Property name="GUIKeyID" type="int" val="4"/>
          <Property name="GUIKeyAction" type="string" val="Down"/></Property>
        <Property type="propertymap"><Property name="GUIKeyID" type="int" val="5"/></Property>
      </Property></Property>)");
    // The stage is half the display in both directions, so a viewport of 640 by 480 can only come
    // from stretching.
    world.files.raw[u"small.xml"] =
        R"(<movie width="320" height="240" frameRate="30" script="rec.lua"/>)";
    LayoutOptions o;
    o.movie = "small.xml";
    o.extraGeneral =
        R"(<Property name="GUIXPos" type="int" val="12"/><Property name="GUIYPos" type="int" val="34"/>
      <Property name="GUIWidth" type="int" val="200"/>)";
    o.extraFlash = R"(<Property name="GUIMovieOpacity" type="float" val="0.5"/>
      <Property name="GUIMoviePlaySpeed" type="float" val="2"/>
      <Property name="FlashMaxCurvePixelError" type="float" val="0"/>
      <Property name="GUIInputActionFileName" type="unicodestring" val="Input.xml"/>)";
    world.AddLayout("Small", o);
    world.Make();
    GUIMovie* movie = world.Movie("Small");
    EXPECT_EQ(movie->GetWidth(), 200);
    EXPECT_EQ(movie->GetOpacity(), 0.5f);
    EXPECT_EQ(movie->GetPlaySpeed(), 2.0f);
    ASSERT_EQ(movie->GetInputActions().size(), 1u);
    EXPECT_EQ(movie->GetInputActions()[0].action, "Down");
    world.Open("Small");
    world.gameClock.SetStep(0.01f);
    world.manager->Update();
    // A step of 0.01 at play speed 2 moves the movie by 0.02.
    EXPECT_NEAR(movie->GetView()->GetTime(), 0.02, 1e-6);
    // The stage is stretched over the whole display, placed at the layout's position.
    const amv::flash::Viewport& v = movie->GetView()->GetViewport();
    EXPECT_EQ(v.bufferWidth, 640);
    EXPECT_EQ(v.bufferHeight, 480);
    // The position shifts the picture without shrinking it: 12 plus 640 ends at 652, beyond the
    // buffer's 640. The layout's GUIWidth of 200 is what GetWidth returns, but it does not size
    // the viewport.
    EXPECT_EQ(v.left, 12);
    EXPECT_EQ(v.top, 34);
    EXPECT_EQ(v.width, 640);
    EXPECT_EQ(v.height, 480);
}

} // namespace
