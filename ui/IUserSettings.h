#pragma once

#include "core/strings/KRUnicodeString.h"

class StringToken;

// The player's own settings as the language, options and pause screens change them;
// implemented by the progression's settings file.
class IUserSettingsStore {
public:
    virtual ~IUserSettingsStore() = default;
    // A locale other than the current one is taken and saved at once; false when nothing was
    // saved.
    virtual bool SetLocale(const StringToken& locale) = 0;
    // Saves the settings as they stand (after a volume change).
    virtual bool SaveSettings() = 0;
};

// The zoo's name as the pause screen shows and changes it; saved with the slot.
class IZooNameStore {
public:
    virtual ~IZooNameStore() = default;
    virtual const KRUnicodeString& GetZooName() const = 0;
    virtual void SetZooName(const KRUnicodeString& name) = 0;
};
