#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"

#include <cstdint>
#include <memory>
#include <vector>

class AnimalEditorSession;
class AnimalPreview;
class EditorData;
class IAnimalFamilyCatalog;
class IEditorPenWorld;
class IKRPropertyContainer;
class IResourceRequester;
class InstanceDataStore;
class KRMessageManager;
class KRPropertyMapMessage;

// Rebuilds the map's lists and plain maps as its own, as deep as they go: a saved copy of the
// edited animal must not share what the pen's animal goes on changing (its coat's layers are
// changed in place when another animal is shown in the pen).
void OwnNestedValues(IKRPropertyContainer& copy);

// What every editor screen does to the edited animal: turns the player's choices into changes
// of its description and of the shared preview.
class AnimalEditorModel {
public:
    struct Services {
        KRMessageManager* messages = nullptr;
        IResourceRequester* resources = nullptr;
        IEditorPenWorld* world = nullptr;
        InstanceDataStore* instances = nullptr;
        AnimalPreview* preview = nullptr;
        AnimalEditorSession* session = nullptr;
        IAnimalFamilyCatalog* catalog = nullptr;
    };

    // Registers with the session.
    explicit AnimalEditorModel(const Services& services);
    virtual ~AnimalEditorModel();
    AnimalEditorModel(const AnimalEditorModel&) = delete;
    AnimalEditorModel& operator=(const AnimalEditorModel&) = delete;

    // Made on first use from the description's "EditorLayoutData".
    EditorData* GetEditorData();
    void DropEditorData();
    void RefreshPreview();
    IKRPropertyContainer* GetDescription() const { return m_description.Get(); }
    // For a description the caller already holds (tests, tools).
    void SetDescription(IKRPropertyContainer* description);

    // False, and nothing done, when old and new are the same.
    bool ChangePart(const StringToken& category, const StringToken& oldPart,
                    const StringToken& newPart);
    bool ChangeTexture(const StringToken& category, const StringToken& oldGroup,
                       const StringToken& newGroup);
    void SetPartMorphPackage(const StringToken& bodyPart, const StringToken& partName,
                             float weight);
    void SetPartTexturePackage(const StringToken& bodyPart, const StringToken& groupName);
    void SetEntityScale(float scale);
    void ApplyEntityScale();
    void RebuildCategories();
    void ApplyDescription(const IKRPropertyContainer& source, bool refresh);
    void ApplyDescriptionAndParts(const IKRPropertyContainer& source, bool refresh);
    void Reset();

    void SetSpawned(const StringToken& family, const StringToken& name);
    void SetGUID(uint32_t guid) { m_guid = guid; }
    const StringToken& GetFamily() const { return m_family; }
    const StringToken& GetInstanceName() const { return m_instanceName; }
    uint32_t GetGUID() const { return m_guid; }
    // The names the family's attachment set lists, in order.
    const std::vector<StringToken>& GetFamilyAttachments() const { return m_familyAttachments; }

private:
    void LoadFamilyAttachments();

    Services m_services;
    std::unique_ptr<EditorData> m_editorData;
    KRIntrusivePointer<IKRPropertyContainer> m_description;
    std::vector<StringToken> m_familyAttachments;
    KRPropertyMapMessage* m_cameraScale;
    StringToken m_family;
    StringToken m_instanceName;
    uint32_t m_guid = 0;
};
