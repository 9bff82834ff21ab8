/*
 * Answers integer lookups from a property map that is loaded synchronously or handed in. The
 * getters all go through GetInt, which treats an absent map like a missing key, so they can be
 * called before any load.
 */
#include "app/services/TokenConstants.h"

#include "core/strings/StringToken.h"
#include "properties/IResourceRequester.h"
#include "properties/KRPropertyMap.h"

bool TokenConstants::Load(IResourceRequester& resources) {
    KRIntrusivePointer<IKRPropertyContainer> map =
        resources.RequestPropertyMap(UnicodeStringToken(kFileName), kResourceLoadSynchronous);
    if (map == nullptr) {
        return false;
    }
    m_map = map;
    return true;
}

// Leaves out untouched on a miss. The getters below rely on this: they put their fallback in the
// variable first, so writing to it on failure would lose the default.
bool TokenConstants::GetInt(const StringToken& key, int32_t& out) const {
    if (m_map == nullptr) {
        return false;
    }
    // The economy's counts are stored unsigned as often as signed; both are integers here.
    if (const int32_t* value = KRPropertyMap::FindValue<int32_t>(*m_map, key)) {
        out = *value;
        return true;
    }
    // Values above 2147483647 come out negative: a stored 4294967295 is returned as -1.
    if (const uint32_t* value = KRPropertyMap::FindValue<uint32_t>(*m_map, key)) {
        out = static_cast<int32_t>(*value);
        return true;
    }
    return false;
}

int32_t TokenConstants::Get(const StringToken& key) const {
    int32_t value = 0;
    return GetInt(key, value) ? value : 0;
}

int32_t TokenConstants::GetHeartDeltaForTokenAward() const {
    int32_t value = 10;
    GetInt(StringToken("HeartDeltaForTokenAward"), value);
    return value;
}

int32_t TokenConstants::GetTokensAwardedOnHeartDelta() const {
    int32_t value = 1;
    GetInt(StringToken("TokensAwardedOnHeartDelta"), value);
    return value;
}
