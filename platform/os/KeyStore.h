#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace amv::os {

// The small key store that stands in for the registry: keys named by backslash paths
// ("SYSTEM\CurrentControlSet\Services\AmbervaleApp\Performance"), each holding named values
// that are a 32-bit number, a text or a list of texts. Names are case-sensitive. The store is
// one text file of this user, read whole, changed in memory and written back whole (to a
// temporary file renamed over the old one); KeyStoreLock keeps two processes from
// interleaving their changes.
class KeyStore {
public:
    // Reads the file; a missing file is an empty store. False, with the store empty, when the
    // file cannot be read or is not in the store's format.
    bool Load(const std::string& path);
    // Writes everything to the path of the last Load, making its folder (mode 0700) when
    // needed. False when any write fails; the old file is then left as it was.
    bool Save() const;

    bool HasKey(const std::string& key) const;
    void CreateKey(const std::string& key);
    // Removes the key and every key below it; false when there was none of them.
    bool DeleteKeyTree(const std::string& key);

    // False, with out untouched, when the key or the value is missing or of another kind.
    bool GetNumber(const std::string& key, const std::string& name, uint32_t& out) const;
    bool GetText(const std::string& key, const std::string& name, std::string& out) const;
    bool GetTextList(const std::string& key, const std::string& name,
                     std::vector<std::string>& out) const;
    // Each makes the key when it is missing and replaces a value of the same name.
    void SetNumber(const std::string& key, const std::string& name, uint32_t value);
    void SetText(const std::string& key, const std::string& name, const std::string& value);
    void SetTextList(const std::string& key, const std::string& name,
                     const std::vector<std::string>& value);

    const std::string& GetPath() const { return m_path; }

private:
    struct Value {
        enum class Kind : uint8_t { Number, Text, TextList };
        Kind kind = Kind::Number;
        uint32_t number = 0;
        std::string text;
        std::vector<std::string> list;
    };
    using Values = std::map<std::string, Value>;

    const Value* FindValue(const std::string& key, const std::string& name) const;

    std::string m_path;
    std::map<std::string, Values> m_keys;
};

// Holds the store's lock file ("<store>.lock") while it lives. Taking it waits at most about
// a second for another holder; IsHeld tells whether it was taken. Taking it removes the
// temporary files that saves of processes which died before finishing left beside the store.
class KeyStoreLock {
public:
    explicit KeyStoreLock(const std::string& storePath);
    KeyStoreLock(const KeyStoreLock&) = delete;
    KeyStoreLock& operator=(const KeyStoreLock&) = delete;
    ~KeyStoreLock();

    bool IsHeld() const { return m_fd >= 0; }

private:
    static void RemoveStaleTemporaries(const std::string& storePath);

    int m_fd = -1;
};

// The game's store: "$XDG_CONFIG_HOME/Ambervale Demo/keys" ($XDG_CONFIG_HOME when set and
// absolute, else "$HOME/.config"). False when neither can tell.
bool GetKeyStorePath(std::string& out);
// For tests: a non-null path is answered instead; null restores the lookup.
void SetKeyStorePathOverride(const char* path);

} // namespace amv::os
