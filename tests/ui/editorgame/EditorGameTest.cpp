#include "MovieControlOrigin.h"
#include "MovieDrawnRects.h"
#include "MovieInput.h"
#include "SampleGameTest.h"
#include "SampleMouse.h"

#include "animation/component/AnimalBehaviorComponent.h"
#include "app/GameApplication.h"
#include "app/flow/SettingContent.h"
#include "app/flow/SettingManager.h"
#include "boot/GameBootstrap.h"
#include "boot/progression/AnimalEditorBoot.h"
#include "boot/ui/AnimalEditorBoot.h"
#include "camera/GameCamera.h"
#include "camera/controllers/AnimalEditorCameraController.h"
#include "core/math/Matrix44.h"
#include "core/math/Vector3.h"
#include "core/strings/KRString.h"
#include "core/strings/KRUnicodeString.h"
#include "input/InputConfiguration.h"
#include "messages/EntityMessages.h"
#include "messages/KRGUIMessage.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/KRUListener.h"
#include "messages/MessageTypeIds.h"
#include "platform/behavior/graph/BehaviorGraph.h"
#include "platform/flash/MovieView.h"
#include "progression/economy/AnimalFamilyCatalog.h"
#include "progression/economy/NewItemTracker.h"
#include "progression/economy/TokenEconomy.h"
#include "progression/editor/EditorData.h"
#include "progression/editor/EditorSnapshots.h"
#include "progression/userfiles/SaveSlots.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/rules/AnimalScaleRanges.h"
#include "render/morph/RenderModel.h"
#include "render/particles/ParticleManager.h"
#include "render/particles/ParticleSystem.h"
#include "render/ral/RALTextureDesc.h"
#include "render/ral/RALTypes.h"
#include "render/scene/ActiveCameraHolder.h"
#include "render/scene/ICameraRenderTarget.h"
#include "render/scene/IRenderMaterial.h"
#include "render/scene/ITextureResource.h"
#include "render/scene/ProceduralTexture.h"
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

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <thread>
#include <utility>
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
    // The resident taken out is offered again beside the saved animal: "?" fills the open
    // slots from the two, and ">" steps the chosen slot to the saved one. The draw is seeded:
    // which open slot the saved one lands in decides whether the chosen slot holds it.
    RandomGenerator::Seed(SampleGameRun::kParkSeed);
    PostAction(MsgType::ExhibitHubGUIAction, "randomClicked");
    EXPECT_TRUE(store.FindInstanceOfEntity(candidate) == exhibit ||
                store.FindInstanceOfEntity(residentGuid) == exhibit);
    for (int step = 0; step < 8 && store.FindInstanceOfEntity(candidate) != exhibit; ++step) {
        PostAction(MsgType::ExhibitHubGUIAction, "rightClicked");
    }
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

// The player's own visit, by clicks and keys through the game's window: from the main menu to
// the family's hub, its animals and a new one, which is named, given traits, an age and a
// colour, saved, looked at and left, then found as saved when picked in the gallery.
class EditorWalk : public EditorGame {
protected:
    // Runs frames until the movie is open (and a few more for its first calls), for two
    // minutes at most: a hub may load the family's setting on the way, read beside frames of
    // 5 ms.
    bool WaitFor(SampleMovieInput& player, const char* movie) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!player.IsOpen(movie) && std::chrono::steady_clock::now() < giveUp) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(5);
            Game()->RunOneFrame();
            std::this_thread::sleep_until(until);
        }
        for (int32_t i = 0; i < 3; ++i) {
            Game()->RunOneFrame();
        }
        return player.IsOpen(movie);
    }
    static const amv::flash::ViewNode* Node(SampleMovieInput& player, const char* path) {
        amv::flash::MovieView* view = player.ViewOf("AnimalEditorScreen");
        return view != nullptr ? view->FindNode(path) : nullptr;
    }
    // The buttons of a row the movie shows as chosen (drawn in full, the others dimmed).
    static std::vector<std::string> Chosen(SampleMovieInput& player,
                                           std::initializer_list<const char*> row) {
        std::vector<std::string> chosen;
        for (const char* button : row) {
            const amv::flash::ViewNode* node = Node(player, button);
            if (node != nullptr && node->alpha == 1.0f) {
                chosen.emplace_back(button);
            }
        }
        return chosen;
    }
    // The grid's cells the mark lies under; every cell shown is drawn in full.
    static std::vector<std::string> ChosenCells(SampleMovieInput& player,
                                                std::initializer_list<const char*> cells) {
        std::vector<std::string> chosen;
        const amv::flash::ViewNode* mark = Node(player, "cellMark");
        for (const char* name : cells) {
            const amv::flash::ViewNode* cell = Node(player, name);
            if (cell == nullptr || !cell->visible) {
                continue;
            }
            EXPECT_EQ(cell->alpha, 1.0f) << name;
            if (mark != nullptr && mark->visible && mark->x == cell->x &&
                mark->y == cell->y + 61.0f) {
                chosen.emplace_back(name);
            }
        }
        return chosen;
    }
    static std::vector<std::string> ChosenLook(SampleMovieInput& player) {
        std::vector<std::string> all;
        for (const auto& row :
             {Chosen(player, {"trust0", "trust1", "trust2"}),
              Chosen(player, {"needs0", "needs1", "needs2"}),
              Chosen(player, {"voice0", "voice1", "voice2"}), Chosen(player, {"male", "female"}),
              Chosen(player, {"adult", "baby"})}) {
            all.insert(all.end(), row.begin(), row.end());
        }
        return all;
    }
    static uint32_t Trait(const IKRPropertyContainer* animal, const char* key) {
        const uint32_t none = 99;
        return animal != nullptr ? *animal->GetValueOrDefault<uint32_t>(StringToken(key), &none)
                                 : none;
    }
    static bool Flag(const IKRPropertyContainer* animal, const char* key) {
        const bool no = false;
        return animal != nullptr && *animal->GetValueOrDefault<bool>(StringToken(key), &no);
    }
    static std::string Name(const IKRPropertyContainer* animal) {
        const KRUnicodeString none;
        if (animal == nullptr) {
            return "no animal";
        }
        const KRUnicodeString* name =
            animal->GetValueOrDefault<KRUnicodeString>(StringToken("AnimalDisplayName"), &none);
        std::string narrow;
        for (const char16_t* c = name->CStr(); *c != 0; ++c) {
            narrow.push_back(static_cast<char>(*c));
        }
        return narrow;
    }
    // Bytes blue, green, red of a drawn pixel: what the coat's colours look like under the
    // pen's light, from its lit back to its shaded flank.
    static bool Blue(const uint8_t* pixel) { return pixel[0] > pixel[2] + 24; }
    static bool Orange(const uint8_t* pixel) {
        return pixel[2] >= 20 && pixel[1] < pixel[2] && 5 * pixel[0] < pixel[2];
    }
    // Two more frames drawn through the editor's camera (the device presents the one before),
    // and the share of the last one's pixels on the animal's body that pass the test: from its
    // shoulders to half its height, as wide as its chest. -1 when there is no frame or camera.
    // The walk draws its frames already (the editor's icons need them), so drawing stays on.
    static double CoatShare(const Entity& animal, bool (*test)(const uint8_t*)) {
        DrawFrames(*Game(), true);
        Game()->RunOneFrame();
        Game()->RunOneFrame();
        auto* device = dynamic_cast<RALDeviceD3D*>(RenderSystem::GetInstance()->GetDevice());
        const auto* camera =
            dynamic_cast<const GameCamera*>(Game()->GetCameraHolder()->GetCurrentCamera());
        if (device == nullptr || camera == nullptr) {
            return -1.0;
        }
        const std::vector<uint8_t> frame = device->GetNativeDevice()->GetPresentedFrame();
        const auto width = static_cast<int32_t>(device->GetNativeDevice()->GetSwapSettings().width);
        const auto height =
            static_cast<int32_t>(device->GetNativeDevice()->GetSwapSettings().height);
        if (frame.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 4) {
            return -1.0;
        }
        float corners[2][2] = {};
        const Vector3 local[2] = {Vector3(-0.31f, 1.0f, 0.0f), Vector3(0.31f, 0.5f, 0.0f)};
        for (int32_t i = 0; i < 2; ++i) {
            Vector3 placed;
            animal.GetWorldMatrix().TransformPoint(placed, local[i]);
            if (!camera->ProjectToScreen(placed, corners[i][0], corners[i][1])) {
                return -1.0;
            }
        }
        const auto left = std::max(static_cast<int32_t>(std::min(corners[0][0], corners[1][0])), 0);
        const auto right =
            std::min(static_cast<int32_t>(std::max(corners[0][0], corners[1][0])), width - 1);
        const auto top = std::max(static_cast<int32_t>(std::min(corners[0][1], corners[1][1])), 0);
        const auto bottom =
            std::min(static_cast<int32_t>(std::max(corners[0][1], corners[1][1])), height - 1);
        int32_t passed = 0;
        int32_t all = 0;
        for (int32_t y = top; y <= bottom; ++y) {
            for (int32_t x = left; x <= right; ++x) {
                const uint8_t* pixel =
                    frame.data() +
                    (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) *
                        4;
                passed += test(pixel) ? 1 : 0;
                ++all;
            }
        }
        return all > 0 ? static_cast<double>(passed) / all : -1.0;
    }
    // The pixels of the drawn frame the animal changes: those that differ when it is hidden
    // (its body, and wherever what is drawn over it lets it show), a row after another. Empty
    // when there is no frame to read.
    static std::vector<bool> AnimalPixels(Entity& animal, int32_t& width, int32_t& height) {
        DrawFrames(*Game(), true);
        auto* device = dynamic_cast<RALDeviceD3D*>(RenderSystem::GetInstance()->GetDevice());
        if (device == nullptr) {
            return {};
        }
        // Two frames: the device presents the one before.
        const auto drawn = [device] {
            Game()->RunOneFrame();
            Game()->RunOneFrame();
            return device->GetNativeDevice()->GetPresentedFrame();
        };
        const auto show = [&animal](int32_t type) {
            KRIntrusivePointer<KRMessage> message(new ObjectPointerMessage(type, &animal));
            Game()->GetMessageManager()->Send(message.Get());
        };
        const std::vector<uint8_t> with = drawn();
        show(MsgType::HideEntity);
        const std::vector<uint8_t> without = drawn();
        show(MsgType::ShowEntity);
        drawn();
        width = static_cast<int32_t>(device->GetNativeDevice()->GetSwapSettings().width);
        height = static_cast<int32_t>(device->GetNativeDevice()->GetSwapSettings().height);
        const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
        if (with.size() != pixels * 4 || without.size() != with.size()) {
            return {};
        }
        std::vector<bool> changed(pixels, false);
        for (size_t i = 0; i < pixels; ++i) {
            for (size_t c = 0; c < 3; ++c) {
                if (std::abs(static_cast<int32_t>(with[i * 4 + c]) -
                             static_cast<int32_t>(without[i * 4 + c])) > 16) {
                    changed[i] = true;
                }
            }
        }
        return changed;
    }
    static std::string Status(SampleMovieInput& player) {
        return player.Text("AnimalEditorScreen", "_root.status");
    }
    // The lines the game logged since the walk began that tell of something a screen or its
    // movie could not find or do.
    static std::vector<std::string> Complaints(size_t from) {
        std::vector<std::string> found;
        const std::vector<std::string>& lines = GameLog().lines;
        for (size_t i = from; i < lines.size(); ++i) {
            for (const char* word : {"not found", "could not", "cannot", "no such", "error",
                                     "Error", "missing", "unknown", "Unknown"}) {
                if (lines[i].find(word) != std::string::npos) {
                    found.push_back(lines[i]);
                    break;
                }
            }
        }
        return found;
    }
};

TEST_F(EditorWalk, ANewAnimalIsNamedGivenTraitsAndColoursSavedAndFoundAsSaved) {
    EditorModelBoot& editor = *Game()->GetAnimalEditor();
    editor.session.DespawnEditedAnimal();
    const size_t logFrom = GameLog().lines.size();
    SampleMovieInput player(*Game());
    const char* kEditor = "AnimalEditorScreen";
    // The main menu, its park, the sample family (its reward dismissed), the family's animals
    // and a new one.
    Post(MsgType::ActivateMainMenu);
    ASSERT_TRUE(WaitFor(player, "MainMenu"));
    ASSERT_TRUE(player.ClickControl("MainMenu", "slot0"));
    ASSERT_TRUE(WaitFor(player, "ZooHub"));
    ASSERT_TRUE(player.ClickControl("ZooHub", "family0"));
    ASSERT_TRUE(player.ClickControl("ZooHub", "dismiss"));
    EXPECT_FALSE(player.IsOpen("ZooHub"));
    // The viewing pen and its family hub, as the way into the family brings them (this game
    // has its park loaded straight away, without the stories that would).
    // Drawn: the editor's icons are pictures of the pen's animal.
    ASSERT_TRUE(LoadSetting(*Game(), u"Settings/Sample/SamplePen.xml", "UI_Animal_Viewing_Pen"));
    DrawFrames(*Game(), true);
    Post(MsgType::ActivateFamilyHubScreen);
    ASSERT_TRUE(WaitFor(player, "FamilyHub"));
    ASSERT_TRUE(player.ClickControl("FamilyHub", "view"));
    ASSERT_TRUE(WaitFor(player, "AnimalGallery"));
    const StringToken gallery = InstanceDataStore::GetGalleryRepositoryName();
    const std::vector<uint32_t> before = Stored(gallery);

    // Left untouched, a new animal goes at the first Done: there is nothing to lose.
    ASSERT_TRUE(player.ClickControl("AnimalGallery", "newAnimal"));
    ASSERT_TRUE(WaitFor(player, kEditor));
    EXPECT_FALSE(player.Shown(kEditor, "_root.unsaved"));
    ASSERT_TRUE(player.ClickControl(kEditor, "exit"));
    EXPECT_FALSE(player.IsOpen(kEditor)) << Status(player);
    // (Past a wrong warning, for the checks after it.)
    if (player.IsOpen(kEditor)) {
        ASSERT_TRUE(player.ClickControl(kEditor, "exit"));
    }
    ASSERT_TRUE(WaitFor(player, "AnimalGallery"));
    // Only named, it has something to lose: Done asks first, and again leaves without it.
    ASSERT_TRUE(player.ClickControl("AnimalGallery", "newAnimal"));
    ASSERT_TRUE(WaitFor(player, kEditor));
    ASSERT_TRUE(player.ClickControl(kEditor, "nameField"));
    player.Type("Pip");
    player.PressKey(SDL_SCANCODE_RETURN);
    EXPECT_TRUE(player.Shown(kEditor, "_root.unsaved"));
    ASSERT_TRUE(player.ClickControl(kEditor, "exit"));
    EXPECT_TRUE(player.IsOpen(kEditor));
    EXPECT_EQ(Status(player), "{id:UI_ED_LEAVE_ASK}");
    if (player.IsOpen(kEditor)) {
        ASSERT_TRUE(player.ClickControl(kEditor, "exit"));
    }
    ASSERT_TRUE(WaitFor(player, "AnimalGallery"));
    EXPECT_EQ(Stored(gallery), before);

    ASSERT_TRUE(player.ClickControl("AnimalGallery", "newAnimal"));
    ASSERT_TRUE(WaitFor(player, kEditor));
    ASSERT_NE(editor.preview.GetEntity(), nullptr);
    auto coatShare = [&editor](bool (*test)(const uint8_t*)) {
        const Entity* pen = editor.preview.GetEntity();
        return pen != nullptr ? CoatShare(*pen, test) : -1.0;
    };
    // From the start the coat is drawn clean in the animal's first colour (orange), not in the
    // model's own brown.
    EXPECT_GT(coatShare(Orange), 0.5);
    EXPECT_LT(coatShare(Blue), 0.01);
    // It shows the traits, gender and age it has, and pressing Baby makes it a baby and
    // nothing else.
    const IKRPropertyContainer* animal = editor.model.GetDescription();
    ASSERT_NE(animal, nullptr);
    const std::vector<std::string> startLook = ChosenLook(player);
    const std::vector<std::string> expectedStart = {
        "trust" + std::to_string(Trait(animal, "PersonalityTrust")),
        "needs" + std::to_string(Trait(animal, "PersonalityNeeds")),
        "voice" + std::to_string(Trait(animal, "PersonalityAudio")),
        Flag(animal, "IsFemaleAnimal") ? "female" : "male",
        Flag(animal, "IsBabyAnimal") ? "baby" : "adult"};
    EXPECT_EQ(startLook, expectedStart);
    ASSERT_TRUE(player.ClickControl(kEditor, "baby"));
    std::vector<std::string> babyLook = expectedStart;
    babyLook.back() = "baby";
    EXPECT_EQ(ChosenLook(player), babyLook);
    EXPECT_TRUE(Flag(editor.model.GetDescription(), "IsBabyAnimal"));

    // The name field shows the family's name, which the player has not typed: as the park's
    // name field does, a click starts it empty, what is typed replaces the family's name, and
    // a field left empty keeps it. A name the player typed is kept and edited.
    const std::string shownName =
        movie_input::ShownText(Game()->GetGuiManager(), kEditor, "_root.nameField.up.label");
    EXPECT_EQ(player.Text(kEditor, "_root.nameField.up.label").find("{id:"), std::string::npos);
    ASSERT_FALSE(shownName.empty());
    const std::string familyName = Name(editor.model.GetDescription());
    ASSERT_TRUE(player.ClickControl(kEditor, "nameField"));
    EXPECT_EQ(player.Text(kEditor, "_root.nameField.up.label"), "_");
    player.PressKey(SDL_SCANCODE_BACKSPACE);
    player.PressKey(SDL_SCANCODE_RETURN);
    EXPECT_EQ(player.Text(kEditor, "_root.nameField.up.label"), shownName);
    EXPECT_EQ(Name(editor.model.GetDescription()), familyName);
    ASSERT_TRUE(player.ClickControl(kEditor, "nameField"));
    player.Type("Skye");
    player.PressKey(SDL_SCANCODE_RETURN);
    EXPECT_EQ(player.Text(kEditor, "_root.nameField.up.label"), "Skye");
    EXPECT_EQ(Name(editor.model.GetDescription()), "Skye");
    ASSERT_TRUE(player.ClickControl(kEditor, "nameField"));
    EXPECT_EQ(player.Text(kEditor, "_root.nameField.up.label"), "Skye_");
    player.PressKey(SDL_SCANCODE_BACKSPACE);
    player.Type("la");
    player.PressKey(SDL_SCANCODE_RETURN);
    const std::string typedName = "Skyla";
    EXPECT_EQ(player.Text(kEditor, "_root.nameField.up.label"), typedName);
    EXPECT_EQ(Name(editor.model.GetDescription()), typedName);
    EXPECT_TRUE(player.Shown(kEditor, "_root.unsaved"));

    // The body's second pattern: the patterns' grid shows pictures of its own, not the parts'
    // again.
    const amv::flash::ViewNode* icon = Node(player, "cell0.up.icon");
    ASSERT_NE(icon, nullptr);
    auto rendered = [&icon] { return icon->src.rfind("img://editor/", 0) == 0; };
    ASSERT_TRUE(player.ClickControl(kEditor, "parts"));
    ASSERT_TRUE(player.ClickControl(kEditor, "category0"));
    for (int32_t frame = 0; frame < 20 && !rendered(); ++frame) {
        Game()->RunOneFrame();
    }
    ASSERT_TRUE(rendered()) << icon->src;
    const amv::flash::ImageInfo* partIcon = icon->image.Get();
    EXPECT_NE(partIcon, nullptr);
    const std::string partSource = icon->src;
    ASSERT_TRUE(player.ClickControl(kEditor, "textures"));
    for (int32_t frame = 0; frame < 20 && icon->src == partSource; ++frame) {
        Game()->RunOneFrame();
    }
    const amv::flash::ImageInfo* patternIcon = icon->image.Get();
    EXPECT_NE(patternIcon, nullptr);
    EXPECT_NE(patternIcon, partIcon);
    // The icons painted the patterns on the animal to picture them: it wears its own plain
    // coat again, without the patched icon's patches (in the second colour, blue).
    EXPECT_LT(coatShare(Blue), 0.01);
    EXPECT_EQ(ChosenCells(player, {"cell0", "cell1"}), std::vector<std::string>{"cell0"});
    ASSERT_TRUE(player.ClickControl(kEditor, "cell1"));
    EXPECT_EQ(ChosenCells(player, {"cell0", "cell1"}), std::vector<std::string>{"cell1"});
    EXPECT_GT(coatShare(Blue), 0.015);
    const StringToken body("Body");
    const std::string pattern =
        AnimalDescription::GetPartTexturePackage(*editor.model.GetDescription(), body).CStr();
    EXPECT_NE(pattern, "");

    // Curious, sleepy, high-voiced, male; the animal's second colour made the palette's first.
    for (const char* button : {"trust1", "needs2", "voice2", "male", "colors"}) {
        ASSERT_TRUE(player.ClickControl(kEditor, button)) << button;
    }
    EXPECT_EQ(ChosenLook(player),
              (std::vector<std::string>{"trust1", "needs2", "voice2", "male", "baby"}));
    // Every swatch shows its colour in full; the chosen one is marked beside it.
    for (const char* swatch : {"animalColor0", "animalColor1", "palette0", "palette1"}) {
        const amv::flash::ViewNode* node = Node(player, swatch);
        ASSERT_NE(node, nullptr) << swatch;
        EXPECT_TRUE(player.Shown(kEditor, (std::string("_root.") + swatch).c_str())) << swatch;
        EXPECT_EQ(node->alpha, 1.0f) << swatch;
    }
    // The first patch's centre as the editor paints the coat: its four bytes.
    auto patchCentre = [&editor] {
        std::vector<int32_t> bytes;
        auto* texture = dynamic_cast<ProceduralTexture*>(editor.preview.GetPainted(0).Get());
        int32_t pitch = 0;
        const auto* pixels =
            texture != nullptr ? static_cast<const uint8_t*>(texture->Lock(0, &pitch)) : nullptr;
        if (pixels != nullptr) {
            const RALTextureDesc& desc = texture->GetDesc();
            const uint8_t* centre = pixels + static_cast<size_t>(pitch) * (desc.height / 16) +
                                    static_cast<size_t>(desc.width / 8) * 4;
            bytes.assign(centre, centre + 4);
            texture->Unlock();
        }
        return bytes;
    };
    const std::vector<int32_t> patchedCoat = patchCentre();
    ASSERT_TRUE(player.ClickControl(kEditor, "animalColor1"));
    ASSERT_TRUE(player.ClickControl(kEditor, "palette0"));
    // The patch takes the palette's first colour (bytes blue, green, red, alpha).
    const std::vector<int32_t> orangeCoat = patchCentre();
    ASSERT_EQ(orangeCoat.size(), 4u);
    EXPECT_NE(orangeCoat, patchedCoat);
    EXPECT_NEAR(orangeCoat[2], 204, 3);
    EXPECT_NEAR(orangeCoat[1], 128, 3);
    EXPECT_NEAR(orangeCoat[0], 26, 3);
    {
        const amv::flash::ViewNode* chosen = Node(player, "animalColor1");
        const amv::flash::ViewNode* held = Node(player, "palette0");
        ASSERT_NE(chosen, nullptr);
        ASSERT_NE(held, nullptr);
        EXPECT_FLOAT_EQ(chosen->colorTransform.rMul, held->colorTransform.rMul);
        EXPECT_FLOAT_EQ(chosen->colorTransform.gMul, held->colorTransform.gMul);
        EXPECT_FLOAT_EQ(chosen->colorTransform.bMul, held->colorTransform.bMul);
        EXPECT_EQ(chosen->alpha, 1.0f);
    }

    // The coat is drawn with the texture the editor paints the chosen colours into.
    {
        Entity* pen = editor.preview.GetEntity();
        ASSERT_NE(pen, nullptr);
        KRIntrusivePointer<RenderModel> drawn = editor.entities.DrawnModel(*pen);
        ASSERT_NE(drawn, nullptr);
        std::vector<IRenderMaterial*> materials;
        drawn->CollectMaterials(materials);
        const KRIntrusivePointer<KRURefCounted> painted = editor.preview.GetPainted(0);
        ASSERT_NE(painted, nullptr);
        bool drawnWithIt = false;
        for (IRenderMaterial* material : materials) {
            const int32_t slot = material->FindTextureSlot(StringToken("DiffuseMap"));
            ITextureResource* texture = slot >= 0 ? material->GetTexture(slot) : nullptr;
            drawnWithIt = drawnWithIt || (texture != nullptr &&
                                          static_cast<KRURefCounted*>(texture) == painted.Get());
        }
        EXPECT_TRUE(drawnWithIt);
    }

    // The drawn frame takes the colours the player picks: the patches, orange now, leave no
    // blue on the body, and turn blue again with the palette's second colour. Nothing reads
    // the painted texture between the frames, so only the editor's own repaint can reach what
    // is drawn.
    EXPECT_LT(coatShare(Blue), 0.01);
    ASSERT_TRUE(player.ClickControl(kEditor, "animalColor1"));
    ASSERT_TRUE(player.ClickControl(kEditor, "palette1"));
    EXPECT_GT(coatShare(Blue), 0.015);
    // With the patches on, the first colour still paints the rest of the coat.
    ASSERT_TRUE(player.ClickControl(kEditor, "animalColor0"));
    ASSERT_TRUE(player.ClickControl(kEditor, "palette1"));
    EXPECT_GT(coatShare(Blue), 0.25);

    // Saved, looked at and back: saved, both at the top and the bottom, and Done leaves.
    ASSERT_TRUE(player.ClickControl(kEditor, "save"));
    const std::vector<uint32_t> after = Stored(gallery);
    ASSERT_EQ(after.size(), before.size() + 1);
    const uint32_t saved = after.back();
    EXPECT_EQ(Status(player), "{id:UI_ED_SAVED}");
    ASSERT_TRUE(player.ClickControl(kEditor, "info"));
    ASSERT_TRUE(WaitFor(player, "AnimalInfoScreen"));
    ASSERT_TRUE(player.ClickControl("AnimalInfoScreen", "back"));
    Game()->RunOneFrame();
    EXPECT_TRUE(player.IsVisible(kEditor));
    EXPECT_FALSE(player.Shown(kEditor, "_root.unsaved"));
    EXPECT_EQ(Status(player), "{id:UI_ED_SAVED}");
    // A change after the save is not saved, at the top and at the bottom alike; saved again,
    // it is.
    ASSERT_TRUE(player.ClickControl(kEditor, "needs2"));
    EXPECT_TRUE(player.Shown(kEditor, "_root.unsaved"));
    EXPECT_NE(Status(player), "{id:UI_ED_SAVED}");
    ASSERT_TRUE(player.ClickControl(kEditor, "save"));
    EXPECT_EQ(Stored(gallery), after);
    EXPECT_FALSE(player.Shown(kEditor, "_root.unsaved"));
    EXPECT_EQ(Status(player), "{id:UI_ED_SAVED}");
    ASSERT_TRUE(player.ClickControl(kEditor, "exit"));
    EXPECT_FALSE(player.IsOpen(kEditor)) << Status(player);
    // (Past a wrong warning, for the checks after it.)
    if (player.IsOpen(kEditor)) {
        ASSERT_TRUE(player.ClickControl(kEditor, "exit"));
    }
    ASSERT_TRUE(WaitFor(player, "AnimalGallery"));
    {
        KRIntrusivePointer<IKRPropertyContainer> stored =
            Game()->GetInstanceStore()->FindEntityInstance(gallery, saved);
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(Trait(stored.Get(), "PersonalityTrust"), 1u);
        EXPECT_EQ(Trait(stored.Get(), "PersonalityNeeds"), 2u);
        EXPECT_EQ(Trait(stored.Get(), "PersonalityAudio"), 2u);
        EXPECT_TRUE(Flag(stored.Get(), "IsBabyAnimal"));
        EXPECT_EQ(Name(stored.Get()), typedName);
        EXPECT_EQ(AnimalDescription::GetPartTexturePackage(*stored, body).CStr(), pattern);
    }

    // The next new animal starts from its family's look (orange, no patches), not from the
    // blue animal just saved; left untouched, it goes at the first Done.
    ASSERT_TRUE(player.ClickControl("AnimalGallery", "newAnimal"));
    ASSERT_TRUE(WaitFor(player, kEditor));
    EXPECT_GT(coatShare(Orange), 0.5);
    EXPECT_LT(coatShare(Blue), 0.01);
    EXPECT_EQ(AnimalDescription::GetPartTexturePackage(*editor.model.GetDescription(), body),
              StringToken("CoatPlain"));
    ASSERT_TRUE(player.ClickControl(kEditor, "exit"));
    if (player.IsOpen(kEditor)) {
        ASSERT_TRUE(player.ClickControl(kEditor, "exit"));
    }
    ASSERT_TRUE(WaitFor(player, "AnimalGallery"));
    EXPECT_EQ(Stored(gallery), after);
    // Since then it earned hearts in a park, which wrote them to its record when left.
    {
        KRIntrusivePointer<IKRPropertyContainer> stored =
            Game()->GetInstanceStore()->FindEntityInstance(gallery, saved);
        ASSERT_NE(stored, nullptr);
        KRPropertyMap::SetUnsignedIntValue(*stored, StringToken("HeartsTotal"), 7);
    }

    // Picked in the gallery, it shows as it was saved, its hearts included, and saving it
    // again keeps it so.
    std::string place;
    for (int32_t i = 0; i < 6 && place.empty(); ++i) {
        const std::string label = "_root.place" + std::to_string(i) + ".up.label";
        if (player.Text("AnimalGallery", label.c_str()) == typedName) {
            place = "place" + std::to_string(i);
        }
    }
    ASSERT_FALSE(place.empty());
    ASSERT_TRUE(player.ClickControl("AnimalGallery", place));
    ASSERT_TRUE(WaitFor(player, kEditor));
    EXPECT_EQ(ChosenLook(player),
              (std::vector<std::string>{"trust1", "needs2", "voice2", "male", "baby"}));
    EXPECT_EQ(player.Text(kEditor, "_root.nameField.up.label"), typedName);
    EXPECT_EQ(player.Text(kEditor, "_root.hearts"), "7 {id:UI_HEARTS}");
    EXPECT_FALSE(player.Shown(kEditor, "_root.unsaved"));
    EXPECT_EQ(AnimalDescription::GetPartTexturePackage(*editor.model.GetDescription(), body).CStr(),
              pattern);
    ASSERT_TRUE(player.ClickControl(kEditor, "parts"));
    ASSERT_TRUE(player.ClickControl(kEditor, "category0"));
    ASSERT_TRUE(player.ClickControl(kEditor, "textures"));
    EXPECT_EQ(ChosenCells(player, {"cell0", "cell1"}), std::vector<std::string>{"cell1"});
    ASSERT_TRUE(player.ClickControl(kEditor, "save"));
    {
        KRIntrusivePointer<IKRPropertyContainer> stored =
            Game()->GetInstanceStore()->FindEntityInstance(gallery, saved);
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(Trait(stored.Get(), "PersonalityTrust"), 1u);
        EXPECT_EQ(Trait(stored.Get(), "PersonalityNeeds"), 2u);
        EXPECT_TRUE(Flag(stored.Get(), "IsBabyAnimal"));
        EXPECT_EQ(Trait(stored.Get(), "HeartsTotal"), 7u);
    }
    ASSERT_TRUE(player.ClickControl(kEditor, "exit"));
    EXPECT_FALSE(player.IsOpen(kEditor)) << Status(player);
    // (Past a wrong warning, for the checks after it.)
    if (player.IsOpen(kEditor)) {
        ASSERT_TRUE(player.ClickControl(kEditor, "exit"));
    }
    ASSERT_TRUE(WaitFor(player, "AnimalGallery"));
    Game()->GetInstanceStore()->RemoveEntityInstanceAnywhere(saved);
    EXPECT_TRUE(ScriptErrors().empty()) << ScriptErrors().front();
    const std::vector<std::string> complaints = Complaints(logFrom);
    EXPECT_TRUE(complaints.empty()) << complaints.front();
}

// The partner cards from the editor: the foal's card, looked at, loses its new mark, and taking
// it as the template gives the pen's animal the foal's coat and body.
TEST_F(EditorWalk, APartnersCardTakenAsTemplateShapesThePenAnimalAndIsNoLongerNew) {
    EditorModelBoot& editor = *Game()->GetAnimalEditor();
    const StringToken family("SampleFamily");
    Game()->GetFamilyCatalog()->SetCurrentFamily(family);
    editor.session.DespawnEditedAnimal();
    editor.session.SetCurrentFamily(family);
    TokenEconomy* economy = Game()->GetTokenEconomy();
    ASSERT_NE(economy, nullptr);
    const StringToken foal("SampleAnimalBaby");
    // As a fresh unlock leaves it.
    economy->GetNewItemTracker().MarkNew(foal);
    ASSERT_TRUE(economy->GetNewItemTracker().IsNew(foal));
    SampleMovieInput player(*Game());
    const char* kEditor = "AnimalEditorScreen";
    const char* kCards = "TerravueCards";
    // The family's animals, where the walk before left them, or by the main menu's park.
    if (!player.IsOpen("AnimalGallery")) {
        Post(MsgType::ActivateMainMenu);
        ASSERT_TRUE(WaitFor(player, "MainMenu"));
        ASSERT_TRUE(player.ClickControl("MainMenu", "slot0"));
        ASSERT_TRUE(WaitFor(player, "ZooHub"));
        ASSERT_TRUE(player.ClickControl("ZooHub", "family0"));
        ASSERT_TRUE(player.ClickControl("ZooHub", "dismiss"));
        ASSERT_TRUE(
            LoadSetting(*Game(), u"Settings/Sample/SamplePen.xml", "UI_Animal_Viewing_Pen"));
        DrawFrames(*Game(), true);
        Post(MsgType::ActivateFamilyHubScreen);
        ASSERT_TRUE(WaitFor(player, "FamilyHub"));
        ASSERT_TRUE(player.ClickControl("FamilyHub", "view"));
        ASSERT_TRUE(WaitFor(player, "AnimalGallery"));
    }
    DrawFrames(*Game(), true);
    ASSERT_TRUE(player.ClickControl("AnimalGallery", "newAnimal"));
    ASSERT_TRUE(WaitFor(player, kEditor));
    ASSERT_FALSE(Flag(editor.model.GetDescription(), "IsBabyAnimal"));
    auto coatShare = [&editor](bool (*test)(const uint8_t*)) {
        const Entity* animal = editor.preview.GetEntity();
        return animal != nullptr ? CoatShare(*animal, test) : -1.0;
    };
    ASSERT_GT(coatShare(Orange), 0.5);
    const std::string shownName = player.Text(kEditor, "_root.nameField.up.label");

    // Looked at and left by its way back, the cards change nothing: the untouched animal has
    // nothing to lose.
    ASSERT_TRUE(player.ClickControl(kEditor, "template"));
    ASSERT_TRUE(WaitFor(player, kCards));
    ASSERT_TRUE(player.ClickControl(kCards, "exit"));
    ASSERT_TRUE(WaitFor(player, kEditor));
    EXPECT_FALSE(player.Shown(kEditor, "_root.unsaved"));
    EXPECT_GT(coatShare(Orange), 0.5);
    // A change made before the cards stays unsaved after them.
    ASSERT_TRUE(player.ClickControl(kEditor, "needs2"));
    ASSERT_TRUE(player.Shown(kEditor, "_root.unsaved"));
    ASSERT_TRUE(player.ClickControl(kEditor, "template"));
    ASSERT_TRUE(WaitFor(player, kCards));
    ASSERT_TRUE(player.ClickControl(kCards, "exit"));
    ASSERT_TRUE(WaitFor(player, kEditor));
    EXPECT_TRUE(player.Shown(kEditor, "_root.unsaved"));

    ASSERT_TRUE(player.ClickControl(kEditor, "template"));
    ASSERT_TRUE(WaitFor(player, kCards));
    std::string foalButton;
    for (const char* button : {"species1", "species2"}) {
        const std::string label =
            player.Text(kCards, (std::string("_root.") + button + ".up.label").c_str());
        if (label.rfind("Meadow runner foal", 0) == 0) {
            foalButton = button;
            EXPECT_EQ(label, "Meadow runner foal !");
            // The mark is told below the list.
            EXPECT_EQ(movie_input::ShownText(Game()->GetGuiManager(), kCards, "_root.legend"),
                      "! = new");
        }
    }
    ASSERT_FALSE(foalButton.empty());
    ASSERT_TRUE(player.ClickControl(kCards, foalButton));
    Game()->RunOneFrame();
    EXPECT_EQ(player.Text(kCards, ("_root." + foalButton + ".up.label").c_str()),
              "Meadow runner foal");
    EXPECT_FALSE(economy->GetNewItemTracker().IsNew(foal));

    ASSERT_TRUE(player.ClickControl(kCards, "template"));
    ASSERT_TRUE(WaitFor(player, kEditor));
    EXPECT_FALSE(player.IsOpen(kCards));
    const IKRPropertyContainer* animal = editor.model.GetDescription();
    ASSERT_NE(animal, nullptr);
    EXPECT_EQ(AnimalDescription::GetPartTexturePackage(*animal, StringToken("Body")),
              StringToken("CoatPatched"));
    EXPECT_EQ(AnimalDescription::GetPartMorphPackage(*animal, StringToken("Body")),
              StringToken("BodyTufted"));
    // Drawn so: no longer in the family's orange.
    EXPECT_LT(coatShare(Orange), 0.1);
    // The name stays the one the animal had.
    EXPECT_EQ(player.Text(kEditor, "_root.nameField.up.label"), shownName);
    // The foal's card makes a foal: its age, its size, and the age the editor shows chosen.
    EXPECT_TRUE(Flag(animal, "IsBabyAnimal"));
    EXPECT_EQ(Chosen(player, {"adult", "baby"}), std::vector<std::string>{"baby"});

    // The adult's card, its template taken, gives back the family's own look.
    ASSERT_TRUE(player.ClickControl(kEditor, "template"));
    ASSERT_TRUE(WaitFor(player, kCards));
    ASSERT_TRUE(player.ClickControl(kCards, foalButton == "species1" ? "species2" : "species1"));
    ASSERT_TRUE(player.ClickControl(kCards, "template"));
    ASSERT_TRUE(WaitFor(player, kEditor));
    EXPECT_EQ(AnimalDescription::GetPartTexturePackage(*animal, StringToken("Body")),
              StringToken("CoatPlain"));
    EXPECT_GT(coatShare(Orange), 0.5);
    EXPECT_FALSE(Flag(animal, "IsBabyAnimal"));
    EXPECT_EQ(Chosen(player, {"adult", "baby"}), std::vector<std::string>{"adult"});

    for (int32_t click = 0; click < 2 && player.IsOpen(kEditor); ++click) {
        ASSERT_TRUE(player.ClickControl(kEditor, "exit"));
    }
    ASSERT_TRUE(WaitFor(player, "AnimalGallery"));
    EXPECT_TRUE(ScriptErrors().empty()) << ScriptErrors().front();
}

// The body part grid marks the part the animal has: after the player's pick, after Surprise me
// and Reset shape change it behind the grid, and through a look at the partner cards left by
// their way back, which keeps the pick with its shape and the colours.
TEST_F(EditorWalk, TheBodyGridMarksThePartTheAnimalHasThroughSurprisesResetsAndTheCards) {
    EditorModelBoot& editor = *Game()->GetAnimalEditor();
    const StringToken family("SampleFamily");
    Game()->GetFamilyCatalog()->SetCurrentFamily(family);
    editor.session.DespawnEditedAnimal();
    editor.session.SetCurrentFamily(family);
    SampleMovieInput player(*Game());
    const char* kEditor = "AnimalEditorScreen";
    const char* kCards = "TerravueCards";
    if (!player.IsOpen("AnimalGallery")) {
        Post(MsgType::ActivateMainMenu);
        ASSERT_TRUE(WaitFor(player, "MainMenu"));
        ASSERT_TRUE(player.ClickControl("MainMenu", "slot0"));
        ASSERT_TRUE(WaitFor(player, "ZooHub"));
        ASSERT_TRUE(player.ClickControl("ZooHub", "family0"));
        ASSERT_TRUE(player.ClickControl("ZooHub", "dismiss"));
        ASSERT_TRUE(
            LoadSetting(*Game(), u"Settings/Sample/SamplePen.xml", "UI_Animal_Viewing_Pen"));
        DrawFrames(*Game(), true);
        Post(MsgType::ActivateFamilyHubScreen);
        ASSERT_TRUE(WaitFor(player, "FamilyHub"));
        ASSERT_TRUE(player.ClickControl("FamilyHub", "view"));
        ASSERT_TRUE(WaitFor(player, "AnimalGallery"));
    }
    DrawFrames(*Game(), true);
    const StringToken body("Body");
    auto bodyPart = [&editor, &body] {
        const IKRPropertyContainer* animal = editor.model.GetDescription();
        return animal != nullptr ? AnimalDescription::GetPartMorphPackage(*animal, body)
                                 : StringToken();
    };
    auto drawnTuft = [&editor] {
        Entity* pen = editor.preview.GetEntity();
        return pen != nullptr ? editor.entities.DrawnMorphWeight(*pen, StringToken("BodyTuft"))
                              : -2.0f;
    };
    ASSERT_TRUE(player.ClickControl("AnimalGallery", "newAnimal"));
    ASSERT_TRUE(WaitFor(player, kEditor));
    // The family's first body (the grid's first cell), then the second, picked.
    const StringToken first = bodyPart();
    ASSERT_TRUE(player.ClickControl(kEditor, "parts"));
    ASSERT_TRUE(player.ClickControl(kEditor, "category0"));
    ASSERT_EQ(ChosenCells(player, {"cell0", "cell1"}), std::vector<std::string>{"cell0"});
    ASSERT_TRUE(player.ClickControl(kEditor, "cell1"));
    const StringToken picked = bodyPart();
    ASSERT_NE(picked, first);
    auto markFor = [&first](const StringToken& part) {
        return std::vector<std::string>{part == first ? "cell0" : "cell1"};
    };

    // Surprise me draws a body by chance: the grid shown marks the one drawn, each time.
    bool changed = false;
    for (int32_t press = 0; press < 24 && !changed; ++press) {
        ASSERT_TRUE(player.ClickControl(kEditor, "randomize"));
        EXPECT_EQ(ChosenCells(player, {"cell0", "cell1"}), markFor(bodyPart())) << press;
        EXPECT_EQ(player.Shown(kEditor, "_root.morphTrack"), bodyPart() == picked) << press;
        changed = bodyPart() != picked;
    }
    ASSERT_TRUE(changed) << "Surprise me never drew the other body";

    // Reset shape gives back the body the visit began with, and the grid says so.
    ASSERT_TRUE(player.ClickControl(kEditor, "cell1"));
    ASSERT_EQ(bodyPart(), picked);
    ASSERT_TRUE(player.ClickControl(kEditor, "resetMorph"));
    EXPECT_EQ(bodyPart(), first);
    EXPECT_EQ(ChosenCells(player, {"cell0", "cell1"}), std::vector<std::string>{"cell0"});

    // Picked again and coloured blue, then the cards: one looked at, none taken.
    ASSERT_TRUE(player.ClickControl(kEditor, "cell1"));
    ASSERT_EQ(bodyPart(), picked);
    const float pickedTuft = drawnTuft();
    ASSERT_TRUE(player.ClickControl(kEditor, "colors"));
    ASSERT_TRUE(player.ClickControl(kEditor, "animalColor0"));
    ASSERT_TRUE(player.ClickControl(kEditor, "palette1"));
    ASSERT_GT(CoatShare(*editor.preview.GetEntity(), Blue), 0.25);
    ASSERT_TRUE(player.ClickControl(kEditor, "template"));
    ASSERT_TRUE(WaitFor(player, kCards));
    for (const char* button : {"species1", "species2"}) {
        ASSERT_TRUE(player.ClickControl(kCards, button)) << button;
    }
    ASSERT_TRUE(player.ClickControl(kCards, "exit"));
    ASSERT_TRUE(WaitFor(player, kEditor));
    EXPECT_EQ(bodyPart(), picked);
    EXPECT_FLOAT_EQ(drawnTuft(), pickedTuft);
    EXPECT_GT(CoatShare(*editor.preview.GetEntity(), Blue), 0.25);
    EXPECT_TRUE(player.Shown(kEditor, "_root.unsaved"));
    ASSERT_TRUE(player.ClickControl(kEditor, "parts"));
    ASSERT_TRUE(player.ClickControl(kEditor, "category0"));
    EXPECT_EQ(ChosenCells(player, {"cell0", "cell1"}), std::vector<std::string>{"cell1"});

    for (int32_t click = 0; click < 2 && player.IsOpen(kEditor); ++click) {
        ASSERT_TRUE(player.ClickControl(kEditor, "exit"));
    }
    ASSERT_TRUE(WaitFor(player, "AnimalGallery"));
    EXPECT_TRUE(ScriptErrors().empty()) << ScriptErrors().front();
}

// A new animal after one that took the foal's template starts from the family's own look: the
// pen's animal is drawn sleek and orange, not in the tufted, patched shape of the one before.
TEST_F(EditorWalk, ANewAnimalAfterOneTakenFromATemplateHasTheFamilysOwnLook) {
    EditorModelBoot& editor = *Game()->GetAnimalEditor();
    const StringToken family("SampleFamily");
    Game()->GetFamilyCatalog()->SetCurrentFamily(family);
    editor.session.DespawnEditedAnimal();
    editor.session.SetCurrentFamily(family);
    SampleMovieInput player(*Game());
    const char* kEditor = "AnimalEditorScreen";
    const char* kCards = "TerravueCards";
    if (!player.IsOpen("AnimalGallery")) {
        Post(MsgType::ActivateMainMenu);
        ASSERT_TRUE(WaitFor(player, "MainMenu"));
        ASSERT_TRUE(player.ClickControl("MainMenu", "slot0"));
        ASSERT_TRUE(WaitFor(player, "ZooHub"));
        ASSERT_TRUE(player.ClickControl("ZooHub", "family0"));
        ASSERT_TRUE(player.ClickControl("ZooHub", "dismiss"));
        ASSERT_TRUE(
            LoadSetting(*Game(), u"Settings/Sample/SamplePen.xml", "UI_Animal_Viewing_Pen"));
        DrawFrames(*Game(), true);
        Post(MsgType::ActivateFamilyHubScreen);
        ASSERT_TRUE(WaitFor(player, "FamilyHub"));
        ASSERT_TRUE(player.ClickControl("FamilyHub", "view"));
        ASSERT_TRUE(WaitFor(player, "AnimalGallery"));
    }
    DrawFrames(*Game(), true);
    // The tuft's weight the pen's animal is drawn with, or the editor's description gives it.
    const auto tuftedWeight = [&editor](bool drawn) {
        Entity* pen = editor.preview.GetEntity();
        if (drawn) {
            return pen != nullptr ? editor.entities.DrawnMorphWeight(*pen, StringToken("BodyTuft"))
                                  : -2.0f;
        }
        const IKRPropertyContainer* map = editor.model.GetDescription();
        return map != nullptr ? AnimalDescription::GetMorphWeight(*map, StringToken("BodyTuft"))
                              : -2.0f;
    };
    ASSERT_TRUE(player.ClickControl("AnimalGallery", "newAnimal"));
    ASSERT_TRUE(WaitFor(player, kEditor));
    ASSERT_TRUE(player.ClickControl(kEditor, "template"));
    ASSERT_TRUE(WaitFor(player, kCards));
    std::string foalButton;
    for (const char* button : {"species1", "species2"}) {
        const std::string label =
            player.Text(kCards, (std::string("_root.") + button + ".up.label").c_str());
        if (label.rfind("Meadow runner foal", 0) == 0) {
            foalButton = button;
        }
    }
    ASSERT_FALSE(foalButton.empty());
    ASSERT_TRUE(player.ClickControl(kCards, foalButton));
    ASSERT_TRUE(player.ClickControl(kCards, "template"));
    ASSERT_TRUE(WaitFor(player, kEditor));
    ASSERT_EQ(
        AnimalDescription::GetPartMorphPackage(*editor.model.GetDescription(), StringToken("Body")),
        StringToken("BodyTufted"));
    ASSERT_FLOAT_EQ(tuftedWeight(true), 1.0f);
    ASSERT_TRUE(player.ClickControl(kEditor, "save"));
    for (int32_t click = 0; click < 2 && player.IsOpen(kEditor); ++click) {
        ASSERT_TRUE(player.ClickControl(kEditor, "exit"));
    }
    ASSERT_TRUE(WaitFor(player, "AnimalGallery"));

    ASSERT_TRUE(player.ClickControl("AnimalGallery", "newAnimal"));
    ASSERT_TRUE(WaitFor(player, kEditor));
    const IKRPropertyContainer* animal = editor.model.GetDescription();
    ASSERT_NE(animal, nullptr);
    EXPECT_NE(AnimalDescription::GetPartMorphPackage(*animal, StringToken("Body")),
              StringToken("BodyTufted"));
    // Drawn so too, not only described.
    EXPECT_FLOAT_EQ(tuftedWeight(false), 0.0f);
    EXPECT_FLOAT_EQ(tuftedWeight(true), 0.0f);
    for (int32_t click = 0; click < 2 && player.IsOpen(kEditor); ++click) {
        ASSERT_TRUE(player.ClickControl(kEditor, "exit"));
    }
    ASSERT_TRUE(WaitFor(player, "AnimalGallery"));
}

// The partner cards over the pen: nothing they draw, text or panel, lies on the pen's animal,
// as it stands when the cards open and with a species' card shown (the balance was centred
// over its head). The animal is where the drawn frame changes when it is hidden; a text keeps a
// pixel of the small test frame clear around its glyphs.
TEST_F(EditorWalk, ThePartnerCardsDrawNothingOnThePensAnimal) {
    EditorModelBoot& editor = *Game()->GetAnimalEditor();
    const StringToken family("SampleFamily");
    Game()->GetFamilyCatalog()->SetCurrentFamily(family);
    editor.session.DespawnEditedAnimal();
    editor.session.SetCurrentFamily(family);
    SampleMovieInput player(*Game());
    const char* kEditor = "AnimalEditorScreen";
    const char* kCards = "TerravueCards";
    if (!player.IsOpen("AnimalGallery")) {
        Post(MsgType::ActivateMainMenu);
        ASSERT_TRUE(WaitFor(player, "MainMenu"));
        ASSERT_TRUE(player.ClickControl("MainMenu", "slot0"));
        ASSERT_TRUE(WaitFor(player, "ZooHub"));
        ASSERT_TRUE(player.ClickControl("ZooHub", "family0"));
        ASSERT_TRUE(player.ClickControl("ZooHub", "dismiss"));
        ASSERT_TRUE(
            LoadSetting(*Game(), u"Settings/Sample/SamplePen.xml", "UI_Animal_Viewing_Pen"));
        DrawFrames(*Game(), true);
        Post(MsgType::ActivateFamilyHubScreen);
        ASSERT_TRUE(WaitFor(player, "FamilyHub"));
        ASSERT_TRUE(player.ClickControl("FamilyHub", "view"));
        ASSERT_TRUE(WaitFor(player, "AnimalGallery"));
    }
    DrawFrames(*Game(), true);
    ASSERT_TRUE(player.ClickControl("AnimalGallery", "newAnimal"));
    ASSERT_TRUE(WaitFor(player, kEditor));
    ASSERT_TRUE(player.ClickControl(kEditor, "template"));
    ASSERT_TRUE(WaitFor(player, kCards));
    // How much of the frame the animal took at the last look.
    int32_t bodyPixels = 0;
    const auto expectClear = [&](const char* when) {
        SCOPED_TRACE(when);
        Entity* animal = editor.preview.GetEntity();
        ASSERT_NE(animal, nullptr);
        int32_t width = 0;
        int32_t height = 0;
        amv::flash::MovieView* cards = movie_input::ViewOf(Game()->GetGuiManager(), kCards);
        ASSERT_TRUE(cards != nullptr && cards->Root() != nullptr);
        // The animal's pixels with the cards out of the way: an opaque panel hides what lies
        // under it, and one barely see-through changes it too little to tell.
        cards->Root()->visible = false;
        const std::vector<bool> body = AnimalPixels(*animal, width, height);
        cards->Root()->visible = true;
        Game()->RunOneFrame();
        ASSERT_FALSE(body.empty());
        bodyPixels = static_cast<int32_t>(std::count(body.begin(), body.end(), true));
        // Its head and legs at least: a fifth of the frame's height by a tenth of its width.
        ASSERT_GT(bodyPixels, width * height / 50);
        // The panels are opaque: nothing of the pen (its animal, the park's particles) shows
        // through the list or the card.
        for (const char* panel : {"_root.shade", "_root.card"}) {
            const amv::flash::ViewNode* node = cards->FindNode(panel);
            ASSERT_TRUE(node != nullptr && node->shape != nullptr) << panel;
            EXPECT_EQ(node->shape->color >> 24, 0xffu) << panel;
        }
        const std::vector<movie_drawn::Drawn> drawn = movie_drawn::Rects(*cards);
        ASSERT_TRUE(std::any_of(drawn.begin(), drawn.end(), [](const movie_drawn::Drawn& d) {
            return d.path == "_root.tokens";
        }));
        for (const movie_drawn::Drawn& d : drawn) {
            const float clear = d.text ? 1.0f : 0.0f;
            const auto left = std::max(static_cast<int32_t>(std::floor(d.rect.left - clear)), 0);
            const auto top = std::max(static_cast<int32_t>(std::floor(d.rect.top - clear)), 0);
            const auto right =
                std::min(static_cast<int32_t>(std::ceil(d.rect.right + clear)), width);
            const auto bottom =
                std::min(static_cast<int32_t>(std::ceil(d.rect.bottom + clear)), height);
            int32_t under = 0;
            for (int32_t y = top; y < bottom; ++y) {
                for (int32_t x = left; x < right; ++x) {
                    under += body[static_cast<size_t>(y * width + x)] ? 1 : 0;
                }
            }
            EXPECT_EQ(under, 0) << d.path << " lies on the pen's animal";
        }
    };
    expectClear("as the cards open");
    const std::string adult = player.ControlLabelled(kCards, "Meadow runner");
    ASSERT_FALSE(adult.empty());
    ASSERT_TRUE(player.ClickControl(kCards, adult));
    Game()->RunOneFrame();
    ASSERT_FALSE(player.Text(kCards, "_root.cardName").empty());
    expectClear("with the adult's card");
    const std::string young = player.ControlLabelled(kCards, "Meadow runner foal");
    ASSERT_FALSE(young.empty());
    ASSERT_TRUE(player.ClickControl(kCards, young));
    Game()->RunOneFrame();
    expectClear("with the foal's card");
    // The size slider at its right end: the animal stands taller than the frame.
    ASSERT_TRUE(player.ClickControl(kCards, "exit"));
    ASSERT_TRUE(WaitFor(player, kEditor));
    float track = 0.0f;
    float trackMiddle = 0.0f;
    ASSERT_TRUE(movie_input::ControlPoint(Game()->GetGuiManager(), kEditor, "scaleTrack", track,
                                          trackMiddle));
    // A click a pixel and a half of the window inside the track's right end (its face is 110
    // wide about its middle): the window's pixel is several of the stage's, and a point that
    // rounds onto the track's end is off it.
    amv::flash::MovieView* editorView = movie_input::ViewOf(Game()->GetGuiManager(), kEditor);
    ASSERT_NE(editorView, nullptr);
    ASSERT_GT(editorView->GetViewport().width, 0);
    const float stagePixel = 640.0f / static_cast<float>(editorView->GetViewport().width);
    ASSERT_TRUE(player.Click(kEditor, track + 55.0f - 1.5f * stagePixel, trackMiddle));
    for (int32_t frame = 0; frame < 5; ++frame) {
        Game()->RunOneFrame();
    }
    // The knob went with it (the view stands back for a big animal, so the animal's pixels
    // need not grow).
    float knob = 0.0f;
    float knobMiddle = 0.0f;
    ASSERT_TRUE(
        movie_input::ControlPoint(Game()->GetGuiManager(), kEditor, "scaleKnob", knob, knobMiddle));
    EXPECT_GT(knob, track + 40.0f);
    // And the animal with it: near the top of its family's sizes.
    float smallest = 1.0f;
    float largest = 1.0f;
    GetAnimalScaleRange(*editor.model.GetDescription(), smallest, largest);
    const float unscaled = 1.0f;
    EXPECT_GT(*editor.model.GetDescription()->GetValueOrDefault<float>(StringToken("EntityScale"),
                                                                       &unscaled),
              smallest + 0.9f * (largest - smallest));
    ASSERT_TRUE(player.ClickControl(kEditor, "template"));
    ASSERT_TRUE(WaitFor(player, kCards));
    expectClear("at the largest size");

    ASSERT_TRUE(player.ClickControl(kCards, "exit"));
    ASSERT_TRUE(WaitFor(player, kEditor));
    for (int32_t click = 0; click < 2 && player.IsOpen(kEditor); ++click) {
        ASSERT_TRUE(player.ClickControl(kEditor, "exit"));
    }
    ASSERT_TRUE(WaitFor(player, "AnimalGallery"));
    EXPECT_TRUE(ScriptErrors().empty()) << ScriptErrors().front();
}

} // namespace

// The pictures of the saved animals go with the zoo: the slot loaded again from the player's
// files (the instance store emptied and read back, as at the next start) gives the gallery
// the picture the editor took, and a removed animal's picture does not come back.
class EditorPictures : public EditorWalk {
protected:
    // The family's animals: where a walk before left them, or from the main menu's park.
    bool OpenGallery(SampleMovieInput& player) {
        if (player.IsOpen("AnimalGallery")) {
            return true;
        }
        Post(MsgType::ActivateMainMenu);
        if (!WaitFor(player, "MainMenu") || !player.ClickControl("MainMenu", "slot0") ||
            !WaitFor(player, "ZooHub") || !player.ClickControl("ZooHub", "family0")) {
            return false;
        }
        if (player.Shown("ZooHub", "_root.dismiss")) {
            player.ClickControl("ZooHub", "dismiss");
        }
        if (!LoadSetting(*Game(), u"Settings/Sample/SamplePen.xml", "UI_Animal_Viewing_Pen")) {
            return false;
        }
        DrawFrames(*Game(), true);
        Post(MsgType::ActivateFamilyHubScreen);
        return WaitFor(player, "FamilyHub") && player.ClickControl("FamilyHub", "view") &&
               WaitFor(player, "AnimalGallery");
    }
    // The gallery's place that shows the animal's picture ("img://thumbnail/<GUID>"), or "".
    static std::string PlaceShowing(SampleMovieInput& player, uint32_t guid) {
        amv::flash::MovieView* view = player.ViewOf("AnimalGallery");
        const std::string address = "img://thumbnail/" + std::to_string(guid);
        for (int32_t i = 0; view != nullptr && i < 6; ++i) {
            const std::string place = "place" + std::to_string(i);
            const amv::flash::ViewNode* thumb = view->FindNode(place + ".up.thumb");
            if (thumb != nullptr && thumb->visible && thumb->src == address &&
                thumb->image.Get() != nullptr) {
                return place;
            }
        }
        return std::string();
    }
    // The picture's mean red, green and blue; empty when it cannot be read.
    static std::vector<double> MeanColour(KRURefCounted* picture) {
        auto* texture = dynamic_cast<ProceduralTexture*>(picture);
        KRIntrusivePointer<ISnapshotImage> image =
            texture != nullptr ? ReadBackPicture(texture->GetTexture(), texture->GetDesc().width,
                                                 texture->GetDesc().height)
                               : nullptr;
        if (image == nullptr) {
            return {};
        }
        std::vector<double> mean(3, 0.0);
        for (uint32_t y = 0; y < image->GetHeight(); ++y) {
            for (uint32_t x = 0; x < image->GetWidth(); ++x) {
                uint8_t rgb[3] = {};
                image->GetPixel(x, y, rgb[0], rgb[1], rgb[2]);
                for (int32_t c = 0; c < 3; ++c) {
                    mean[c] += rgb[c];
                }
            }
        }
        for (double& value : mean) {
            value /= std::max(1.0, static_cast<double>(image->GetWidth()) * image->GetHeight());
        }
        return mean;
    }
    // The zoo saved as the zoo hub's way back to the main menu saves it, and loaded again as
    // the menu's park loads it: the instance store is emptied and read from the files. Then
    // the family's animals once more.
    void SaveAndLoadAgain(SampleMovieInput& player) {
        ASSERT_TRUE(player.ClickControl("AnimalGallery", "back"));
        ASSERT_TRUE(WaitFor(player, "FamilyHub"));
        SaveSlotSet& slots = Game()->GetUserFiles()->GetSlots();
        slots.SaveNow();
        ASSERT_TRUE(slots.Load());
        ASSERT_TRUE(player.ClickControl("FamilyHub", "view"));
        ASSERT_TRUE(WaitFor(player, "AnimalGallery"));
    }
};

TEST_F(EditorPictures, ASavedAnimalsPictureComesBackWhenTheZooIsLoadedAgain) {
    SampleMovieInput player(*Game());
    const char* kEditor = "AnimalEditorScreen";
    InstanceDataStore& store = *Game()->GetInstanceStore();
    const StringToken gallery = InstanceDataStore::GetGalleryRepositoryName();
    Game()->GetAnimalEditor()->session.DespawnEditedAnimal();
    ASSERT_TRUE(OpenGallery(player));
    const std::vector<uint32_t> before = Stored(gallery);
    ASSERT_TRUE(player.ClickControl("AnimalGallery", "newAnimal"));
    ASSERT_TRUE(WaitFor(player, kEditor));
    ASSERT_TRUE(player.ClickControl(kEditor, "save"));
    ASSERT_TRUE(player.ClickControl(kEditor, "exit"));
    ASSERT_TRUE(WaitFor(player, "AnimalGallery"));
    const std::vector<uint32_t> after = Stored(gallery);
    ASSERT_EQ(after.size(), before.size() + 1);
    const uint32_t saved = after.back();
    const std::vector<double> taken = MeanColour(store.GetThumbnail(saved).Get());
    ASSERT_EQ(taken.size(), 3u);
    EXPECT_NE(PlaceShowing(player, saved), "");

    SaveAndLoadAgain(player);
    ASSERT_EQ(Stored(gallery), after);
    const std::string place = PlaceShowing(player, saved);
    EXPECT_NE(place, "");
    // The picture read back is the one taken (as near as its encoding keeps it), not the
    // placeholder.
    const std::vector<double> kept = MeanColour(store.GetThumbnail(saved).Get());
    ASSERT_EQ(kept.size(), 3u);
    for (size_t c = 0; c < 3; ++c) {
        EXPECT_NEAR(kept[c], taken[c], 6.0) << c;
    }

    // Removed in the editor, it is gone with its picture, also from the next load.
    ASSERT_FALSE(place.empty());
    ASSERT_TRUE(player.ClickControl("AnimalGallery", place));
    ASSERT_TRUE(WaitFor(player, kEditor));
    ASSERT_TRUE(player.ClickControl(kEditor, "forget"));
    ASSERT_TRUE(player.ClickControl(kEditor, "confirmRemove.yes"));
    ASSERT_TRUE(WaitFor(player, "AnimalGallery"));
    EXPECT_EQ(Stored(gallery), before);
    EXPECT_FALSE(store.HasThumbnail(saved));
    SaveAndLoadAgain(player);
    EXPECT_EQ(Stored(gallery), before);
    EXPECT_FALSE(store.HasThumbnail(saved));
    EXPECT_EQ(PlaceShowing(player, saved), "");
    EXPECT_TRUE(ScriptErrors().empty()) << ScriptErrors().front();
}

// What the editor shows beside its pen animal: every preview pictures the coat as it is now,
// the patched coat looks patched in any colours, and the panels take turns beside the animal,
// never over it.
class EditorPreviews : public EditorPictures {
protected:
    // The pen animal's body and legs on the back buffer: left, top, right, bottom.
    static bool AnimalBox(const Entity& animal, float box[4]) {
        const auto* camera =
            dynamic_cast<const GameCamera*>(Game()->GetCameraHolder()->GetCurrentCamera());
        if (camera == nullptr) {
            return false;
        }
        box[0] = box[1] = 1e9f;
        box[2] = box[3] = -1e9f;
        for (const Vector3& local : {Vector3(-0.31f, 1.0f, 0.0f), Vector3(0.31f, 1.0f, 0.0f),
                                     Vector3(-0.31f, 0.0f, 0.0f), Vector3(0.31f, 0.0f, 0.0f)}) {
            Vector3 placed;
            animal.GetWorldMatrix().TransformPoint(placed, local);
            float x = 0.0f;
            float y = 0.0f;
            if (!camera->ProjectToScreen(placed, x, y)) {
                return false;
            }
            box[0] = std::min(box[0], x);
            box[1] = std::min(box[1], y);
            box[2] = std::max(box[2], x);
            box[3] = std::max(box[3], y);
        }
        return true;
    }
    // Whether a shown control's face ("scaleTrack.up.face") covers part of the box.
    static bool Covers(SampleMovieInput& player, const std::string& face, const float box[4]) {
        amv::flash::MovieView* view = player.ViewOf("AnimalEditorScreen");
        float x = 0.0f;
        float y = 0.0f;
        if (view == nullptr || !MovieControlOrigin(*view, face, x, y)) {
            return false;
        }
        const amv::flash::ViewNode* node = view->FindNode(face);
        if (node->shape == nullptr) {
            return false;
        }
        float corner[2][2] = {};
        movie_input::StageToScreen(*view, x, y, corner[0][0], corner[0][1]);
        movie_input::StageToScreen(*view, x + node->shape->width, y + node->shape->height,
                                   corner[1][0], corner[1][1]);
        return corner[0][0] < box[2] && corner[1][0] > box[0] && corner[0][1] < box[3] &&
               corner[1][1] > box[1];
    }
    // The colours the swatches show, and the animal's.
    static std::vector<std::vector<float>> Swatches(SampleMovieInput& player, size_t count) {
        std::vector<std::vector<float>> shown;
        for (size_t i = 0; i < count; ++i) {
            const std::string name = "animalColor" + std::to_string(i);
            const amv::flash::ViewNode* node = Node(player, name.c_str());
            if (node != nullptr) {
                shown.push_back({node->colorTransform.rMul, node->colorTransform.gMul,
                                 node->colorTransform.bMul});
            }
        }
        return shown;
    }
    static std::vector<std::vector<float>> Colours(EditorModelBoot& editor) {
        std::vector<std::vector<float>> out;
        const IKRPropertyContainer* animal = editor.model.GetDescription();
        Vector3 colour;
        for (int32_t i = 0; animal != nullptr && AnimalDescription::GetColor(*animal, i, colour);
             ++i) {
            out.push_back({colour.x, colour.y, colour.z});
        }
        return out;
    }
    static void ExpectNear(const std::vector<std::vector<float>>& a,
                           const std::vector<std::vector<float>>& b, const char* when) {
        ASSERT_EQ(a.size(), b.size()) << when;
        for (size_t i = 0; i < a.size(); ++i) {
            for (size_t c = 0; c < 3; ++c) {
                EXPECT_NEAR(a[i][c], b[i][c], 0.002f) << when << " colour " << i;
            }
        }
    }
    // The coat as the editor paints it, every byte.
    static std::vector<uint8_t> Coat(EditorModelBoot& editor) {
        std::vector<uint8_t> bytes;
        auto* texture = dynamic_cast<ProceduralTexture*>(editor.preview.GetPainted(0).Get());
        int32_t pitch = 0;
        const auto* pixels =
            texture != nullptr ? static_cast<const uint8_t*>(texture->Lock(0, &pitch)) : nullptr;
        if (pixels != nullptr) {
            bytes.assign(pixels, pixels + static_cast<size_t>(pitch) * texture->GetDesc().height);
            texture->Unlock();
        }
        return bytes;
    }
};

TEST_F(EditorPreviews, EveryPreviewShowsTheCoatAsItIsAndThePanelsTakeTurnsBesideTheAnimal) {
    EditorModelBoot& editor = *Game()->GetAnimalEditor();
    EditorThumbnailSet* icons = Game()->GetEditorThumbnails();
    ASSERT_NE(icons, nullptr);
    const StringToken family("SampleFamily");
    Game()->GetFamilyCatalog()->SetCurrentFamily(family);
    editor.session.DespawnEditedAnimal();
    editor.session.SetCurrentFamily(family);
    SampleMovieInput player(*Game());
    const char* kEditor = "AnimalEditorScreen";
    ASSERT_TRUE(OpenGallery(player));
    DrawFrames(*Game(), true);
    ASSERT_TRUE(player.ClickControl("AnimalGallery", "newAnimal"));
    ASSERT_TRUE(WaitFor(player, kEditor));
    const Entity* pen = editor.preview.GetEntity();
    ASSERT_NE(pen, nullptr);
    auto waitForIcons = [&] {
        for (int32_t frame = 0; frame < 20 && !icons->HasThumbnail(0); ++frame) {
            Game()->RunOneFrame();
        }
        return MeanColour(icons->GetAt(0).Get());
    };

    // The parts' grid with its icons and its shape slider (the tufted body has a shape).
    ASSERT_TRUE(player.ClickControl(kEditor, "parts"));
    ASSERT_TRUE(player.ClickControl(kEditor, "category0"));
    ASSERT_TRUE(player.ClickControl(kEditor, "cell1"));
    EXPECT_TRUE(player.Shown(kEditor, "_root.morphTrack"));
    const std::vector<double> orangeIcon = waitForIcons();
    ASSERT_EQ(orangeIcon.size(), 3u);
    // The sliders stand beside the animal, not over its body and legs.
    float box[4] = {};
    DrawFrames(*Game(), true);
    Game()->RunOneFrame();
    ASSERT_TRUE(AnimalBox(*pen, box));
    for (const char* face :
         {"morphTrack.up.face", "morphKnob.up.face", "scaleTrack.up.face", "scaleKnob.up.face"}) {
        EXPECT_FALSE(Covers(player, face, box)) << face;
    }

    // The colours open in place of the grid; a colour picked there draws the icons afresh in
    // it at once (blue now), and the grid comes back with them.
    ASSERT_TRUE(player.ClickControl(kEditor, "colors"));
    EXPECT_TRUE(player.Shown(kEditor, "_root.animalColor0"));
    EXPECT_FALSE(player.Shown(kEditor, "_root.cell0"));
    EXPECT_FALSE(player.Shown(kEditor, "_root.morphTrack"));
    ASSERT_TRUE(player.ClickControl(kEditor, "animalColor0"));
    ASSERT_TRUE(player.ClickControl(kEditor, "palette1"));
    const std::vector<double> blueIcon = waitForIcons();
    ASSERT_EQ(blueIcon.size(), 3u);
    EXPECT_GT(blueIcon[2] - blueIcon[0], orangeIcon[2] - orangeIcon[0] + 5.0);
    ASSERT_TRUE(player.ClickControl(kEditor, "parts"));
    EXPECT_TRUE(player.Shown(kEditor, "_root.cell0"));
    EXPECT_FALSE(player.Shown(kEditor, "_root.animalColor0"));

    // Both colours the same, the patched coat still looks patched: on the animal and in the
    // patterns' icons.
    ASSERT_TRUE(player.ClickControl(kEditor, "textures"));
    ASSERT_TRUE(player.ClickControl(kEditor, "cell0"));
    const std::vector<uint8_t> plain = Coat(editor);
    ASSERT_TRUE(player.ClickControl(kEditor, "cell1"));
    const std::vector<uint8_t> patched = Coat(editor);
    ASSERT_FALSE(plain.empty());
    EXPECT_TRUE(plain != patched);

    // A surprise shows its colours on the swatches at once, and its coat on the icons.
    ASSERT_TRUE(player.ClickControl(kEditor, "colors"));
    for (int32_t surprise = 0; surprise < 3; ++surprise) {
        ASSERT_TRUE(player.ClickControl(kEditor, "randomize"));
        const std::vector<std::vector<float>> colours = Colours(editor);
        ExpectNear(Swatches(player, colours.size()), colours, "after a surprise");
    }
    ASSERT_TRUE(player.ClickControl(kEditor, "parts"));
    ASSERT_TRUE(player.ClickControl(kEditor, "category0"));
    ASSERT_EQ(waitForIcons().size(), 3u);
    const KRIntrusivePointer<KRURefCounted> before = icons->GetAt(0);
    ASSERT_TRUE(player.ClickControl(kEditor, "randomize"));
    ASSERT_EQ(waitForIcons().size(), 3u);
    EXPECT_NE(icons->GetAt(0), before);

    // Pattern sets the family has none of say so under their empty grid; Parts leaves them,
    // and their message with them.
    ASSERT_TRUE(player.ClickControl(kEditor, "patterns"));
    EXPECT_EQ(player.Text(kEditor, "_root.lockText"), "{id:UI_ED_NO_SETS}");
    EXPECT_TRUE(player.Shown(kEditor, "_root.lockText"));
    EXPECT_NE(Status(player), "{id:UI_ED_NO_SETS}");
    ASSERT_TRUE(player.ClickControl(kEditor, "parts"));
    EXPECT_NE(player.Text(kEditor, "_root.lockText"), "{id:UI_ED_NO_SETS}");
    EXPECT_NE(Status(player), "{id:UI_ED_NO_SETS}");

    for (int32_t click = 0; click < 2 && player.IsOpen(kEditor); ++click) {
        ASSERT_TRUE(player.ClickControl(kEditor, "exit"));
    }
    ASSERT_TRUE(WaitFor(player, "AnimalGallery"));
    EXPECT_TRUE(ScriptErrors().empty()) << ScriptErrors().front();
}

// The exported picture and the gallery's thumbnails frame the whole animal at every size its
// age allows, and a little past it: the box of the sample animal's model (its feet at the pen's
// origin, facing the cameras), grown by its size, lies inside the square picture.
TEST_F(EditorPreviews, TheSnapshotFramingHoldsTheWholeAnimalAtEverySize) {
    EditorModelBoot& editor = *Game()->GetAnimalEditor();
    const StringToken family("SampleFamily");
    Game()->GetFamilyCatalog()->SetCurrentFamily(family);
    editor.session.DespawnEditedAnimal();
    editor.session.SetCurrentFamily(family);
    SampleMovieInput player(*Game());
    const char* kEditor = "AnimalEditorScreen";
    ASSERT_TRUE(OpenGallery(player));
    ASSERT_TRUE(player.ClickControl("AnimalGallery", "newAnimal"));
    ASSERT_TRUE(WaitFor(player, kEditor));
    struct Range {
        float minimum;
        float maximum;
    };
    for (const Range range : {Range{0.5f, 0.7f}, Range{0.9f, 1.2f}}) {
        // Past the largest too: a park's own animal may be bigger than the editor makes one.
        for (const float size : {range.minimum, range.maximum, range.maximum * 1.25f}) {
            KRIntrusivePointer<KRPropertyMap> sizes(new KRPropertyMap());
            KRPropertyMap::SetFloat(*sizes, StringToken("MinimumSize"), range.minimum);
            KRPropertyMap::SetFloat(*sizes, StringToken("MaximumSize"), range.maximum);
            KRPropertyMap::SetFloat(*sizes, StringToken("CurrentSize"), size);
            KRIntrusivePointer<KRMessage> frame(
                new KRPropertyMapMessage(MsgType::SwitchToSnapshotThumbnailMode, sizes.Get()));
            Game()->GetMessageManager()->Send(frame.Get());
            const auto* camera =
                dynamic_cast<const GameCamera*>(Game()->GetCameraHolder()->GetCurrentCamera());
            ASSERT_NE(camera, nullptr);
            auto* device = dynamic_cast<RALDeviceD3D*>(RenderSystem::GetInstance()->GetDevice());
            ASSERT_NE(device, nullptr);
            const auto width =
                static_cast<float>(device->GetNativeDevice()->GetSwapSettings().width);
            const auto height =
                static_cast<float>(device->GetNativeDevice()->GetSwapSettings().height);
            for (const float x : {-0.31f, 0.31f}) {
                for (const float y : {0.0f, 1.965f}) {
                    for (const float z : {-1.273f, 1.179f}) {
                        float px = 0.0f;
                        float py = 0.0f;
                        ASSERT_TRUE(camera->ProjectToScreen(Vector3(x, y, z) * size, px, py));
                        EXPECT_GT(px, 0.0f) << size << " " << x << " " << y << " " << z;
                        EXPECT_LT(px, width) << size << " " << x << " " << y << " " << z;
                        EXPECT_GT(py, 0.0f) << size << " " << x << " " << y << " " << z;
                        EXPECT_LT(py, height) << size << " " << x << " " << y << " " << z;
                    }
                }
            }
            Post(MsgType::RevertFromSnapshotMode);
        }
    }
    for (int32_t click = 0; click < 2 && player.IsOpen(kEditor); ++click) {
        ASSERT_TRUE(player.ClickControl(kEditor, "exit"));
    }
    ASSERT_TRUE(WaitFor(player, "AnimalGallery"));
}

// The exhibit hub's About shows its animal whole, also one bigger than the editor makes: the
// park's Bramble, of size 1.5.
TEST_F(EditorPreviews, TheExhibitHubsAboutFramesABigAnimalWhole) {
    EditorModelBoot& editor = *Game()->GetAnimalEditor();
    SampleMovieInput player(*Game());
    ASSERT_TRUE(OpenGallery(player));
    ASSERT_TRUE(player.ClickControl("AnimalGallery", "back"));
    ASSERT_TRUE(WaitFor(player, "FamilyHub"));
    ASSERT_TRUE(player.ClickControl("FamilyHub", "exhibit"));
    ASSERT_TRUE(WaitFor(player, "ExhibitHub"));
    ASSERT_EQ(player.Text("ExhibitHub", "_root.slot1.up.label"), "Bramble");
    ASSERT_TRUE(player.ClickControl("ExhibitHub", "slot1"));
    ASSERT_TRUE(player.ClickControl("ExhibitHub", "info"));
    ASSERT_TRUE(WaitFor(player, "AnimalInfoScreen"));
    DrawFrames(*Game(), true);
    for (int32_t frame = 0; frame < 5; ++frame) {
        Game()->RunOneFrame();
    }
    const Entity* pen = editor.preview.GetEntity();
    ASSERT_NE(pen, nullptr);
    const auto* camera =
        dynamic_cast<const GameCamera*>(Game()->GetCameraHolder()->GetCurrentCamera());
    ASSERT_NE(camera, nullptr);
    auto* device = dynamic_cast<RALDeviceD3D*>(RenderSystem::GetInstance()->GetDevice());
    ASSERT_NE(device, nullptr);
    const auto width = static_cast<float>(device->GetNativeDevice()->GetSwapSettings().width);
    const auto height = static_cast<float>(device->GetNativeDevice()->GetSwapSettings().height);
    // Its head (forward and on top) and its feet, where the pen's animal stands, at its size.
    const float one = 1.0f;
    const float size =
        *editor.model.GetDescription()->GetValueOrDefault<float>(StringToken("EntityScale"), &one);
    EXPECT_FLOAT_EQ(size, 1.5f);
    for (const Vector3& local : {Vector3(0.0f, 1.965f, -1.273f), Vector3(-0.31f, 0.0f, -1.273f),
                                 Vector3(0.31f, 0.0f, 1.179f), Vector3(0.0f, 1.965f, 0.0f)}) {
        Vector3 placed;
        pen->GetWorldMatrix().TransformPoint(placed, local * size);
        float x = 0.0f;
        float y = 0.0f;
        ASSERT_TRUE(camera->ProjectToScreen(placed, x, y));
        EXPECT_GT(y, 0.0f) << local.y << " " << local.z;
        EXPECT_LT(y, height) << local.y << " " << local.z;
        EXPECT_GT(x, 0.0f) << local.x;
        EXPECT_LT(x, width) << local.x;
    }
    ASSERT_TRUE(player.ClickControl("AnimalInfoScreen", "back"));
    ASSERT_TRUE(WaitFor(player, "ExhibitHub"));
    ASSERT_TRUE(player.ClickControl("ExhibitHub", "back"));
    ASSERT_TRUE(WaitFor(player, "FamilyHub"));
}

// Edit on the exhibit hub's animal opens the editor on its own view, the animal beside its
// panels, not on the hub's view, where the animal stands behind the traits.
TEST_F(EditorPreviews, EditFromTheExhibitHubOpensOnTheEditorsOwnView) {
    EditorModelBoot& editor = *Game()->GetAnimalEditor();
    SampleMovieInput player(*Game());
    // From the family's hub, where the case before may have left the player.
    if (player.IsOpen("FamilyHub") && !player.IsOpen("AnimalGallery")) {
        ASSERT_TRUE(player.ClickControl("FamilyHub", "view"));
        ASSERT_TRUE(WaitFor(player, "AnimalGallery"));
    }
    ASSERT_TRUE(OpenGallery(player));
    ASSERT_TRUE(player.ClickControl("AnimalGallery", "back"));
    ASSERT_TRUE(WaitFor(player, "FamilyHub"));
    ASSERT_TRUE(player.ClickControl("FamilyHub", "exhibit"));
    ASSERT_TRUE(WaitFor(player, "ExhibitHub"));
    ASSERT_EQ(player.Text("ExhibitHub", "_root.slot1.up.label"), "Bramble");
    ASSERT_TRUE(player.ClickControl("ExhibitHub", "slot1"));
    ASSERT_TRUE(player.ClickControl("ExhibitHub", "edit"));
    ASSERT_TRUE(WaitFor(player, "AnimalEditorScreen"));
    DrawFrames(*Game(), true);
    for (int32_t frame = 0; frame < 5; ++frame) {
        Game()->RunOneFrame();
    }
    auto* camera = dynamic_cast<GameCamera*>(Game()->GetCameraHolder()->GetCurrentCamera());
    ASSERT_NE(camera, nullptr);
    auto* controller = dynamic_cast<AnimalEditorCameraController*>(camera->GetController());
    ASSERT_NE(controller, nullptr);
    // The default view, standing back by the size of an animal bigger than 1; once any flight
    // has ended, where a drag (which turns the view from its pose) starts from.
    auto expectEditorView = [&](const char* entry) {
        EXPECT_EQ(controller->GetState(), AnimalEditorCameraController::kDefault) << entry;
        const float one = 1.0f;
        const float size = *editor.model.GetDescription()->GetValueOrDefault<float>(
            StringToken("EntityScale"), &one);
        const CameraPose& view = controller->GetDefaultPose();
        const Vector3 eye = view.GetPosition() * std::max(size, 1.0f);
        for (const auto& [drawn, wanted] :
             {std::pair<Vector3, Vector3>{camera->GetPosition(), eye},
              std::pair<Vector3, Vector3>{camera->GetDirection(), view.GetDirection()}}) {
            EXPECT_NEAR(drawn.x, wanted.x, 1e-3f) << entry << " size " << size;
            EXPECT_NEAR(drawn.y, wanted.y, 1e-3f) << entry << " size " << size;
            EXPECT_NEAR(drawn.z, wanted.z, 1e-3f) << entry << " size " << size;
        }
        return size;
    };
    // At once from the hub: the park's big animal (within the editor's range).
    EXPECT_GT(expectEditorView("hub"), 1.0f);

    for (int32_t click = 0; click < 2 && player.IsOpen("AnimalEditorScreen"); ++click) {
        ASSERT_TRUE(player.ClickControl("AnimalEditorScreen", "exit"));
    }
    ASSERT_TRUE(WaitFor(player, "ExhibitHub"));
    EXPECT_EQ(controller->GetState(), AnimalEditorCameraController::kHub);
    ASSERT_TRUE(player.ClickControl("ExhibitHub", "back"));
    ASSERT_TRUE(WaitFor(player, "FamilyHub"));
    ASSERT_TRUE(player.ClickControl("FamilyHub", "view"));
    ASSERT_TRUE(WaitFor(player, "AnimalGallery"));

    // From the gallery's new animal, a size of its own set as the editor opens, alike.
    ASSERT_TRUE(player.ClickControl("AnimalGallery", "newAnimal"));
    ASSERT_TRUE(WaitFor(player, "AnimalEditorScreen"));
    RunGameSeconds(3.0f, [controller] { return !controller->IsTransitionRunning(); });
    ASSERT_FALSE(controller->IsTransitionRunning());
    expectEditorView("gallery");
    for (int32_t click = 0; click < 2 && player.IsOpen("AnimalEditorScreen"); ++click) {
        ASSERT_TRUE(player.ClickControl("AnimalEditorScreen", "exit"));
    }
    ASSERT_TRUE(WaitFor(player, "AnimalGallery"));
}

// A system the park started and left running (the crate's sparkles) ends with the park: seen
// from the pen's camera it would stand in the editor's frame at its place in the park.
TEST_F(EditorPreviews, NothingTheParkStartedIsDrawnInTheEditor) {
    SampleMovieInput player(*Game());
    // From the family's hub, as a player leaves the park for the pen: a gallery a case before
    // left open would keep its pen loaded beside the park.
    if (player.IsOpen("AnimalGallery")) {
        ASSERT_TRUE(player.ClickControl("AnimalGallery", "back"));
        ASSERT_TRUE(WaitFor(player, "FamilyHub"));
    }
    ASSERT_TRUE(ReloadPark());
    ParticleManager* particles = RenderSystem::GetInstance()->GetParticles();
    const auto drawnNamed = [particles](const char16_t* name) {
        std::vector<KRIntrusivePointer<ParticleSystemInstance>> found;
        for (const auto& instance : particles->GetInstances()) {
            if (instance && instance->IsEnabled() &&
                (name == nullptr || instance->GetName() == UnicodeStringToken(name))) {
                found.push_back(instance);
            }
        }
        return found;
    };
    // The crate's sparkles start two seconds after the park became active.
    for (int32_t frame = 0; frame < 400 && drawnNamed(u"particles/sparkle.psys").empty(); ++frame) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(10);
        Game()->RunOneFrame();
        std::this_thread::sleep_until(until);
    }
    const std::vector<KRIntrusivePointer<ParticleSystemInstance>> park = drawnNamed(nullptr);
    ASSERT_FALSE(drawnNamed(u"particles/sparkle.psys").empty());

    // The pen and the family's animals: from the family's hub a walk before left open, or from
    // the main menu.
    if (player.IsOpen("FamilyHub")) {
        ASSERT_TRUE(
            LoadSetting(*Game(), u"Settings/Sample/SamplePen.xml", "UI_Animal_Viewing_Pen"));
        DrawFrames(*Game(), true);
        ASSERT_TRUE(player.ClickControl("FamilyHub", "view"));
        ASSERT_TRUE(WaitFor(player, "AnimalGallery"));
    } else {
        ASSERT_TRUE(OpenGallery(player));
    }
    ASSERT_TRUE(player.ClickControl("AnimalGallery", "newAnimal"));
    ASSERT_TRUE(WaitFor(player, "AnimalEditorScreen"));
    DrawFrames(*Game(), true);
    for (int32_t frame = 0; frame < 5; ++frame) {
        Game()->RunOneFrame();
    }
    for (const auto& instance : drawnNamed(nullptr)) {
        std::string name;
        for (const char16_t* c = instance->GetName().CStr(); c != nullptr && *c != 0; ++c) {
            name.push_back(static_cast<char>(*c));
        }
        EXPECT_TRUE(std::find(park.begin(), park.end(), instance) == park.end())
            << "the park's " << name << " is drawn in the editor";
    }
    for (int32_t click = 0; click < 2 && player.IsOpen("AnimalEditorScreen"); ++click) {
        ASSERT_TRUE(player.ClickControl("AnimalEditorScreen", "exit"));
    }
    ASSERT_TRUE(WaitFor(player, "AnimalGallery"));
}

// A switch of gender gives back the body the animal had as that gender: the grid shown marks
// it, not the body picked as the other gender.
TEST_F(EditorPreviews, TheBodyGridMarksThePartTheAnimalHasAfterAGenderOrAgeSwitch) {
    EditorModelBoot& editor = *Game()->GetAnimalEditor();
    SampleMovieInput player(*Game());
    const char* kEditor = "AnimalEditorScreen";
    // From the family's hub, where the case before may have left the player.
    if (player.IsOpen("FamilyHub") && !player.IsOpen("AnimalGallery")) {
        ASSERT_TRUE(player.ClickControl("FamilyHub", "view"));
        ASSERT_TRUE(WaitFor(player, "AnimalGallery"));
    }
    ASSERT_TRUE(OpenGallery(player));
    const StringToken body("Body");
    auto bodyPart = [&editor, &body] {
        const IKRPropertyContainer* animal = editor.model.GetDescription();
        return animal != nullptr ? AnimalDescription::GetPartMorphPackage(*animal, body)
                                 : StringToken();
    };
    ASSERT_TRUE(player.ClickControl("AnimalGallery", "newAnimal"));
    ASSERT_TRUE(WaitFor(player, kEditor));
    const StringToken first = bodyPart();
    auto markFor = [&first](const StringToken& part) {
        return std::vector<std::string>{part == first ? "cell0" : "cell1"};
    };
    ASSERT_TRUE(player.ClickControl(kEditor, "parts"));
    ASSERT_TRUE(player.ClickControl(kEditor, "category0"));
    ASSERT_TRUE(player.ClickControl(kEditor, "cell1"));
    const StringToken picked = bodyPart();
    ASSERT_NE(picked, first);
    // Each pair: the look switched away with the second body, back to the first body's look.
    for (const auto& [away, back] : {std::pair<const char*, const char*>{"female", "male"},
                                     std::pair<const char*, const char*>{"baby", "adult"}}) {
        ASSERT_TRUE(player.ClickControl(kEditor, "cell1"));
        ASSERT_EQ(bodyPart(), picked) << away;
        ASSERT_TRUE(player.ClickControl(kEditor, away));
        ASSERT_TRUE(player.ClickControl(kEditor, "cell0"));
        ASSERT_EQ(bodyPart(), first) << away;
        ASSERT_TRUE(player.ClickControl(kEditor, back));
        EXPECT_EQ(bodyPart(), picked) << back;
        EXPECT_EQ(ChosenCells(player, {"cell0", "cell1"}), markFor(bodyPart())) << back;
        ASSERT_TRUE(player.ClickControl(kEditor, away));
        EXPECT_EQ(bodyPart(), first) << away;
        EXPECT_EQ(ChosenCells(player, {"cell0", "cell1"}), markFor(bodyPart())) << away;
        ASSERT_TRUE(player.ClickControl(kEditor, back));
    }

    for (int32_t click = 0; click < 2 && player.IsOpen(kEditor); ++click) {
        ASSERT_TRUE(player.ClickControl(kEditor, "exit"));
    }
    ASSERT_TRUE(WaitFor(player, "AnimalGallery"));
    EXPECT_TRUE(ScriptErrors().empty()) << ScriptErrors().front();
}
