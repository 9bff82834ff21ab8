#include "SampleGameTest.h"

#include "app/GameApplication.h"
#include "boot/ui/AnimalEditorBoot.h"
#include "core/strings/KRString.h"
#include "core/strings/KRUnicodeString.h"
#include "messages/KRMessage.h"
#include "messages/MessageTypeIds.h"
#include "progression/economy/AnimalFamilyCatalog.h"
#include "ui/GUILayout.h"
#include "ui/GuiArgumentList.h"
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
    // What the game sends once the editor's data is there: a category, a grid of two parts
    // drawn when their icons are ready, colours, the shape slider and the export answers.
    GuiArgumentList category;
    category.AddString().AddString().AddText();
    category.SetString(1, KRString("Head"));
    category.SetText(2, KRUnicodeString(u"Head"));
    category.InvokeOn(editor, "addCategory");
    GuiArgumentList part;
    part.AddString().AddString().AddBool().AddText();
    part.SetString(0, KRString("UI/Cursor/General.dds"));
    part.SetString(1, KRString("Big"));
    part.InvokeOn(editor, "addPart");
    part.SetBool(2, true);
    part.InvokeOn(editor, "addPart");
    GuiArgumentList colour;
    colour.AddFloat(0.5f).AddFloat(0.25f).AddFloat(1.0f);
    colour.InvokeOn(editor, "addAnimalColor");
    colour.InvokeOn(editor, "addPaletteColor");
    GuiArgumentList common;
    common.AddString().AddBool(true);
    common.SetString(0, KRString("sliderContainer"));
    common.InvokeOn(editor, "showCommonUI");
    GuiArgumentList slider;
    slider.AddFloat(0.5f);
    slider.InvokeOn(editor, "setSliderPosition");
    editor->Invoke("updateUI");
    editor->Invoke("animalEditorIconsReady");
    editor->Invoke("showExportOverwriteWarning");
    GuiArgumentList flag;
    flag.AddBool(true);
    flag.InvokeOn(editor, "showExportResult");
    Game()->RunOneFrame();
    Post(MsgType::ExitedAnimalEditor);
    EXPECT_FALSE(editor->IsOpen());
    EXPECT_TRUE(ScriptErrors().empty()) << ScriptErrors().front();
}

TEST_F(EditorGame, TheSampleFamilysTemplatesReachTheEditor) {
    CatalogEditorFamilyData families;
    families.catalog = Game()->GetFamilyCatalog();
    ASSERT_NE(families.catalog, nullptr);
    const StringToken family("SampleFamily");
    std::vector<EditorTemplate> templates;
    families.GetInstanceTemplates(family, templates);
    ASSERT_EQ(templates.size(), 2u);
    EXPECT_NE(templates[0].description.Get(), nullptr);
    EXPECT_TRUE(templates[0].useRandom);
    EXPECT_FALSE(templates[1].useRandom);
    EXPECT_EQ(families.FindTemplateDataByGuid(templates[1].guid).Get(),
              templates[1].description.Get());
    KRUnicodeString name;
    families.GetDisplayNameText(family, name);
    EXPECT_FALSE(name.IsEmpty());
    // The sample family has no pattern sets; an unknown family has nothing at all.
    std::vector<EditorPatternSet> sets;
    families.GetPatternSets(family, sets);
    EXPECT_TRUE(sets.empty());
    families.GetInstanceTemplates(StringToken("NoSuchFamily"), templates);
    EXPECT_TRUE(templates.empty());
    families.ReleaseTemplates();
    EXPECT_EQ(families.FindTemplateDataByGuid(1).Get(), nullptr);
}

} // namespace
