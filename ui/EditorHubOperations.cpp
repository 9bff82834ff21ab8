/*
 * Small steps that screens call on interfaces passed in by the caller, with no state kept between
 * calls. The colour step changes the edited description first and updates the preview last, so the
 * preview runs against finished data.
 */
#include "ui/EditorHubOperations.h"

#include "core/strings/StringToken.h"
#include "properties/IKRPropertyContainer.h"

void EditorHubOperations::RefreshPreview(IAnimalPreviewControl& preview) {
    preview.Refresh();
    preview.Update();
}

void EditorHubOperations::ApplyColors(IAnimalColorOperations& colors,
                                      IAnimalPreviewControl& preview,
                                      const IKRPropertyContainer& source,
                                      IKRPropertyContainer& edited) {
    colors.CopyTextureColors(source, edited);
    colors.ApplyColorsToOps(edited);
    preview.Update();
}

float EditorHubOperations::EntityScale(const IKRPropertyContainer& edited) {
    static const StringToken scaleKey("EntityScale");
    const float one = 1.0f;
    // The fallback is passed by address, so the value is copied out while the local is still
    // alive.
    return *edited.GetValueOrDefault<float>(scaleKey, &one);
}

IAnimalSlotItem* EditorHubOperations::CurrentExhibitSlot(IExhibitSlotChooser& slots) {
    return slots.GetAt(slots.GetCurrentSlotIndex());
}

void EditorHubOperations::ClearCurrentSlot(IExhibitSlotChooser& slots) {
    // An index without a place gives null; the candidate index still goes back to 0.
    if (IAnimalSlotItem* slot = CurrentExhibitSlot(slots)) {
        slot->Clear();
    }
    slots.SetCandidateIndex(0);
}
