#pragma once

#include "core/refs/KRURefCounted.h"
#include "platform/behavior/anim/RigData.h"
#include "resources/database/ResourceHandle.h"

class SimpleCharacter;

// The rig file of an animal (its model under "/Model/"): puts the animation skeleton, the
// ragdoll skeleton and the mappers into a character's set-up and gives the character its own
// copy of the rig's ragdoll, scaled to the character.
class CharacterRig final : public KRURefCounted {
public:
    // Takes a reference on the rig resource (an asset container) and reads its kit objects; a
    // rig that does not read (or no resource) sets nothing up.
    explicit CharacterRig(const ResourceHandle& rig);

    const ResourceHandle& GetResource() const { return m_resource; }
    const amv::anim::RigData& GetData() const { return m_data; }
    bool IsRead() const { return m_read; }

    // The animation skeleton at every call; the ragdoll, its skeleton and the mappers once per
    // character (a character that has a ragdoll keeps it). The copy is scaled when
    // |scale - 1| > 0.0055. `cloneInside` is kept for the callers' sake: each character gets
    // its own copy either way. True.
    bool SetUpCharacter(SimpleCharacter& character, float scale, bool cloneInside);

private:
    ResourceHandle m_resource;
    amv::anim::RigData m_data;
    bool m_read = false;
};
