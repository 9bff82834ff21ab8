#include "UserFilesTestSupport.h"

#include "app/StartupConfig.h"
#include "progression/userfiles/UserSettingsFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

class Settings : public ::testing::Test {
protected:
    Settings()
        : storage(nullptr, folder.Path()), files(&storage),
          settings(&storage, &files, &config, [this](float volume) { applied.push_back(volume); }) {
        config.locale = StringToken("US");
        config.volume = 0.5f;
        EXPECT_TRUE(storage.EnsureFiles());
    }

    // The file's bytes as far as the element goes.
    std::vector<uint8_t> Saved(size_t count) const {
        std::vector<uint8_t> bytes = FileBytes(folder / "Locale");
        bytes.resize(count);
        return bytes;
    }

    // A settings file with one element of the given version and body.
    void WriteSettings(uint32_t elementVersion, const std::vector<uint8_t>& body) {
        std::vector<uint8_t> file;
        PutText(file, "KR01");
        PutU16(file, 4);
        PutU32(file, 8);
        PutU32(file, 2);
        PutU32(file, 2);
        PutU16(file, 17);
        PutU32(file, static_cast<uint32_t>(4 + body.size()));
        PutU32(file, elementVersion);
        file.insert(file.end(), body.begin(), body.end());
        file.resize(1024, 0);
        WriteBytes(folder / "Locale", file);
    }

    static std::vector<uint8_t> Float(float value) {
        std::vector<uint8_t> bytes(4);
        std::memcpy(bytes.data(), &value, 4);
        return bytes;
    }

    TempFolder folder;
    UserStorage storage;
    UserFileService files;
    StartupConfig config;
    std::vector<float> applied;
    UserSettingsFile settings;
};

TEST_F(Settings, AChosenLocaleIsSavedInItsExactBytes) {
    config.volume = 1.0f;
    EXPECT_FALSE(settings.SetLocale(StringToken("US"))); // already the locale: nothing saved
    const std::vector<uint8_t> cleared = FileBytes(folder / "Locale");
    config.locale = StringToken("DE");
    ASSERT_TRUE(settings.SetLocale(StringToken("US")));
    EXPECT_NE(FileBytes(folder / "Locale"), cleared);
    std::vector<uint8_t> expected;
    PutText(expected, "KR01");
    PutU16(expected, 4);
    PutU32(expected, 8);
    PutU32(expected, 2);
    PutU32(expected, 2);
    PutU16(expected, 17);
    PutU32(expected, 15);
    PutU32(expected, 2);
    expected.push_back(1);
    PutU32(expected, 2);
    PutText(expected, "US");
    const std::vector<uint8_t> one = Float(1.0f);
    expected.insert(expected.end(), one.begin(), one.end());
    expected.resize(1024, 0);
    EXPECT_EQ(FileBytes(folder / "Locale"), expected);
}

TEST_F(Settings, LoadingAppliesWhatTheFileHolds) {
    // A first run's cleared file changes nothing.
    settings.Load();
    EXPECT_EQ(config.GetLocale(), StringToken("US"));
    EXPECT_FLOAT_EQ(config.GetVolume(), 0.5f);
    EXPECT_TRUE(applied.empty());

    struct Case {
        const char* what;
        uint32_t version;
        std::vector<uint8_t> body;
        const char* locale;
        float volume;
        bool applied;
    };
    std::vector<uint8_t> chosen = {1, 2, 0, 0, 0, 'F', 'R'};
    std::vector<uint8_t> withVolume = chosen;
    const std::vector<uint8_t> quarter = Float(0.25f);
    withVolume.insert(withVolume.end(), quarter.begin(), quarter.end());
    std::vector<uint8_t> notChosen = {0};
    notChosen.insert(notChosen.end(), quarter.begin(), quarter.end());
    std::vector<uint8_t> badName = {1, 5, 0, 0, 0, '.', '.', '/', 'x', 'y'};
    badName.insert(badName.end(), quarter.begin(), quarter.end());
    // The slider and StartPC.cfg stay within 0..1; so does what a file says.
    std::vector<uint8_t> loud = {0};
    const std::vector<uint8_t> five = Float(5.0f);
    loud.insert(loud.end(), five.begin(), five.end());
    std::vector<uint8_t> negative = {0};
    const std::vector<uint8_t> minusOne = Float(-1.0f);
    negative.insert(negative.end(), minusOne.begin(), minusOne.end());
    std::vector<uint8_t> notANumber = {0};
    const std::vector<uint8_t> nan = Float(std::numeric_limits<float>::quiet_NaN());
    notANumber.insert(notANumber.end(), nan.begin(), nan.end());
    const Case cases[] = {
        {"locale and volume", 2, withVolume, "FR", 0.25f, true},
        {"version 1 has no volume", 1, chosen, "FR", 0.5f, false},
        {"no locale chosen, the volume still", 2, notChosen, "US", 0.25f, true},
        {"a name that is no locale", 2, badName, "US", 0.25f, true},
        {"a volume that is no number", 2, notANumber, "US", 0.5f, false},
        {"a volume past full scale", 2, loud, "US", 1.0f, true},
        {"a volume below silence", 2, negative, "US", 0.0f, true},
        {"version 0 is not read", 0, withVolume, "US", 0.5f, false},
    };
    for (const Case& c : cases) {
        config.locale = StringToken("US");
        config.volume = 0.5f;
        applied.clear();
        WriteSettings(c.version, c.body);
        settings.Load();
        EXPECT_EQ(config.GetLocale(), StringToken(c.locale)) << c.what;
        EXPECT_FLOAT_EQ(config.GetVolume(), c.volume) << c.what;
        ASSERT_EQ(applied.size(), c.applied ? 1u : 0u) << c.what;
        if (c.applied) {
            EXPECT_FLOAT_EQ(applied[0], c.volume) << c.what;
        }
    }
}

TEST_F(Settings, AFileCutShortChangesNothing) {
    std::vector<uint8_t> body = {1, 2, 0, 0, 0, 'F', 'R'};
    const std::vector<uint8_t> quarter = Float(0.25f);
    body.insert(body.end(), quarter.begin(), quarter.end());
    WriteSettings(2, body);
    const std::vector<uint8_t> whole = FileBytes(folder / "Locale");
    // The element ends at byte 39: a file cut anywhere before it must not read the zeros behind
    // the cut as a locale or a silent volume.
    for (size_t length = 1; length < 39; ++length) {
        config.locale = StringToken("US");
        config.volume = 0.5f;
        applied.clear();
        WriteBytes(folder / "Locale", std::vector<uint8_t>(whole.begin(), whole.begin() + length));
        settings.Load();
        EXPECT_EQ(config.GetLocale(), StringToken("US")) << length;
        EXPECT_FLOAT_EQ(config.GetVolume(), 0.5f) << length;
        EXPECT_TRUE(applied.empty()) << length;
    }
    // A file that holds its element whole reads, however little of the unused rest is there.
    WriteBytes(folder / "Locale", std::vector<uint8_t>(whole.begin(), whole.begin() + 39));
    settings.Load();
    EXPECT_EQ(config.GetLocale(), StringToken("FR"));
    EXPECT_FLOAT_EQ(config.GetVolume(), 0.25f);
}

TEST_F(Settings, LocaleNamesAreShortPlainWords) {
    for (const char* good : {"US", "de_DE", "pt-BR", "A1234567890abcde"}) {
        EXPECT_TRUE(UserSettingsFile::IsValidLocaleName(good)) << good;
    }
    for (const char* bad : {"", "..", "a/b", "US ", "A1234567890abcdef"}) {
        EXPECT_FALSE(UserSettingsFile::IsValidLocaleName(bad)) << bad;
    }
}

} // namespace
