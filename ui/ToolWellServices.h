#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringToken.h"

#include <cstdint>

class IKRPropertyContainer;

// The exhibit the player is in, as the exhibit-play screens see it.
class IExhibitContext {
public:
    virtual ~IExhibitContext() = default;
    // The current exhibit's map, or null outside an exhibit.
    virtual IKRPropertyContainer* GetExhibitMap() = 0;
    virtual bool IsNursery() = 0;
    // The resource the exhibit names under key, loaded; null when it names none or it does not
    // load.
    virtual KRIntrusivePointer<IKRPropertyContainer>
    RequestExhibitResource(const StringToken& key) = 0;
    // The exhibit's "DisplayName"; empty without one.
    virtual KRUnicodeString GetDisplayName() = 0;
    // The name of the setting loaded now; empty when none is.
    virtual StringToken GetCurrentSettingName() = 0;
};

// The two flags the entity group map keeps for a group; both false for a group it lacks.
class IEntityGroupFlags {
public:
    virtual ~IEntityGroupFlags() = default;
    virtual void GetGroupFlags(const StringToken& group, bool& first, bool& second) const = 0;
};

// How full the photo album is.
class IPhotoAlbumCounts {
public:
    virtual ~IPhotoAlbumCounts() = default;
    virtual int32_t GetPhotoCount() const = 0;
    virtual int32_t GetSlotCount() const = 0;
};
