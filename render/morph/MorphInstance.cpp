/*
 * Turns an entity's weights into the list of target sections to blend for one mesh section,
 * looking each name up in the morph space. The entries point into that space and do not keep it
 * alive.
 */
#include "render/morph/MorphInstance.h"

#include "core/strings/StringToken.h"

MorphInstance::MorphInstance(MorphSpaceResource* space, IMorphWeightSet* weights)
    : m_space(space), m_weights(weights) {}

MorphInstance::~MorphInstance() = default;

void MorphInstance::CollectActive(std::vector<MorphEntry>& out, const StringToken& group,
                                  int32_t section) const {
    out.clear();
    if (m_space == nullptr || m_weights == nullptr) {
        return;
    }
    const int32_t count = m_weights->Count();
    for (int32_t i = 0; i < count; ++i) {
        StringToken name;
        StringToken baseName;
        float weight = 0.0f;
        m_weights->GetEntry(i, name, weight, baseName);
        // Written as a negation so that a NaN weight is dropped too, along with zero and negative
        // ones.
        if (!(weight > kMorphWeightEpsilon)) {
            continue;
        }
        const MorphTargetList* targets = m_space->Find(group, name);
        const MorphTarget* target = targets != nullptr ? targets->TargetAt(section) : nullptr;
        if (target == nullptr) {
            continue;
        }
        MorphEntry entry;
        entry.target = target;
        entry.weight = weight;
        // A base without this section leaves the reference null but the entry is still added; a
        // base without a weight keeps referenceWeight at 0.
        if (!baseName.IsEmpty()) {
            const MorphTargetList* bases = m_space->Find(group, baseName);
            entry.reference = bases != nullptr ? bases->TargetAt(section) : nullptr;
            m_weights->FindWeight(baseName, entry.referenceWeight);
        }
        out.push_back(entry);
    }
}
