#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/refs/KRURefCounted.h"
#include "core/strings/StringToken.h"
#include "resources/database/ResourceHandle.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

class ResourceDatabase;
namespace amv::sound {
class Engine;
}

// Times one bank load and writes "<label> [MS = n] [SECONDS = s]".
class SoundLoadTimer {
public:
    void Start(std::string label, uint32_t nowMs);
    // The finished line, line feed included, at most 1024 bytes.
    std::string Stop(uint32_t nowMs) const;

private:
    std::string m_label;
    uint32_t m_startMs = 0;
};

class SoundBankManager;

// What the bank loader and the bank resources know of their manager. The database and its
// cache outlive the sound system, so they reach the manager only through this link, which the
// manager cuts when it goes: a later load then finds nothing and a later release unloads
// nothing.
class SoundBankLink final : public KRURefCounted {
public:
    explicit SoundBankLink(SoundBankManager* manager) : m_manager(manager) {}
    SoundBankManager* Get() const { return m_manager; }
    void Set(SoundBankManager* manager) { m_manager = manager; }
    // One kit bank may be held by several resources (one file reached by two names: the kit
    // answers a path it holds with the bank it has). Drop is true for the last holder.
    void Hold(uint32_t bankId) { ++m_holders[bankId]; }
    bool Drop(uint32_t bankId) {
        auto found = m_holders.find(bankId);
        if (found == m_holders.end() || --found->second == 0) {
            if (found != m_holders.end()) {
                m_holders.erase(found);
            }
            return true;
        }
        return false;
    }

private:
    SoundBankManager* m_manager;
    std::map<uint32_t, uint32_t> m_holders;
};

// The banks of the game: alias to bank name, the banks loaded (each held through its resource
// of type 16) and the crucial banks loaded at start-up. Main thread only.
class SoundBankManager {
public:
    static constexpr int32_t kBankResourceType = 16;

    explicit SoundBankManager(ResourceDatabase* resources);
    ~SoundBankManager();
    SoundBankManager(const SoundBankManager&) = delete;
    SoundBankManager& operator=(const SoundBankManager&) = delete;

    void SetEngine(amv::sound::Engine* engine) { m_engine = engine; }
    amv::sound::Engine* GetEngine() const { return m_engine; }
    void SetPrefix(const std::u16string& prefix) { m_prefix = prefix; }
    void SetLogLoadTimes(bool on) { m_logLoadTimes = on; }
    void SetCrucialBanks(std::vector<StringToken> banks) { m_crucial = std::move(banks); }
    // Replaces the aliases wholesale.
    void SetAliases(std::map<StringToken, StringToken> aliases) { m_aliases = std::move(aliases); }
    size_t AliasCount() const { return m_aliases.size(); }
    // Where load-time lines go; also the millisecond clock, for tests.
    void SetLog(std::function<void(const std::string&)> log) { m_log = std::move(log); }
    void SetClock(std::function<uint32_t()> clock) { m_clock = std::move(clock); }

    // The bank by name through the resource database; a loaded name is not asked for again.
    bool LoadBank(const StringToken& bankName);
    void LoadBanks(const std::vector<StringToken>& bankNames);
    // False when an alias is unknown; the known ones still load.
    bool LoadAliasedBanks(const std::vector<StringToken>& aliases);
    void UnloadAliasedBanks(const std::vector<StringToken>& aliases);
    void UnloadAll();
    // False when a crucial bank could not be loaded.
    bool LoadCrucialBanks();
    // The kit reads the bank through the file hook.
    bool LoadBankFile(const char16_t* path, uint32_t& bankId);

    bool IsLoaded(const StringToken& bankName) const { return m_loaded.count(bankName) != 0; }
    SoundBankLink* GetLink() const { return m_link.Get(); }

private:
    void TranslateAliases(const std::vector<StringToken>& aliases, std::vector<StringToken>& out,
                          bool& allFound) const;

    ResourceDatabase* m_resources;
    KRIntrusivePointer<SoundBankLink> m_link;
    amv::sound::Engine* m_engine = nullptr;
    std::u16string m_prefix;
    bool m_logLoadTimes = false;
    std::map<StringToken, StringToken> m_aliases;
    std::map<StringToken, ResourceHandle> m_loaded;
    std::vector<StringToken> m_crucial;
    std::function<void(const std::string&)> m_log;
    std::function<uint32_t()> m_clock;
};

// Registers the loader and factory of type 16 ("bnk", label 56) with the database. A database
// that already holds the bank loader (an earlier sound system's) has it load for this manager.
void RegisterSoundBankLoader(ResourceDatabase& database, SoundBankManager& manager);
