#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "properties/IKRPropertyContainer.h"

#include <cstdint>

class IResourceRequester;
class StringToken;

// The named values of the token economy ("Economy/TokenConstants.pmp"): costs, awards,
// thresholds and increments that other data names by key. Empty until loaded.
class TokenConstants {
public:
    static constexpr const char16_t* kFileName = u"Economy/TokenConstants.pmp";

    // Requests the file synchronously and holds it in place of any earlier map; false, with
    // the earlier map kept, when it cannot be had.
    bool Load(IResourceRequester& resources);
    // The integer stored under the key; 0 when the key is missing or holds another type.
    int32_t Get(const StringToken& key) const;
    // As Get, false when there is no integer under the key.
    bool GetInt(const StringToken& key, int32_t& out) const;
    // "HeartDeltaForTokenAward", 10 when missing.
    int32_t GetHeartDeltaForTokenAward() const;
    // "TokensAwardedOnHeartDelta", 1 when missing.
    int32_t GetTokensAwardedOnHeartDelta() const;

    bool IsLoaded() const { return m_map != nullptr; }
    // Tests and tools hand the map in directly.
    void SetMap(IKRPropertyContainer* map) {
        m_map = KRIntrusivePointer<IKRPropertyContainer>(map);
    }

private:
    KRIntrusivePointer<IKRPropertyContainer> m_map;
};
