#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "amv-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            m_path = pattern;
        }
        // Without a folder every name below would resolve against the file system's root.
        EXPECT_FALSE(m_path.empty()) << "no temporary folder";
    }
    // A test that leaves something it cannot remove (a folder it may not enter) fails.
    ~TempFolder() {
        if (!m_path.empty()) {
            std::error_code error;
            std::filesystem::remove_all(m_path, error);
            EXPECT_FALSE(error) << "could not remove " << m_path << ": " << error.message();
        }
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

    // The full path of a name in the folder, as UTF-16 (the names tests use are ASCII).
    std::u16string Wide(const std::string& name) const {
        const std::string full = *this / name;
        return std::u16string(full.begin(), full.end());
    }

    // Writes the content to the name, making the folders on the way.
    void Write(const std::string& name, const std::string& content) const {
        const std::filesystem::path full = *this / name;
        std::error_code ignored; // a folder that cannot be made fails the write below
        std::filesystem::create_directories(full.parent_path(), ignored);
        std::ofstream file(full, std::ios::binary | std::ios::trunc);
        file << content;
        file.close();
        EXPECT_FALSE(file.fail()) << full;
    }
    // The whole content of the name; empty when it cannot be read.
    std::string Read(const std::string& name) const {
        std::ifstream in(*this / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool Exists(const std::string& name) const {
        std::error_code ignored;
        return std::filesystem::exists(*this / name, ignored);
    }

private:
    std::string m_path;
};

// ASCII test text as UTF-16.
inline std::u16string Wide(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}
