#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class KRMessageManager;
class KRPropertyVector;
class MemoryFileBuffer;

// Where the player's own fixed-size files live. Every user file registers its name and size;
// reads and writes are whole files through a memory buffer of that size.
class IUserStorage {
public:
    virtual ~IUserStorage() = default;
    virtual int32_t GetSlotCount() const = 0;
    // Creates the files that are missing; false when any could not be made.
    virtual bool EnsureFiles() = 0;
    // The same name twice keeps both entries.
    virtual void RegisterFile(const std::string& name, uint32_t size) = 0;
    // False, with the file on disk as it was and the player told, when the write failed.
    virtual bool WriteFile(const std::string& name, MemoryFileBuffer& buffer) = 0;
    // False, with the player told, when the file cannot be read or is empty.
    virtual bool ReadFile(const std::string& name, MemoryFileBuffer& buffer) = 0;
    // Whether a file of that name is there; nothing is reported either way.
    virtual bool HasFile(const std::string& /*name*/) { return false; }
    // Puts the file from in the place of the file to (whole, replacing it); false, with both
    // as they were, when it cannot.
    virtual bool ReplaceFile(const std::string& /*from*/, const std::string& /*to*/) {
        return false;
    }
    // Removes a file; nothing is reported either way.
    virtual bool RemoveFile(const std::string& /*name*/) { return false; }
    // Buttons of the error dialog for this storage.
    virtual void AddForceParameters(KRPropertyVector& /*parameters*/) {}
    // Asks the error dialog to tell the player that a user file failed.
    virtual void ShowFileError() = 0;
    // Keeps the image of a file that did not read under name + ".bad"; false when it could not.
    virtual bool KeepDamagedCopy(const std::string& /*name*/, MemoryFileBuffer& /*buffer*/) {
        return false;
    }
};

// The user files in "<data folder>/Ambervale Demo/", as plain files. A write goes to a
// temporary file that replaces the old one only once it is whole and on disk, so a killed,
// full or failed save never costs the previous one. Only regular files are read, never through
// a link, and never waiting on one; a file that is there but cannot be read is set aside as
// "<name>.bad", so that the next save cannot replace it. The folder is refused when its links
// lead out of the folder above it (the data folder).
class UserStorage final : public IUserStorage {
public:
    static constexpr const char* kFolderName = "Ambervale Demo";

    // The folder under the user's data folder; false when there is no data folder.
    static bool GetDefaultFolder(std::string& out);

    // folder is where the files go (made when missing); empty when there is none, and every
    // read and write then fails. The manager may be null (no dialog requests).
    UserStorage(KRMessageManager* messages, std::string folder);

    int32_t GetSlotCount() const override { return 1; }
    bool EnsureFiles() override;
    void RegisterFile(const std::string& name, uint32_t size) override;
    bool WriteFile(const std::string& name, MemoryFileBuffer& buffer) override;
    bool ReadFile(const std::string& name, MemoryFileBuffer& buffer) override;
    bool HasFile(const std::string& name) override;
    bool ReplaceFile(const std::string& from, const std::string& to) override;
    bool RemoveFile(const std::string& name) override;
    // One button, "UI_ERROR_OK": the dialog closes on it.
    void AddForceParameters(KRPropertyVector& parameters) override;
    void ShowFileError() override;

    const std::string& GetFolder() const { return m_folder; }
    const std::vector<std::pair<std::string, uint32_t>>& GetRegisteredFiles() const {
        return m_files;
    }
    // The path of a user file; empty for a name that is not a plain file name.
    std::string PathOf(const std::string& name) const;
    // Replaces an older copy.
    bool KeepDamagedCopy(const std::string& name, MemoryFileBuffer& buffer) override;

    // Where a file that could not be read was put.
    static std::string SetAsideName(const std::string& name) { return name + ".bad"; }

private:
    bool MakeFolder();
    // Whether the folder, links resolved, lies inside the folder above it.
    bool FolderStaysInside() const;
    // The path of a user file when the folder may be used; else empty, logged.
    std::string CheckedPathOf(const std::string& name, const char* what) const;
    // Leftovers of writers that were killed before they committed.
    void SweepTemporaries();
    // Moves a file that is there but does not read out of the way of the next save; a file that
    // cannot be moved is held (never written) until the game ends.
    void SetAside(const std::string& name, const std::string& path);
    // Whether the file did not read and could not be set aside: it is never written again.
    bool IsHeld(const std::string& name) const {
        return std::find(m_held.begin(), m_held.end(), name) != m_held.end();
    }

    KRMessageManager* m_messages;
    std::string m_folder;
    std::vector<std::pair<std::string, uint32_t>> m_files;
    std::vector<std::string> m_held;
};
