#include "../UiTestSupport.h"

#include "core/platform/InputMethodMessage.h"
#include "core/platform/KRPlatform.h"

namespace {

using gui_test::GuiWorld;
using gui_test::LayoutOptions;

LayoutOptions Depth(float depth, bool exclusive = false) {
    LayoutOptions o;
    o.depth = depth;
    o.exclusive = exclusive;
    return o;
}

class FixedModifiers final : public IKeyModifierSource {
public:
    uint8_t GetModifiers() override { return 0x09; }
};

TEST(GuiEvents, KeysAndCharactersReachActiveMoviesAndTheInputMethodTheTopModal) {
    GuiWorld world;
    KRPlatform platform;
    FixedModifiers modifiers;
    world.context.platform = &platform;
    world.context.modifiers = &modifiers;
    world.AddLayout("Low", Depth(1));
    LayoutOptions modal = Depth(5);
    modal.modal = true;
    world.AddLayout("Modal", modal);
    world.AddLayout("Closed", Depth(9));
    world.Make();
    world.Open("Low");
    world.manager->KeyEvent('A', 0, true);
    world.manager->CharEvent(0);
    world.manager->CharEvent('a');
    InputMethodMessage unhandled(0, InputMethodMessageKind::Composition, u"ka", 0, 0);
    world.manager->InputMethodEvent(unhandled); // no modal movie: dropped
    EXPECT_FALSE(unhandled.WasDefaultProcessed());
    EXPECT_EQ(world.Log("Low"), "init false,640,480;key 65,a,9;char a,97;");

    world.Open("Modal");
    world.manager->KeyEvent('B', 0, false);
    InputMethodMessage composing(0, InputMethodMessageKind::EndComposition, u"ka", 0, 0);
    world.manager->InputMethodEvent(composing);
    // Not taken by the movie: the message's own handling runs.
    EXPECT_TRUE(composing.WasDefaultProcessed());
    world.Movie("Modal")->Invoke("takeIme");
    InputMethodMessage taken(0, InputMethodMessageKind::Composition, u"ka", 0, 0);
    world.manager->InputMethodEvent(taken);
    EXPECT_FALSE(taken.WasDefaultProcessed());
    EXPECT_EQ(world.Log("Low"), "init false,640,480;key 65,a,9;char a,97;keyup 66,b,9;");
    EXPECT_EQ(world.Log("Modal"), "init false,640,480;keyup 66,b,9;ime update;");
    EXPECT_EQ(world.Log("Closed"), "<no player>");
}

// A key the upper movie takes (Escape leaving a screen over the pause menu) does not reach the
// movies beneath, whatever order they were opened in; one it leaves, and every release, do.
TEST(GuiEvents, AKeyTakenByAMovieIsKeptFromTheMoviesBeneath) {
    GuiWorld world;
    KRPlatform platform;
    world.context.platform = &platform;
    world.AddLayout("Upper", Depth(40));
    world.AddLayout("Lower", Depth(35));
    world.Make();
    world.Open("Upper");
    world.Open("Lower");
    world.Movie("Upper")->Invoke("takeEscape");
    world.manager->KeyEvent(27, 0, true);
    world.manager->KeyEvent(27, 0, false);
    world.manager->KeyEvent('A', 0, true);
    const std::string upper = world.Log("Upper");
    const std::string lower = world.Log("Lower");
    EXPECT_NE(upper.find("key 27,"), std::string::npos) << upper;
    EXPECT_EQ(lower.find("key 27,"), std::string::npos) << lower;
    EXPECT_NE(lower.find("keyup 27,"), std::string::npos) << lower;
    EXPECT_NE(upper.find("key 65,"), std::string::npos) << upper;
    EXPECT_NE(lower.find("key 65,"), std::string::npos) << lower << " / " << upper;
}

TEST(GuiEvents, AnExclusiveMovieSuspendsThoseAtOrBelowItsDepthWhileShown) {
    GuiWorld world;
    world.AddLayout("Under", Depth(1));
    world.AddLayout("Excl", Depth(5, true));
    world.AddLayout("Excl2", Depth(8, true));
    world.AddLayout("Above", Depth(10));
    world.Make();
    world.Open("Under");
    world.Open("Above");
    world.Open("Excl");
    GUILayout* under = world.Movie("Under");
    GUILayout* excl = world.Movie("Excl");
    EXPECT_TRUE(under->IsSuspended());
    EXPECT_FALSE(world.Movie("Above")->IsSuspended());
    EXPECT_FALSE(excl->IsSuspended());
    // Suspended movies are neither advanced nor hit.
    world.gameClock.SetStep(0.1f);
    world.manager->Update();
    EXPECT_EQ(world.Movie("Under")->GetView()->GetTime(), 0.0);
    EXPECT_FALSE(under->HitTest(50, 50));

    // The one shown last takes over; when it goes, the earlier one is itself again and the
    // movies below that stay suspended.
    world.Open("Excl2");
    EXPECT_TRUE(under->IsSuspended());
    EXPECT_TRUE(excl->IsSuspended());
    world.Close("Excl2");
    world.manager->Update();
    world.manager->Update();
    EXPECT_FALSE(excl->IsSuspended());
    EXPECT_TRUE(under->IsSuspended());

    // Hiding the last exclusive movie resumes everything at the next update.
    world.Close("Excl");
    world.manager->Update();
    world.manager->Update();
    EXPECT_FALSE(under->IsSuspended());
    world.manager->Update();
    EXPECT_GT(world.Movie("Under")->GetView()->GetTime(), 0.0);
}

} // namespace
