/*
 * Saves and restores the next id to hand out, not the last one used: with base 100, after 101 to
 * 103 it saves 104 and resumes there.
 */
#include "properties/util/IdGenerator.h"

#include "core/strings/GlobalTokens.h"
#include "properties/KRPropertyMap.h"

void IdGenerator::Load(const IKRPropertyContainer* map, bool present) {
    if (!present) {
        m_next = m_base + 1;
        return;
    }
    if (map == nullptr) {
        return;
    }
    if (const uint32_t* saved = KRPropertyMap::FindValue<uint32_t>(*map, kTokenNextGUID)) {
        m_next = *saved;
    }
}

void IdGenerator::Save(IKRPropertyContainer* map) const {
    if (map != nullptr) {
        KRPropertyMap::SetUnsignedIntValue(*map, kTokenNextGUID, m_next);
    }
}
