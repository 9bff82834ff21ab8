/*
 * Follows input from a MovieView into a movie: points are tested against shapes, presses are
 * routed to buttons, and keys, characters, composed text and focus reach script functions. The
 * movies are built in memory through KitTest. Where a script takes part, it appends to one global
 * string, so a single comparison shows which handlers ran, with what arguments and in what order.
 * The result of a Handle call tells separately whether the movie took the event.
 */
#include "FlashTestSupport.h"

namespace amv::flash::test {
namespace {

class Input : public KitTest {};

TEST_F(Input, HitTestsFollowTheExactShapeThroughTransforms) {
    // An ellipse 100 x 20 turned a quarter: tall and thin around (160, 120).
    auto view = View(R"(
        <sprite name="turn" x="160" y="120" rotation="90">
          <shape name="e" kind="ellipse" x="-50" y="-10" width="100" height="20"/>
        </sprite>
        <shape name="star" kind="polygon" x="20" y="20"
               points="50 0 61 35 98 35 68 57 79 91 50 70 21 91 32 57 2 35 39 35"/>
        <shape name="ring" kind="roundrect" x="200" y="180" width="100" height="50" radius="25"/>)");
    ASSERT_NE(view, nullptr);
    // Once turned, the ellipse reaches 10 to either side of x 160 and 50 above and below y 120. So
    // y 165, 45 away, hits, and y 172, 52 away, misses. (195, 120) would hit if the rotation were
    // ignored.
    struct Point {
        float x, y;
        bool hit;
    } points[] = {
        {160, 120, true},  {160, 165, true},  {160, 172, false}, // along the long axis
        {168, 120, true},  {172, 120, false}, {195, 120, false}, // across: only 10 wide
        {70, 60, true},    {30, 58, true},    {70, 105, false},  // the star's centre, arm, notch
        {202, 182, false}, {225, 205, true},  {299, 229, false}, // rounded corners
    };
    // (202, 182) is inside the ring's box, but about 33 from the corner's centre (225, 205),
    // beyond its radius of 25.
    for (const Point& p : points) {
        EXPECT_EQ(view->HitTest(p.x, p.y), p.hit) << p.x << "," << p.y;
    }
    // The viewport stretches the stage: the same point at twice the size.
    view->SetViewport(Viewport{640, 480, 0, 0, 640, 480});
    // The 320 x 240 stage now fills 640 x 480, so points are halved: (320, 330) becomes (160,
    // 165), a hit, and (320, 345) becomes (160, 172.5), a miss.
    EXPECT_TRUE(view->HitTest(320, 330));
    EXPECT_FALSE(view->HitTest(320, 345));
}

TEST_F(Input, ButtonsAreHitThroughMasksAndTheirHitChild) {
    auto view = View(R"(
        <sprite name="clip">
          <mask><shape kind="rect" width="100" height="240"/></mask>
          <button name="masked" x="50">
            <up><shape kind="rect" width="100" height="40"/></up>
          </button>
        </sprite>
        <button name="small" x="200" y="100">
          <up><shape kind="rect" width="10" height="10"/></up>
          <hit><shape kind="ellipse" x="-20" y="-20" width="50" height="50"/></hit>
        </button>)",
                     R"(pressed = ""
        _root.clip.masked.onPress = function(self, m) pressed = pressed .. "masked" .. m .. " " end
        _root.small.onPress = function(self, m) pressed = pressed .. "small" .. m .. " " end)");
    ASSERT_NE(view, nullptr);
    // The mask covers x 0 to 100 and the button x 50 to 150, so x 90 lies in both and x 120 in the
    // button alone.
    EXPECT_TRUE(view->HandleMouseDown(0, 90, 20));   // inside the mask
    EXPECT_FALSE(view->HandleMouseDown(0, 120, 20)); // the button, but masked away
    // The hit disc has its centre at (205, 105) and a radius of 25. x 192 is 13 away, while (181,
    // 81) is about 34 away.
    EXPECT_TRUE(view->HandleMouseDown(0, 192, 105)); // outside its picture, inside its hit area
    EXPECT_FALSE(view->HandleMouseDown(0, 181, 81)); // inside the hit area's box, not its disc
    EXPECT_EQ(view->GetVariable("pressed"), Value::String("masked0 small0 "));
    EXPECT_TRUE(view->HitTest(90, 20));
    EXPECT_FALSE(view->HitTest(120, 20));
}

TEST_F(Input, FourMicePressDifferentButtonsInOneFrame) {
    std::string body;
    for (int i = 0; i < 4; ++i) {
        body += "<button name=\"b" + std::to_string(i) + "\" x=\"" + std::to_string(i * 80) +
                "\"><up><shape kind=\"rect\" width=\"60\" height=\"60\" color=\"#ff0000ff\"/></up>"
                "<over><shape kind=\"rect\" width=\"60\" height=\"60\" color=\"#ff00ff00\"/></over>"
                "<down><shape kind=\"rect\" width=\"60\" height=\"60\" "
                "color=\"#ffff0000\"/></down></button>";
    }
    auto view = View(body, R"(
        events = ""
        for i = 0, 3 do
          local b = _root["b" .. i]
          b.onRollOver = function(self, m) events = events .. "over" .. i .. ":" .. m .. " " end
          b.onPress = function(self, m) events = events .. "press" .. i .. ":" .. m .. " " end
          b.onRelease = function(self, m) events = events .. "release" .. i .. ":" .. m .. " " end
          b.onReleaseOutside = function(self, m) events = events .. "outside" .. i .. ":" .. m .. " " end
        end)");
    ASSERT_NE(view, nullptr);
    // Mouse m presses button 3 - m.
    for (uint32_t m = 0; m < 4; ++m) {
        // Button i starts at i * 80 and is 60 wide, so adding 30 gives its middle: mouse 0 goes to
        // x 270 on b3 and mouse 3 to x 30 on b0. The unsigned 3 - m cannot wrap, as m stops at 3.
        view->SetMouseState(m, static_cast<float>((3 - m) * 80 + 30), 30, 1);
        EXPECT_TRUE(view->HandleMouseDown(m, static_cast<float>((3 - m) * 80 + 30), 30));
    }
    // The roll-over comes before each press although the test sends no move: the mouse's new
    // position is enough.
    EXPECT_EQ(
        view->GetVariable("events"),
        Value::String("over3:0 press3:0 over2:1 press2:1 over1:2 press1:2 over0:3 press0:3 "));
    for (int i = 0; i < 4; ++i) {
        const ViewNode* b = view->FindNode("b" + std::to_string(i));
        // One bit for each mouse: b0 is held by mouse 3 and reads 8, b3 by mouse 0 and reads 1.
        EXPECT_EQ(b->micePressed, 1u << (3 - i));
    }
    // Mouse 1 slides off before letting go; the others release on their buttons.
    view->HandleMouseMove(1, 300, 200);
    // Cleared after the move, so the string compared below holds releases alone.
    view->SetVariable("events", Value::String(""));
    for (uint32_t m = 0; m < 4; ++m) {
        // Each mouse lets go where the view last saw it: mouse 1 at (300, 200), below the buttons,
        // the others still on theirs.
        const MouseState& s = view->GetMouseState(m);
        view->HandleMouseUp(m, s.x, s.y);
    }
    EXPECT_EQ(view->GetVariable("events"),
              Value::String("release3:0 outside2:1 release1:2 release0:3 "));
    Value mouse = view->GetVariable("_root.b0.x");
    EXPECT_EQ(mouse, Value::Number(0));
}

TEST_F(Input, KeysCharactersCompositionsAndFocusReachTheScript) {
    auto view = View("", R"(
        got = ""
        function onKeyDown(code, ch, mods)
          got = got .. "down" .. code .. ch .. mods .. " "
          return code == 65
        end
        function onKeyUp(code, ch, mods) got = got .. "up" .. code .. " " end
        function onChar(ch, code) got = got .. "char" .. ch .. code .. " " end
        function onComposition(kind, text) got = got .. kind .. ":" .. text .. " " end
        function onFocusIn() got = got .. "focus " end)");
    ASSERT_NE(view, nullptr);
    // A key is taken when its handler answers true; one heard and left is not.
    EXPECT_TRUE(view->HandleKey(KeyEvent{true, 65, 'a', KeyModifier::Shift | KeyModifier::Ctrl}));
    // onKeyUp returns nothing, which counts as not taken, yet "up65" in the final string shows
    // that it ran.
    EXPECT_FALSE(view->HandleKey(KeyEvent{false, 65, 0, 0}));
    // A character counts as taken without an answer from onChar, but code 0 is refused and leaves
    // no text.
    EXPECT_TRUE(view->HandleChar(0x00e9));
    EXPECT_FALSE(view->HandleChar(0));
    EXPECT_TRUE(view->HandleIme(ImeEvent{ImeEvent::Kind::Commit, u"\u52d5"}));
    view->SetFocus(true);
    // "down65a3" is the code 65, the character a, and Shift and Ctrl combined as 3. 233 is 0x00e9
    // in decimal.
    EXPECT_EQ(view->GetVariable("got"),
              Value::WideString(u"down65a3 up65 char\u00e9233 commit:\u52d5 focus "));
}

} // namespace
} // namespace amv::flash::test
