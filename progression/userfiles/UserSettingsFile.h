#pragma once

#include "core/util/BinaryStream.h"
#include "ui/ExhibitScreenServices.h"

#include <cstdint>
#include <functional>
#include <string>

class StartupConfig;
class StringToken;
class UserFileService;
class IUserStorage;

// The player's language and master volume between runs ("Locale"). The start-up configuration
// holds the values; a saved file overrides them when it is loaded.
class UserSettingsFile final : public IBinaryWritableElement,
                               public IBinaryElementHandler,
                               public IUserSettingsStore {
public:
    static constexpr const char* kFileName = "Locale";
    static constexpr uint32_t kFileSize = 1024;
    static constexpr uint32_t kFileVersion = 2;
    static constexpr uint16_t kElementType = 17;
    static constexpr uint32_t kElementVersion = 2;

    // Applies a volume read from the file (the sound system's master volume); may be empty.
    using VolumeSink = std::function<void(float)>;

    // None is owned; registers the file with the storage.
    UserSettingsFile(IUserStorage* storage, UserFileService* files, StartupConfig* config,
                     VolumeSink volume);

    // Changes nothing when the file holds nothing, is damaged, or has file version 0.
    void Load();
    bool Save();
    bool SaveSettings() override { return Save(); }
    StringToken GetLocale() const override;
    // A locale other than the current one replaces it and is saved at once; false when
    // nothing was saved (the same locale, a name that is no locale, or a failed write).
    bool SetLocale(const StringToken& locale) override;
    // A confirmed volume: kept in the configuration for the next save.
    void SetVolume(float volume) override;
    bool IsLocaleChosen() const { return m_localeChosen; }

    // A locale names a folder of texts: letters, digits, '_' and '-', 1 to 16 of them.
    static bool IsValidLocaleName(const std::string& name);

    bool WriteBody(BinaryStreamWriter& writer) override;
    void Handle(BinaryStreamReader& reader, ElementHandlerRegistry& registry, uint32_t fileVersion,
                uint32_t elementVersion) override;
    uint16_t GetElementType() const override { return kElementType; }
    uint32_t GetElementVersion() const override { return kElementVersion; }

private:
    UserFileService* m_files;
    StartupConfig* m_config;
    VolumeSink m_volume;
    bool m_localeChosen = false;
};
