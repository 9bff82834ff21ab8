#pragma once

#include <cstdint>

class IKRPropertyContainer;

// The editor's preview of the edited animal.
class IAnimalPreviewControl {
public:
    virtual ~IAnimalPreviewControl() = default;
    virtual void Refresh() = 0;
    virtual void Update() = 0;
};

// The colour operations of an animal description.
class IAnimalColorOperations {
public:
    virtual ~IAnimalColorOperations() = default;
    virtual void CopyTextureColors(const IKRPropertyContainer& source,
                                   IKRPropertyContainer& edited) = 0;
    virtual void ApplyColorsToOps(IKRPropertyContainer& edited) = 0;
};

// One animal place of an exhibit.
class IAnimalSlotItem {
public:
    virtual ~IAnimalSlotItem() = default;
    virtual void Clear() = 0;
};

// The exhibit hub's choice among the exhibit's animal places.
class IExhibitSlotChooser {
public:
    virtual ~IExhibitSlotChooser() = default;
    virtual int32_t GetCurrentSlotIndex() const = 0;
    // Null for an index without a place.
    virtual IAnimalSlotItem* GetAt(int32_t index) = 0;
    virtual void SetCandidateIndex(int32_t index) = 0;
};

// The small steps the animal-editor and exhibit-hub screens take.
struct EditorHubOperations {
    static void RefreshPreview(IAnimalPreviewControl& preview);
    static void ApplyColors(IAnimalColorOperations& colors, IAnimalPreviewControl& preview,
                            const IKRPropertyContainer& source, IKRPropertyContainer& edited);
    // "EntityScale" of the edited description, 1 when absent.
    static float EntityScale(const IKRPropertyContainer& edited);
    static IAnimalSlotItem* CurrentExhibitSlot(IExhibitSlotChooser& slots);
    // Empties the current place and starts the candidates from the first again.
    static void ClearCurrentSlot(IExhibitSlotChooser& slots);
};
