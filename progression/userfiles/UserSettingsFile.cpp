/*
 * Keeps the player's locale and master volume across runs. The values live in the StartupConfig.
 * The object is both the element that Save hands to the file service and the handler that Load
 * registers to get it back, so WriteBody and Handle must agree on one byte layout. m_localeChosen
 * decides whether a locale name is written at all.
 */
#include "progression/userfiles/UserSettingsFile.h"

#include "app/StartupConfig.h"
#include "core/strings/StringToken.h"
#include "progression/userfiles/UserFileFormat.h"
#include "progression/userfiles/UserStorage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

UserSettingsFile::UserSettingsFile(IUserStorage* storage, UserFileService* files,
                                   StartupConfig* config, VolumeSink volume)
    : m_files(files), m_config(config), m_volume(std::move(volume)) {
    if (storage != nullptr) {
        storage->RegisterFile(kFileName, kFileSize);
    }
}

bool UserSettingsFile::IsValidLocaleName(const std::string& name) {
    // A character 0 would cut the name short on its way into a token.
    return name.find('\0') == std::string::npos && StartupConfig::IsPlainLocale(name.c_str());
}

void UserSettingsFile::Load() {
    if (m_files == nullptr) {
        return;
    }
    ElementHandlerRegistry registry(false);
    registry.Register(this);
    // With a default version of 0 and a minimum of 1, a file whose header gives no version counts
    // as too old.
    m_files->Load(kFileName, kFileSize, 0, registry, 1);
}

bool UserSettingsFile::Save() {
    return m_files != nullptr && m_files->Save(kFileName, kFileSize, kFileVersion, *this);
}

StringToken UserSettingsFile::GetLocale() const {
    return m_config != nullptr ? m_config->GetLocale() : StringToken();
}

void UserSettingsFile::SetVolume(float volume) {
    // std::clamp lets a NaN through, because every comparison with it is false, so the finite test
    // is needed as well.
    if (m_config != nullptr && std::isfinite(volume)) {
        m_config->SetVolume(std::clamp(volume, 0.0f, 1.0f));
    }
}

bool UserSettingsFile::SetLocale(const StringToken& locale) {
    if (m_config == nullptr || locale == m_config->GetLocale() ||
        !IsValidLocaleName(locale.CStr())) {
        return false;
    }
    m_config->SetLocale(locale);
    m_localeChosen = true;
    // A failed save does not undo the change: the new locale stays in the configuration and goes
    // out with the next save.
    return Save();
}

bool UserSettingsFile::WriteBody(BinaryStreamWriter& writer) {
    writer.WriteByte(m_localeChosen ? 1 : 0);
    // The name follows only when the byte is 1. Handle makes the same choice; otherwise it would
    // take the name's bytes for the volume.
    if (m_localeChosen) {
        const char* text = m_config != nullptr ? m_config->GetLocale().CStr() : "";
        writer.WriteString(text, static_cast<uint32_t>(std::strlen(text)));
    }
    writer.WriteFloat(m_config != nullptr ? m_config->GetVolume() : 1.0f);
    return !writer.Failed();
}

void UserSettingsFile::Handle(BinaryStreamReader& reader, ElementHandlerRegistry& /*registry*/,
                              uint32_t /*fileVersion*/, uint32_t elementVersion) {
    if (elementVersion < 1 || m_config == nullptr) {
        return;
    }
    uint8_t chosen = 0;
    if (!reader.ReadByte(chosen)) {
        return;
    }
    if (chosen != 0) {
        std::string name;
        if (!reader.ReadString(name)) {
            return;
        }
        // The name picks a folder of texts: anything else stays out of the configuration.
        if (IsValidLocaleName(name)) {
            m_config->SetLocale(StringToken(name.c_str()));
            m_localeChosen = true;
        } else {
            // The name has been consumed by now, so the volume behind it is still read.
            std::fprintf(stderr, "user files: %s holds no locale name; ignored\n", kFileName);
        }
    }
    float volume = 0.0f;
    // A version 1 element has no volume; the configured one then stays.
    if (elementVersion >= 2 && reader.ReadFloat(volume)) {
        if (!std::isfinite(volume)) {
            std::fprintf(stderr, "user files: %s holds no volume; ignored\n", kFileName);
            return;
        }
        // The player's slider and StartPC.cfg keep it within 0..1: a file's word more would
        // drive the mixer past full scale.
        volume = std::clamp(volume, 0.0f, 1.0f);
        m_config->SetVolume(volume);
        // Calling an empty std::function throws.
        if (m_volume) {
            m_volume(volume);
        }
    }
}
