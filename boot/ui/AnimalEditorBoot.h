#pragma once

#include "core/util/RandomGenerator.h"
#include "properties/IKRPropertyContainer.h"
#include "ui/AnimalEditorServices.h"
#include "ui/screens/AnimalEditorScreen.h"

// Until the editor's model and session land: no animal in the pen, so every editor operation
// does nothing and the screen opens empty.
class NullAnimalEditorModel final : public IAnimalEditorModel {
public:
    IKRPropertyContainer* GetAnimal() override { return nullptr; }
    int32_t GetAnimalTargetKey() const override { return 0; }
    StringToken GetFamily() const override { return StringToken(); }
    void GetCategoryList(std::vector<EditorCategory>& out) override { out.clear(); }
    bool GetPartList(const StringToken&, std::vector<EditorGridEntry>& out) override {
        out.clear();
        return false;
    }
    bool GetTextureGroupList(const StringToken&, std::vector<EditorGridEntry>& out) override {
        out.clear();
        return false;
    }
    void GetColorPalette(std::vector<std::array<int32_t, 3>>& out) override { out.clear(); }
    StringToken GetPartMorphName(const StringToken&, const StringToken&) override { return {}; }
    float GetPartMorphLevel(const StringToken&, const StringToken&) override { return 0.0f; }
    StringToken GetVoiceSoundSwitch() override { return StringToken(); }
    void GetVoicePerformances(int32_t, std::vector<EditorVoicePerformance>& out) override {
        out.clear();
    }
    bool ChangePart(const StringToken&, const StringToken&, const StringToken&) override {
        return false;
    }
    bool ChangeTexture(const StringToken&, const StringToken&, const StringToken&) override {
        return false;
    }
    void RebuildCategories() override {}
    void GetScaleRange(float& minimum, float& maximum) override { minimum = maximum = 1.0f; }
    void SetEntityScale(float) override {}
    void ApplyEntityScale() override {}
    void RefreshPreview() override {}
    void ApplyDescription(const IKRPropertyContainer&, bool) override {}
    void ApplyDescriptionAndParts(const IKRPropertyContainer&, bool) override {}
    void DropEditorData() override {}
    EditorPartSelection GetPartSelection(const StringToken&) override { return {}; }
    void GetPartSelectionList(const IKRPropertyContainer&,
                              std::vector<EditorPartSelection>& out) override {
        out.clear();
    }
    void SetPartMorphPackage(const StringToken&, const StringToken&, float) override {}
    void SetPartMorphWeight(const StringToken&, float) override {}
    void SetPartTexturePackage(const StringToken&, const StringToken&) override {}
    void CopyPartMorphPackages(const IKRPropertyContainer&, IKRPropertyContainer&) override {}
    void CopyPartTexturePackages(const IKRPropertyContainer&, IKRPropertyContainer&) override {}
    void GetTextureColorIDList(std::vector<EditorColor>& out) override { out.clear(); }
    void SetColor(int32_t, const EditorColor&) override {}
    void CopyTextureColors(const IKRPropertyContainer&, IKRPropertyContainer&) override {}
    void ApplyColorsToOps() override {}
    KRIntrusivePointer<IKRPropertyContainer> CaptureAppearance() override { return {}; }
    KRIntrusivePointer<IKRPropertyContainer> CopyInstanceData() override { return {}; }
    void SetFavorites(const std::vector<StringToken>&) override {}
    void SetMorphWeight(const StringToken&, float) override {}
    void ApplyMorphWeights() override {}
    void RegenerateTextures() override {}
    void SetSnapshotMode(bool) override {}
    void SetTexturesSuspended(bool) override {}
};

class NullAnimalEditorSession final : public IAnimalEditorSession {
public:
    void SpawnEditedAnimal() override {}
    void PostAnimalSoundsMute(bool) override {}
};

class AnimalFamilyCatalog;

// The family catalog's templates, pattern sets, display names and economy inventory as the
// editor reads them; without a catalog, nothing.
class CatalogEditorFamilyData final : public IEditorFamilyData {
public:
    void GetInstanceTemplates(const StringToken& family, std::vector<EditorTemplate>& out) override;
    KRIntrusivePointer<IKRPropertyContainer> FindTemplateDataByGuid(uint32_t guid) override;
    void ReleaseTemplates() override;
    void GetPatternSets(const StringToken& family, std::vector<EditorPatternSet>& out) override;
    void GetDisplayNameText(const StringToken& family, KRUnicodeString& out) override;
    // Every shown toy and food: no entity group map tells adults' and babies' items apart yet.
    void GetFavoriteCandidates(const StringToken& family, bool baby,
                               std::vector<StringToken>& out) override;

    // Not owned; set before the editor is used.
    AnimalFamilyCatalog* catalog = nullptr;
};

// Until the snapshot service lands: no thumbnails, so the grid shows empty icons.
class NullEditorThumbnails final : public IEditorThumbnails {
public:
    KRIntrusivePointer<KRURefCounted> GetThumbnail(uint32_t) override { return {}; }
    void Clear() override {}
    void Reset(uint32_t) override {}
    bool HasThumbnail(uint32_t) override { return false; }
    void RenderThumbnail(uint32_t) override {}
};

class NullEditorSnapshots final : public IEditorSnapshotService {
public:
    KRIntrusivePointer<KRURefCounted> Snapshot(bool) override { return {}; }
};

class NullEditorVoiceResponder final : public IEditorVoiceResponder {
public:
    void SetAnimal(bool) override {}
    void QueueResponse(const StringToken&, const StringToken&, const StringToken&, float) override {
    }
    void QueueBehaviour(const StringToken&) override {}
};

class NullSavedAnimals final : public ISavedAnimalStore {
public:
    KRIntrusivePointer<IKRPropertyContainer> LoadAnimal(uint32_t) override { return {}; }
    StringToken GetNewKey() override { return StringToken(); }
    StringToken FindKey(uint32_t) override { return StringToken(); }
    void StoreAnimal(const StringToken&, IKRPropertyContainer&) override {}
    void RemoveAnimal(uint32_t) override {}
};

// Exporting is not offered, so the movie shows no export button.
class NullExportedAnimals final : public IExportedAnimalStore {
public:
    bool IsExportAvailable() override { return false; }
    bool Exists(const IKRPropertyContainer&) override { return false; }
    bool Write(const IKRPropertyContainer&, KRURefCounted*) override { return false; }
    void OpenExportFolder() override {}
};

class NullAnimalIds final : public IAnimalIdSource {
public:
    uint32_t NextAnimalId() override { return 0; }
};

// The editor screen's stand-ins until their owners land, and the game's generator it draws
// from.
struct AnimalEditorBoot {
    NullAnimalEditorModel model;
    NullAnimalEditorSession session;
    CatalogEditorFamilyData families;
    NullEditorSnapshots snapshots;
    NullEditorVoiceResponder voice;
    NullSavedAnimals saved;
    NullExportedAnimals exported;
    NullAnimalIds ids;
    RandomGenerator random;

    // Everything but the registry's own parts; thumbnails is the set the "editor" image
    // provider serves (null gives none).
    AnimalEditorScreen::Services MakeServices(IEditorThumbnails* thumbnails);
};
