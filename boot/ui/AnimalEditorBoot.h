#pragma once

#include "core/util/RandomGenerator.h"
#include "progression/editor/AnimalEditorModel.h"
#include "properties/IKRPropertyContainer.h"
#include "ui/AnimalEditorServices.h"
#include "ui/AnimalScreenServices.h"
#include "ui/screens/AnimalEditorScreen.h"

#include <memory>
#include <string>

class AnimalFamilyCatalog;
class EntityGroupIDMapper;

// The family catalog's templates, pattern sets, display names and economy inventory as the
// editor reads them; without a catalog, nothing.
class CatalogEditorFamilyData final : public IEditorFamilyData {
public:
    void GetInstanceTemplates(const StringToken& family, std::vector<EditorTemplate>& out) override;
    KRIntrusivePointer<IKRPropertyContainer> FindTemplateDataByGuid(uint32_t guid) override;
    void ReleaseTemplates() override;
    void GetPatternSets(const StringToken& family, std::vector<EditorPatternSet>& out) override;
    void GetDisplayNameText(const StringToken& family, KRUnicodeString& out) override;
    // The groups of the shown toys and food, less those the entity groups leave out for an
    // adult or a baby.
    void GetFavoriteCandidates(const StringToken& family, bool baby,
                               std::vector<StringToken>& out) override;

    // Not owned; set before the editor is used. Without the groups nothing is left out.
    AnimalFamilyCatalog* catalog = nullptr;
    const EntityGroupIDMapper* groups = nullptr;
};

class AnimalExporter;
class EditorSnapshotMode;
class EditorVoiceResponder;
class ExhibitAnimalSlots;
class IIdSource;
class ImportItem;
class InstanceDataStore;
class KRMessageManager;
class SettingManager;
class SnapshotRenderer;
struct EditorModelBoot;

// The editor screens' view of the edited animal: the shared model, preview and viewing pen of
// the progression side. Every call does nothing (or answers empty) until Connect, and while
// no animal is in the pen.
class EditorModelAdapter final : public IAnimalEditorModel,
                                 public IAnimalEditorSession,
                                 public IAnimalScreenEditor {
public:
    // Nothing is owned; the editor boot outlives the adapter's use.
    void Connect(EditorModelBoot* editor, KRMessageManager* messages, AnimalFamilyCatalog* catalog);

    IKRPropertyContainer* GetAnimal() override;
    int32_t GetAnimalTargetKey() const override;
    StringToken GetFamily() const override;
    void GetCategoryList(std::vector<EditorCategory>& out) override;
    bool GetPartList(const StringToken& category, std::vector<EditorGridEntry>& out) override;
    bool GetTextureGroupList(const StringToken& category,
                             std::vector<EditorGridEntry>& out) override;
    // The layout's colours are 0 ... 1 per channel; the palette's are whole 0 ... 255.
    void GetColorPalette(std::vector<std::array<int32_t, 3>>& out) override;
    StringToken GetPartMorphName(const StringToken& category, const StringToken& part) override;
    float GetPartMorphLevel(const StringToken& category, const StringToken& part) override;
    StringToken GetVoiceSoundSwitch() override;
    void GetVoicePerformances(int32_t option, std::vector<EditorVoicePerformance>& out) override;
    bool ChangePart(const StringToken& category, const StringToken& oldPart,
                    const StringToken& newPart) override;
    bool ChangeTexture(const StringToken& category, const StringToken& oldGroup,
                       const StringToken& newGroup) override;
    void RebuildCategories() override;
    void GetScaleRange(float& minimum, float& maximum) override;
    void SetEntityScale(float scale) override;
    void ApplyEntityScale() override;
    void RefreshPreview() override;
    void ApplyDescription(const IKRPropertyContainer& source, bool refresh) override;
    void ApplyDescriptionAndParts(const IKRPropertyContainer& source, bool refresh) override;
    void DropEditorData() override;
    EditorPartSelection GetPartSelection(const StringToken& bodyPart) override;
    void GetPartSelectionList(const IKRPropertyContainer& description,
                              std::vector<EditorPartSelection>& out) override;
    void SetPartMorphPackage(const StringToken& bodyPart, const StringToken& part,
                             float weight) override;
    void SetPartMorphWeight(const StringToken& bodyPart, float weight) override;
    void SetPartTexturePackage(const StringToken& bodyPart, const StringToken& group) override;
    void CopyPartMorphPackages(const IKRPropertyContainer& from, IKRPropertyContainer& to) override;
    void CopyPartTexturePackages(const IKRPropertyContainer& from,
                                 IKRPropertyContainer& to) override;
    void GetTextureColorIDList(std::vector<EditorColor>& out) override;
    void SetColor(int32_t index, const EditorColor& color) override;
    void CopyTextureColors(const IKRPropertyContainer& from, IKRPropertyContainer& to) override;
    void ApplyColorsToOps() override;
    KRIntrusivePointer<IKRPropertyContainer> CaptureAppearance() override;
    KRIntrusivePointer<IKRPropertyContainer> CopyInstanceData() override;
    void SetFavorites(const std::vector<StringToken>& objects) override;
    void SetMorphWeight(const StringToken& morph, float weight) override;
    void ApplyMorphWeights() override;
    void RegenerateTextures() override;
    void SetSnapshotMode(bool on) override;
    void SetTexturesSuspended(bool suspended) override;

    // The viewing pen.
    void SpawnEditedAnimal() override;
    void DespawnEditedAnimal() override;
    void PostAnimalSoundsMute(bool unmute) override;

    // As the animal screens drive the editor.
    StringToken GetCurrentFamily() override;
    void PrepareSession() override;
    void ApplyDescription(const IKRPropertyContainer& description, bool refresh,
                          bool resetParts) override;
    void RebuildCategoryLists() override;
    void SendToEditedAnimal(KRMessage& message) override;

    AnimalEditorModel* GetModel() const { return m_model; }

private:
    // The part selection of the body part, made (with the list) when absent; null without an
    // animal.
    IKRPropertyContainer* EnsurePartSelection(const StringToken& bodyPart);

    EditorModelBoot* m_editor = nullptr;
    KRMessageManager* m_messages = nullptr;
    AnimalFamilyCatalog* m_catalog = nullptr;
    AnimalEditorModel* m_model = nullptr;
};

// The animals made in the editor, kept as entity instances of the setting instances: a new
// one goes to the gallery repository, an edited one is written back where it lives. The
// viewing pen's own animal is never one of them.
class StoreSavedAnimals final : public ISavedAnimalStore {
public:
    // Neither is owned; without a store nothing is kept. The model's animal gives a new save
    // the family and name the editor's copy does not carry.
    void Connect(InstanceDataStore* store, EditorModelAdapter* model) {
        m_store = store;
        m_model = model;
    }

    KRIntrusivePointer<IKRPropertyContainer> LoadAnimal(uint32_t guid) override;
    StringToken GetNewKey() override;
    StringToken FindKey(uint32_t guid) override;
    // An animal written back keeps what the copy leaves out (its slot, hearts, name).
    void StoreAnimal(const StringToken& key, IKRPropertyContainer& copy) override;
    void RemoveAnimal(uint32_t guid) override;

private:
    InstanceDataStore* m_store = nullptr;
    EditorModelAdapter* m_model = nullptr;
};

// New animals take their GUIDs from the game's GUID source, as every stored instance does.
class GuidAnimalIds final : public IAnimalIdSource {
public:
    // Not owned; without a source every id is 0.
    void Connect(IIdSource* guids) { m_guids = guids; }
    uint32_t NextAnimalId() override;

private:
    IIdSource* m_guids = nullptr;
};

// The edited animal's pictures: the camera frames it for each one.
class EditorSnapshotAdapter final : public IEditorSnapshotService {
public:
    EditorSnapshotAdapter();
    ~EditorSnapshotAdapter() override;
    void Connect(SnapshotRenderer* renderer, KRMessageManager* messages,
                 const EditorModelAdapter* model);
    KRIntrusivePointer<KRURefCounted> Snapshot(bool large) override;

private:
    std::unique_ptr<EditorSnapshotMode> m_mode;
    const EditorModelAdapter* m_model = nullptr;
};

// The voice responder, pointed at the animal in the viewing pen.
class EditorVoiceAdapter final : public IEditorVoiceResponder {
public:
    void Connect(EditorVoiceResponder* responder, EditorModelBoot* editor) {
        m_responder = responder;
        m_editor = editor;
    }
    void SetAnimal(bool present) override;
    void QueueResponse(const StringToken& uiSound, const StringToken& soundSwitch,
                       const StringToken& behaviour, float delay) override;
    void QueueBehaviour(const StringToken& behaviour) override;

private:
    EditorVoiceResponder* m_responder = nullptr;
    EditorModelBoot* m_editor = nullptr;
};

// The player's exported animals: written from the editor, listed and read back for import.
class ExportedAnimalsAdapter final : public IExportedAnimalStore, public IAnimalImportList {
public:
    ExportedAnimalsAdapter();
    ~ExportedAnimalsAdapter() override;
    void Connect(AnimalExporter* exporter) { m_exporter = exporter; }

    bool IsExportAvailable() override;
    bool Exists(const IKRPropertyContainer& copy) override;
    // The picture is a read-back image or a rendered texture; nothing is written without one.
    bool Write(const IKRPropertyContainer& copy, KRURefCounted* image) override;
    bool OpenExportFolder(std::string& folder) override;

    // An item whose file no longer reads as an animal of the family comes without data.
    void FillItems(const StringToken& family, std::vector<AnimalImportItem>& out) override;
    // Also drops the items' pictures from the instance store.
    void ReleaseItems(std::vector<AnimalImportItem>& items) override;

private:
    AnimalExporter* m_exporter = nullptr;
    // The listed files; each keeps its picture in the store while it lives.
    std::vector<std::unique_ptr<ImportItem>> m_listed;
};

// The exhibit's animal slots as the slot cards show them. The store records a park's animals
// only when the park is left, so while the exhibit is the loaded setting a slot the store
// leaves empty shows the live animal that the setting places in it.
class ExhibitSlotsAdapter final : public IExhibitSlotList {
public:
    void Connect(ExhibitAnimalSlots* slots, SettingManager* const* settings) {
        m_slots = slots;
        m_settings = settings;
    }
    void Rebuild(const StringToken& setting) override;
    int32_t GetSlotCount() const override;
    bool GetSlot(int32_t index, ExhibitSlotView& out) const override;

private:
    // The loaded setting's entity of a slot: the one with guid, else (0) the one placed in the
    // slot; null when the slots are not the loaded setting's or no entity matches.
    IKRPropertyContainer* LiveAnimal(int32_t index, uint32_t guid) const;

    ExhibitAnimalSlots* m_slots = nullptr;
    SettingManager* const* m_settings = nullptr;
    // Whether the last rebuild's setting is the one the slots hold.
    bool m_shown = false;
};

// The editor screens' services over the progression side's editor, pictures, voice, saved and
// exported animals and the game's GUIDs.
struct AnimalEditorBoot {
    struct Connections {
        EditorModelBoot* editor = nullptr;
        KRMessageManager* messages = nullptr;
        AnimalFamilyCatalog* catalog = nullptr;
        EditorVoiceResponder* voice = nullptr;
        SnapshotRenderer* snapshots = nullptr;
        AnimalExporter* exports = nullptr;
        // The place of the setting manager, read at each use.
        SettingManager* const* settings = nullptr;
        // Where saved animals are kept and the GUIDs of new ones; null keeps none.
        InstanceDataStore* instances = nullptr;
        IIdSource* guids = nullptr;
        // The entity groups whose adult and baby exclusions filter the favourites.
        const EntityGroupIDMapper* groups = nullptr;
    };

    void Connect(const Connections& connections);

    EditorModelAdapter model;
    CatalogEditorFamilyData families;
    EditorSnapshotAdapter snapshots;
    EditorVoiceAdapter voice;
    StoreSavedAnimals saved;
    ExportedAnimalsAdapter exported;
    ExhibitSlotsAdapter slots;
    GuidAnimalIds ids;
    RandomGenerator random;

    // Everything but the registry's own parts; thumbnails is the set the "editor" image
    // provider serves (null gives none).
    AnimalEditorScreen::Services MakeServices(IEditorThumbnails* thumbnails);
};
