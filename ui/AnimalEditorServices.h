#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/refs/KRURefCounted.h"
#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringToken.h"
#include "ui/GUIImageProvider.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class IKRPropertyContainer;

// What the animal editor's screens need of the editor's data, session and stores. The
// progression side implements these; boot/ hands named stand-ins over until it does.

// One entry of the layout's "EditorCategoryList".
struct EditorCategory {
    StringToken name;
    StringToken icon;
    KRUnicodeString displayName;
    // Empty when the category keeps the current view.
    StringToken cameraView;
    int32_t randomChanceParts = 50;
    int32_t randomChanceTextures = 50;
};

// One part or texture of a category's list as built for the animal.
struct EditorGridEntry {
    StringToken name;
    // Parts only; empty for a part without a morph and for every texture.
    StringToken morphName;
    bool hasUnlockList = false;
    std::vector<StringToken> unlockIds;
    bool useRandom = true;
};

// One of the family's pattern sets: texture packages for several body parts at once.
struct EditorPatternSet {
    StringToken nameLocId;
    StringToken unlockableId;
    // Body part, texture package.
    std::vector<std::pair<StringToken, StringToken>> selections;
};

// One entry of an animal's "AnimalPartSelectionList".
struct EditorPartSelection {
    StringToken bodyPart;
    StringToken morphPackage;
    StringToken texturePackage;
    float morphWeight = 0.0f;
};

struct EditorColor {
    float red = 0.0f;
    float green = 0.0f;
    float blue = 0.0f;
};

struct EditorVoicePerformance {
    StringToken behaviourName;
    StringToken uiSoundName;
    float delayAfterSound = 1.0f;
};

// One of the family's instance templates, in catalog order.
struct EditorTemplate {
    KRIntrusivePointer<IKRPropertyContainer> description;
    uint32_t guid = 0;
    StringToken unlockableId;
    bool useRandom = true;
};

// The edited animal with its editor data and preview. Every operation does nothing (or answers
// empty) while no animal is in the pen.
class IAnimalEditorModel {
public:
    virtual ~IAnimalEditorModel() = default;

    // The edited animal's properties; null without an animal.
    virtual IKRPropertyContainer* GetAnimal() = 0;
    // The key that "TriggerBouncyScale" is addressed to; 0 without an animal.
    virtual int32_t GetAnimalTargetKey() const = 0;
    virtual StringToken GetFamily() const = 0;

    // Layout data ("EditorLayoutData").
    virtual void GetCategoryList(std::vector<EditorCategory>& out) = 0;
    // False when the category is unknown; out holds the list filtered for the animal.
    virtual bool GetPartList(const StringToken& category, std::vector<EditorGridEntry>& out) = 0;
    virtual bool GetTextureGroupList(const StringToken& category,
                                     std::vector<EditorGridEntry>& out) = 0;
    // The first palette of "EditorColorPaletteList" (0 ... 255 per channel).
    virtual void GetColorPalette(std::vector<std::array<int32_t, 3>>& out) = 0;
    // A part's "EditorMorphName" (empty when none) and "EditorMorphEffectLevel".
    virtual StringToken GetPartMorphName(const StringToken& category, const StringToken& part) = 0;
    virtual float GetPartMorphLevel(const StringToken& category, const StringToken& part) = 0;
    virtual StringToken GetVoiceSoundSwitch() = 0;
    virtual void GetVoicePerformances(int32_t option, std::vector<EditorVoicePerformance>& out) = 0;

    // Both false, with nothing changed, when old and new are the same name.
    virtual bool ChangePart(const StringToken& category, const StringToken& oldPart,
                            const StringToken& newPart) = 0;
    virtual bool ChangeTexture(const StringToken& category, const StringToken& oldGroup,
                               const StringToken& newGroup) = 0;
    // A part or texture not in its category's list becomes the list's first.
    virtual void RebuildCategories() = 0;
    // The animal's size range: the baby range for a baby.
    virtual void GetScaleRange(float& minimum, float& maximum) = 0;
    // Also tells the editor camera ("AdjustCameraScaleFactor") and the preview.
    virtual void SetEntityScale(float scale) = 0;
    // Keeps "EntityScale" inside the range of the animal's age.
    virtual void ApplyEntityScale() = 0;
    virtual void RefreshPreview() = 0;
    virtual void ApplyDescription(const IKRPropertyContainer& source, bool refresh) = 0;
    virtual void ApplyDescriptionAndParts(const IKRPropertyContainer& source, bool refresh) = 0;
    virtual void DropEditorData() = 0;

    // The animal's selection (of a description when one is given).
    virtual EditorPartSelection GetPartSelection(const StringToken& bodyPart) = 0;
    virtual void GetPartSelectionList(const IKRPropertyContainer& description,
                                      std::vector<EditorPartSelection>& out) = 0;
    // Entries are created when absent.
    virtual void SetPartMorphPackage(const StringToken& bodyPart, const StringToken& part,
                                     float weight) = 0;
    virtual void SetPartMorphWeight(const StringToken& bodyPart, float weight) = 0;
    virtual void SetPartTexturePackage(const StringToken& bodyPart, const StringToken& group) = 0;
    virtual void CopyPartMorphPackages(const IKRPropertyContainer& from,
                                       IKRPropertyContainer& to) = 0;
    virtual void CopyPartTexturePackages(const IKRPropertyContainer& from,
                                         IKRPropertyContainer& to) = 0;

    // "TextureColorIDList".
    virtual void GetTextureColorIDList(std::vector<EditorColor>& out) = 0;
    virtual void SetColor(int32_t index, const EditorColor& color) = 0;
    virtual void CopyTextureColors(const IKRPropertyContainer& from, IKRPropertyContainer& to) = 0;
    virtual void ApplyColorsToOps() = 0;
    // A new map holding copies of the animal's colours and part selections; null without one.
    virtual KRIntrusivePointer<IKRPropertyContainer> CaptureAppearance() = 0;
    // A copy of the properties the animal's "SaveToInstanceData" names; null without one.
    virtual KRIntrusivePointer<IKRPropertyContainer> CopyInstanceData() = 0;
    // Replaces "FavoritesList" with one entry per object, in order.
    virtual void SetFavorites(const std::vector<StringToken>& objects) = 0;

    // The preview.
    virtual void SetMorphWeight(const StringToken& morph, float weight) = 0;
    virtual void ApplyMorphWeights() = 0;
    virtual void RegenerateTextures() = 0;
    virtual void SetSnapshotMode(bool on) = 0;
    // While suspended (the render device is lost) the textures are not regenerated.
    virtual void SetTexturesSuspended(bool suspended) = 0;
};

// The viewing pen the editor shows its animal in.
class IAnimalEditorSession {
public:
    virtual ~IAnimalEditorSession() = default;
    virtual void SpawnEditedAnimal() = 0;
    // Takes the pen's animal out; nothing when the pen is empty.
    virtual void DespawnEditedAnimal() = 0;
    // True posts "UnmuteAnimalSounds", false "MuteAnimalSounds".
    virtual void PostAnimalSoundsMute(bool unmute) = 0;
};

// The family catalog as the editor reads it.
class IEditorFamilyData {
public:
    virtual ~IEditorFamilyData() = default;
    // Loads the family's templates; they stay loaded until ReleaseTemplates.
    virtual void GetInstanceTemplates(const StringToken& family,
                                      std::vector<EditorTemplate>& out) = 0;
    // Among the loaded templates; null when none has that GUID.
    virtual KRIntrusivePointer<IKRPropertyContainer> FindTemplateDataByGuid(uint32_t guid) = 0;
    virtual void ReleaseTemplates() = 0;
    virtual void GetPatternSets(const StringToken& family, std::vector<EditorPatternSet>& out) = 0;
    virtual void GetDisplayNameText(const StringToken& family, KRUnicodeString& out) = 0;
    // The toys and foods of the family's economy inventory for an adult or a baby, in the
    // order the inventory lister's filter gives them.
    virtual void GetFavoriteCandidates(const StringToken& family, bool baby,
                                       std::vector<StringToken>& out) = 0;
};

class IEditorSnapshotService {
public:
    virtual ~IEditorSnapshotService() = default;
    // 256 x 256 when large, else 128 x 128; null when nothing could be rendered.
    virtual KRIntrusivePointer<KRURefCounted> Snapshot(bool large) = 0;
};

// The grid's icons; the "editor" image provider serves them.
class IEditorThumbnails : public IEditorThumbnailSet {
public:
    virtual void Clear() = 0;
    // Clears and makes room for count empty images.
    virtual void Reset(uint32_t count) = 0;
    virtual bool HasThumbnail(uint32_t index) = 0;
    virtual void RenderThumbnail(uint32_t index) = 0;
};

class IEditorVoiceResponder {
public:
    virtual ~IEditorVoiceResponder() = default;
    // Without an animal (false) the queue is cleared and nothing plays.
    virtual void SetAnimal(bool present) = 0;
    // Both drop the request when the queue is full.
    virtual void QueueResponse(const StringToken& uiSound, const StringToken& soundSwitch,
                               const StringToken& behaviour, float delay) = 0;
    virtual void QueueBehaviour(const StringToken& behaviour) = 0;
};

class ISavedAnimalStore {
public:
    virtual ~ISavedAnimalStore() = default;
    // Null when no animal is stored under the GUID.
    virtual KRIntrusivePointer<IKRPropertyContainer> LoadAnimal(uint32_t guid) = 0;
    virtual StringToken GetNewKey() = 0;
    // Empty when the GUID is not stored.
    virtual StringToken FindKey(uint32_t guid) = 0;
    virtual void StoreAnimal(const StringToken& key, IKRPropertyContainer& copy) = 0;
    virtual void RemoveAnimal(uint32_t guid) = 0;
};

class IExportedAnimalStore {
public:
    virtual ~IExportedAnimalStore() = default;
    virtual bool IsExportAvailable() = 0;
    virtual bool Exists(const IKRPropertyContainer& copy) = 0;
    // The player's texts reach file names only after the store has sanitised them.
    virtual bool Write(const IKRPropertyContainer& copy, KRURefCounted* image) = 0;
    // Shows the export folder on the desktop; false when it could not, the folder's path (empty
    // when it could not be made) then in folder, so that the player can be told where it is.
    virtual bool OpenExportFolder(std::string& folder) = 0;
};

class IAnimalIdSource {
public:
    virtual ~IAnimalIdSource() = default;
    virtual uint32_t NextAnimalId() = 0;
};
