#pragma once

#include <cstdint>
#include <map>
#include <string>

// The launcher's languages: a locale code chooses where its texts and button pictures start.
struct LauncherLanguage {
    std::string code;
    int stringBase = 0;
    int bitmapBase = 0;
};

inline constexpr uint32_t kLauncherLanguageCount = 8;
// The row of the code, compared exactly (case-sensitive); both bases 0 when no row matches.
LauncherLanguage LookupLauncherLanguage(const std::string& code);
// Row i of the table, in search order.
LauncherLanguage LauncherLanguageAt(uint32_t index);

// The launcher's texts by id, read from its strings file.
class LauncherStrings {
public:
    // False when the file cannot be read or is not a strings file; the table is then empty.
    bool Load(const std::string& path);
    // The text of the id; empty when there is none.
    std::string Get(int id) const;
    size_t Count() const { return m_texts.size(); }

private:
    std::map<int, std::string> m_texts;
};

// The language's text at offset from its string base; empty when the base is 0.
std::string GetLauncherString(const LauncherStrings& strings, const LauncherLanguage& language,
                              int offset);

// Offsets of the launcher's texts.
namespace LauncherText {
inline constexpr int kTitle = 0;
inline constexpr int kWindowed = 3;
inline constexpr int kFullScreen = 4;
inline constexpr int kResolution = 5;
inline constexpr int kScreenMode = 6;
inline constexpr int kOptionsTitle = 8;
inline constexpr int kUninstall = 9;
inline constexpr int kOk = 10;
inline constexpr int kCancel = 11;
inline constexpr int kErrorCaption = 12;
inline constexpr int kUninstallFailed = 13;
} // namespace LauncherText
