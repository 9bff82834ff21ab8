/*
 * Reads the game's data files as plain text, collects text ids from them with regular expressions
 * and looks each one up in the string tables of every offered language. The fixture first reads
 * the language codes from the locale list and loads a set of tables for each. A test then gathers
 * ids, by scanning folders or from a fixed list, and expects the list of missing ones to be empty.
 * Lookups follow references inside the texts, so an id also fails when something it refers to is
 * missing.
 */
#include "core/strings/StringToken.h"
#include "ui/KRUITextLocalizer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

// Every text id that reaches a movie's field, from the movies themselves, the data or the
// game's code, names a text in every language the options offer: an id no table has shows as
// nothing on the screen, and as its braces in a file name.
namespace text_references {
namespace {

namespace fs = std::filesystem;

// Climbs four levels from the fixtures folder. The path is normalized as text only, without
// touching the disk.
std::string Root() {
    return fs::path(std::string(AMV_TEST_FIXTURES) + "/../../../..").lexically_normal().string();
}

// A file that cannot be opened reads as an empty string, so callers have to treat empty as a
// failure. Binary mode keeps the bytes of the string tables unchanged.
std::string ReadAll(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// Returns the first capture group of each match, so every pattern passed in needs one. Repeated
// ids stay in the list.
std::vector<std::string> Matches(const std::string& text, const std::regex& pattern) {
    std::vector<std::string> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern);
         it != std::sregex_iterator(); ++it) {
        found.push_back((*it)[1].str());
    }
    return found;
}

// One language's tables, in the order the game reads them.
class Language {
public:
    Language(const std::string& root, const std::string& code) : m_code(code) {
        const std::string config =
            ReadAll(root + "/data/data/Retail/Config/UI/Retail/GUILocalizedTextConfig.xml");
        static const std::regex file(R"re(val="([A-Za-z0-9_]+\.stb)")re");
        for (const std::string& name : Matches(config, file)) {
            const std::string bytes =
                ReadAll(root + "/data/data/Retail/UI/Text/" + code + "/Retail/" + name);
            // A table that is absent or does not load fails the test but does not stop the loop,
            // so one run reports every bad table of the language.
            auto table = std::make_unique<KRUIStringTable>();
            if (bytes.empty() ||
                !table->Load(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())) {
                ADD_FAILURE() << code << " " << name << " does not load";
                continue;
            }
            m_tables.push_back(std::move(table));
        }
    }

    // Empty when the id, or a reference in its text, names no text.
    std::string Unresolved(const std::string& id, int32_t depth = 0) const {
        std::u16string text;
        bool found = false;
        for (const auto& table : m_tables) {
            if (table->Lookup(StringToken(id.c_str()), text)) {
                found = true;
                // The first table that knows the id wins, so the load order decides which text
                // counts when two tables share an id.
                break;
            }
        }
        // An entry with an empty text counts as missing, the same as no entry.
        if (!found || text.empty()) {
            return id;
        }
        std::string narrow;
        for (const char16_t c : text) {
            // The ids and the braces around them are ASCII, so replacing other characters with a
            // question mark cannot hide a reference or create one.
            narrow.push_back(c < 0x80 ? static_cast<char>(c) : '?');
        }
        static const std::regex reference(R"re(\{id:([A-Za-z0-9_]+)\})re");
        for (const std::string& inner : Matches(narrow, reference)) {
            // The localizer's own depth limit is applied here too. It ends the recursion for texts
            // that refer to each other in a circle, and reports a chain nested too deeply as
            // unresolved.
            if (depth >= KRUITextLocalizer::kMaxDepth) {
                return id + " > " + inner;
            }
            const std::string missing = Unresolved(inner, depth + 1);
            if (!missing.empty()) {
                return id + " > " + missing;
            }
        }
        return {};
    }
    const std::string& Code() const { return m_code; }

private:
    std::string m_code;
    std::vector<std::unique_ptr<KRUIStringTable>> m_tables;
};

// The test framework makes a new fixture for each test, so the locale list and all tables are read
// again every time.
class TextReferences : public ::testing::Test {
protected:
    TextReferences() : m_root(Root()) {
        const std::string locales =
            ReadAll(m_root + "/data/data/Retail/Config/UI/Retail/Locales.pmp");
        // The part between name and val excludes the closing bracket, so both attributes must come
        // from the same tag.
        static const std::regex code(R"re(name="CountryCode"[^>]*val="([A-Za-z0-9_]+)")re");
        for (const std::string& language : Matches(locales, code)) {
            m_languages.push_back(std::make_unique<Language>(m_root, language));
        }
    }

    // Each id (with where it was found) that some offered language lacks.
    std::vector<std::string> Missing(const std::map<std::string, std::string>& ids) const {
        // One line per language and id, such as "code: A > B (file)", so an id missing from two
        // languages is listed twice.
        std::vector<std::string> missing;
        for (const auto& language : m_languages) {
            for (const auto& [id, where] : ids) {
                const std::string unresolved = language->Unresolved(id);
                if (!unresolved.empty()) {
                    missing.push_back(language->Code() + ": " + unresolved + " (" + where + ")");
                }
            }
        }
        return missing;
    }

    // The ids the pattern finds in the files below the folder whose names end so.
    std::map<std::string, std::string> Scan(const std::string& folder,
                                            const std::vector<std::string>& endings,
                                            const std::regex& pattern) const {
        std::map<std::string, std::string> ids;
        // The iterator throws if the folder does not exist, so a wrong path fails the test and
        // cannot pass as a scan without results.
        for (const auto& entry : fs::recursive_directory_iterator(m_root + "/" + folder)) {
            const std::string path = entry.path().string();
            bool wanted = false;
            for (const std::string& ending : endings) {
                // The size check comes first because the subtraction after it would wrap around
                // for a path shorter than the ending.
                wanted = wanted ||
                         (path.size() >= ending.size() &&
                          path.compare(path.size() - ending.size(), ending.size(), ending) == 0);
            }
            if (!entry.is_regular_file() || !wanted) {
                continue;
            }
            for (const std::string& id : Matches(ReadAll(entry.path()), pattern)) {
                // Only the first file in which an id turns up is kept. The path is cut to start
                // below the root, dropping the slash added in front of the folder as well.
                ids.emplace(id, path.substr(m_root.size() + 1));
            }
        }
        return ids;
    }

    std::string m_root;
    std::vector<std::unique_ptr<Language>> m_languages;
};

TEST_F(TextReferences, EveryLanguageTheOptionsOfferHasItsTables) {
    // With no languages loaded, Missing would have nothing to check and would return an empty
    // list, so this count gives the other tests their meaning.
    ASSERT_GE(m_languages.size(), 2u);
    for (const auto& language : m_languages) {
        EXPECT_TRUE(language->Unresolved("UI_ERROR_OK").empty()) << language->Code();
    }
}

TEST_F(TextReferences, EveryMoviesFieldsAndScriptsNameTextsEveryLanguageHas) {
    static const std::regex reference(R"re(\{id:([A-Za-z0-9_]+)\})re");
    const auto ids = Scan("data/data/Retail/UI", {".xml", ".lua"}, reference);
    // Guards against a pattern or folder that no longer matches: an empty set of ids would
    // otherwise pass the next check.
    ASSERT_GT(ids.size(), 100u);
    EXPECT_EQ(Missing(ids), std::vector<std::string>{});
}

// The titles, descriptions and facts that data hands to the screens: items of the tool well,
// unlocks, awards, statistics rows, symptoms and the family's pages.
TEST_F(TextReferences, EveryTextIdOfTheDataNamesATextEveryLanguageHas) {
    // Matches tags whose name ends in LocID or ItemDescription and whose attributes come in the
    // order name, type, val. For example, name="TitleLocID" type="stringtoken" val="UI_HELP" gives
    // UI_HELP.
    static const std::regex id(
        R"re(name="\w*(?:LocID|ItemDescription)"\s+type="stringtoken"\s+val="([A-Za-z0-9_]+)")re");
    auto ids = Scan("data/data/Retail", {".xml", ".pmp", ".dsc"}, id);
    const auto packed = Scan("tools/pkgwrite/samples", {".xml", ".pmp", ".dsc"}, id);
    // An id already found in the first scan keeps its earlier location, since insert skips
    // existing keys.
    ids.insert(packed.begin(), packed.end());
    ASSERT_GT(ids.size(), 30u);
    EXPECT_EQ(Missing(ids), std::vector<std::string>{});
}

// The texts the game's own code puts into fields and file names.
TEST_F(TextReferences, TheTextsTheGameNamesItselfExistInEveryLanguage) {
    std::map<std::string, std::string> ids;
    for (const char* id : {"UI_PHOTO",
                           "UI_EMPTY_SLOT",
                           "UI_DEFAULTZOO",
                           "PLPC_FILEERROR",
                           "UI_MENU_DELETE_ASK",
                           "UI_MENU_DELETE_YES",
                           "UI_MENU_KEEP",
                           "AC_ZOO_AWARDS_TITLE",
                           "CH_POINTS",
                           "CH_TIME_BONUS",
                           "CH_TOTAL_POINTS",
                           "TO_ACHIEVEMENTS",
                           "TO_CHALLENGES",
                           "TO_MAN_ANIMALS",
                           "TO_PHOTO_BROWSE",
                           "TO_ZOO_STATS",
                           "UI_HELP",
                           "TO_TOTAL_PLAYTIME",
                           "TO_TOTAL_HEARTS",
                           "TO_TOTAL_UNLOCKS",
                           "TO_PARK_UNLOCKS",
                           "TO_TOTAL_MEDALS",
                           "TO_TOTAL_ACHIEVE"}) {
        // There is no data file to point to, so the report shows "code" as the place.
        ids.emplace(id, "code");
    }
    EXPECT_EQ(Missing(ids), std::vector<std::string>{});
}

} // namespace
} // namespace text_references
