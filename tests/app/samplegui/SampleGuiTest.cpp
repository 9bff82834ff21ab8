// The sample game's interface: a movie opened by name, its call back into the game, its
// translated texts, and the console's "opengui".
#include "SampleGameTest.h"

#include "core/util/ConsoleCommandLine.h"
#include "core/util/ConsoleRegistry.h"
#include "messages/KRGUIMessage.h"
#include "platform/flash/MovieView.h"
#include "ui/GUIMovie.h"
#include "ui/GuiManager.h"

namespace {

class SampleGui : public SampleGameSuite {
protected:
    // Looks the movie up afresh on each call. Null means there is no GUI manager, no movie of that
    // name, or one that is not a GUIMovie, so the cases assert on it before relying on it.
    GUIMovie* Menu() const {
        GuiManager* gui = Game()->GetGuiManager();
        return gui != nullptr ? dynamic_cast<GUIMovie*>(gui->FindMovie(StringToken("SampleMenu")))
                              : nullptr;
    }
    // Sends the close message and then runs one frame, so a caller can check IsOpen() straight
    // after it returns.
    void Close() {
        KRIntrusivePointer<KRMessage> close(
            new KRGUIMessage(MsgType::CloseGUI, StringToken("SampleMenu")));
        Game()->GetMessageManager()->Send(close.Get());
        Game()->RunOneFrame();
    }
};

// Counts the dialog box messages from construction to destruction. The destructor unsubscribes
// through the manager, which must therefore outlive the listener.
class Heard final : public KRUListener {
public:
    explicit Heard(KRMessageManager* manager) : KRUListener(manager) {
        manager->Subscribe(MsgType::GUIDialogBoxPoppedUp, this);
    }
    ~Heard() override { GetManager()->Unsubscribe(MsgType::GUIDialogBoxPoppedUp, this); }
    void OnMessage(KRMessage*) override { ++count; }
    int count = 0;
};

TEST_F(SampleGui, OpenGuiShowsTheMenuWhichTalksBackInTheGamesWords) {
    ASSERT_NE(Menu(), nullptr);
    EXPECT_FALSE(Menu()->IsOpen());
    // Listening starts before the movie opens, so a message sent too early would show up in the
    // first count.
    Heard heard(Game()->GetMessageManager());
    KRIntrusivePointer<KRMessage> open(
        new KRGUIMessage(MsgType::OpenGUI, StringToken("SampleMenu")));
    Game()->GetMessageManager()->Send(open.Get());
    // Opened, loaded and started inside the delivery.
    ASSERT_TRUE(Menu()->IsOpen());
    amv::flash::MovieView* view = Menu()->GetView();
    ASSERT_NE(view, nullptr);
    const amv::flash::Value screen = view->GetVariable("screen");
    EXPECT_EQ(screen.GetString(), "false 160 120");
    // Its message is posted: it arrives at the next message step.
    EXPECT_EQ(heard.count, 0);
    Game()->RunOneFrame();
    EXPECT_EQ(heard.count, 1);
    // The nodes are looked up in the open movie's view, and their texts are read before Close().
    const amv::flash::ViewNode* title = view->FindNode("_root.panel.title");
    const amv::flash::ViewNode* hint = view->FindNode("_root.panel.hint");
    ASSERT_NE(title, nullptr);
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(title->shown, u"Ambervale");
    EXPECT_EQ(hint->shown, u"Press Escape to close\nand return to the park");
    Close();
    EXPECT_FALSE(Menu()->IsOpen());
}

TEST_F(SampleGui, TheConsoleOpensTheMenuByName) {
    ConsoleRegistry* console = Game()->GetConsoleRegistry();
    ASSERT_NE(console, nullptr);
    ConsoleCommandLine line;
    line.Parse(u"opengui -n SampleMenu");
    KRUnicodeString reply;
    ASSERT_TRUE(console->Dispatch(line, reply));
    // No frame runs after Dispatch, so the command has to open the movie before it returns.
    EXPECT_TRUE(Menu()->IsOpen());
    Close();
    EXPECT_FALSE(Menu()->IsOpen());
}

} // namespace
