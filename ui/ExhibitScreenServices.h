#pragma once

#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringToken.h"
#include "ui/ScreenCompanions.h"

#include <cstdint>

// What the pause, statistics and options screens need of the player's data. The progression
// side implements these; boot/ hands named stand-ins over until it does.

// The player's settings file: the language and the confirmed master volume.
class IUserSettingsStore : public IVolumeSettingTarget {
public:
    // The country code of the language the player chose.
    virtual StringToken GetLocale() const = 0;
    // A code other than the current one is taken and written at once; false when nothing was
    // written.
    virtual bool SetLocale(const StringToken& countryCode) = 0;
    // Writes the settings as they stand (after a volume change); false when that failed.
    virtual bool SaveSettings() = 0;
};

// The zoo's record: the name the player gave it.
class IZooNameSource {
public:
    virtual ~IZooNameSource() = default;
    virtual KRUnicodeString GetZooName() const = 0;
};

// Tells every entity that its magic moment is over ("MagicMomentCancelled").
class IMagicMomentCanceller {
public:
    virtual ~IMagicMomentCanceller() = default;
    virtual void CancelMagicMoments() = 0;
};

// The animal editor's session as leaving an exhibit for its hub uses it: the viewing pen of a
// family becomes the pen the editor loads.
class IViewingPenSelector {
public:
    virtual ~IViewingPenSelector() = default;
    virtual void SelectEditorSetting(const StringToken& family) = 0;
};

// Where leaving for the tutorial hub records the setting to come back to. Holds one token;
// a store of the same token changes nothing.
class ReturnSettingHolder {
public:
    void Set(const StringToken& setting) {
        if (!(setting == m_setting)) {
            m_setting = setting;
        }
    }
    const StringToken& Get() const { return m_setting; }

private:
    StringToken m_setting;
};

// The first count UTF-16 units of text, one fewer when the cut would split a surrogate pair.
KRUnicodeString CutText(const KRUnicodeString& text, uint32_t count);
