/*
 * Loads sound banks by name through the resource database and keeps each alive by the handle
 * stored in m_loaded. LoadBank builds the prefixed name and looks it up; the loader registered
 * here calls back into LoadBankFile, and the bank id the engine returns is wrapped in a resource.
 * Unloading runs the other way: the handle is erased, the database lets the resource go, and its
 * destructor unloads the bank from the engine. Loads fail until an engine is set and
 * RegisterSoundBankLoader has run.
 */
#include "audio/wwise/SoundBankManager.h"

#include "core/platform/PlatformClock.h"
#include "core/platform/TextConversion.h"
#include "core/refs/KRUResource.h"
#include "platform/sound/Engine.h"
#include "resources/database/IKRUResourceFactory.h"
#include "resources/database/KRUResourceLoader.h"
#include "resources/database/ResourceDatabase.h"

#include <cstdio>

namespace {

constexpr int32_t kBankLabel = 56;
// The kit's default pool.
constexpr int32_t kDefaultPool = -1;

// The bank a resource of type 16 holds: unloaded from the kit when the resource goes, except
// the init bank, which stays for the kit's life.
class SoundBankResource final : public KRUResource {
public:
    SoundBankResource(const UnicodeStringToken& name, uint32_t bankId, SoundBankLink* link,
                      bool initBank)
        : KRUResource(name, SoundBankManager::kBankResourceType), m_bankId(bankId), m_link(link),
          m_initBank(initBank) {
        // Pairs with the Drop in the destructor. If two names both give bank 7, the count is 2:
        // the first resource to go leaves the bank loaded, the second unloads it.
        if (m_link) {
            m_link->Hold(m_bankId);
        }
    }
    ~SoundBankResource() override {
        // Drop comes before the manager is looked at, so the count stays right even when nothing
        // is unloaded.
        if (!m_link || !m_link->Drop(m_bankId)) {
            return;
        }
        SoundBankManager* manager = m_link->Get();
        if (manager != nullptr && !m_initBank && manager->GetEngine() != nullptr) {
            manager->GetEngine()->UnloadBank(m_bankId);
        }
    }

private:
    uint32_t m_bankId;
    KRIntrusivePointer<SoundBankLink> m_link;
    bool m_initBank;
};

class SoundBankResourceFactory final : public IKRUResourceFactory {
public:
    // Banks are made by their loader alone.
    void Create(ResourceHandle& out, const UnicodeStringToken& /*name*/,
                int32_t /*extra*/) override {
        out.Reset();
    }
};

// Hands the found path to the kit, which opens the bank through the file hook itself.
class SoundBankResourceLoader final : public IKRUResourceLoader {
public:
    explicit SoundBankResourceLoader(SoundBankLink* link) : m_link(link) {
        m_extensions.emplace_back(u"bnk");
    }
    // Affects later loads only; resources already made keep the link they were given.
    void Rebind(SoundBankLink* link) { m_link = KRIntrusivePointer<SoundBankLink>(link); }
    int32_t GetOpenKind() const override { return 1; }
    void CreateFromStream(ResourceHandle& out, const UnicodeStringToken& /*name*/,
                          IKRStream& /*stream*/, IKRUResourceFactory& /*factory*/,
                          ResourceDatabase& /*database*/, int32_t /*allocationLabel*/) override {
        out.Reset();
    }
    void Load(ResourceHandle& out, const UnicodeStringToken& name, const char16_t* path,
              CompositeFileSystem& /*fileSystem*/, IKRUResourceFactory& /*factory*/,
              ResourceDatabase& /*database*/, FileSource* /*source*/) override {
        // Emptied first, so that every early return hands back an empty handle, which LoadBank
        // takes as failure.
        out.Reset();
        SoundBankManager* manager = m_link ? m_link->Get() : nullptr;
        uint32_t bankId = 0;
        if (manager == nullptr || path == nullptr || !manager->LoadBankFile(path, bankId)) {
            return;
        }
        const bool initBank = KRUnicodeString(path).FindCString(u"init.bnk", 0, true) >= 0;
        auto* resource = new SoundBankResource(name, bankId, m_link.Get(), initBank);
        out = ResourceHandle(resource);
    }
    const std::vector<KRUnicodeString>& GetExtensions() const override { return m_extensions; }
    int32_t GetLabel() const { return kBankLabel; }

private:
    KRIntrusivePointer<SoundBankLink> m_link;
    std::vector<KRUnicodeString> m_extensions;
};

// Bank names are UTF-8, as data gives them; the files' names are read as UTF-16.
std::u16string WidenBankName(const StringToken& name) {
    // The length counts the closing zero: "Init" gives 5, five units are written, and the resize
    // to 4 drops the zero so that it doesn't end up inside the joined name.
    const uint32_t length = Utf8ToUtf16Length(name.CStr());
    if (length == 0) {
        return {};
    }
    std::u16string out(length, u'\0');
    Utf8ToUtf16(name.CStr(), length, out.data());
    out.resize(length - 1);
    return out;
}

// For log lines only, since it loses text: each unit outside ASCII becomes one '?', so a surrogate
// pair becomes two. A null path gives an empty string.
std::string NarrowPath(const char16_t* path) {
    std::string out;
    for (; path != nullptr && *path != 0; ++path) {
        out.push_back(*path < 0x80 ? static_cast<char>(*path) : '?');
    }
    return out;
}

} // namespace

void SoundLoadTimer::Start(std::string label, uint32_t nowMs) {
    m_label = std::move(label);
    m_startMs = nowMs;
}

std::string SoundLoadTimer::Stop(uint32_t nowMs) const {
    // Unsigned subtraction survives one wrap of the clock: a start of 0xFFFFFFF0 and a stop at
    // 0x10 give 32 ms.
    const uint32_t elapsed = nowMs - m_startMs;
    char line[1024];
    std::snprintf(line, sizeof(line), "%s [MS = %d] [SECONDS = %f]\n", m_label.c_str(),
                  static_cast<int32_t>(elapsed), static_cast<double>(elapsed) / 1000.0);
    return line;
}

SoundBankManager::SoundBankManager(ResourceDatabase* resources)
    : m_resources(resources), m_link(new SoundBankLink(this)) {}

SoundBankManager::~SoundBankManager() {
    // The handles go while the link still points here, so banks released by this can still be
    // unloaded. The engine must therefore still exist, or have been set to null, at this point.
    m_loaded.clear();
    m_link->Set(nullptr);
}

bool SoundBankManager::LoadBankFile(const char16_t* path, uint32_t& bankId) {
    if (m_engine == nullptr) {
        return false;
    }
    SoundLoadTimer timer;
    if (m_logLoadTimes) {
        timer.Start("Load time for sound bank: " + NarrowPath(path),
                    m_clock ? m_clock() : static_cast<uint32_t>(PlatformClock().GetMilliseconds()));
    }
    // The time is logged whether or not this succeeds; only the return value tells the two apart.
    const bool loaded =
        m_engine->LoadBank(path, kDefaultPool, bankId) == amv::sound::Result::Success;
    if (m_logLoadTimes) {
        const std::string line = timer.Stop(
            m_clock ? m_clock() : static_cast<uint32_t>(PlatformClock().GetMilliseconds()));
        if (m_log) {
            m_log(line);
        } else {
            std::fputs(line.c_str(), stderr);
        }
    }
    return loaded;
}

bool SoundBankManager::LoadBank(const StringToken& bankName) {
    // Only successful loads are recorded, so a bank that failed is looked up again on the next
    // call.
    if (m_loaded.count(bankName) != 0) {
        return true;
    }
    if (m_resources == nullptr) {
        return false;
    }
    // The prefix is part of the lookup but not of the key: with prefix "en/" and bank "Music", the
    // database is asked for "en/Music" and m_loaded files it under "Music". Changing the prefix
    // doesn't reload banks already held.
    const std::u16string name = m_prefix + WidenBankName(bankName);
    ResourceHandle handle;
    m_resources->Lookup(handle, UnicodeStringToken(name.c_str()), true, kBankResourceType, nullptr);
    if (!handle) {
        return false;
    }
    m_loaded.emplace(bankName, std::move(handle));
    return true;
}

void SoundBankManager::LoadBanks(const std::vector<StringToken>& bankNames) {
    for (const StringToken& name : bankNames) {
        // One failure doesn't stop the rest and isn't reported, so a true from LoadAliasedBanks
        // means that the aliases were known, not that their banks loaded.
        LoadBank(name);
    }
}

void SoundBankManager::TranslateAliases(const std::vector<StringToken>& aliases,
                                        std::vector<StringToken>& out, bool& allFound) const {
    allFound = true;
    for (const StringToken& alias : aliases) {
        auto found = m_aliases.find(alias);
        if (found == m_aliases.end()) {
            allFound = false;
        } else {
            // Appends without removing duplicates: two aliases of one bank give its name twice,
            // which is harmless as a second load or erase does nothing.
            out.push_back(found->second);
        }
    }
}

bool SoundBankManager::LoadAliasedBanks(const std::vector<StringToken>& aliases) {
    std::vector<StringToken> names;
    bool allFound = true;
    TranslateAliases(aliases, names, allFound);
    LoadBanks(names);
    return allFound;
}

void SoundBankManager::UnloadAliasedBanks(const std::vector<StringToken>& aliases) {
    std::vector<StringToken> names;
    bool allFound = true;
    TranslateAliases(aliases, names, allFound);
    for (const StringToken& name : names) {
        // Loads aren't counted per alias: if two aliases name one bank, unloading either drops it
        // for both.
        m_loaded.erase(name);
    }
    if (m_resources != nullptr) {
        // Erasing gives up only this manager's handle; this call has the database let go of banks
        // nobody refers to. It goes by type, so it isn't limited to the names above.
        m_resources->ReleaseUnreferencedOfType(kBankResourceType);
    }
}

void SoundBankManager::UnloadAll() {
    m_loaded.clear();
    if (m_resources != nullptr) {
        m_resources->ReleaseUnreferencedOfType(kBankResourceType);
    }
}

// Every crucial bank is tried; the start fails when one is missing.
bool SoundBankManager::LoadCrucialBanks() {
    bool all = true;
    for (const StringToken& name : m_crucial) {
        // LoadBank stands left of the && so that an earlier failure can't short-circuit it. With
        // no crucial banks the result is true.
        all = LoadBank(name) && all;
    }
    return all;
}

void RegisterSoundBankLoader(ResourceDatabase& database, SoundBankManager& manager) {
    if (database.RegisterLoader(SoundBankManager::kBankResourceType,
                                new SoundBankResourceLoader(manager.GetLink()),
                                new SoundBankResourceFactory())) {
        return;
    }
    const LoaderEntry* entry = database.FindLoader(SoundBankManager::kBankResourceType);
    if (entry != nullptr) {
        // A loader of another class under this type is left alone. Resources made through the
        // earlier link keep their own holder counts there.
        if (auto* loader = dynamic_cast<SoundBankResourceLoader*>(entry->loader.get())) {
            loader->Rebind(manager.GetLink());
        }
    }
}
