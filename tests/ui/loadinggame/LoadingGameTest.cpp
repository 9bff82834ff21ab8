/*
 * Drives a booted sample game through two screens and checks what the player would see by reading
 * the movies' own script variables. A listener on the message bus samples the loading screen at
 * the moment the setting becomes active, because that screen may be gone by the time the test
 * regains control. The same listener keeps the error dialog's answer, so it is subscribed before
 * the park is chosen and lives to the end of the test.
 */
#include "../PlayerStartSupport.h"

#include "platform/flash/MovieView.h"
#include "ui/GUILayout.h"
#include "ui/GUIMovie.h"
#include "ui/GuiManager.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Empty text stands for several outcomes: the layout is no GUIMovie, it has no view, or the
// variable is neither kind of string. A number or an undefined value is not converted, so it reads
// as empty too. Wide text comes back as UTF-8, which lets callers compare it with plain literals.
std::string Variable(GUILayout* layout, const char* name) {
    auto* movie = dynamic_cast<GUIMovie*>(layout);
    if (movie == nullptr || movie->GetView() == nullptr) {
        return "";
    }
    const amv::flash::Value value = movie->GetView()->GetVariable(name);
    if (value.GetType() == amv::flash::Value::Type::WideString) {
        return amv::flash::WideToUtf8(value.GetWide());
    }
    return value.GetType() == amv::flash::Value::Type::String ? value.GetString() : "";
}

// Notes, when the setting becomes active, whether the loading screen still showed and what it
// showed; and the error responses.
class Watcher final : public KRUListener {
public:
    Watcher(KRMessageManager* bus, GUILayout* loading) : KRUListener(bus), m_loading(loading) {
        bus->Subscribe(MsgType::SettingActivated, this);
        bus->Subscribe(MsgType::ErrorMessageResponse, this);
    }
    void OnMessage(KRMessage* message) override {
        if (message->GetTypeId() == MsgType::SettingActivated) {
            openWhenActive = m_loading->IsOpen();
            hintWhenActive = Variable(m_loading, "hint");
        } else {
            // The constructor subscribes to two types, so what is not SettingActivated is an
            // ErrorMessageResponse here. A third subscription would need its own branch before
            // this cast.
            const KRPropertyMap* payload =
                static_cast<KRPropertyMapMessage*>(message)->GetPayload();
            // -1 marks a missing property and differs from the 0 and 1 the test expects.
            const int32_t none = -1;
            response = *payload->GetValueOrDefault<int32_t>(StringToken("IntValue"), &none);
            responseSlot = *payload->GetValueOrDefault<int32_t>(StringToken("SlotIndex"), &none);
        }
    }
    bool openWhenActive = false;
    std::string hintWhenActive;
    int32_t response = -1;
    int32_t responseSlot = -1;

private:
    GUILayout* m_loading;
};

class LoadingGame : public SampleGameTest {};

// The player's way in: the park chosen in the main menu loads behind the loading screen, which
// shows one of the setting's hints and goes once the park is active. Then the error dialog
// answers its button.
TEST_F(LoadingGame, TheParkLoadsBehindAHintAndTheErrorDialogAnswers) {
    player_start::Game start;
    ASSERT_TRUE(start.Start());
    GameBootstrap& game = *start.bootstrap;
    KRMessageManager* bus = game.GetMessageManager();
    GuiManager* gui = game.GetGuiManager();
    ASSERT_NE(gui, nullptr);
    GUILayout* loading = gui->FindMovie(StringToken("LoadingScreen"));
    GUILayout* error = gui->FindMovie(StringToken("ErrorMessage"));
    ASSERT_NE(loading, nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_FALSE(loading->IsOpen());
    Watcher watcher(bus, loading);

    ASSERT_TRUE(start.ChooseFirstPark());
    start.RunUntil([&] { return start.InPark(); });
    ASSERT_TRUE(start.InPark());
    EXPECT_TRUE(watcher.openWhenActive);
    EXPECT_TRUE(watcher.hintWhenActive == "{id:UI_LOADINGHINT_BRUSH}" ||
                watcher.hintWhenActive == "{id:UI_LOADINGHINT_FEED}" ||
                watcher.hintWhenActive == "{id:UI_LOADINGHINT_HEART}")
        << watcher.hintWhenActive;
    for (int frame = 0; frame < 3; ++frame) {
        game.RunOneFrame();
    }
    EXPECT_FALSE(loading->IsOpen());

    // The request carries IntValue 3 and SlotIndex 1, while the button press further down carries
    // IntValue 0 and no slot. A response of 0 for slot 1 therefore takes its number from the
    // button and its slot from the request that opened the dialog.
    KRIntrusivePointer<KRMessage> failure = player_start::MessageFromXml(
        "<Message type=\"ErrorMessageActivate\"><Property name=\"IntValue\" type=\"int\" "
        "val=\"3\"/><Property name=\"SlotIndex\" type=\"int\" val=\"1\"/><Property "
        "name=\"BoolValue\" type=\"bool\" val=\"true\"/><Property name=\"ErrorText\" "
        "type=\"unicodestring\" val=\"The park could not be saved.\"/><Property "
        "name=\"GUIActionToForceParameters\" type=\"propertyvector\"><Property "
        "type=\"stringtoken\" val=\"UI_ERROR_OK\"/></Property></Message>");
    ASSERT_NE(failure, nullptr);
    bus->Post(failure.Get());
    game.RunOneFrame();
    EXPECT_TRUE(error->IsOpen());
    EXPECT_EQ(Variable(error, "shownText"), "The park could not be saved.");
    KRIntrusivePointer<KRMessage> pressed = player_start::MessageFromXml(
        "<Message type=\"ErrorMessageGUIAction\"><Property name=\"UIAction\" "
        "type=\"stringtoken\" val=\"ButtonSelected\"/><Property name=\"IntValue\" type=\"int\" "
        "val=\"0\"/></Message>");
    ASSERT_NE(pressed, nullptr);
    bus->Post(pressed.Get());
    for (int frame = 0; frame < 3; ++frame) {
        game.RunOneFrame();
    }
    EXPECT_EQ(watcher.response, 0);
    EXPECT_EQ(watcher.responseSlot, 1);
    EXPECT_FALSE(error->IsOpen());
}

} // namespace
