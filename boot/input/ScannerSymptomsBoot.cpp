/*
 * Lets the medical scanner find, measure and cure an animal's symptoms without keeping pointers to
 * their records. FindNearest hands out a symptom's id, bone name and record address as a plain
 * number; DistanceToSpot and Cure later match that number against the animal's current records
 * before they use one. GetLocatorPosition needs the bone name alone and does not ask the symptom
 * state. The scanner's calls to the cursor movie go through a separate class.
 */
#include "boot/input/ScannerSymptomsBoot.h"

#include "ai/health/SymptomServices.h"
#include "ai/health/SymptomState.h"
#include "core/math/Matrix44.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ScalarPropertyValues.h"
#include "ui/GUILayout.h"
#include "ui/GUISystem.h"
#include "ui/GuiManager.h"
#include "world/Entity.h"

#include <algorithm>

SymptomState* SettingScannerSymptoms::StateOf(const EntityHandle& animal) const {
    // An empty source function, a source that gives null, and a handle without an entity all end
    // in a null state.
    SymptomServices* services = m_current ? m_current() : nullptr;
    Entity* entity = animal.Get();
    return services != nullptr && entity != nullptr ? services->GetRegistry().Find(entity)
                                                    : nullptr;
}

const SymptomRecord* SettingScannerSymptoms::CurrentRecord(const EntityHandle& animal,
                                                           const ScannerSymptom& symptom) const {
    SymptomState* state = StateOf(animal);
    // Identity 0 is what FindNearest leaves when the animal has no nearest symptom, so it matches
    // no record.
    if (state == nullptr || symptom.identity == 0) {
        return nullptr;
    }
    // Never read through the identity: a record is used only while the animal still has it.
    const std::vector<const SymptomRecord*>& current = state->Current();
    // The addresses in the current list are turned into numbers for the comparison, so a symptom
    // that has left the list finds no match and gives null.
    const auto found =
        std::find_if(current.begin(), current.end(), [&symptom](const SymptomRecord* record) {
            return reinterpret_cast<uintptr_t>(record) == symptom.identity;
        });
    return found != current.end() ? *found : nullptr;
}

bool SettingScannerSymptoms::FindNearest(const EntityHandle& animal, const Vector3& point,
                                         ScannerSymptom& out) {
    SymptomState* state = StateOf(animal);
    if (state == nullptr) {
        return false;
    }
    // Reset first, so true with identity 0 means the animal has a symptom state but no nearest
    // symptom. False means there is no state, and then out is not touched.
    out = ScannerSymptom();
    if (const SymptomRecord* record = state->NearestSymptom(point)) {
        out.id = record->descriptionId;
        out.locator = record->boneName;
        out.identity = reinterpret_cast<uintptr_t>(record);
    }
    return true;
}

bool SettingScannerSymptoms::DistanceToSpot(const EntityHandle& animal,
                                            const ScannerSymptom& symptom, const Vector3& point,
                                            float& out) {
    const SymptomRecord* record = CurrentRecord(animal, symptom);
    if (record == nullptr) {
        return false;
    }
    out = record->DistanceFrom(animal.Get(), point);
    // A distance of kNoDistance or more counts as no answer, but out has been written by then.
    // Callers must go by the return value.
    return out < SymptomRecord::kNoDistance;
}

bool SettingScannerSymptoms::GetLocatorPosition(const EntityHandle& animal,
                                                const ScannerSymptom& symptom, Vector3& out) {
    Entity* entity = animal.Get();
    Matrix44 bone;
    if (entity == nullptr || symptom.locator.IsEmpty() ||
        !entity->GetBoneTransformByName(symptom.locator, bone)) {
        return false;
    }
    // The bone's position is in elements (3, 0) to (3, 2) of its transform: a bone at 1, 2, 3
    // holds those numbers there.
    out = Vector3{bone.At(3, 0), bone.At(3, 1), bone.At(3, 2)};
    return true;
}

void SettingScannerSymptoms::Cure(const EntityHandle& animal, const ScannerSymptom& symptom) {
    SymptomState* state = StateOf(animal);
    // A symptom that is no longer among the animal's current ones is silently ignored.
    if (const SymptomRecord* record = CurrentRecord(animal, symptom); state != nullptr && record) {
        state->CureSymptom(record);
    }
}

void PlayerCursorScannerCalls::Call(const char* function, int32_t player, float value) {
    GUISystem* gui = m_gui != nullptr ? *m_gui : nullptr;
    GuiManager* manager = gui != nullptr ? gui->GetManager() : nullptr;
    GUILayout* movie =
        manager != nullptr ? manager->FindMovie(StringToken("PlayerCursor")) : nullptr;
    if (movie == nullptr) {
        return;
    }
    // The movie's function gets two arguments in a fixed order, the player as Int and then the
    // value as Float.
    KRIntrusivePointer<KRPropertyVector> arguments(new KRPropertyVector());
    arguments->AppendValue(KRPropertyType::Int,
                           KRPropertyValueRef::Make(new IntPropertyValue(player)));
    arguments->AppendValue(KRPropertyType::Float,
                           KRPropertyValueRef::Make(new FloatPropertyValue(value)));
    movie->Invoke(function, arguments.Get());
}
