/*
 * Gives file tests a private folder that lives as long as the object, with helpers that take names
 * relative to it, convert them to UTF-16 paths, and write or read whole files.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

// A folder of its own under the system's temporary folder, removed with everything in it.
class TempFolder {
public:
    TempFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "amv-files-XXXXXX").string();
        // The X characters are replaced in place, so the string must be writable. On failure the
        // path stays empty.
        if (::mkdtemp(pattern.data()) != nullptr) {
            m_path = pattern;
        }
    }
    ~TempFolder() {
        // Taking an error code keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    // A copy would remove the same folder a second time.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }
    std::u16string Wide(const std::string& name) const {
        const std::string full = *this / name;
        return std::u16string(full.begin(), full.end());
    }

    void Write(const std::string& name, const std::string& content) const {
        const std::filesystem::path full = *this / name;
        std::filesystem::create_directories(full.parent_path());
        // The temporary stream closes at the end of the statement, so the content is written out
        // before returning.
        std::ofstream(full, std::ios::binary) << content;
    }
    std::string Read(const std::string& name) const {
        std::ifstream in(*this / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::string m_path;
};

// ASCII test text as UTF-16.
inline std::u16string Wide(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}
