/*
 * Runs the cursor controller against the game's own movie and script, read from the data folder,
 * and checks what ends up in the movie's view nodes. One test sends the bounce message over the
 * bus and follows the scale of the shown cursor frame by frame; the other calls the movie's
 * functions directly and checks where one pixel of the image lands. A small adapter lets the
 * controller find and call the movie through the GUI manager. In both tests InitializeGUICursors
 * is sent once the controller exists and before a cursor is used.
 */
#include "../UiTestSupport.h"

#include "input/pointer/PlayerCursorController.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/ValueMessages.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ScalarPropertyValues.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

// The cursor controller over the game's own "PlayerCursor" movie: the bounce the cursor
// effect's message asks for is the one the movie plays.
namespace {

using gui_test::GuiWorld;
using gui_test::LayoutOptions;

// Reads a movie file byte for byte. The path climbs from the fixtures folder and is normalised
// first, so the ".." steps are resolved in the text of the path. A file that cannot be opened
// gives an empty string and no error, which is why the first test asserts that the script is not
// empty before it goes on.
std::string CursorMovieFile(const std::string& name) {
    const std::filesystem::path path = std::filesystem::path(
        std::string(AMV_TEST_FIXTURES) + "/../../../../data/data/Retail/UI/Flash/Retail/" + name);
    std::ifstream file(path.lexically_normal(), std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// The GUI manager's movies as the input side reaches them, as the game wires them.
class ManagerMovies final : public IGUIMovieAccess, public IGUIMovieHandle {
public:
    explicit ManagerMovies(GuiWorld& world) : m_world(world) {}
    // The adapter is its own handle: a find stores the movie and returns this. A handle therefore
    // stands for the movie found last, and a second find redirects it. The calls below use m_movie
    // unchecked, so they are valid only after a find that did not return null.
    IGUIMovieHandle* FindMovie(const StringToken& name) override {
        m_movie = m_world.manager->FindMovie(name);
        return m_movie != nullptr ? this : nullptr;
    }
    bool IsVisible() const override { return m_movie->IsVisible(); }
    void SetVisible(bool visible) override { m_movie->SetVisible(visible); }
    // The controller passes plain integers, while the layout takes a property vector, so each
    // argument is wrapped as an Int value in the same order.
    void Invoke(const char* function, const int32_t* arguments, size_t count) override {
        KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
        for (size_t i = 0; i < count; ++i) {
            list->AppendValue(KRPropertyType::Int,
                              KRPropertyValueRef::Make(new IntPropertyValue(arguments[i])));
        }
        m_movie->Invoke(function, list.Get());
    }

private:
    GuiWorld& m_world;
    GUILayout* m_movie = nullptr;
};

// The message carries an integer (its declared form); the map form the effect's description
// speaks of bounces the same.
TEST(PlayerCursorMovie, TheBounceMessageSwellsTheShownCursorAndItSettles) {
    struct Case {
        const char* name;
        bool asMap;
        int32_t value;
    };
    const Case cases[] = {{"the integer 0", false, 0},
                          {"another integer", false, 3},
                          {"a property-map message", true, 0}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        GuiWorld world;
        world.files.raw[u"PlayerCursor.xml"] = CursorMovieFile("PlayerCursor.xml");
        world.files.raw[u"PlayerCursor.lua"] = CursorMovieFile("PlayerCursor.lua");
        ASSERT_FALSE(world.files.raw[u"PlayerCursor.lua"].empty());
        LayoutOptions options;
        options.movie = "PlayerCursor.xml";
        options.unloads = false;
        options.swallows = false;
        world.AddLayout("PlayerCursor", options);
        world.Make();
        ManagerMovies movies(world);
        PlayerCursorController controller(&world.messages, &movies, 2);
        KRIntrusivePointer<KRMessage> init(new KRMessage(MsgType::InitializeGUICursors));
        world.messages.Send(init.Get());
        controller.ShowCursor(0);
        GUIMovie* movie = world.Movie("PlayerCursor");
        ASSERT_NE(movie, nullptr);
        ASSERT_NE(movie->GetView(), nullptr);
        // The movie counts its cursors from 1, so cursor1 is player 0, the one just shown, and
        // cursor2 is player 1. The node pointers are kept and read again after each update, so
        // they show the current scale.
        const amv::flash::ViewNode* shown = movie->GetView()->FindNode("_root.cursor1");
        const amv::flash::ViewNode* hidden = movie->GetView()->FindNode("_root.cursor2");
        ASSERT_NE(shown, nullptr);
        ASSERT_NE(hidden, nullptr);
        ASSERT_TRUE(shown->visible);
        ASSERT_FALSE(hidden->visible);

        KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
        // Both message classes are made through one expression, which needs the cast to KRMessage*
        // to give its two branches a common type.
        KRIntrusivePointer<KRMessage> bounce(
            test.asMap ? static_cast<KRMessage*>(new KRPropertyMapMessage(
                             MsgType::TriggerBouncyScaleCursorEffect, payload.Get()))
                       : new IntMessage(MsgType::TriggerBouncyScaleCursorEffect, test.value));
        world.messages.Send(bounce.Get());
        // Frames of a thirtieth of a second: the swell to 1.3 takes 0.08 s, the settle 0.12 s.
        world.gameClock.SetStep(1.0f / 30.0f);
        float largest = 1.0f;
        // Twelve frames cover 0.4 s, twice the 0.2 s that the swell and the settle take together.
        // Frames fall at about 0.067 s and 0.1 s, on either side of the peak at 0.08 s, so the
        // largest scale sampled can stay under 1.3 and is compared with 1.2.
        for (int frame = 0; frame < 12; ++frame) {
            world.manager->Update();
            largest = std::max(largest, shown->scaleX);
            EXPECT_EQ(shown->scaleX, shown->scaleY) << frame;
        }
        EXPECT_GT(largest, 1.2f);
        EXPECT_FLOAT_EQ(shown->scaleX, 1.0f) << "settled";
        EXPECT_FLOAT_EQ(hidden->scaleX, 1.0f) << "a hidden cursor does not bounce";
    }
}

// Each image is set off so the pixel it acts from sits on the cursor's origin, the mouse, and
// stays there as the scanner's needle turns it: a turn about the image's corner would swing the
// crosshair's centre round the pointer.
TEST(PlayerCursorMovie, TheActingPixelStaysOnTheMouseAcrossImagesAndTurns) {
    GuiWorld world;
    world.files.raw[u"PlayerCursor.xml"] = CursorMovieFile("PlayerCursor.xml");
    world.files.raw[u"PlayerCursor.lua"] = CursorMovieFile("PlayerCursor.lua");
    LayoutOptions options;
    options.movie = "PlayerCursor.xml";
    options.unloads = false;
    options.swallows = false;
    world.AddLayout("PlayerCursor", options);
    world.Make();
    ManagerMovies movies(world);
    PlayerCursorController controller(&world.messages, &movies, 2);
    KRIntrusivePointer<KRMessage> init(new KRMessage(MsgType::InitializeGUICursors));
    world.messages.Send(init.Get());
    GUIMovie* movie = world.Movie("PlayerCursor");
    ASSERT_NE(movie, nullptr);
    amv::flash::MovieView* view = movie->GetView();
    ASSERT_NE(view, nullptr);
    const amv::flash::ViewNode* image = view->FindNode("_root.cursor2.image");
    ASSERT_NE(image, nullptr);
    struct Case {
        // The x and y of a case are the acting pixel in the image's own coordinates: 16,16 for the
        // scanner, 7,0 for the hand. All cases reuse one image node, so each sets both the image
        // and the turn; otherwise the hand would inherit the turn of -1.75 from the case before
        // it.
        const char* image;
        float turn;
        float x, y;
    };
    const Case cases[] = {{"UI/Cursor/MedicalScannerSicknessPointer.dds", 0.0f, 16.0f, 16.0f},
                          {"UI/Cursor/MedicalScannerSicknessPointer.dds", 0.3f, 16.0f, 16.0f},
                          {"UI/Cursor/MedicalScannerSicknessPointer.dds", -1.75f, 16.0f, 16.0f},
                          {"UI/Cursor/Hand.dds", 0.0f, 7.0f, 0.0f},
                          {"UI/Cursor/Camera.dds", 0.0f, 16.0f, 16.0f},
                          {"UI/Cursor/General.dds", 0.0f, 0.0f, 0.0f}};
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string(test.image) + " turned " + std::to_string(test.turn));
        const amv::flash::Value shown[] = {amv::flash::Value::Number(1),
                                           amv::flash::Value::String(test.image)};
        view->Invoke("setNewCursorImage", shown, 2);
        const amv::flash::Value turned[] = {amv::flash::Value::Number(1),
                                            amv::flash::Value::Number(test.turn)};
        view->Invoke("setCursorRotation", turned, 2);
        ASSERT_EQ(image->src, test.image);
        // Starting from 1 makes the check fail if Apply leaves the outputs untouched.
        float x = 1.0f;
        float y = 1.0f;
        // The image's local transform maps a pixel into the space of its cursor, whose origin is
        // the mouse. For the unturned hand, pixel 7,0 must land on 0,0, so the image has to sit 7
        // to the left.
        image->Local().Apply(test.x, test.y, x, y);
        EXPECT_NEAR(x, 0.0f, 0.01f);
        EXPECT_NEAR(y, 0.0f, 0.01f);
    }
}

} // namespace
