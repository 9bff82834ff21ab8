/*
 * Reads a rig resource once and equips any number of characters from it. Skeletons and mappers are
 * handed out as pointers into the rig's own data, so the rig must outlive each set-up it filled.
 * The ragdoll is cloned per character instead.
 */
#include "animation/character/CharacterRig.h"

#include "animation/character/KRRagdollController.h"
#include "animation/character/SimpleCharacter.h"
#include "resources/database/KitAssetLoaders.h"

#include <cmath>
#include <string>

CharacterRig::CharacterRig(const ResourceHandle& rig) : m_resource(rig) {
    const auto* file = dynamic_cast<const AssetFileResource*>(rig.AsResource());
    std::string error;
    // Without an asset file m_read stays false, and SetUpCharacter then changes nothing.
    m_read = file && amv::anim::ReadRig(file->GetFile(), m_data, error);
}

bool CharacterRig::SetUpCharacter(SimpleCharacter& character, float scale, bool cloneInside) {
    (void)cloneInside;
    amv::behavior::CharacterSetup* setup = character.GetSetup();
    if (!setup || !m_read) {
        return true;
    }
    if (m_data.animationSkeleton) {
        setup->animationSkeleton = m_data.animationSkeleton;
    }
    if (character.GetRagdollController().GetRagdoll() || m_data.ragdolls.empty()) {
        return true;
    }
    const amv::anim::Ragdoll& source = *m_data.ragdolls.front();
    setup->ragdollSkeleton = &source.GetSkeleton();
    for (const amv::anim::SkeletonMapper& mapper : m_data.mappers) {
        // The mapper that starts from the ragdoll skeleton leads to the animation; any other is
        // taken for the opposite direction.
        if (mapper.first == setup->ragdollSkeleton) {
            setup->ragdollToAnimation = &mapper;
        } else {
            setup->animationToRagdoll = &mapper;
        }
    }
    // The rig's own ragdoll is a template: every character gets a copy.
    amv::physics::PhysRef<amv::anim::Ragdoll> copy = source.Clone();
    if (!copy) {
        return true;
    }
    // A scale of 1.005 leaves the copy as it is, 1.01 rescales it.
    if (std::fabs(scale - 1.0f) > 0.0055f) {
        copy->Scale(scale);
    }
    character.GiveRagdoll(copy.Get());
    return true;
}
