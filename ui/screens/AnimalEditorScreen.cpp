/*
 * Lets a player shape one animal: messages arrive in OnMessage, change the animal through the
 * editor model, and the result is called back into the movie. Activate subscribes, spawns the
 * animal and fills it from a chosen template, a saved animal or the family's first template; Close
 * and Exit take that down and hand a saved id to the next screen. Part and coat changes run
 * through ChangePart and ChangeTexture, after which callers apply the morph weights or regenerate
 * the textures. The state shared by the steps is m_backup, the look that Reset returns to, and the
 * ids m_templateId, m_reEditId and m_editedAnimalId, which decide what is loaded and which animal
 * Save overwrites.
 */
#include "ui/screens/AnimalEditorScreen.h"

#include "core/math/ColourConversion.h"
#include "core/strings/KRString.h"
#include "core/util/IRandomGenerator.h"
#include "messages/EntityMessages.h"
#include "messages/IntPairMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "render/ral/RALDeviceLostOrResetMessage.h"
#include "ui/AnimalEditorServices.h"
#include "ui/GUIImageProvider.h"
#include "ui/GUILayout.h"
#include "ui/IGuiManager.h"
#include "ui/KRUITextLocalizer.h"
#include "ui/UIItemInfoProvider.h"
#include "ui/UIStateMachine.h"
#include "ui/screens/AnimalInfoScreen.h"
#include "ui/screens/FolderNotice.h"
#include "ui/screens/ScreenMessages.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

// The input mode of the editor, for player 0.
constexpr uint32_t kEditorInputMode = 25;
// The state machine's context value while the nursery is open.
constexpr int32_t kEditorNurseryContext = 7;
// The animal info panel's mode for the editor.
constexpr int32_t kEditorInfoMode = 4;
// Exit passes one of the actions to the state machine and compares what comes back with the
// results. A result not listed here, such as the 0 used when there is no state machine, makes Exit
// return without ending the visit.
constexpr int32_t kEditorActionTemplates = 6;
constexpr int32_t kEditorActionSaved = 7;
constexpr int32_t kEditorActionUnsaved = 8;
constexpr int32_t kEditorResultFamilyHub = 4;
constexpr int32_t kEditorResultExhibitHub = 5;
constexpr int32_t kEditorResultGallery = 6;
constexpr int32_t kEditorResultTerravue = 9;
// An upper bound: MakeFavoritesList stops earlier when only one candidate is left, so three
// candidates give two favourites.
constexpr uint32_t kEditorMaxFavorites = 3;

// Reads one typed value and gives the fallback when the container is null or the lookup returns
// null. The lookup is handed the address of the local fallback and may return it, so the value is
// copied out: a pointer to it would dangle once the call ends.
template <class T>
T EditorRead(const IKRPropertyContainer* map, const char* key, T fallback) {
    if (map == nullptr) {
        return fallback;
    }
    const T* value = map->GetValueOrDefault<T>(StringToken(key), &fallback);
    return value != nullptr ? *value : fallback;
}

// An animal's hearts, stored signed by some records and unsigned by others.
uint32_t EditorHearts(const IKRPropertyContainer* map) {
    // The same key is read as both types and the larger count wins. A negative signed count is
    // raised to 0 before the cast, since -1 cast to unsigned would be 4294967295 and win the
    // comparison.
    const int32_t signedCount = EditorRead<int32_t>(map, "HeartsTotal", 0);
    return std::max(EditorRead<uint32_t>(map, "HeartsTotal", 0u),
                    static_cast<uint32_t>(std::max(signedCount, 0)));
}

KRPropertyMap* EditorPayload(KRMessage* message) {
    return screen_messages::PayloadOf(message);
}

// A NaN value comes out as high, because comparisons with NaN are false and std::min then keeps
// its first argument. The slider handlers and GetScaleSliderPosition therefore need their isfinite
// test before calling this.
float EditorClamp(float value, float low, float high) {
    return std::max(low, std::min(high, value));
}

// Takes off or adds a single turn, which is enough for a hue between 0 and 360 and the offsets
// drawn here, at most 36 either way: 350 + 36 = 386 becomes 26, and 10 - 36 = -26 becomes 334.
// Exactly 360 is left as it is.
float EditorWrapHue(float hue) {
    if (hue > 360.0f) {
        return hue - 360.0f;
    }
    if (hue < 0.0f) {
        return hue + 360.0f;
    }
    return hue;
}

// The amounts EditorShiftHsv adds, with the hue in degrees. All zeros is not quite neutral,
// because the shifted saturation and value are still clamped to 0.1 to 0.9.
struct EditorHsvOffset {
    float hue = 0.0f;
    float saturation = 0.0f;
    float value = 0.0f;
};

// A colour all of whose channels are 0 has no hue and stays as it is.
EditorColor EditorShiftHsv(const EditorColor& colour, const EditorHsvOffset& offset) {
    if (colour.red == 0.0f && colour.green == 0.0f && colour.blue == 0.0f) {
        return colour;
    }
    float hue = 0.0f;
    float saturation = 0.0f;
    float value = 0.0f;
    // A colour that cannot be converted is handed back unshifted.
    if (!RGBToHSV(colour.red, colour.green, colour.blue, hue, saturation, value)) {
        return colour;
    }
    hue = EditorWrapHue(hue + offset.hue);
    // Keeping both within 0.1 to 0.9 stops repeated shifts from washing a colour out or driving it
    // to black: 0.88 + 0.05 = 0.93 is cut to 0.9. A nearly grey colour is pulled up in turn, so a
    // saturation of 0.02 + 0.03 = 0.05 becomes 0.1.
    saturation = EditorClamp(saturation + offset.saturation, 0.1f, 0.9f);
    value = EditorClamp(value + offset.value, 0.1f, 0.9f);
    EditorColor out;
    HSVToRGB(out.red, out.green, out.blue, hue, saturation, value);
    return out;
}

// Adds to each channel and clamps to 0 to 1, so 0.9 + 0.25 ends at 1. Black is shifted like any
// other colour here, unlike in EditorShiftHsv.
EditorColor EditorShiftRgb(const EditorColor& colour, float red, float green, float blue) {
    EditorColor out;
    out.red = EditorClamp(colour.red + red, 0.0f, 1.0f);
    out.green = EditorClamp(colour.green + green, 0.0f, 1.0f);
    out.blue = EditorClamp(colour.blue + blue, 0.0f, 1.0f);
    return out;
}

// Maps the two flags to a slot of m_snapshots: adult male 0, young male 1, adult female 2, young
// female 3. CaptureInto and RestoreLook index with the result unchecked, so the vector must keep
// four entries.
int32_t EditorSnapshotIndex(bool female, bool baby) {
    return (female ? 2 : 0) + (baby ? 1 : 0);
}

} // namespace

// Builds the messages and argument lists once; later code overwrites their values and sends the
// same objects again. Message types fall in two groups: those subscribed here for the screen's
// whole life, and those only registered with AddMessage, which SubscribeAll switches on in
// Activate and UnsubscribeAll switches off in Close.
AnimalEditorScreen::AnimalEditorScreen(KRMessageManager* messages, IAnimalEditorModel* model,
                                       const Services& services)
    : EditorCategoryListener(messages, model), m_messages(messages), m_services(services),
      m_guiName("AnimalEditorScreen") {
    m_inputMode = KRIntrusivePointer<KRPropertyMap>(new KRPropertyMap());
    m_cameraView =
        KRIntrusivePointer<StringTokenMessage>(new StringTokenMessage(MsgType::SwitchCameraView));
    m_musicOn = KRIntrusivePointer<KRPropertyMapMessage>(
        new KRPropertyMapMessage(MsgType::ActivateMusicPackage));
    m_musicOff = KRIntrusivePointer<KRPropertyMapMessage>(
        new KRPropertyMapMessage(MsgType::DeactivateMusicPackage));
    // These have to be heard while the editor is closed: the activation itself, and the re-edit
    // and template ids that are sent ahead of it and wait in members until Activate reads them.
    if (messages != nullptr) {
        for (const int32_t type :
             {MsgType::ActivateAnimalEditor, MsgType::SetAnimalReEditID, MsgType::SetTemplateID,
              MsgType::InitializeDeveloperMode, MsgType::DeviceLostOrReset}) {
            messages->Subscribe(type, this);
        }
    }
    // Registered for the time the editor is open. Their handlers work on the edited animal and the
    // movie, so a new editor message belongs in this list as well as in OnMessage.
    for (const int32_t type : {MsgType::GUIChangeColor,
                               MsgType::AnimalEditorAgeStateChange,
                               MsgType::AnimalEditorAnimalColor,
                               MsgType::AnimalEditorColorPickerSelected,
                               MsgType::AnimalEditorContextChange,
                               MsgType::AnimalEditorEvenVoiceTraitSelected,
                               MsgType::AnimalEditorGenderStateChange,
                               MsgType::AnimalEditorGetPartPatterns,
                               MsgType::AnimalEditorGetPatternSets,
                               MsgType::AnimalEditorPrepareIcons,
                               MsgType::AnimalEditorGetSliderPosition,
                               MsgType::AnimalEditorGreedyTraitSelected,
                               MsgType::AnimalEditorHighTrustTraitSelected,
                               MsgType::AnimalEditorHighVoiceTraitSelected,
                               MsgType::AnimalEditorLowTrustTraitSelected,
                               MsgType::AnimalEditorLowVoiceTraitSelected,
                               MsgType::AnimalEditorMediumTrustTraitSelected,
                               MsgType::AnimalEditorPartButtonPressed,
                               MsgType::AnimalEditorPlayfulTraitSelected,
                               MsgType::AnimalEditorRandomizeAnimal,
                               MsgType::AnimalEditorReset,
                               MsgType::AnimalEditorSleepyTraitSelected,
                               MsgType::AnimalEditorTemplateSelected,
                               MsgType::AnimalInfoAction,
                               MsgType::ChangeAnimalEditorCategory,
                               MsgType::ChangeAnimalEditorName,
                               MsgType::ChangeAnimalEditorPart,
                               MsgType::ChangeAnimalEditorPatternSet,
                               MsgType::ChangeAnimalEditorTexture,
                               MsgType::ChangePartSlider,
                               MsgType::ChangeScaleSlider,
                               MsgType::DisplayAnimalInfoScreen,
                               MsgType::ExitedAnimalEditor,
                               MsgType::SaveAnimalInEditor,
                               MsgType::SaveAnimalInstanceDataTemplate,
                               MsgType::AnimalEditorGuiAction,
                               MsgType::ChangeBackstory}) {
        AddMessage(type);
    }
    // One slot for each combination of gender and age, numbered by EditorSnapshotIndex; all start
    // empty.
    m_snapshots.resize(4);
    // The order of the Add calls fixes the index and type of each argument, and the Set calls
    // elsewhere depend on it. In m_patternArgs, for example, 2 is the locked flag, 3 the lock text
    // and 4 the new flag, as SendPatternSets fills them.
    m_colorArgs.AddFloat().AddFloat().AddFloat();
    m_gridArgs.AddString().AddString().AddBool().AddText();
    m_patternArgs.AddString().AddString().AddBool().AddText().AddBool();
    m_categoryArgs.AddString().AddString().AddText();
    m_sliderArgs.AddFloat();
    m_nameArgs.AddText().AddBool();
    m_commonArgs.AddString().AddBool();
    // Set once for good: ShowCommonPanel changes only argument 1 before it invokes.
    m_commonArgs.SetString(0, KRString("sliderContainer"));
    m_intArgs.AddInt();
    m_traitArgs.AddUnsigned().AddUnsigned().AddUnsigned();
    m_genderAgeArgs.AddBool().AddBool();
    m_contextArgs.AddInt();
    m_flagArgs.AddBool();
    KRPropertyMap::SetUnsignedIntValue(*m_inputMode, StringToken("InputMode"), kEditorInputMode);
    KRPropertyMap::SetUnsignedIntValue(*m_inputMode, StringToken("PlayerID"), 0);
    // Both messages carry the same package name, so the one Exit sends switches off the package
    // that Activate switched on.
    const StringToken musicKey("MusicPackageName");
    const StringToken music("AnimalEditorMusic");
    KRPropertyMap::SetStringToken(*m_musicOn->GetPayload(), musicKey, music);
    KRPropertyMap::SetStringToken(*m_musicOff->GetPayload(), musicKey, music);
}

AnimalEditorScreen::~AnimalEditorScreen() = default;

// Gives null both for an index out of range and for a slot that holds no look yet. The pointer is
// borrowed from the slot, and ResendNameAndScale empties the slots, so it should not be kept
// across messages.
IKRPropertyContainer* AnimalEditorScreen::GetSnapshot(int32_t index) const {
    return index >= 0 && index < static_cast<int32_t>(m_snapshots.size())
               ? m_snapshots[static_cast<size_t>(index)].Get()
               : nullptr;
}

// Dispatches on the type id. The payload may be null, in which case EditorRead supplies the
// fallbacks and the message acts as if it carried default values. Some branches report the change
// to the movie with setAnimalChanged themselves, while others leave that to the method they call,
// such as SetTrait, SelectPart or SetColor.
void AnimalEditorScreen::OnMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    const int32_t type = message->GetTypeId();
    const KRPropertyMap* payload = EditorPayload(message);
    if (type == MsgType::ActivateAnimalEditor) {
        Activate();
    } else if (type == MsgType::SetAnimalReEditID) {
        // The id is only noted. The saved animal is loaded by the next Activate, and the id later
        // makes Save overwrite that animal.
        m_reEditId = EditorRead<uint32_t>(payload, "GUID", 0);
    } else if (type == MsgType::SetTemplateID) {
        // The pending flag is set even for id 0, and the two are read separately: pending with an
        // id means a template was chosen, pending with 0 means the player came back without one,
        // and not pending means a plain opening.
        m_templateId = EditorRead<uint32_t>(payload, "GUID", 0);
        m_templatePending = true;
    } else if (type == MsgType::InitializeDeveloperMode) {
        m_developerMode = true;
    } else if (type == MsgType::DeviceLostOrReset) {
        // Handled with the editor open or closed, as long as there is a model. A lost device
        // suspends texture work, and the message with reset set lets it resume.
        const auto* change = dynamic_cast<const RALDeviceLostOrResetMessage*>(message);
        if (change != nullptr && GetModel() != nullptr) {
            GetModel()->SetTexturesSuspended(!change->reset);
        }
    } else if (type == MsgType::ChangePartSlider) {
        const float position = EditorRead<float>(payload, "SliderPosition", 0.0f);
        // A NaN or infinite position is dropped before it can be stored as the part's morph
        // weight.
        if (std::isfinite(position)) {
            SetPartWeight(position);
            Invoke("setAnimalChanged");
        }
    } else if (type == MsgType::ChangeScaleSlider) {
        const float position = EditorRead<float>(payload, "SliderPosition", 0.0f);
        // Tested before the clamp, which would turn NaN into 1 and so make the animal its largest
        // size.
        if (std::isfinite(position)) {
            SetScale(EditorClamp(position, 0.0f, 1.0f));
            Invoke("setAnimalChanged");
        }
    } else if (type == MsgType::ChangeAnimalEditorName) {
        Rename(message);
    } else if (type == MsgType::ChangeAnimalEditorCategory) {
        SelectCategory(EditorRead<StringToken>(payload, "AnimalEditorCategory", StringToken()));
    } else if (type == MsgType::ChangeAnimalEditorPart) {
        SelectPart(EditorRead<StringToken>(payload, "AnimalEditorPart", StringToken()));
    } else if (type == MsgType::ChangeAnimalEditorTexture) {
        SelectTexture(EditorRead<StringToken>(payload, "AnimalEditorTexture", StringToken()));
    } else if (type == MsgType::ChangeAnimalEditorPatternSet) {
        ApplyPatternSet(EditorRead<int32_t>(payload, "AnimalEditorPatternSet", 0));
        Invoke("setAnimalChanged");
    } else if (type == MsgType::AnimalEditorGetPatternSets) {
        SendPatternSets();
    } else if (type == MsgType::AnimalEditorGetPartPatterns) {
        // Before a part is chosen the patterns are those of the first category that has some.
        if (m_category.IsEmpty()) {
            m_category = FirstPatternedCategory();
        }
        SendTextureList(m_category);
    } else if (type == MsgType::AnimalEditorPrepareIcons) {
        PrepareIcons(EditorRead<int32_t>(payload, "MinValueInt", 0),
                     EditorRead<int32_t>(payload, "MaxValueInt", 0));
    } else if (type == MsgType::AnimalEditorPartButtonPressed) {
        ShowCategories();
    } else if (type == MsgType::GUIChangeColor || type == MsgType::AnimalEditorAnimalColor) {
        SetColor(message);
    } else if (type == MsgType::AnimalEditorContextChange) {
        SendTraits();
        SendGenderAge();
        Invoke("updateUI");
    } else if (type == MsgType::SaveAnimalInEditor) {
        Save();
    } else if (type == MsgType::AnimalEditorTemplateSelected) {
        // The look the animal has at this message becomes the one that later resets return to.
        SetDefaultPersonality();
        if (GetModel() != nullptr) {
            m_backup = GetModel()->CaptureAppearance();
        }
        Invoke("updateUI");
    } else if (type == MsgType::AnimalEditorColorPickerSelected) {
        OpenColorPicker();
    } else if (type == MsgType::AnimalEditorGetSliderPosition) {
        ResendNameAndScale();
    } else if (type == MsgType::AnimalEditorGuiAction) {
        OnGuiAction(message);
    } else if (type == MsgType::AnimalEditorGenderStateChange) {
        SetGender(EditorRead<int32_t>(payload, "EditorGenderState", 0));
        PlayPersonalityVoice();
        Invoke("setAnimalChanged");
    } else if (type == MsgType::AnimalEditorAgeStateChange) {
        SetAge(EditorRead<int32_t>(payload, "EditorAgeState", 0));
        // SetAge applies a new entity scale when the age changes, so the slider is moved to the
        // position read back from the animal.
        SendSliderPosition(GetScaleSliderPosition());
        TriggerBouncyScale();
        PlayPersonalityVoice();
        Invoke("setAnimalChanged");
    } else if (type == MsgType::AnimalEditorLowTrustTraitSelected) {
        // The numbers stored by the trait branches are the ones SendTraits gives back to the movie
        // for highlighting: trust runs 0, 1, 2 from low to high, and needs are 0 playful, 1
        // greedy, 2 sleepy.
        SetTrait("PersonalityTrust", 0);
    } else if (type == MsgType::AnimalEditorMediumTrustTraitSelected) {
        SetTrait("PersonalityTrust", 1);
    } else if (type == MsgType::AnimalEditorHighTrustTraitSelected) {
        SetTrait("PersonalityTrust", 2);
    } else if (type == MsgType::AnimalEditorPlayfulTraitSelected) {
        SetTrait("PersonalityNeeds", 0);
    } else if (type == MsgType::AnimalEditorGreedyTraitSelected) {
        SetTrait("PersonalityNeeds", 1);
    } else if (type == MsgType::AnimalEditorSleepyTraitSelected) {
        SetTrait("PersonalityNeeds", 2);
    } else if (type == MsgType::AnimalEditorLowVoiceTraitSelected ||
               type == MsgType::AnimalEditorEvenVoiceTraitSelected ||
               type == MsgType::AnimalEditorHighVoiceTraitSelected) {
        // One number serves twice: it is stored as the voice trait, 0 low, 1 even, 2 high, and it
        // is the option PlayVoice uses to look up a performance. The button's own sound is wanted
        // here, hence the true passed to PlayVoice.
        const uint32_t audio = type == MsgType::AnimalEditorLowVoiceTraitSelected    ? 0
                               : type == MsgType::AnimalEditorEvenVoiceTraitSelected ? 1
                                                                                     : 2;
        if (IKRPropertyContainer* animal = GetAnimal()) {
            KRPropertyMap::SetUnsignedIntValue(*animal, StringToken("PersonalityAudio"), audio);
        }
        PlayVoice(static_cast<int32_t>(audio), true);
        Invoke("setAnimalChanged");
    } else if (type == MsgType::DisplayAnimalInfoScreen) {
        ShowAnimalInfo();
    } else if (type == MsgType::AnimalInfoAction) {
        // ShowAnimalInfo hid the editor's movie. It comes back when the action is empty or Back;
        // another action leaves it hidden.
        const StringToken action = EditorRead<StringToken>(payload, "UIAction", StringToken());
        if ((action.IsEmpty() || action == StringToken("Back")) && m_movie != nullptr) {
            m_movie->SetVisible(true);
        }
    } else if (type == MsgType::AnimalEditorRandomizeAnimal) {
        Randomize();
    } else if (type == MsgType::AnimalEditorReset) {
        Reset(EditorRead<StringToken>(payload, "UIAction", StringToken()));
    } else if (type == MsgType::ExitedAnimalEditor) {
        // m_editedAnimalId is set by Save, not by opening a saved animal. A re-edit left without
        // saving therefore goes out as unsaved, even though m_reEditId is set.
        Exit(m_editedAnimalId != 0 ? kEditorActionSaved : kEditorActionUnsaved);
    } else if (type == MsgType::ChangeBackstory) {
        if (IKRPropertyContainer* animal = GetAnimal()) {
            AnimalInfoScreen::SetBackstoryFromMessage(*animal, message);
        }
        Invoke("setAnimalChanged");
    }
}

// Opens the editor in a fixed order: subscriptions, the spawned animal, the movie, then the
// content. The content comes from one of three sources: a pending template, the saved animal named
// by m_reEditId, or, with neither, the family's first template. The animal must be spawned before
// any data is applied to it, and the movie must be looked up before anything is shown in it.
void AnimalEditorScreen::Activate() {
    // A second activation while open subscribes nothing twice.
    SubscribeAll();
    // Coming back with a pending template does not activate the music package again.
    if (!m_templatePending && m_messages != nullptr) {
        m_messages->Send(m_musicOn.Get());
    }
    if (m_services.session != nullptr) {
        // A new animal is made from its family's data: the pen keeps the animal of an earlier
        // visit of the editor, whose colours and parts a template does not all replace.
        if (m_reEditId == 0 && !m_templatePending) {
            m_services.session->DespawnEditedAnimal();
        }
        m_services.session->SpawnEditedAnimal();
        // Paired with the unmute in Exit, which runs only when the visit really ends.
        m_services.session->PostAnimalSoundsMute(true);
    }
    IAnimalEditorModel* model = GetModel();
    if (model != nullptr) {
        model->RefreshPreview();
    }
    if (m_services.voice != nullptr) {
        m_services.voice->SetAnimal(GetAnimal() != nullptr);
    }
    screen_messages::SendMap(m_messages, MsgType::SetInputMode, m_inputMode.Get());
    screen_messages::SendGui(m_messages, MsgType::OpenGUI, m_guiName);
    // Looked up after OpenGUI has been sent, as that message is what asks for the movie. m_movie
    // stays null without a GUI service.
    m_movie = m_services.gui != nullptr ? m_services.gui->FindMovie(m_guiName) : nullptr;
    if (m_templatePending) {
        // The template goes first because it may change the animal's age, and
        // SetDefaultPersonality picks different values for a young animal. With template id 0 the
        // second call does nothing and the player's own traits remain.
        ApplyTemplate();
        SetDefaultPersonality();
        // The cards left by their way back take no template: the animal is as it was, changed
        // only when it was before the cards.
        if (m_templateId != 0 || m_changedBeforeCards) {
            Invoke("setAnimalChanged");
        }
        m_changedBeforeCards = false;
    } else if (m_reEditId != 0 && m_services.saved != nullptr && model != nullptr) {
        // A re-edit id the store does not hold applies nothing; the visit goes on with it.
        const KRIntrusivePointer<IKRPropertyContainer> stored =
            m_services.saved->LoadAnimal(m_reEditId);
        if (stored.Get() != nullptr) {
            model->ApplyDescriptionAndParts(*stored, true);
            // The parts come over as from a template, which has earned nothing; the animal
            // itself keeps the hearts it earned, here and in what Save writes back.
            if (IKRPropertyContainer* animal = GetAnimal()) {
                KRPropertyMap::SetUnsignedIntValue(*animal, StringToken("HeartsTotal"),
                                                   EditorHearts(stored.Get()));
            }
        }
    }
    // Sent after the saved animal was applied, so the movie shows the hearts just restored and not
    // those of the freshly spawned animal.
    m_intArgs.SetInt(0, static_cast<int32_t>(EditorHearts(GetAnimal())));
    m_intArgs.InvokeOn(m_movie, "setHeartNumber");
    if (m_services.exported != nullptr && m_services.exported->IsExportAvailable()) {
        Invoke("showExportButton");
    }
    // LoadDefaultTemplate below reads this flag to decide whether the new animal starts young or
    // adult.
    m_babyMode = m_services.states != nullptr &&
                 m_services.states->GetCurrentStateValue() == kEditorNurseryContext;
    m_flagArgs.SetBool(0, m_babyMode);
    m_flagArgs.InvokeOn(m_movie, "setBabyMode");
    // Reading the position and writing it back forces the size into its range, because the
    // position is clamped to 0 to 1. With a range of 0.8 to 1.2, a stored scale of 1.5 reads as
    // position 1 and is set to 1.2.
    SetScale(GetScaleSliderPosition());
    if (m_reEditId == 0) {
        Invoke("setNewAnimal");
    }
    m_contextArgs.SetInt(0, 0);
    if (m_reEditId == 0 && !m_templatePending) {
        // The family's first template makes a new animal, saved by nothing yet (an exit that
        // led nowhere kept the id of the animal saved before).
        m_editedAnimalId = 0;
        LoadDefaultTemplate();
        // Captured once the template is in place, so a reset returns to the template's look and
        // not to the bare spawned animal. The other branch captures for the same reason after its
        // own data is applied.
        m_backup = model != nullptr ? model->CaptureAppearance() : nullptr;
        m_contextArgs.InvokeOn(m_movie, "setContext");
        SendTraits();
        SendGenderAge();
        Invoke("updateUI");
        IKRPropertyContainer* animal = GetAnimal();
        if (animal != nullptr && m_services.families != nullptr && model != nullptr) {
            // The name is written after the template was loaded, so the family's name is the one
            // that stays. It may be a text id, which SendAnimalName translates for display.
            KRUnicodeString name;
            m_services.families->GetDisplayNameText(model->GetFamily(), name);
            KRPropertyMap::SetUnicodeString(*animal, StringToken("AnimalDisplayName"), name);
        }
        SendAnimalName();
        // A new animal the player has not touched yet has nothing to lose on leaving: the
        // movie marks it changed at the player's first change.
    } else {
        m_backup = model != nullptr ? model->CaptureAppearance() : nullptr;
        m_contextArgs.InvokeOn(m_movie, "setContext");
        SendAnimalName();
        // The movie shows the traits, gender and age the animal has (a saved one its own), not
        // those of the animal it showed before.
        SendTraits();
        SendGenderAge();
        Invoke("updateUI");
    }
    if (m_developerMode) {
        Invoke("ignoreCharLimit");
    }
    PlayPersonalityVoice();
    TriggerBouncyScale();
}

// Does the part of leaving that is the same wherever the player goes. The edited id, the re-edit
// id and the backup are left alone, because Exit still needs them and keeps them when the visit is
// to go on. The template id and its flag are cleared so that the next Activate sees only what is
// sent after this point.
void AnimalEditorScreen::Close() {
    UnsubscribeAll();
    m_category = StringToken();
    m_templateId = 0;
    m_templatePending = false;
    if (m_services.voice != nullptr) {
        m_services.voice->SetAnimal(false);
    }
    if (m_services.thumbnails != nullptr) {
        m_services.thumbnails->Clear();
    }
    if (m_services.families != nullptr) {
        m_services.families->ReleaseTemplates();
    }
    screen_messages::SendGui(m_messages, MsgType::CloseGUI, m_guiName);
}

// Closes the editor, then lets the state machine choose the next screen. The family hub, the
// exhibit hub and the gallery end the visit: the ids, the backup, the mute and the model's editor
// data are dropped. The other results return early and keep them, so a later Activate can carry on
// with the same animal.
void AnimalEditorScreen::Exit(int32_t action) {
    Close();
    const int32_t result = m_services.states != nullptr ? m_services.states->Go(action) : 0;
    if (result == kEditorResultFamilyHub) {
        m_messages != nullptr ? (void)m_messages->Send(m_musicOff.Get()) : (void)0;
        SendPlain(MsgType::ActivateFamilyHubScreen);
    } else if (result == kEditorResultExhibitHub) {
        // Only an animal with an id, that is a saved one, is offered to a slot. The message goes
        // out before the hub is activated and before the id is cleared below; the gallery branch
        // follows the same order.
        if (m_editedAnimalId != 0 && m_messages != nullptr) {
            KRIntrusivePointer<IntPairMessage> slot(
                new IntPairMessage(MsgType::SetAnimalInSlot, static_cast<int32_t>(m_editedAnimalId),
                                   screen_messages::kSlotFreeOnly));
            m_messages->Send(slot.Get());
        }
        m_messages != nullptr ? (void)m_messages->Send(m_musicOff.Get()) : (void)0;
        SendPlain(MsgType::ActivateExhibitHubScreen);
    } else if (result == kEditorResultGallery) {
        if (m_editedAnimalId != 0 && m_messages != nullptr) {
            KRIntrusivePointer<GuidMessage> edited(new GuidMessage(
                MsgType::SetEditedAnimalID, static_cast<int32_t>(m_editedAnimalId)));
            m_messages->Send(edited.Get());
        }
        m_messages != nullptr ? (void)m_messages->Send(m_musicOff.Get()) : (void)0;
        SendPlain(MsgType::ActivateAnimalGalleryScreen);
    } else if (result == kEditorResultTerravue) {
        // The visit is only interrupted, so the whole animal is copied into m_backup.
        // ApplyTemplate puts it back from there when the editor is next activated with a template
        // pending. The return skips the clean-up below, which would drop that copy and the ids.
        m_backup = GetModel() != nullptr ? GetModel()->CopyInstanceData() : nullptr;
        screen_messages::SendMap(m_messages, MsgType::LoadTerravueAchievements, nullptr);
        return;
    } else {
        return;
    }
    // Reached only when the visit is over. Clearing both ids makes the next plain activation start
    // a new animal instead of saving over this one.
    m_editedAnimalId = 0;
    m_reEditId = 0;
    m_backup = nullptr;
    if (m_services.session != nullptr) {
        m_services.session->PostAnimalSoundsMute(false);
    }
    if (GetModel() != nullptr) {
        GetModel()->DropEditorData();
    }
}

// Hands the edited animal to the info panel and hides the editor's movie without closing the
// editor. The AnimalInfoAction branch of OnMessage shows the movie again.
void AnimalEditorScreen::ShowAnimalInfo() {
    IKRPropertyContainer* animal = GetAnimal();
    if (m_services.animalInfo != nullptr && animal != nullptr) {
        m_services.animalInfo->Show(true);
        m_services.animalInfo->Fill(*animal, StringToken(), kEditorInfoMode);
    }
    if (m_movie != nullptr) {
        m_movie->SetVisible(false);
    }
    PlayPersonalityVoice();
}

// --- Parts, textures, pattern sets and icons ---

bool AnimalEditorScreen::ChangePart(const StringToken& category, const StringToken& oldPart,
                                    const StringToken& newPart) {
    // The base decides whether the change takes place. The lines below use the model unchecked, so
    // they rely on the base returning false when there is none.
    if (!EditorCategoryListener::ChangePart(category, oldPart, newPart)) {
        return false;
    }
    IAnimalEditorModel* model = GetModel();
    // Records the new part on the animal together with its morph level. The visible shape is left
    // to the caller, which runs ApplyMorphWeights once after all its changes.
    model->SetPartMorphPackage(category, newPart, model->GetPartMorphLevel(category, newPart));
    return true;
}

bool AnimalEditorScreen::ChangeTexture(const StringToken& category, const StringToken& oldTexture,
                                       const StringToken& newTexture) {
    if (!EditorCategoryListener::ChangeTexture(category, oldTexture, newTexture)) {
        return false;
    }
    // Records the texture only. Callers regenerate the coat afterwards, so a pattern set touching
    // several body parts costs one regeneration and not one for each.
    GetModel()->SetPartTexturePackage(category, newTexture);
    return true;
}

StringToken AnimalEditorScreen::CurrentPart(const StringToken& category) {
    return GetModel() != nullptr ? GetModel()->GetPartSelection(category).morphPackage
                                 : StringToken();
}

StringToken AnimalEditorScreen::CurrentTexture(const StringToken& category) {
    return GetModel() != nullptr ? GetModel()->GetPartSelection(category).texturePackage
                                 : StringToken();
}

// The category is stored before the checks, so an empty name clears the selection that the part,
// texture and slider methods work on. Otherwise the camera moves to the category's view, if it has
// one, and the part grid and the slider panel are sent.
void AnimalEditorScreen::SelectCategory(const StringToken& category) {
    m_category = category;
    if (category.IsEmpty() || GetModel() == nullptr) {
        return;
    }
    std::vector<EditorCategory> categories;
    GetModel()->GetCategoryList(categories);
    for (const EditorCategory& entry : categories) {
        if (entry.name == category && !entry.cameraView.IsEmpty() && m_messages != nullptr) {
            m_cameraView->SetValue(entry.cameraView);
            m_messages->Send(m_cameraView.Get());
        }
    }
    SendPartList(category);
    ShowCommonPanel();
}

// With no parts to show nothing is sent, and m_gridContext keeps naming the grid sent before. The
// icons requested next then still match the grid on screen.
void AnimalEditorScreen::SendPartList(const StringToken& category) {
    std::vector<EditorGridEntry> list;
    if (GetModel() == nullptr || !GetModel()->GetPartList(category, list) || list.empty()) {
        return;
    }
    SendGrid(list, kGridParts, CurrentPart(category), "addPart");
}

// Walks the categories in the model's order and takes the first whose texture list is not empty.
// The result is an empty token when none has textures.
StringToken AnimalEditorScreen::FirstPatternedCategory() {
    if (GetModel() == nullptr) {
        return StringToken();
    }
    std::vector<EditorCategory> categories;
    GetModel()->GetCategoryList(categories);
    for (const EditorCategory& entry : categories) {
        std::vector<EditorGridEntry> list;
        if (GetModel()->GetTextureGroupList(entry.name, list) && !list.empty()) {
            return entry.name;
        }
    }
    return StringToken();
}

void AnimalEditorScreen::SendTextureList(const StringToken& category) {
    std::vector<EditorGridEntry> list;
    if (GetModel() == nullptr || !GetModel()->GetTextureGroupList(category, list) || list.empty()) {
        return;
    }
    SendGrid(list, kGridTextures, CurrentTexture(category), "addTexture");
}

// Remembers which kind of grid is shown, since PrepareIcons later receives only an index range and
// needs this to choose a renderer. The current entry is marked by its position in the list; if it
// is not in the list, no selection is sent.
void AnimalEditorScreen::SendGrid(const std::vector<EditorGridEntry>& list, int32_t context,
                                  const StringToken& current, const char* function) {
    m_gridContext = context;
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].name == current) {
            m_intArgs.SetInt(0, static_cast<int32_t>(i));
            m_intArgs.InvokeOn(m_movie, "setGridElementSelected");
            break;
        }
    }
    SendGridItems(list, function);
}

// An entry counts as locked only when it has an unlock list and all of its ids are locked; one
// unlocked id is enough to free it. Without a list or the item info service it is free. The text
// may be null when the caller wants only the answer, as in RandomizeSelections.
bool AnimalEditorScreen::IsListLocked(const EditorGridEntry& entry, KRUnicodeString* text) const {
    return entry.hasUnlockList && m_services.itemInfo != nullptr &&
           m_services.itemInfo->AllLocked(entry.unlockIds, text);
}

// The position in the list is the icon's identity: it goes into the image URL here and is the
// index the renderers draw into. The thumbnails are reset first because index 3 of the last grid
// pictured something else, and HasThumbnail would make the renderer skip it.
void AnimalEditorScreen::SendGridItems(const std::vector<EditorGridEntry>& list,
                                       const char* function) {
    m_iconCount = static_cast<uint32_t>(list.size());
    if (m_services.thumbnails != nullptr) {
        m_services.thumbnails->Reset(m_iconCount);
    }
    for (size_t i = 0; i < list.size(); ++i) {
        KRUnicodeString lockText;
        const bool locked = IsListLocked(list[i], &lockText);
        m_gridArgs.SetString(0, KRString(FormatEditorImageUrl(static_cast<int32_t>(i)).c_str()));
        m_gridArgs.SetString(1, KRString(list[i].name.CStr()));
        m_gridArgs.SetBool(2, locked);
        m_gridArgs.SetText(3, locked ? lockText : KRUnicodeString());
        m_gridArgs.InvokeOn(m_movie, function);
    }
    Invoke("updateUI");
}

// Sends the family's pattern sets as a grid of their own kind. The context and the count are set
// before the empty check, so a following icon request reaches RenderPatternSetIcons, which finds
// no sets and draws nothing, instead of redrawing the icons of the grid before.
void AnimalEditorScreen::SendPatternSets() {
    std::vector<EditorPatternSet> sets;
    if (m_services.families != nullptr && GetModel() != nullptr) {
        m_services.families->GetPatternSets(GetModel()->GetFamily(), sets);
    }
    m_gridContext = kGridPatternSets;
    m_iconCount = static_cast<uint32_t>(sets.size());
    if (sets.empty()) {
        Invoke("showNoPatternSets");
        return;
    }
    if (m_services.thumbnails != nullptr) {
        m_services.thumbnails->Reset(m_iconCount);
    }
    for (size_t i = 0; i < sets.size(); ++i) {
        UIItemInfo info;
        if (m_services.itemInfo != nullptr) {
            m_services.itemInfo->GetItemInfo(sets[i].unlockableId, info);
        }
        m_patternArgs.SetString(0, KRString(FormatEditorImageUrl(static_cast<int32_t>(i)).c_str()));
        m_patternArgs.SetString(1, KRString(sets[i].nameLocId.CStr()));
        m_patternArgs.SetBool(2, info.locked);
        m_patternArgs.SetText(3, info.text);
        m_patternArgs.SetBool(4, info.isNew);
        m_patternArgs.InvokeOn(m_movie, "addPatternSet");
    }
    Invoke("updateUI");
}

void AnimalEditorScreen::SendCategories() {
    if (GetModel() == nullptr) {
        return;
    }
    std::vector<EditorCategory> categories;
    GetModel()->GetCategoryList(categories);
    for (const EditorCategory& entry : categories) {
        m_categoryArgs.SetString(0, KRString(entry.icon.CStr()));
        m_categoryArgs.SetString(1, KRString(entry.name.CStr()));
        m_categoryArgs.SetText(2, entry.displayName);
        m_categoryArgs.InvokeOn(m_movie, "addCategory");
    }
}

void AnimalEditorScreen::ShowCategories() {
    SetScale(GetScaleSliderPosition());
    SendCategories();
    PlayPersonalityVoice();
    Invoke("updateUI");
}

// The slider belongs to the morph of the current part, so it is offered only when that part has a
// morph name, and is then set to the stored weight. morphed can be true only with a model, which
// is why the second block uses it unchecked.
void AnimalEditorScreen::ShowCommonPanel() {
    IAnimalEditorModel* model = GetModel();
    const bool morphed =
        model != nullptr && !model->GetPartMorphName(m_category, CurrentPart(m_category)).IsEmpty();
    m_commonArgs.SetBool(1, morphed);
    m_commonArgs.InvokeOn(m_movie, "showCommonUI");
    if (morphed) {
        m_sliderArgs.SetFloat(0, model->GetPartSelection(m_category).morphWeight);
        m_sliderArgs.InvokeOn(m_movie, "setSliderPosition");
    }
}

void AnimalEditorScreen::ShowCurrentGrid() {
    // The grid shown marks the part or pattern the animal has now, not the one picked before
    // the parts changed behind it; its icons are drawn again in the new colours.
    if (m_category.IsEmpty()) {
        return;
    }
    // A grid of pattern sets is not sent again: SendPatternSets marks no entry as current, so
    // there is no mark to move.
    if (m_gridContext == kGridParts) {
        SendPartList(m_category);
        ShowCommonPanel();
    } else if (m_gridContext == kGridTextures) {
        SendTextureList(m_category);
    }
}

// The part is changed first, because the panel shown afterwards depends on whether the part now
// worn has a morph.
void AnimalEditorScreen::SelectPart(const StringToken& name) {
    ChangePart(m_category, CurrentPart(m_category), name);
    if (GetModel() != nullptr) {
        GetModel()->ApplyMorphWeights();
    }
    ShowCommonPanel();
    Invoke("updateUI");
    Invoke("setAnimalChanged");
}

void AnimalEditorScreen::SelectTexture(const StringToken& name) {
    const StringToken current = CurrentTexture(m_category);
    // Picking the texture already worn skips the regeneration, and so does a change that is
    // refused. The movie is updated and told of a change in each case.
    if (!(name == current) && ChangeTexture(m_category, current, name)) {
        GetModel()->RegenerateTextures();
    }
    Invoke("updateUI");
    Invoke("setAnimalChanged");
}

// The weight is written in two places: on the named morph, which ApplyMorphWeights turns into the
// visible shape, and in the part's stored selection, from which ShowCommonPanel later sets the
// slider.
void AnimalEditorScreen::SetPartWeight(float weight) {
    IAnimalEditorModel* model = GetModel();
    if (model == nullptr) {
        return;
    }
    model->SetMorphWeight(model->GetPartMorphName(m_category, CurrentPart(m_category)), weight);
    model->ApplyMorphWeights();
    model->SetPartMorphWeight(m_category, weight);
}

void AnimalEditorScreen::ApplyPatternSet(int32_t index) {
    std::vector<EditorPatternSet> sets;
    if (m_services.families != nullptr && GetModel() != nullptr) {
        m_services.families->GetPatternSets(GetModel()->GetFamily(), sets);
    }
    // Refuses -1 and an index equal to the number of sets. Without a model or a family service the
    // list is empty and every index is refused, so the model can be used unchecked below.
    if (index < 0 || index >= static_cast<int32_t>(sets.size())) {
        return;
    }
    for (const auto& [bodyPart, texture] : sets[static_cast<size_t>(index)].selections) {
        ChangeTexture(bodyPart, CurrentTexture(bodyPart), texture);
    }
    GetModel()->RegenerateTextures();
}

// Changes the animal's parts to those listed in source. |= does not short-circuit, so every entry
// is tried even after one has changed. The copy of the morph packages follows the loop because
// ChangePart writes package data itself and would overwrite what was copied. If no part changed,
// nothing is copied or applied.
void AnimalEditorScreen::ApplyMorphSelections(const IKRPropertyContainer& source) {
    IAnimalEditorModel* model = GetModel();
    IKRPropertyContainer* animal = GetAnimal();
    if (model == nullptr || animal == nullptr) {
        return;
    }
    std::vector<EditorPartSelection> selections;
    model->GetPartSelectionList(source, selections);
    bool changed = false;
    for (const EditorPartSelection& entry : selections) {
        changed |= ChangePart(entry.bodyPart, CurrentPart(entry.bodyPart), entry.morphPackage);
    }
    if (changed) {
        model->CopyPartMorphPackages(source, *animal);
        model->ApplyMorphWeights();
    }
}

// Does for the coat what ApplyMorphSelections does for the shape. With refresh false the caller
// has to regenerate the textures itself; when no texture changed, nothing is regenerated whatever
// refresh says.
void AnimalEditorScreen::ApplyTextureSelections(const IKRPropertyContainer& source, bool refresh) {
    IAnimalEditorModel* model = GetModel();
    IKRPropertyContainer* animal = GetAnimal();
    if (model == nullptr || animal == nullptr) {
        return;
    }
    std::vector<EditorPartSelection> selections;
    model->GetPartSelectionList(source, selections);
    bool changed = false;
    for (const EditorPartSelection& entry : selections) {
        changed |=
            ChangeTexture(entry.bodyPart, CurrentTexture(entry.bodyPart), entry.texturePackage);
    }
    if (changed) {
        model->CopyPartTexturePackages(source, *animal);
        if (refresh) {
            model->RegenerateTextures();
        }
    }
}

// Puts one aspect of the backup back and leaves the rest of the player's work alone. Nothing
// happens without a backup, which is the case after Save until a look is captured again. An action
// other than the three named is ignored.
void AnimalEditorScreen::Reset(const StringToken& action) {
    IAnimalEditorModel* model = GetModel();
    IKRPropertyContainer* animal = GetAnimal();
    if (model == nullptr || animal == nullptr || m_backup.Get() == nullptr) {
        return;
    }
    if (action == StringToken("Color")) {
        // The colours are copied, then handed to the texture operations, then baked into the coat;
        // regenerating earlier would bake the old ones. The picker is opened again so that it
        // lists the restored colours.
        model->CopyTextureColors(*m_backup, *animal);
        model->ApplyColorsToOps();
        model->RegenerateTextures();
        OpenColorPicker();
    } else if (action == StringToken("Morph")) {
        ApplyMorphSelections(*m_backup);
        ShowCurrentGrid();
    } else if (action == StringToken("Texture")) {
        ApplyTextureSelections(*m_backup, true);
        RefreshCoatPreviews();
        ShowCurrentGrid();
    }
}

void AnimalEditorScreen::PrepareIcons(int32_t minIndex, int32_t maxIndex) {
    // [first, max + 1) cut to [0, list length); widened so that the largest int has an end.
    const int64_t first = std::max<int64_t>(0, minIndex);
    const int64_t end = static_cast<int64_t>(maxIndex) + 1;
    // The movie's last index is inclusive and the renderers' end is not: -2 to 5 becomes from 0
    // and to 6. A maximum of 2147483647 gives the end 2147483648 in 64 bits, which is cut back to
    // 2147483647. The cut to the list length is made in the renderers.
    const int32_t from = static_cast<int32_t>(std::min<int64_t>(first, INT32_MAX));
    const int32_t to =
        static_cast<int32_t>(std::max<int64_t>(0, std::min<int64_t>(end, INT32_MAX)));
    if (m_gridContext == kGridParts) {
        RenderPartIcons(from, to);
    } else if (m_gridContext == kGridTextures) {
        RenderTextureIcons(from, to);
    } else if (m_gridContext == kGridPatternSets) {
        RenderPatternSetIcons(from, to);
    }
    // Sent even when no icon was drawn, so each request from the movie gets its answer.
    Invoke("animalEditorIconsReady");
}

// Points the snapshot camera at the category's own view. Only the first entry with that name and a
// view is used, and the renderers send RevertFromSnapshotMode when they are done.
void AnimalEditorScreen::SendSnapshotCamera(const StringToken& category) {
    if (GetModel() == nullptr || m_messages == nullptr) {
        return;
    }
    std::vector<EditorCategory> categories;
    GetModel()->GetCategoryList(categories);
    for (const EditorCategory& entry : categories) {
        if (entry.name == category && !entry.cameraView.IsEmpty()) {
            KRIntrusivePointer<StringTokenMessage> snapshot(
                new StringTokenMessage(MsgType::SwitchToSnapshotButtonMode, entry.cameraView));
            m_messages->Send(snapshot.Get());
            return;
        }
    }
}

// Draws each icon by putting the part on the edited animal itself and taking its picture. The worn
// part and its weight are therefore noted first and put back at the end. previous follows what the
// animal wears at the moment, since ChangePart has to be told which part it replaces.
void AnimalEditorScreen::RenderPartIcons(int32_t first, int32_t end) {
    IAnimalEditorModel* model = GetModel();
    std::vector<EditorGridEntry> list;
    if (m_category.IsEmpty() || model == nullptr || !model->GetPartList(m_category, list) ||
        list.empty()) {
        return;
    }
    end = std::min(end, static_cast<int32_t>(list.size()));
    const StringToken saved = CurrentPart(m_category);
    // A part without a morph has no weight worth keeping, so 0 stands in for it when the part is
    // put back.
    const float savedWeight = model->GetPartMorphName(m_category, saved).IsEmpty()
                                  ? 0.0f
                                  : model->GetPartSelection(m_category).morphWeight;
    StringToken previous = saved;
    SendSnapshotCamera(m_category);
    for (int32_t i = first; i < end && m_services.thumbnails != nullptr; ++i) {
        const auto index = static_cast<uint32_t>(i);
        // An icon drawn since the last Reset of the thumbnails is kept, so paging back to it does
        // not change the animal again.
        if (m_services.thumbnails->HasThumbnail(index)) {
            continue;
        }
        const StringToken name = list[index].name;
        ChangePart(m_category, previous, name);
        // Full weight makes each icon show its morph completely, whatever the slider was set to.
        SetPartWeight(1.0f);
        previous = name;
        m_services.thumbnails->RenderThumbnail(index);
    }
    SendPlain(MsgType::RevertFromSnapshotMode);
    ChangePart(m_category, previous, saved);
    SetPartWeight(savedWeight);
}

// Works as RenderPartIcons does, with the coat in place of the part. Each icon needs its own
// regeneration, since the picture is taken of the real coat, and a change that is refused saves
// one.
void AnimalEditorScreen::RenderTextureIcons(int32_t first, int32_t end) {
    IAnimalEditorModel* model = GetModel();
    std::vector<EditorGridEntry> list;
    if (model == nullptr || !model->GetTextureGroupList(m_category, list) || list.empty()) {
        return;
    }
    end = std::min(end, static_cast<int32_t>(list.size()));
    const StringToken saved = CurrentTexture(m_category);
    StringToken previous = saved;
    SendSnapshotCamera(m_category);
    model->SetSnapshotMode(true);
    for (int32_t i = first; i < end && m_services.thumbnails != nullptr; ++i) {
        const auto index = static_cast<uint32_t>(i);
        if (m_services.thumbnails->HasThumbnail(index)) {
            continue;
        }
        const StringToken name = list[index].name;
        if (ChangeTexture(m_category, previous, name)) {
            model->RegenerateTextures();
        }
        previous = name;
        m_services.thumbnails->RenderThumbnail(index);
    }
    model->SetSnapshotMode(false);
    SendPlain(MsgType::RevertFromSnapshotMode);
    // The icons paint the animal's own coat: the last icon's pattern must not stay on it.
    if (ChangeTexture(m_category, previous, saved)) {
        model->RegenerateTextures();
    }
}

void AnimalEditorScreen::RenderPatternSetIcons(int32_t first, int32_t end) {
    IAnimalEditorModel* model = GetModel();
    IKRPropertyContainer* animal = GetAnimal();
    std::vector<EditorPatternSet> sets;
    if (m_services.families != nullptr && model != nullptr) {
        m_services.families->GetPatternSets(model->GetFamily(), sets);
    }
    // A non-empty list can only come from a model, so this check also covers the unchecked uses of
    // model below.
    if (sets.empty() || animal == nullptr) {
        return;
    }
    end = std::min(end, static_cast<int32_t>(sets.size()));
    // ApplyPatternSet paints the sets onto the animal itself, so the textures worn now are first
    // copied into the backup, and the end of the method puts them back from there. From here on
    // the texture selections in the backup are those worn at this moment.
    if (m_backup.Get() != nullptr) {
        model->CopyPartTexturePackages(*animal, *m_backup);
    }
    SendPlain(MsgType::SwitchToSnapshotFullBodyMode);
    model->SetSnapshotMode(true);
    for (int32_t i = first; i < end && m_services.thumbnails != nullptr; ++i) {
        const auto index = static_cast<uint32_t>(i);
        if (m_services.thumbnails->HasThumbnail(index)) {
            continue;
        }
        // Regenerates the coat itself, so the picture can be taken at once.
        ApplyPatternSet(i);
        m_services.thumbnails->RenderThumbnail(index);
    }
    model->SetSnapshotMode(false);
    SendPlain(MsgType::RevertFromSnapshotMode);
    if (m_backup.Get() != nullptr) {
        ApplyTextureSelections(*m_backup, true);
    }
}

// --- Colours, scale, personality, age and gender ---

void AnimalEditorScreen::SetColor(KRMessage* message) {
    const KRPropertyMap* payload = EditorPayload(message);
    // The fallback of -1 makes a message without an index be refused; 0 would have repainted the
    // first colour.
    const int32_t index = EditorRead<int32_t>(payload, "GUIButtonIndex", -1);
    IAnimalEditorModel* model = GetModel();
    if (index < 0 || model == nullptr) {
        return;
    }
    std::vector<EditorColor> colours;
    model->GetTextureColorIDList(colours);
    // An index past the list would write a colour the animal does not have.
    if (index >= static_cast<int32_t>(colours.size())) {
        return;
    }
    EditorColor colour;
    colour.red = EditorRead<float>(payload, "AnimalEditorColorRed", 0.0f);
    colour.green = EditorRead<float>(payload, "AnimalEditorColorGreen", 0.0f);
    colour.blue = EditorRead<float>(payload, "AnimalEditorColorBlue", 0.0f);
    // The order matters: the colour is stored, passed to the texture operations, and only then
    // baked into the coat. The icons show that coat too and are refreshed last.
    model->SetColor(index, colour);
    model->ApplyColorsToOps();
    model->RegenerateTextures();
    RefreshCoatPreviews();
    Invoke("setAnimalChanged");
}

void AnimalEditorScreen::OpenColorPicker() {
    IAnimalEditorModel* model = GetModel();
    IKRPropertyContainer* animal = GetAnimal();
    if (model == nullptr || animal == nullptr) {
        return;
    }
    // The backup keeps the colours the visit began with: taking the current ones into it here
    // made Reset colours after Surprise me keep the random colours.
    if (m_backup.Get() == nullptr) {
        m_backup = model->CaptureAppearance();
    }
    // Reset colours changes the coat the icons show.
    if (m_services.thumbnails != nullptr) {
        m_services.thumbnails->Reset(m_iconCount);
    }
    SendAnimalColors();
    std::vector<std::array<int32_t, 3>> palette;
    model->GetColorPalette(palette);
    for (const auto& colour : palette) {
        // Palette channels are whole numbers up to 255, while the animal's colours run from 0 to
        // 1: 51 becomes 0.2.
        m_colorArgs.SetFloat(0, static_cast<float>(colour[0]) / 255.0f);
        m_colorArgs.SetFloat(1, static_cast<float>(colour[1]) / 255.0f);
        m_colorArgs.SetFloat(2, static_cast<float>(colour[2]) / 255.0f);
        m_colorArgs.InvokeOn(m_movie, "addPaletteColor");
    }
    SendPlain(MsgType::SwitchToColorPickerCamera);
    Invoke("updateUI");
}

void AnimalEditorScreen::SendAnimalColors() {
    std::vector<EditorColor> colours;
    if (GetModel() != nullptr) {
        GetModel()->GetTextureColorIDList(colours);
    }
    for (const EditorColor& colour : colours) {
        m_colorArgs.SetFloat(0, colour.red);
        m_colorArgs.SetFloat(1, colour.green);
        m_colorArgs.SetFloat(2, colour.blue);
        m_colorArgs.InvokeOn(m_movie, "addAnimalColor");
    }
}

void AnimalEditorScreen::RefreshCoatPreviews() {
    // The icons already rendered picture the coat as it was: all are rendered again when the
    // movie next asks for its page.
    if (m_services.thumbnails != nullptr) {
        m_services.thumbnails->Reset(m_iconCount);
    }
    SendAnimalColors();
    Invoke("recolourIcons");
    Invoke("updateUI");
}

// Maps t from 0 to 1 onto the size range: with 0.8 to 1.2, a t of 0.25 gives 0.9. t is not clamped
// here, so callers must pass it within 0 to 1, as the present ones do.
void AnimalEditorScreen::SetScale(float t) {
    IAnimalEditorModel* model = GetModel();
    if (model == nullptr) {
        return;
    }
    float minimum = 1.0f;
    float maximum = 1.0f;
    model->GetScaleRange(minimum, maximum);
    model->SetEntityScale(minimum + (maximum - minimum) * t);
}

// The inverse of SetScale: with a range of 0.8 to 1.2, a scale of 1.1 gives 0.3 / 0.4 = 0.75.
// Without a model the answer is 0.
float AnimalEditorScreen::GetScaleSliderPosition() {
    IAnimalEditorModel* model = GetModel();
    if (model == nullptr) {
        return 0.0f;
    }
    float minimum = 1.0f;
    float maximum = 1.0f;
    model->GetScaleRange(minimum, maximum);
    // An empty range has no position within it.
    if (!(maximum != minimum)) {
        return 0.0f;
    }
    const float position =
        (EditorRead<float>(GetAnimal(), "EntityScale", 1.0f) - minimum) / (maximum - minimum);
    // A range holding NaN passes the test above, since NaN is unequal to everything, and is caught
    // here as 0. A scale outside the range is clamped to the nearer end.
    return std::isfinite(position) ? EditorClamp(position, 0.0f, 1.0f) : 0.0f;
}

void AnimalEditorScreen::SendSliderPosition(float position) {
    m_sliderArgs.SetFloat(0, position);
    m_sliderArgs.InvokeOn(m_movie, "setSliderPosition");
}

// Returns the name as the player reads it. Only a name containing an opening brace is tried as a
// text id; a typed name without one comes back as stored, and so does an id that has no
// translation. The optional flag says whether a translation was used, which SendAnimalName passes
// on so that typing replaces the name.
KRUnicodeString AnimalEditorScreen::ShownName(const IKRPropertyContainer* animal,
                                              bool* familyName) const {
    KRUnicodeString name =
        EditorRead<KRUnicodeString>(animal, "AnimalDisplayName", KRUnicodeString());
    KRUITextLocalizer* localizer =
        m_services.gui != nullptr ? m_services.gui->GetTextLocalizer() : nullptr;
    std::u16string shown;
    const bool translated = localizer != nullptr && name.Find(u'{') >= 0 &&
                            localizer->Translate(std::u16string(name.CStr()), shown) &&
                            !shown.empty();
    if (translated) {
        name.AssignChars(shown.data(), static_cast<uint32_t>(shown.size()));
    }
    if (familyName != nullptr) {
        *familyName = translated;
    }
    return name;
}

void AnimalEditorScreen::SendAnimalName() {
    // The name field is typed into: it starts from the name as shown (a new animal is named
    // with its family's text id), not from the id, which is no text to edit. A name still the
    // family's text id is one the player never typed: the field lets typing replace it.
    bool familyName = false;
    m_nameArgs.SetText(0, ShownName(GetAnimal(), &familyName));
    m_nameArgs.SetBool(1, familyName);
    m_nameArgs.InvokeOn(m_movie, "setAnimalName");
}

void AnimalEditorScreen::ResendNameAndScale() {
    SendAnimalName();
    // Written back before it is sent, so the animal's size and the slider agree even if the stored
    // scale lay outside its range.
    SetScale(GetScaleSliderPosition());
    SendSliderPosition(GetScaleSliderPosition());
    // Drops the looks kept for each gender and age. CaptureInto fills only empty slots, so this is
    // what allows newer looks to be kept.
    for (auto& snapshot : m_snapshots) {
        snapshot = nullptr;
    }
}

// Stores the typed name and sends it back, so the field shows what the animal now holds. A message
// without a name stores an empty one.
void AnimalEditorScreen::Rename(KRMessage* message) {
    const KRUnicodeString name = EditorRead<KRUnicodeString>(
        EditorPayload(message), "UnicodeStringValue", KRUnicodeString());
    if (IKRPropertyContainer* animal = GetAnimal()) {
        KRPropertyMap::SetUnicodeString(*animal, StringToken("AnimalDisplayName"), name);
    }
    SendAnimalName();
}

void AnimalEditorScreen::SetTrait(const char* key, uint32_t value) {
    if (IKRPropertyContainer* animal = GetAnimal()) {
        KRPropertyMap::SetUnsignedIntValue(*animal, StringToken(key), value);
    }
    Invoke("setAnimalChanged");
}

void AnimalEditorScreen::SendTraits() {
    const IKRPropertyContainer* animal = GetAnimal();
    m_traitArgs.SetUnsigned(0, EditorRead<uint32_t>(animal, "PersonalityTrust", 0));
    m_traitArgs.SetUnsigned(1, EditorRead<uint32_t>(animal, "PersonalityNeeds", 0));
    m_traitArgs.SetUnsigned(2, EditorRead<uint32_t>(animal, "PersonalityAudio", 0));
    m_traitArgs.InvokeOn(m_movie, "setHighlightedTraits");
}

void AnimalEditorScreen::SendGenderAge() {
    const IKRPropertyContainer* animal = GetAnimal();
    m_genderAgeArgs.SetBool(0, EditorRead<bool>(animal, "IsFemaleAnimal", false));
    m_genderAgeArgs.SetBool(1, EditorRead<bool>(animal, "IsBabyAnimal", false));
    m_genderAgeArgs.InvokeOn(m_movie, "setHighlightedGenderAge");
}

// Picks one of the performances the model has for the option and queues it; with none, the animal
// stays silent. With the UI sound, the voice service also gets the sound, its switch and the delay
// before the behaviour; without it, the behaviour alone is queued.
void AnimalEditorScreen::PlayVoice(int32_t option, bool withUiSound) {
    IAnimalEditorModel* model = GetModel();
    if (model == nullptr || m_services.voice == nullptr) {
        return;
    }
    std::vector<EditorVoicePerformance> performances;
    model->GetVoicePerformances(option, performances);
    if (performances.empty()) {
        return;
    }
    const int32_t count = static_cast<int32_t>(performances.size());
    const int32_t pick = m_services.random != nullptr ? m_services.random->RandomInt(0, count) : 0;
    // The clamp keeps the index valid even if the generator returns its upper bound: with 3
    // performances, a pick of 3 becomes 2. The other random picks in this class do the same.
    const EditorVoicePerformance& chosen =
        performances[static_cast<size_t>(std::clamp(pick, 0, count - 1))];
    if (withUiSound) {
        m_services.voice->QueueResponse(chosen.uiSoundName, model->GetVoiceSoundSwitch(),
                                        chosen.behaviourName, chosen.delayAfterSound);
    } else {
        m_services.voice->QueueBehaviour(chosen.behaviourName);
    }
}

void AnimalEditorScreen::PlayPersonalityVoice() {
    PlayVoice(static_cast<int32_t>(EditorRead<uint32_t>(GetAnimal(), "PersonalityAudio", 1)),
              false);
}

// Fills the slot only while it is empty. A look already kept there stays until ResendNameAndScale
// clears it.
void AnimalEditorScreen::CaptureInto(int32_t slot) {
    if (m_snapshots[static_cast<size_t>(slot)].Get() == nullptr && GetModel() != nullptr) {
        m_snapshots[static_cast<size_t>(slot)] = GetModel()->CaptureAppearance();
    }
}

void AnimalEditorScreen::RestoreLook(int32_t slot) {
    // Copying the pointer holds a reference, so the look stays alive while it is applied even if
    // its slot is cleared meanwhile.
    const KRIntrusivePointer<IKRPropertyContainer> snapshot =
        m_snapshots[static_cast<size_t>(slot)];
    if (snapshot.Get() != nullptr) {
        ApplyMorphSelections(*snapshot);
        ApplyTextureSelections(*snapshot, true);
    } else {
        // No look was kept for this gender and age yet, so the categories are rebuilt for the
        // flags the animal has now.
        GetModel()->RebuildCategories();
    }
}

// Returns false and changes nothing when there is no animal or the flag already has this value, so
// pressing the active button does not disturb the look. The outgoing look is captured before the
// flag is written, because the slot is worked out from the old flags. An adult male turned young
// is kept in slot 0, and ShowKeptLook then reads slot 1.
bool AnimalEditorScreen::SwitchLookFlag(const char* key, bool on) {
    IKRPropertyContainer* animal = GetAnimal();
    if (animal == nullptr || on == EditorRead<bool>(animal, key, false)) {
        return false;
    }
    CaptureInto(EditorSnapshotIndex(EditorRead<bool>(animal, "IsFemaleAnimal", false),
                                    EditorRead<bool>(animal, "IsBabyAnimal", false)));
    KRPropertyMap::SetBool(*animal, StringToken(key), on);
    return true;
}

void AnimalEditorScreen::ShowKeptLook() {
    IKRPropertyContainer* animal = GetAnimal();
    RestoreLook(EditorSnapshotIndex(EditorRead<bool>(animal, "IsFemaleAnimal", false),
                                    EditorRead<bool>(animal, "IsBabyAnimal", false)));
    // RestoreLook refreshes the animal only where a selection changed, so shape and coat are
    // brought up to date here for every case.
    GetModel()->ApplyMorphWeights();
    GetModel()->RegenerateTextures();
    // The look kept for the other gender or age has its own parts and coat: the grid shown
    // and its icons follow them.
    ShowCurrentGrid();
}

void AnimalEditorScreen::SetGender(int32_t state) {
    // 1 means female and any other value male, so a message without a state selects male. SetAge
    // treats its state in the same way, with 1 for young.
    if (SwitchLookFlag("IsFemaleAnimal", state == 1)) {
        ShowKeptLook();
    }
}

void AnimalEditorScreen::SetAge(int32_t state) {
    const bool baby = state == 1;
    if (!SwitchLookFlag("IsBabyAnimal", baby)) {
        return;
    }
    IKRPropertyContainer* animal = GetAnimal();
    // The needs and the voice are the traits the player picks with their own buttons: the age
    // leaves them as picked (a new baby starts with a baby's, SetDefaultPersonality).
    KRPropertyMap::SetStringToken(*animal, StringToken("Personality"),
                                  StringToken(baby ? "PersonalityBrave" : "PersonalityPlayful"));
    ShowKeptLook();
    // The size goes with the age, so it is applied after the flag has been switched. OnMessage
    // reads the slider position only after this.
    GetModel()->ApplyEntityScale();
    SendTraits();
    Invoke("updateUI");
}

// Builds a random animal in layers: a template as the base, the categories rebuilt to suit it,
// then size, parts and textures, then the colours. The colours come last so that they are shifted
// from those the chosen look has. Shape and coat are refreshed once after all of this, and the
// grid and icons follow.
void AnimalEditorScreen::Randomize() {
    IAnimalEditorModel* model = GetModel();
    if (model == nullptr || GetAnimal() == nullptr) {
        return;
    }
    RandomTemplate();
    model->RebuildCategories();
    SetScale(m_services.random != nullptr ? m_services.random->RandomFloat(0.0f, 1.0f) : 0.0f);
    RandomizeSelections();
    RandomizeColors();
    model->ApplyMorphWeights();
    model->RegenerateTextures();
    const float position = GetScaleSliderPosition();
    SetScale(position);
    SendSliderPosition(position);
    TriggerBouncyScale();
    RefreshCoatPreviews();
    ShowCurrentGrid();
    Invoke("setAnimalChanged");
}

void AnimalEditorScreen::RandomizeSelections() {
    IAnimalEditorModel* model = GetModel();
    IRandomGenerator* random = m_services.random;
    if (random == nullptr) {
        return;
    }
    std::vector<EditorCategory> categories;
    model->GetCategoryList(categories);
    for (const EditorCategory& category : categories) {
        // Parts and textures each get their own roll against their own chance, so a category can
        // change one and keep the other.
        for (int32_t kind = 0; kind < 2; ++kind) {
            const int32_t chance =
                kind == 0 ? category.randomChanceParts : category.randomChanceTextures;
            // The lowest roll is 1, so a chance of 0 never passes, while 100 passes for any roll
            // up to 100. A chance of 30 lets rolls 1 to 30 through.
            if (chance < random->RandomInt(1, 100)) {
                continue;
            }
            std::vector<EditorGridEntry> list;
            if (kind == 0) {
                model->GetPartList(category.name, list);
            } else {
                model->GetTextureGroupList(category.name, list);
            }
            std::vector<StringToken> candidates;
            for (const EditorGridEntry& entry : list) {
                // Only entries meant for random use and not locked can be drawn, so the player is
                // not given something still to be unlocked. With none left, the category keeps
                // what it has.
                if (entry.useRandom && !IsListLocked(entry, nullptr)) {
                    candidates.push_back(entry.name);
                }
            }
            if (candidates.empty()) {
                continue;
            }
            const int32_t count = static_cast<int32_t>(candidates.size());
            const StringToken pick = candidates[static_cast<size_t>(
                std::clamp(random->RandomInt(0, count), 0, count - 1))];
            if (kind == 0) {
                ChangePart(category.name, CurrentPart(category.name), pick);
            } else {
                ChangeTexture(category.name, CurrentTexture(category.name), pick);
            }
        }
    }
}

// Shifts the existing colours in a manner drawn by variant: 0 and 5 use one offset for all
// colours, in HSV and RGB respectively; 1, 3 and 4 draw an HSV offset for each colour, and 2 an
// RGB one. A variant outside these leaves the colours as they are. The coat is not regenerated
// here; Randomize does that.
void AnimalEditorScreen::RandomizeColors() {
    IAnimalEditorModel* model = GetModel();
    IRandomGenerator* random = m_services.random;
    if (random == nullptr) {
        return;
    }
    std::vector<EditorColor> colours;
    model->GetTextureColorIDList(colours);
    const int32_t variant = random->RandomInt(0, 6);
    // Drawn once before the loop, so all colours move together and keep their relation to one
    // another.
    EditorHsvOffset shared;
    float sharedRgb[3] = {0.0f, 0.0f, 0.0f};
    if (variant == 0) {
        shared.hue = random->RandomFloat(-36.0f, 36.0f);
        shared.saturation = random->RandomFloat(-0.05f, 0.05f);
        shared.value = random->RandomFloat(-0.05f, 0.05f);
    } else if (variant == 5) {
        for (float& offset : sharedRgb) {
            offset = random->RandomFloat(-0.125f, 0.125f);
        }
    }
    for (size_t i = 0; i < colours.size(); ++i) {
        EditorColor colour = colours[i];
        if (variant == 0) {
            colour = EditorShiftHsv(colour, shared);
        } else if (variant == 1 || variant == 3 || variant == 4) {
            // Variant 1 moves the hue by up to 18 degrees and the rest by 0.05; variant 3 moves it
            // by up to 36 but leaves the brightness alone; variant 4 moves it by only 8, with up
            // to 0.1 in saturation and value.
            const float hueRange = variant == 1 ? 18.0f : variant == 3 ? 36.0f : 8.0f;
            const float range = variant == 4 ? 0.1f : 0.05f;
            EditorHsvOffset offset;
            offset.hue = random->RandomFloat(-hueRange, hueRange);
            offset.saturation = random->RandomFloat(-range, range);
            offset.value = variant == 3 ? 0.0f : random->RandomFloat(-range, range);
            colour = EditorShiftHsv(colour, offset);
        } else if (variant == 2) {
            // Drawn into locals one after another: C++ leaves the evaluation order of function
            // arguments open, so draws made inside the call could land in different channels from
            // one build to another.
            const float red = random->RandomFloat(-0.25f, 0.25f);
            const float green = random->RandomFloat(-0.25f, 0.25f);
            const float blue = random->RandomFloat(-0.25f, 0.25f);
            colour = EditorShiftRgb(colour, red, green, blue);
        } else if (variant == 5) {
            colour = EditorShiftRgb(colour, sharedRgb[0], sharedRgb[1], sharedRgb[2]);
        }
        model->SetColor(static_cast<int32_t>(i), colour);
    }
    model->ApplyColorsToOps();
}

// --- Templates, saving and export ---

void AnimalEditorScreen::ApplyTemplate() {
    // Puts back the look kept when the editor was left, then lays the chosen template over it.
    // With template id 0 it stops after the first step, and the animal returns from the cards as
    // it was.
    IAnimalEditorModel* model = GetModel();
    IKRPropertyContainer* animal = GetAnimal();
    if (model == nullptr || animal == nullptr) {
        return;
    }
    if (m_backup.Get() != nullptr) {
        model->ApplyDescription(*m_backup, false);
        // Used up here; Activate captures a new backup once the template is on.
        m_backup = nullptr;
    }
    if (m_templateId == 0) {
        model->ApplyMorphWeights();
        model->RegenerateTextures();
        return;
    }
    // Noted before the description is applied and written back at the end, so the template cannot
    // replace the name the player gave. RandomTemplate does the same.
    const KRUnicodeString name =
        EditorRead<KRUnicodeString>(animal, "AnimalDisplayName", KRUnicodeString());
    if (m_services.families != nullptr) {
        const KRIntrusivePointer<IKRPropertyContainer> description =
            m_services.families->FindTemplateDataByGuid(m_templateId);
        if (description.Get() != nullptr) {
            model->ApplyDescription(*description, false);
            // A template is an adult's or a young one's look: the animal takes its age too, and
            // the size that goes with it, before the parts a young one may not have are listed.
            // The nursery makes young ones only.
            const bool baby = EditorRead<bool>(animal, "IsBabyAnimal", false);
            // A template that does not state an age falls back to the animal's own, which leaves
            // the age alone. An adult template turns a young animal adult, except in the nursery,
            // where only its look is taken.
            const bool templateBaby = EditorRead<bool>(description.Get(), "IsBabyAnimal", baby);
            if (templateBaby != baby && !(m_babyMode && !templateBaby)) {
                KRPropertyMap::SetBool(*animal, StringToken("IsBabyAnimal"), templateBaby);
                model->ApplyEntityScale();
            }
        }
    }
    model->RebuildCategories();
    KRPropertyMap::SetUnicodeString(*animal, StringToken("AnimalDisplayName"), name);
}

// Applies only after a template was taken, that is with m_templateId set. A young animal gets the
// brave personality and voice 2, an adult the playful one and voice 1; both start with needs 0 and
// trust 2, the value of the high trust button.
void AnimalEditorScreen::SetDefaultPersonality() {
    IKRPropertyContainer* animal = GetAnimal();
    if (m_templateId == 0 || animal == nullptr) {
        return;
    }
    const bool baby = EditorRead<bool>(animal, "IsBabyAnimal", false);
    KRPropertyMap::SetUnsignedIntValue(*animal, StringToken("PersonalityNeeds"), 0);
    KRPropertyMap::SetStringToken(*animal, StringToken("Personality"),
                                  StringToken(baby ? "PersonalityBrave" : "PersonalityPlayful"));
    KRPropertyMap::SetUnsignedIntValue(*animal, StringToken("PersonalityAudio"), baby ? 2 : 1);
    KRPropertyMap::SetUnsignedIntValue(*animal, StringToken("PersonalityTrust"), 2);
}

void AnimalEditorScreen::LoadDefaultTemplate() {
    IAnimalEditorModel* model = GetModel();
    IKRPropertyContainer* animal = GetAnimal();
    if (model == nullptr || animal == nullptr || m_services.families == nullptr) {
        return;
    }
    std::vector<EditorTemplate> templates;
    m_services.families->GetInstanceTemplates(model->GetFamily(), templates);
    // Without a template the animal stays as the session prepared it.
    if (templates.empty() || templates.front().description.Get() == nullptr) {
        return;
    }
    // Set before SetDefaultPersonality is called below, which returns at once while the id is 0.
    m_templateId = templates.front().guid;
    model->ApplyDescriptionAndParts(*templates.front().description, false);
    // If the template's age does not suit the mode, SetAge switches it and refreshes shape and
    // coat on the way. Otherwise the refresh has to be done here.
    if (m_babyMode != EditorRead<bool>(animal, "IsBabyAnimal", false)) {
        SetAge(m_babyMode ? 1 : 0);
    } else {
        model->ApplyMorphWeights();
        model->RegenerateTextures();
    }
    SetDefaultPersonality();
}

void AnimalEditorScreen::RandomTemplate() {
    IAnimalEditorModel* model = GetModel();
    IKRPropertyContainer* animal = GetAnimal();
    if (model == nullptr || animal == nullptr || m_services.families == nullptr) {
        return;
    }
    std::vector<EditorTemplate> templates;
    m_services.families->GetInstanceTemplates(model->GetFamily(), templates);
    // Holds pointers into templates, which must not grow or shrink while they are in use.
    std::vector<const EditorTemplate*> candidates;
    for (const EditorTemplate& entry : templates) {
        UIItemInfo info;
        if (m_services.itemInfo != nullptr) {
            m_services.itemInfo->GetItemInfo(entry.unlockableId, info);
        }
        if (!info.locked && entry.useRandom) {
            candidates.push_back(&entry);
        }
    }
    if (candidates.empty()) {
        return;
    }
    const int32_t count = static_cast<int32_t>(candidates.size());
    const int32_t pick = m_services.random != nullptr ? m_services.random->RandomInt(0, count) : 0;
    const EditorTemplate& chosen = *candidates[static_cast<size_t>(std::clamp(pick, 0, count - 1))];
    if (chosen.guid == 0) {
        return;
    }
    const KRUnicodeString name =
        EditorRead<KRUnicodeString>(animal, "AnimalDisplayName", KRUnicodeString());
    m_templateId = chosen.guid;
    const KRIntrusivePointer<IKRPropertyContainer> description =
        m_services.families->FindTemplateDataByGuid(m_templateId);
    if (description.Get() != nullptr) {
        model->ApplyDescription(*description, false);
    }
    KRPropertyMap::SetUnicodeString(*animal, StringToken("AnimalDisplayName"), name);
}

// Draws favourites without repeats by removing each pick from the candidates. The loop ends at
// three picks or with one candidate left: four candidates give three, two give one, and a single
// one gives none. Without a generator the list set is empty. The model is used unchecked, as Save
// has tested it before calling.
void AnimalEditorScreen::MakeFavoritesList() {
    IAnimalEditorModel* model = GetModel();
    std::vector<StringToken> candidates;
    if (m_services.families != nullptr) {
        m_services.families->GetFavoriteCandidates(
            EditorRead<StringToken>(GetAnimal(), "AnimalFamily", StringToken()),
            EditorRead<bool>(GetAnimal(), "IsBabyAnimal", false), candidates);
    }
    std::vector<StringToken> picks;
    while (candidates.size() > 1 && picks.size() < kEditorMaxFavorites &&
           m_services.random != nullptr) {
        const int32_t count = static_cast<int32_t>(candidates.size());
        const auto index =
            static_cast<size_t>(std::clamp(m_services.random->RandomInt(0, count), 0, count - 1));
        picks.push_back(candidates[index]);
        candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(index));
    }
    model->SetFavorites(picks);
}

// Makes the copy that both Save and Export build on. It carries no GUID: Save writes the right one
// afterwards, and Export leaves it out. The picture is put into the copy and, if asked for, also
// returned through imageOut. The result is null when the model gives no copy, and callers must
// test for that.
KRIntrusivePointer<IKRPropertyContainer>
AnimalEditorScreen::BuildExportCopy(bool large, KRIntrusivePointer<KRURefCounted>* imageOut) {
    KRIntrusivePointer<IKRPropertyContainer> copy = GetModel()->CopyInstanceData();
    if (copy.Get() == nullptr) {
        return copy;
    }
    copy->Remove(StringToken("GUID"));
    KRIntrusivePointer<KRURefCounted> image;
    if (m_services.snapshots != nullptr) {
        image = m_services.snapshots->Snapshot(large);
    }
    if (imageOut != nullptr) {
        *imageOut = image;
    }
    KRPropertyMap::SetObjectRef(*copy, StringToken("Thumbnail"), image);
    KRPropertyMap::SetBool(*copy, StringToken("DoBakeMorphedVertices"), true);
    return copy;
}

// Stores a copy of the animal in the player's collection. A re-edited animal, or one saved before
// in this visit, keeps its id and its key; only a first save takes a new id and draws favourites.
void AnimalEditorScreen::Save() {
    IAnimalEditorModel* model = GetModel();
    if (model == nullptr || GetAnimal() == nullptr || m_services.saved == nullptr) {
        return;
    }
    // A new animal saved once in this visit is saved over from then on: it is the same
    // animal, not another one.
    const uint32_t savedAs = m_reEditId != 0 ? m_reEditId : m_editedAnimalId;
    if (savedAs == 0) {
        // Done before the copy is made, so that the favourites are part of what is stored.
        MakeFavoritesList();
    }
    StringToken key = m_services.saved->GetNewKey();
    // The copy keeps the trust the player picked: shown again when the animal is edited
    // again, and the baseline its trust starts from in the park.
    KRIntrusivePointer<IKRPropertyContainer> copy = BuildExportCopy(false);
    if (copy.Get() == nullptr) {
        return;
    }
    if (savedAs != 0) {
        m_editedAnimalId = savedAs;
        // The new key fetched above is only the default. An animal still in the store is written
        // over its old entry; one no longer found there goes under the new key with its old id.
        const StringToken stored = m_services.saved->FindKey(savedAs);
        if (!stored.IsEmpty()) {
            key = stored;
        }
    } else {
        m_editedAnimalId = m_services.ids != nullptr ? m_services.ids->NextAnimalId() : 0;
    }
    KRPropertyMap::SetUnsignedIntValue(*copy, StringToken("GUID"), m_editedAnimalId);
    m_services.saved->StoreAnimal(key, *copy);
    // The saved animal is no longer measured against the old look: Reset does nothing until a new
    // backup is captured. The id in m_editedAnimalId stays, and by it Exit knows the animal was
    // saved.
    m_backup = nullptr;
    m_templateId = 0;
}

// Writes the animal to a file of its own. When a file for it exists and forced is false, nothing
// is written and the movie shows a warning; the ForceExport action then calls this again with
// forced set.
void AnimalEditorScreen::Export(bool forced) {
    if (GetModel() == nullptr || GetAnimal() == nullptr || m_services.exported == nullptr) {
        return;
    }
    KRIntrusivePointer<KRURefCounted> image;
    KRIntrusivePointer<IKRPropertyContainer> copy = BuildExportCopy(true, &image);
    if (copy.Get() == nullptr) {
        return;
    }
    // The picture travels to Write as a separate argument, so the copy need not hold it as well.
    copy->Remove(StringToken("Thumbnail"));
    // The file names its family, by which the import lists it, and the name the player reads
    // (a new animal's is its family's text id), which also names the file.
    const StringToken familyKey("AnimalFamily");
    if (EditorRead<StringToken>(copy.Get(), "AnimalFamily", StringToken()).IsEmpty()) {
        KRPropertyMap::SetStringToken(*copy, familyKey, GetModel()->GetFamily());
    }
    KRPropertyMap::SetUnicodeString(*copy, StringToken("AnimalDisplayName"), ShownName(copy.Get()));
    if (!forced && m_services.exported->Exists(*copy)) {
        Invoke("showExportOverwriteWarning");
        return;
    }
    const bool ok = m_services.exported->Write(*copy, image.Get());
    m_flagArgs.SetBool(0, ok);
    m_flagArgs.InvokeOn(m_movie, "showExportResult");
}

void AnimalEditorScreen::RemoveSavedAnimal() {
    if (m_reEditId != 0 && m_services.saved != nullptr) {
        m_services.saved->RemoveAnimal(m_reEditId);
        // Gone: the way out must not hand the id on to a slot or the list, nor may a later
        // save bring it back under that id.
        if (m_editedAnimalId == m_reEditId) {
            m_editedAnimalId = 0;
        }
        m_reEditId = 0;
    }
}

void AnimalEditorScreen::OnGuiAction(KRMessage* message) {
    const StringToken action =
        EditorRead<StringToken>(EditorPayload(message), "UIAction", StringToken());
    // An empty action counts as a request for the template cards. The changed flag comes from the
    // movie, which is about to close, so it is kept here until Activate restores it on the way
    // back.
    if (action.IsEmpty() || action == StringToken("AnimalTemplatesSelected")) {
        m_changedBeforeCards = EditorRead<bool>(EditorPayload(message), "AnimalChanged", false);
        Exit(kEditorActionTemplates);
    } else if (action == StringToken("Export")) {
        Export(false);
    } else if (action == StringToken("ForceExport")) {
        Export(true);
    } else if (action == StringToken("ShowExportFolder")) {
        std::string folder;
        // The call fills in the folder even as it reports failure, and the notice uses that to
        // tell the player which folder could not be shown.
        if (m_services.exported != nullptr && !m_services.exported->OpenExportFolder(folder)) {
            TellFolderNotShown(m_messages, folder);
        }
    } else if (action == StringToken("Remove")) {
        RemoveSavedAnimal();
    }
}

// --- Sends ---

void AnimalEditorScreen::TriggerBouncyScale() {
    if (m_messages != nullptr && GetModel() != nullptr) {
        KRIntrusivePointer<KRMessage> bounce(new KRMessage(MsgType::TriggerBouncyScale));
        // Sent to the edited animal's own key and not to all listeners, so that only this animal
        // bounces.
        m_messages->SendToTarget(GetModel()->GetAnimalTargetKey(), bounce.Get());
    }
}

void AnimalEditorScreen::SendPlain(int32_t type) {
    screen_messages::SendPlain(m_messages, type);
}

void AnimalEditorScreen::Invoke(const char* function) {
    InvokeIfLoaded(m_movie, function);
}
