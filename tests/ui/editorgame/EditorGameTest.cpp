#include "SampleGameTest.h"

#include "app/GameApplication.h"
#include "messages/KRMessage.h"
#include "messages/MessageTypeIds.h"
#include "ui/GUILayout.h"
#include "ui/GuiManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The animal editor in the sample game: its movie opens over the viewing pen, takes the
// editor's calls with its script, and closes when the player leaves.
namespace {

class EditorGame : public SampleGameSuite {
protected:
    GUILayout* Movie(const char* name) {
        return Game()->GetGuiManager()->FindMovie(StringToken(name));
    }
    void Post(int32_t type) {
        KRIntrusivePointer<KRMessage> message(new KRMessage(type));
        Game()->GetMessageManager()->Post(message.Get());
        Game()->RunOneFrame();
    }
    static std::vector<std::string> ScriptErrors() {
        std::vector<std::string> errors;
        for (const std::string& line : GameLog().lines) {
            if (line.find("AnimalEditorScreenMovie") != std::string::npos) {
                errors.push_back(line);
            }
        }
        return errors;
    }
};

TEST_F(EditorGame, TheEditorOpensItsMovieAndLeavesIt) {
    GUILayout* editor = Movie("AnimalEditorScreen");
    ASSERT_NE(editor, nullptr);
    EXPECT_FALSE(editor->IsOpen());
    Post(MsgType::ActivateAnimalEditor);
    EXPECT_TRUE(editor->IsOpen());
    // The movie's own buttons post these; each is answered without a script error.
    for (const int32_t type :
         {MsgType::AnimalEditorPartButtonPressed, MsgType::AnimalEditorColorPickerSelected,
          MsgType::AnimalEditorContextChange, MsgType::AnimalEditorGetSliderPosition,
          MsgType::AnimalEditorRandomizeAnimal, MsgType::SaveAnimalInEditor}) {
        Post(type);
    }
    Post(MsgType::ExitedAnimalEditor);
    EXPECT_FALSE(editor->IsOpen());
    EXPECT_TRUE(ScriptErrors().empty()) << ScriptErrors().front();
}

} // namespace
