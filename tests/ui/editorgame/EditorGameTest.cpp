#include "MovieInput.h"
#include "SampleGameTest.h"
#include "SampleMouse.h"

#include "animation/component/AnimalBehaviorComponent.h"
#include "app/GameApplication.h"
#include "app/flow/SettingContent.h"
#include "app/flow/SettingManager.h"
#include "boot/progression/AnimalEditorBoot.h"
#include "boot/ui/AnimalEditorBoot.h"
#include "camera/GameCamera.h"
#include "camera/controllers/AnimalEditorCameraController.h"
#include "core/math/Matrix44.h"
#include "core/math/Vector3.h"
#include "core/strings/KRString.h"
#include "core/strings/KRUnicodeString.h"
#include "input/InputConfiguration.h"
#include "messages/KRGUIMessage.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/KRUListener.h"
#include "messages/MessageTypeIds.h"
#include "platform/behavior/graph/BehaviorGraph.h"
#include "platform/flash/MovieView.h"
#include "progression/economy/AnimalFamilyCatalog.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "render/ral/RALTypes.h"
#include "render/scene/ActiveCameraHolder.h"
#include "render/scene/ICameraRenderTarget.h"
#include "render/scene/RenderCamera.h"
#include "ui/GUILayout.h"
#include "ui/GUIMovie.h"
#include "ui/GuiArgumentList.h"
#include "ui/GuiManager.h"
#include "world/Entity.h"
#include "world/EntityComponents.h"
#include "world/EntityManager.h"
#include "world/setting/InstanceDataStore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

// The animal editor in the sample game: its movie opens over the viewing pen, takes the
// editor's calls with its script, and closes when the player leaves.
namespace {

std::string EditorGameText(const amv::flash::Value& value) {
    if (value.GetType() == amv::flash::Value::Type::String) {
        return value.GetString();
    }
    std::string narrow;
    for (const char16_t c : value.GetWide()) {
        narrow.push_back(static_cast<char>(c));
    }
    return narrow;
}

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
    void PostMap(int32_t type, KRIntrusivePointer<KRPropertyMap> payload) {
        KRIntrusivePointer<KRMessage> message(new KRPropertyMapMessage(type, payload.Get()));
        Game()->GetMessageManager()->Post(message.Get());
        Game()->RunOneFrame();
    }
    void PostAction(int32_t type, const char* action) {
        KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
        KRPropertyMap::SetStringToken(*payload, StringToken("UIAction"), StringToken(action));
        PostMap(type, payload);
    }
    std::vector<uint32_t> Stored(const StringToken& instance) {
        std::vector<uint32_t> guids;
        Game()->GetInstanceStore()->CollectEntityGUIDs(instance, guids);
        return guids;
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

// The editor's save, the family's gallery and the exhibit hub share the stored animals.
TEST_F(EditorGame, ASavedAnimalIsListedInTheGalleryReEditedRemovedAndOfferedToTheExhibit) {
    const StringToken family("SampleFamily");
    const StringToken gallery = InstanceDataStore::GetGalleryRepositoryName();
    const StringToken exhibit("SampleMeadow_Exhibit");
    InstanceDataStore& store = *Game()->GetInstanceStore();
    EditorModelBoot& editor = *Game()->GetAnimalEditor();
    Game()->GetFamilyCatalog()->SetCurrentFamily(family);
    // The pen shows the sample family's animal, not one an earlier visit left there.
    editor.session.DespawnEditedAnimal();
    editor.session.SetCurrentFamily(family);
    const std::vector<uint32_t> before = Stored(gallery);

    Post(MsgType::ActivateAnimalEditor);
    ASSERT_NE(editor.model.GetDescription(), nullptr);
    Post(MsgType::SaveAnimalInEditor);
    const std::vector<uint32_t> after = Stored(gallery);
    ASSERT_EQ(after.size(), before.size() + 1);
    const uint32_t saved = after.back();
    EXPECT_NE(saved, 0u);
    Post(MsgType::ExitedAnimalEditor);

    // The gallery lists it among the family's places.
    auto* movie = dynamic_cast<GUIMovie*>(Movie("AnimalGallery"));
    ASSERT_NE(movie, nullptr);
    Post(MsgType::ActivateAnimalGalleryScreen);
    ASSERT_TRUE(movie->IsOpen());
    ASSERT_NE(movie->GetView(), nullptr);
    // The family's twenty places: the saved animal first, then free ones.
    EXPECT_EQ(movie->GetView()->GetVariable("placeCount").GetNumber(), 20.0);
    EXPECT_TRUE(movie->GetView()->GetVariable("place0.visible").GetBool());
    EXPECT_NE(EditorGameText(movie->GetView()->GetVariable("place0.up.label.text")), "+");
    EXPECT_EQ(EditorGameText(movie->GetView()->GetVariable("place1.up.label.text")), "+");
    KRIntrusivePointer<KRGUIMessage> close(
        new KRGUIMessage(MsgType::CloseGUI, StringToken("AnimalGallery")));
    Game()->GetMessageManager()->Post(close.Get());
    Game()->RunOneFrame();

    // Edited again, it is saved under its own GUID where it lives; then removed.
    KRIntrusivePointer<KRPropertyMap> reEdit(new KRPropertyMap());
    KRPropertyMap::SetUnsignedIntValue(*reEdit, StringToken("GUID"), saved);
    PostMap(MsgType::SetAnimalReEditID, reEdit);
    Post(MsgType::ActivateAnimalEditor);
    Post(MsgType::SaveAnimalInEditor);
    EXPECT_EQ(Stored(gallery), after);
    PostAction(MsgType::AnimalEditorGuiAction, "Remove");
    EXPECT_EQ(Stored(gallery), before);
    EXPECT_TRUE(store.FindInstanceOfEntity(saved).IsEmpty());
    Post(MsgType::ExitedAnimalEditor);

    // A new save is a candidate of the exhibit hub, which places it in the sample exhibit.
    PostMap(MsgType::SetAnimalReEditID, KRIntrusivePointer<KRPropertyMap>(new KRPropertyMap()));
    Post(MsgType::ActivateAnimalEditor);
    Post(MsgType::SaveAnimalInEditor);
    Post(MsgType::ExitedAnimalEditor);
    const std::vector<uint32_t> again = Stored(gallery);
    ASSERT_EQ(again.size(), before.size() + 1);
    const uint32_t candidate = again.back();
    EXPECT_NE(candidate, saved);
    Post(MsgType::ActivateExhibitHubScreen);
    // The exhibit's own animals fill its open slots: the first is taken out to make room.
    Entity* resident = Entities()->FindEntityByName(StringToken("SampleAnimal")).Get();
    ASSERT_NE(resident, nullptr);
    const uint32_t residentGuid = resident->GetGUID();
    ASSERT_EQ(store.FindInstanceOfEntity(residentGuid), exhibit);
    KRIntrusivePointer<KRPropertyMap> slot(new KRPropertyMap());
    KRPropertyMap::SetStringToken(*slot, StringToken("UIAction"), StringToken("removeClicked"));
    PostMap(MsgType::ExhibitHubGUIAction, slot);
    ASSERT_EQ(store.FindInstanceOfEntity(residentGuid), gallery);
    PostAction(MsgType::ExhibitHubGUIAction, "randomClicked");
    EXPECT_EQ(store.FindInstanceOfEntity(candidate), exhibit);
    // Taking it out of its slot returns it to the gallery.
    PostMap(MsgType::ExhibitHubGUIAction, slot);
    EXPECT_EQ(store.FindInstanceOfEntity(candidate), gallery);
    store.RemoveEntityInstanceAnywhere(candidate);
    // The resident goes back where it lived, for the other cases.
    store.MoveEntityInstance(gallery, exhibit, residentGuid);
    KRIntrusivePointer<KRGUIMessage> closeHub(
        new KRGUIMessage(MsgType::CloseGUI, StringToken("ExhibitHub")));
    Game()->GetMessageManager()->Post(closeHub.Get());
    Game()->RunOneFrame();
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

// Whether the whole animal shows in the camera's picture: every corner of the box round its
// model (0.62 m wide, 1.97 m high, from 1.27 m behind its origin to 1.18 m ahead, at its own
// scale and facing) lies in front of the camera and projects inside the back buffer, and the
// animal stands within half a metre of the pen's middle.
bool AnimalInView(const RenderCamera& camera, const Entity& animal, std::string& where) {
    uint32_t w = 0;
    uint32_t h = 0;
    if (camera.GetRenderTarget() != nullptr) {
        camera.GetRenderTarget()->GetBackBufferSize(w, h);
    }
    if (w == 0 || h == 0) {
        where = "no back buffer";
        return false;
    }
    const auto width = static_cast<float>(w);
    const auto height = static_cast<float>(h);
    char text[160];
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    animal.GetPosition(x, y, z);
    if (x * x + z * z > 0.5f * 0.5f) {
        std::snprintf(text, sizeof text, "standing at %.2f %.2f", static_cast<double>(x),
                      static_cast<double>(z));
        where = text;
        return false;
    }
    for (const float cx : {-0.31f, 0.31f}) {
        for (const float cy : {0.0f, 1.97f}) {
            for (const float cz : {-1.27f, 1.18f}) {
                Vector3 corner;
                animal.GetWorldMatrix().TransformPoint(corner, Vector3(cx, cy, cz));
                float u = 0.0f;
                float v = 0.0f;
                const bool ahead = Vector3::Dot(corner - camera.GetEye(), camera.GetDirection()) >
                                   camera.GetNearDistance();
                if (!ahead || !camera.ProjectToScreen(corner, u, v) || u < 0.0f || u > width ||
                    v < 0.0f || v > height) {
                    std::snprintf(text, sizeof text,
                                  "standing at %.2f %.2f, its corner %.2f %.2f %.2f at %.0f %.0f "
                                  "of %.0fx%.0f",
                                  static_cast<double>(x), static_cast<double>(z),
                                  static_cast<double>(cx), static_cast<double>(cy),
                                  static_cast<double>(cz), static_cast<double>(u),
                                  static_cast<double>(v), static_cast<double>(width),
                                  static_cast<double>(height));
                    where = text;
                    return false;
                }
            }
        }
    }
    return true;
}

// The pen's animal stands where the editor's camera looks for a whole session, its idle cues
// included: a minute of game time, seen through the editor camera every frame. It stands by the
// pen's own graph, never turning off on a walk; on its usual errands it would leave the picture
// within half a minute.
TEST_F(EditorGame, ThePenAnimalStaysInTheEditorCamerasViewForAMinute) {
    const StringToken family("SampleFamily");
    EditorModelBoot& editor = *Game()->GetAnimalEditor();
    Game()->GetFamilyCatalog()->SetCurrentFamily(family);
    editor.session.DespawnEditedAnimal();
    editor.session.SetCurrentFamily(family);
    ASSERT_TRUE(LoadSetting(*Game(), u"Settings/Sample/SamplePen.xml", "UI_Animal_Viewing_Pen"));
    DrawFrames(*Game(), false);
    Post(MsgType::ActivateAnimalEditor);
    auto* entities = dynamic_cast<EntityManager*>(
        Game()->GetSettingManager()->GetSettingContent()->GetEntityManager());
    ASSERT_NE(entities, nullptr);
    const EntityHandle animal = entities->FindEntityByName(editor.session.GetSpawnedName());
    ASSERT_NE(animal.Get(), nullptr) << editor.session.GetSpawnedName().CStr();
    const auto* behavior = dynamic_cast<const AnimalBehaviorComponent*>(
        FindBehaviorBones(*animal.Get()->GetPropertyMap()));
    ASSERT_NE(behavior, nullptr);
    ASSERT_NE(behavior->GetGraph(), nullptr);
    EXPECT_EQ(behavior->GetGraph()->name, "SampleAnimalPenGraph");

    int32_t frames = 0;
    std::string where;
    RunGameSeconds(60.0f, [&] {
        const auto* camera =
            dynamic_cast<const GameCamera*>(Game()->GetCameraHolder()->GetCurrentCamera());
        if (camera == nullptr || camera->GetKind() != kCameraKindAnimalEditor) {
            where = "the current camera is not the animal editor's";
            return true;
        }
        if (animal.Get() == nullptr || !AnimalInView(*camera, *animal.Get(), where)) {
            return true;
        }
        // Facing the camera, not showing it its back.
        const Matrix44& placed = animal.Get()->GetWorldMatrix();
        const Vector3 ahead(placed.At(2, 0), placed.At(2, 1), placed.At(2, 2));
        const Vector3 toEye = camera->GetEye() - Vector3(placed.At(3, 0), 0.0f, placed.At(3, 2));
        if (Vector3::Dot(ahead, toEye) <= 0.0f) {
            where = "it turns its back on the camera";
            return true;
        }
        ++frames;
        return false;
    });
    EXPECT_EQ(frames, 600) << "after " << frames / 10.0f << " s: " << where;

    Post(MsgType::ExitedAnimalEditor);
    editor.session.DespawnEditedAnimal();
    DrawFrames(*Game(), true);
    // The park again, for the cases after this one.
    ASSERT_TRUE(LoadSampleSetting(*Game()));
    EXPECT_TRUE(ScriptErrors().empty()) << ScriptErrors().front();
}

// What the turntable hears from the screens.
class TurntableHeard final : public KRUListener {
public:
    explicit TurntableHeard(KRMessageManager* bus) : KRUListener(bus) {
        for (const int32_t type :
             {MsgType::ActivateTurntableAnimalEditor, MsgType::ActivateTurntableExhibitHub,
              MsgType::ActivateTurntableTerravue, MsgType::DeactivateTurntable}) {
            bus->Subscribe(type, this);
        }
    }
    void OnMessage(KRMessage* message) override {
        const int32_t type = message->GetTypeId();
        lines.emplace_back(type == MsgType::ActivateTurntableAnimalEditor ? "editor"
                           : type == MsgType::ActivateTurntableExhibitHub ? "exhibit hub"
                           : type == MsgType::ActivateTurntableTerravue   ? "cards"
                                                                          : "off");
    }
    std::vector<std::string> lines;
};

// The player drags over the animal beside the editor's lists and the pen's animal turns: the
// editor's movie gives the turntable its area as it shows, and takes it away as it closes.
TEST_F(EditorGame, ADragBesideTheEditorsListsTurnsThePenAnimal) {
    const StringToken family("SampleFamily");
    EditorModelBoot& editor = *Game()->GetAnimalEditor();
    Game()->GetFamilyCatalog()->SetCurrentFamily(family);
    editor.session.DespawnEditedAnimal();
    editor.session.SetCurrentFamily(family);
    // The cases before may have left the editor's input mode on, with the cameras of a pen
    // loaded before this one: the turntable turns this pen's.
    ASSERT_TRUE(LoadSetting(*Game(), u"Settings/Sample/SamplePen.xml", "UI_Animal_Viewing_Pen"));
    DrawFrames(*Game(), false);
    TurntableHeard heard(Game()->GetMessageManager());
    Post(MsgType::ActivateAnimalEditor);
    Game()->RunOneFrame();
    EXPECT_EQ(heard.lines, std::vector<std::string>{"editor"});
    auto* camera = dynamic_cast<GameCamera*>(Game()->GetCameraHolder()->GetCurrentCamera());
    ASSERT_NE(camera, nullptr);
    ASSERT_EQ(camera->GetKind(), kCameraKindAnimalEditor);
    auto* turntable = dynamic_cast<AnimalEditorCameraController*>(camera->GetController());
    ASSERT_NE(turntable, nullptr);
    EXPECT_EQ(turntable->GetYaw(), 0.0f);

    // Pressed halfway down, left of the middle, and dragged a fifth of the height right. The
    // window gets the focus and the mouse again each frame: a busy machine's dummy display may
    // take the focus away meanwhile, which lets go of the button, so it is pressed again.
    InputConfiguration& input = *Game()->GetInputConfiguration();
    const RALDeviceSettings* size = input.GetServices().renderSize;
    ASSERT_NE(size, nullptr);
    const auto width = static_cast<float>(size->backBufferWidth);
    const auto height = static_cast<float>(size->backBufferHeight);
    SampleMouse mouse(input);
    mouse.Refocus();
    mouse.MoveTo(width / 2.0f - 0.3f * height, height / 2.0f);
    Game()->RunOneFrame();
    mouse.Press();
    Game()->RunOneFrame();
    for (int32_t step = 1; step <= 8; ++step) {
        mouse.Refocus();
        if (!mouse.IsHeld()) {
            mouse.Press();
        }
        mouse.MoveTo(width / 2.0f - 0.3f * height + 0.025f * height * static_cast<float>(step),
                     height / 2.0f);
        Game()->RunOneFrame();
    }
    mouse.Release();
    Game()->RunOneFrame();
    EXPECT_GT(std::fabs(turntable->GetYaw()), 0.1f);

    // Left by its exit (asked once when the animal is new): the area goes with the editor.
    SampleMovieInput player(*Game());
    for (int32_t click = 0; click < 2 && player.IsOpen("AnimalEditorScreen"); ++click) {
        ASSERT_TRUE(player.ClickControl("AnimalEditorScreen", "_root.exit"));
    }
    EXPECT_FALSE(player.IsOpen("AnimalEditorScreen"));
    // The closing movie's word is posted: heard at the next frame's messages.
    Game()->RunOneFrame();
    EXPECT_EQ(heard.lines, (std::vector<std::string>{"editor", "off"}));

    editor.session.DespawnEditedAnimal();
    DrawFrames(*Game(), true);
    ASSERT_TRUE(LoadSampleSetting(*Game()));
    EXPECT_TRUE(ScriptErrors().empty()) << ScriptErrors().front();
}

// The editor's own exit keeps the pen animal and its map (the hubs drop it on their ways out);
// the park loaded after it deletes the animal while the editor still holds the map. Under the
// sanitizers a sound of the deleted animal, still following it or answering its GUID, fails
// the run.
TEST_F(EditorGame, AParkLoadedAfterTheEditorsExitLeavesNothingOfThePenAnimal) {
    EditorModelBoot& editor = *Game()->GetAnimalEditor();
    const StringToken family("SampleFamily");
    Game()->GetFamilyCatalog()->SetCurrentFamily(family);
    editor.session.DespawnEditedAnimal();
    editor.session.SetCurrentFamily(family);
    Post(MsgType::ActivateAnimalEditor);
    Post(MsgType::ExitedAnimalEditor);
    KRIntrusivePointer<IKRPropertyContainer> held(editor.model.GetDescription());
    ASSERT_NE(held, nullptr);
    ASSERT_TRUE(held->Get(StringToken("AttachmentComponent"))->HasValue());
    ASSERT_TRUE(ReloadPark());
    for (int i = 0; i < 30; ++i) {
        Game()->RunOneFrame();
    }
    EXPECT_FALSE(held->Get(StringToken("AttachmentComponent"))->HasValue());
    held = nullptr;
    editor.session.DespawnEditedAnimal();
}

} // namespace
