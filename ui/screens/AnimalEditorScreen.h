#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/refs/KRURefCounted.h"
#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringToken.h"
#include "ui/EditorCategoryListener.h"
#include "ui/GuiArgumentList.h"

#include <array>
#include <cstdint>
#include <vector>

class AnimalInfoScreen;
class GUILayout;
class IAnimalEditorSession;
class IAnimalIdSource;
class IEditorFamilyData;
class IEditorSnapshotService;
class IEditorThumbnails;
class IEditorVoiceResponder;
class IExportedAnimalStore;
class IGuiManager;
class IKRPropertyContainer;
class IRandomGenerator;
class ISavedAnimalStore;
class KRPropertyMap;
class KRPropertyMapMessage;
class StringTokenMessage;
class UIItemInfoProvider;
class UIStateMachine;
struct EditorGridEntry;

// The animal editor: the player shapes one animal of a family in the viewing pen (parts,
// textures, pattern sets, colours, size, personality, gender and age), starts from a template
// or at random, saves it, exports it as an image file, and leaves through the menu flow.
class AnimalEditorScreen final : public EditorCategoryListener {
public:
    struct Services {
        IGuiManager* gui = nullptr;
        IEditorFamilyData* families = nullptr;
        IAnimalEditorSession* session = nullptr;
        AnimalInfoScreen* animalInfo = nullptr;
        UIItemInfoProvider* itemInfo = nullptr;
        IEditorSnapshotService* snapshots = nullptr;
        IRandomGenerator* random = nullptr;
        IEditorVoiceResponder* voice = nullptr;
        IEditorThumbnails* thumbnails = nullptr;
        UIStateMachine* states = nullptr;
        ISavedAnimalStore* saved = nullptr;
        IExportedAnimalStore* exported = nullptr;
        IAnimalIdSource* ids = nullptr;
    };

    static constexpr int32_t kGridParts = 0;
    static constexpr int32_t kGridTextures = 1;
    static constexpr int32_t kGridPatternSets = 2;

    // Nothing is owned; every service outlives the screen (null ones skip what needs them).
    AnimalEditorScreen(KRMessageManager* messages, IAnimalEditorModel* model,
                       const Services& services);
    ~AnimalEditorScreen() override;

    void OnMessage(KRMessage* message) override;

    bool ChangePart(const StringToken& category, const StringToken& oldPart,
                    const StringToken& newPart) override;
    bool ChangeTexture(const StringToken& category, const StringToken& oldTexture,
                       const StringToken& newTexture) override;

    void Close();
    void Exit(int32_t action);

    // Scale: min + (max - min) * t; the position of "EntityScale" within the range, 0 ... 1.
    void SetScale(float t);
    float GetScaleSliderPosition();

    void SelectCategory(const StringToken& category);
    void ApplyPatternSet(int32_t index);
    void ApplyMorphSelections(const IKRPropertyContainer& source);
    void ApplyTextureSelections(const IKRPropertyContainer& source, bool refresh);
    void SetGender(int32_t state);
    void SetAge(int32_t state);
    void Randomize();
    void ApplyTemplate();
    void LoadDefaultTemplate();
    void RandomTemplate();
    void SetDefaultPersonality();
    void Save();
    void Export(bool forced);

    uint32_t GetTemplateId() const { return m_templateId; }
    uint32_t GetReEditId() const { return m_reEditId; }
    uint32_t GetEditedAnimalId() const { return m_editedAnimalId; }
    bool IsTemplatePending() const { return m_templatePending; }
    bool IsBabyMode() const { return m_babyMode; }
    bool IsDeveloperMode() const { return m_developerMode; }
    int32_t GetGridContext() const { return m_gridContext; }
    const StringToken& GetCurrentCategory() const { return m_category; }
    IKRPropertyContainer* GetBackup() const { return m_backup.Get(); }
    // Index (female ? 2 : 0) + (baby ? 1 : 0); null while the slot is empty.
    IKRPropertyContainer* GetSnapshot(int32_t index) const;

private:
    void Activate();
    void OnGuiAction(KRMessage* message);
    void SelectPart(const StringToken& name);
    void SelectTexture(const StringToken& name);
    void SetPartWeight(float weight);
    void SendPartList(const StringToken& category);
    // The first category with patterns; empty when none has any.
    StringToken FirstPatternedCategory();
    void SendTextureList(const StringToken& category);
    // Marks the current entry of a part or texture list, then sends the list.
    void SendGrid(const std::vector<EditorGridEntry>& list, int32_t context,
                  const StringToken& current, const char* function);
    void SendGridItems(const std::vector<EditorGridEntry>& list, const char* function);
    void SendPatternSets();
    void SendCategories();
    void ShowCategories();
    void ShowCommonPanel();
    // The part or texture list shown, sent again for the animal's current selection.
    void ShowCurrentGrid();
    void Reset(const StringToken& action);
    void PrepareIcons(int32_t minIndex, int32_t maxIndex);
    void SendSnapshotCamera(const StringToken& category);
    void RenderPartIcons(int32_t first, int32_t end);
    void RenderTextureIcons(int32_t first, int32_t end);
    void RenderPatternSetIcons(int32_t first, int32_t end);
    void SetColor(KRMessage* message);
    void OpenColorPicker();
    void SendAnimalColors();
    // After the coat changed: the swatches and the grid's icons picture the coat as it is now.
    void RefreshCoatPreviews();
    void ResendNameAndScale();
    void Rename(KRMessage* message);
    void SetTrait(const char* key, uint32_t value);
    void SendTraits();
    void SendGenderAge();
    void SendSliderPosition(float position);
    void SendAnimalName();
    // The animal's name as the player reads it: a text id in the current language.
    // familyName, when given, tells whether the name is still a text id (the family's).
    KRUnicodeString ShownName(const IKRPropertyContainer* animal, bool* familyName = nullptr) const;
    void PlayVoice(int32_t option, bool withUiSound);
    void PlayPersonalityVoice();
    void CaptureInto(int32_t slot);
    void RestoreLook(int32_t slot);
    // Each age and sex keeps its own look: keeps the present one under the animal's present age
    // and sex and sets the flag; false, and nothing kept, when the flag already has the value.
    bool SwitchLookFlag(const char* key, bool on);
    // Brings back the look kept under the animal's age and sex, on the pen's animal.
    void ShowKeptLook();
    void RandomizeSelections();
    void RandomizeColors();
    void MakeFavoritesList();
    // The picture also goes to imageOut when given.
    KRIntrusivePointer<IKRPropertyContainer>
    BuildExportCopy(bool large, KRIntrusivePointer<KRURefCounted>* imageOut = nullptr);
    void RemoveSavedAnimal();
    void ShowAnimalInfo();
    void TriggerBouncyScale();
    void SendPlain(int32_t type);
    void Invoke(const char* function);
    StringToken CurrentPart(const StringToken& category);
    StringToken CurrentTexture(const StringToken& category);
    bool IsListLocked(const EditorGridEntry& entry, KRUnicodeString* text) const;

    KRMessageManager* m_messages;
    Services m_services;
    StringToken m_guiName;
    GUILayout* m_movie = nullptr;
    GuiArgumentList m_colorArgs;
    GuiArgumentList m_gridArgs;
    GuiArgumentList m_patternArgs;
    GuiArgumentList m_categoryArgs;
    GuiArgumentList m_sliderArgs;
    GuiArgumentList m_nameArgs;
    GuiArgumentList m_commonArgs;
    GuiArgumentList m_intArgs;
    GuiArgumentList m_traitArgs;
    GuiArgumentList m_genderAgeArgs;
    GuiArgumentList m_contextArgs;
    GuiArgumentList m_flagArgs;
    KRIntrusivePointer<KRPropertyMap> m_inputMode;
    KRIntrusivePointer<IKRPropertyContainer> m_backup;
    std::vector<KRIntrusivePointer<IKRPropertyContainer>> m_snapshots;
    KRIntrusivePointer<StringTokenMessage> m_cameraView;
    KRIntrusivePointer<KRPropertyMapMessage> m_musicOn;
    KRIntrusivePointer<KRPropertyMapMessage> m_musicOff;
    uint32_t m_templateId = 0;
    StringToken m_category;
    uint32_t m_reEditId = 0;
    uint32_t m_editedAnimalId = 0;
    bool m_templatePending = false;
    // Whether the animal had unsaved changes when the player went to the partner cards.
    bool m_changedBeforeCards = false;
    bool m_babyMode = false;
    bool m_developerMode = false;
    int32_t m_gridContext = kGridParts;
    // How many icons the grid the movie holds has.
    uint32_t m_iconCount = 0;
};
