/*
 * Turns resource names into loaded, shared resources. A lookup remaps material names, normalizes
 * the path, asks the cache, and only then finds a file and runs the loader registered for the
 * type. Loaders may call back into the database for the resources they depend on, so a stack of
 * running loads guards against cycles and deep nesting. On top of this sit entity descriptions,
 * model sets and the material remap tables that come with bundles. Loaders have to be registered
 * before their types can be requested; an unregistered type is answered null or false.
 */
#include "resources/database/ResourceDatabase.h"

#include "core/memory/IMemoryReportSink.h"
#include "core/strings/KRString.h"
#include "core/util/FrameClock.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "properties/IKRPropertyContainer.h"
#include "resources/database/IKRUResourceFactory.h"
#include "resources/database/KRUResourceLoader.h"
#include "resources/database/ModelSet.h"
#include "resources/database/ResourceCache.h"
#include "resources/database/ResourceUsageTracker.h"
#include "resources/database/SkuPathResolver.h"
#include "resources/files/CompositeFileSystem.h"
#include "resources/files/FileSource.h"
#include "resources/package/ResourceKey.h"
#include "resources/registry/EntityDescriptionRegistry.h"
#include "resources/registry/MaterialRemapTable.h"

#include <string>

namespace {

// These ids must agree with the mat, renderModel and PMap rows of the loadable type table.
constexpr int32_t kMaterialType = 8;
constexpr int32_t kRenderModelType = 12;
constexpr int32_t kPropertyMapType = 21;
// Package names keep at most this many characters of their base name.
constexpr uint32_t kMaxBundleBaseName = 256;

bool IsDotDotSegment(const char16_t* text, uint32_t length) {
    uint32_t segmentStart = 0;
    // i runs up to length itself so that the last segment, which has no slash after it, is tested
    // too. In "a/.." the segment starts at 2 and i ends at 4, which gives the length of 2 looked
    // for.
    for (uint32_t i = 0; i <= length; ++i) {
        if (i == length || text[i] == u'/') {
            if (i - segmentStart == 2 && text[segmentStart] == u'.' &&
                text[segmentStart + 1] == u'.') {
                return true;
            }
            segmentStart = i + 1;
        }
    }
    return false;
}

// A drive ("c:/x") or a scheme ("file:x") in the first segment makes a name absolute.
bool HasDriveOrScheme(const char16_t* text, uint32_t length) {
    for (uint32_t i = 0; i < length && text[i] != u'/'; ++i) {
        if (text[i] == u':') {
            return true;
        }
    }
    return false;
}

void ReportRejected(IMemoryReportSink* sink, const char* what, const KRUnicodeString& name) {
    if (sink == nullptr) {
        return;
    }
    KRString narrow;
    narrow.AssignWide(name.CStr());
    std::string line = "Resource cannot contain ";
    line += what;
    line += ": ";
    line += narrow.CStr();
    line += '\n';
    sink->Write(line.c_str());
}

// The text of a string-typed entry, whichever string type holds it.
bool ReadEntryText(const IKRPropertyContainer& properties, const StringToken& key,
                   KRUnicodeString& out) {
    // Each typed read gives null when it finds no value of that type, so the first type that
    // answers wins. An entry that holds empty text still counts as found, and out is left alone
    // when nothing matches.
    if (const auto* token = properties.GetValueOrDefault<UnicodeStringToken>(key, nullptr)) {
        out = token->GetString();
        return true;
    }
    if (const auto* wide = properties.GetValueOrDefault<KRUnicodeString>(key, nullptr)) {
        out = *wide;
        return true;
    }
    if (const auto* narrow = properties.GetValueOrDefault<KRString>(key, nullptr)) {
        out.AssignNarrow(narrow->CStr());
        return true;
    }
    if (const auto* token = properties.GetValueOrDefault<StringToken>(key, nullptr)) {
        out.AssignNarrow(token->CStr());
        return true;
    }
    return false;
}

} // namespace

ResourceDatabase::ResourceDatabase(const ResourceDatabaseSetup& setup)
    : KRUListener(setup.messageManager),
      m_cache(std::make_unique<ResourceCache>(setup.usageTracker, setup.releaseClock)),
      m_fileSystem(setup.fileSystem), m_usageTracker(setup.usageTracker),
      m_skuResolver(setup.skuResolver), m_messageManager(setup.messageManager),
      m_reportResourceErrors(setup.reportResourceErrors),
      m_crashOnResourceErrors(setup.crashOnResourceErrors), m_logSink(setup.logSink),
      m_frameClock(setup.frameClock) {
    // The registry is handed this database while it is still being constructed, so it is made in
    // the body, after the cache and the other members set in the initializer list.
    m_entityDescriptions = std::make_unique<EntityDescriptionRegistry>(*this, m_logSink);
    if (m_messageManager != nullptr) {
        m_messageManager->Subscribe(MsgType::UncachedFileLoadedFromDisk, this);
        m_messageManager->Subscribe(MsgType::EndStartupPhase, this);
    }
}

ResourceDatabase::~ResourceDatabase() {
    // Teardown order matters. Descriptions go first, then the cache lets go of what it alone
    // holds, repeating until a pass releases nothing, so resources kept alive by other cached ones
    // go too. All this happens while the loaders still exist.
    m_entityDescriptions->Clear();
    m_entityDescriptions.reset();
    m_cache->ReleaseUnreferenced();
    // Resources still held outside outlive their loaders; they keep no pointer to them.
    m_loaders.clear();
    m_cache.reset();
    m_materialRemaps.clear();
}

bool ResourceDatabase::RegisterLoader(int32_t type, IKRUResourceLoader* loader,
                                      IKRUResourceFactory* factory) {
    LoaderEntry entry;
    // Both pointers are taken over before the checks, so ownership passes to the database even
    // when registration is refused; the caller must not use or free them after a false. A second
    // loader for a type is refused and the first stays.
    entry.loader.reset(loader);
    entry.factory.reset(factory);
    if (loader == nullptr || factory == nullptr || m_loaders.count(type) != 0) {
        return false;
    }
    m_loaders.emplace(type, std::move(entry));
    return true;
}

const LoaderEntry* ResourceDatabase::FindLoader(int32_t type) const {
    auto it = m_loaders.find(type);
    return it == m_loaders.end() ? nullptr : &it->second;
}

void ResourceDatabase::ReleaseUnreferencedOfType(int32_t type) {
    m_cache->ReleaseUnreferencedOfType(type);
}

void ResourceDatabase::ReleaseUnreferenced() {
    m_cache->ReleaseUnreferenced();
}

bool ResourceDatabase::ReleaseUnreferencedTimed(uint32_t budgetMs) {
    return m_cache->ReleaseUnreferencedTimed(budgetMs);
}

void ResourceDatabase::ClearEntityDescriptions() {
    m_entityDescriptions->Clear();
}

void ResourceDatabase::PurgeExpired() {
    // Without a frame clock the time stays 0. An entry never found again then gets release time
    // 100, and 0 - 100 is negative, so it remains cached, while an unreferenced entry that has
    // been found again is still removed.
    m_cache->PurgeExpired(m_frameClock != nullptr ? m_frameClock->GetRunningMilliseconds() : 0);
}

// Brings a name to the one spelling used for cache keys and file searches, or answers false. For
// example "\Textures\.\Foo.dds" becomes "/textures/./foo.dds", loses its leading slash and its
// "./" step, and ends as "textures/foo.dds". After a rejection path may already be lowercased with
// forward slashes, so callers should drop it.
bool ResourceDatabase::Normalize(KRUnicodeString& path, IMemoryReportSink* sink) {
    if (path.IsEmpty()) {
        return false;
    }
    // Before any work: a hostile name must cost no more than a short one.
    if (path.GetLength() > kMaxResourceNameLength) {
        ReportRejected(sink, "more characters than a path holds", path);
        return false;
    }
    path.ReplaceChar(u'\\', u'/');
    path.ToLower();
    const char16_t* text = path.CStr();
    const uint32_t length = path.GetLength();
    uint32_t start = 0;
    while (start < length && text[start] == u'/') {
        ++start;
    }
    // With no "../" anywhere, one pass that drops every "./" folder step leaves what cutting the
    // first one again and again would leave, and cutting can make no new "../".
    std::u16string cut;
    // The result is built in a separate string because text points into path, which is replaced
    // only at the end.
    cut.reserve(length - start);
    for (uint32_t i = start; i < length; ++i) {
        if (text[i] == u'.' && i + 1 < length && text[i + 1] == u'/') {
            // A dot just before this one means "../" or a name ending in two dots, such as
            // "a../b"; both are refused.
            if (i > start && text[i - 1] == u'.') {
                ReportRejected(sink, "\"..\"", path);
                return false;
            }
            // Cut from "foo./bar", the dot would run the two names together: "foobar" is
            // another resource's name.
            if (i > start && text[i - 1] != u'/') {
                ReportRejected(sink, "a folder name ending in \".\"", path);
                return false;
            }
            // Skips the slash along with its dot, so "a/./b" gives "a/b" and not "a//b".
            ++i;
            continue;
        }
        cut.push_back(text[i]);
    }
    // The loop only sees dots followed by a slash, so a name that ends in "..", such as "a/..", is
    // caught here.
    if (IsDotDotSegment(cut.c_str(), static_cast<uint32_t>(cut.size()))) {
        ReportRejected(sink, "\"..\"", path);
        return false;
    }
    // ".//etc" would come out as "/etc".
    if (!cut.empty() && cut[0] == u'/') {
        ReportRejected(sink, "a leading \"/\"", path);
        return false;
    }
    if (HasDriveOrScheme(cut.c_str(), static_cast<uint32_t>(cut.size()))) {
        ReportRejected(sink, "\":\"", path);
        return false;
    }
    // Names such as "/" or "./" have nothing left after cutting and cannot name a resource.
    if (cut.empty()) {
        return false;
    }
    path = KRUnicodeString(cut.c_str());
    return true;
}

bool ResourceDatabase::FindWithExtensions(KRUnicodeString& path, const LoaderEntry& entry) {
    SkuVariantEnumerator variants(*m_skuResolver);
    // A dot anywhere in the path, folder names included, means the name is searched as it stands
    // and no extension is added.
    if (path.Find(u'.') >= 0) {
        return m_fileSystem->FindVariant(path, variants, kFindVariantAll);
    }
    const std::vector<KRUnicodeString>& extensions = entry.loader->GetExtensions();
    // Packages first, so that a packaged file wins over a loose one of any extension.
    for (const int32_t mode : {kFindVariantPackages, kFindVariantFolders}) {
        // With extensions dds and tga, "a" is tried as a.dds and a.tga in packages, then as a.dds
        // and a.tga in folders. Each try works on a copy, so path gains an extension only on a hit
        // and is unchanged on failure.
        for (const KRUnicodeString& extension : extensions) {
            KRUnicodeString candidate(path);
            candidate.AppendChar(u'.');
            candidate.Append(extension);
            if (m_fileSystem->FindVariant(candidate, variants, mode)) {
                path = candidate;
                return true;
            }
        }
    }
    return false;
}

// Asks the file system for plain existence, without SKU variants or the packages-first order.
// exact tests path alone; otherwise the first extension that exists is added to path.
bool ResourceDatabase::FindWithExtensionsDirect(KRUnicodeString& path, bool exact,
                                                const std::vector<KRUnicodeString>& extensions) {
    if (exact) {
        return m_fileSystem->Exists(path.CStr());
    }
    for (const KRUnicodeString& extension : extensions) {
        KRUnicodeString candidate(path);
        candidate.AppendChar(u'.');
        candidate.Append(extension);
        if (m_fileSystem->Exists(candidate.CStr())) {
            path = candidate;
            return true;
        }
    }
    return false;
}

bool ResourceDatabase::ResolvePath(KRUnicodeString& outPath, const KRUnicodeString& path,
                                   int32_t type) {
    const LoaderEntry* entry = FindLoader(type);
    if (entry == nullptr) {
        return false;
    }
    // outPath is overwritten before the checks, so its text means something only when the answer
    // is true. Material remaps are not applied here, unlike in Lookup.
    outPath = path;
    return Normalize(outPath, m_logSink) && FindWithExtensions(outPath, *entry);
}

bool ResourceDatabase::ResolvePathToken(KRUnicodeString& outPath, const UnicodeStringToken& name,
                                        int32_t type) {
    return ResolvePath(outPath, name.GetString(), type);
}

void ResourceDatabase::AppendMaterialRemaps(KRIntrusivePointer<MaterialRemapTable> table) {
    // Null tables are kept out because ApplyMaterialRemaps calls each table without checking it.
    if (table != nullptr) {
        m_materialRemaps.push_back(std::move(table));
    }
}

void ResourceDatabase::ApplyMaterialRemaps(KRUnicodeString& path) const {
    // Each table sees the name as the tables before it left it, even those that answered
    // false; the first whole-name hit ends the walk.
    if (m_materialRemaps.empty()) {
        return;
    }
    MaterialRequestName name(path);
    for (const KRIntrusivePointer<MaterialRemapTable>& table : m_materialRemaps) {
        if (table->Lookup(name)) {
            break;
        }
    }
    // Written back even without a whole-name hit, since tables that answered false may still have
    // changed the name.
    path = name.GetText();
}

void ResourceDatabase::Lookup(ResourceHandle& out, const UnicodeStringToken& name, bool cacheFlag,
                              int32_t type, FileSource* source) {
    // Read before the reset: the name may be the one the held resource carries.
    KRUnicodeString path(name.GetString());
    out.Reset();
    const LoaderEntry* entry = FindLoader(type);
    if (entry == nullptr) {
        return;
    }
    // Remapping comes before normalizing, so a replacement name passes the same checks as a
    // requested one and the cache key is that of the replacement.
    if (type == kMaterialType) {
        ApplyMaterialRemaps(path);
    }
    if (!Normalize(path, m_logSink)) {
        return;
    }
    // The key comes from the normalized name before an extension is searched for, so a request
    // without one is cached under the short name.
    const ResourceKey key = MakeResourceKey(path.CStr(), type);
    ResourceHandle found;
    if (cacheFlag) {
        m_cache->Find(found, key);
        if (m_usageTracker != nullptr) {
            m_usageTracker->OnCacheLookup(static_cast<bool>(found));
        }
    }
    // Reached on a cache miss, and every time when cacheFlag is false: such a request neither
    // reads nor fills the cache and loads a new resource.
    if (!found) {
        if (!CanStartLoading(key, path)) {
            return;
        }
        // The entry stays on the stack while the loader runs, so nested lookups for dependencies
        // can see what is already in progress.
        m_loading.push_back({key, path});
        LoadResource(found, UnicodeStringToken(path), *entry, type, cacheFlag, source);
        m_loading.pop_back();
        // Failed loads are not remembered, so the next request for the name tries again.
        if (cacheFlag && found) {
            m_cache->Insert(key, found);
        }
    }
    out = std::move(found);
}

bool ResourceDatabase::CanStartLoading(const ResourceKey& key, const KRUnicodeString& path) {
    // A resource enters the cache only after its load ends, so if A needs B and B needs A, the
    // inner request for A would miss and start over without end. Finding the key on the stack
    // breaks that circle, and the inner request gets null.
    for (const LoadingEntry& loading : m_loading) {
        if (loading.key == key) {
            ReportLoadChain("Resource loads itself", path);
            return false;
        }
    }
    // Limits chains without a repeated key as well, since each level of loading uses more of the
    // call stack.
    if (m_loading.size() >= kMaxResourceLoadNesting) {
        ReportLoadChain("Resources nest too deeply", path);
        return false;
    }
    return true;
}

void ResourceDatabase::ReportLoadChain(const char* what, const KRUnicodeString& path) const {
    if (m_logSink == nullptr) {
        return;
    }
    std::string line = what;
    line += ": ";
    // Lists the loads from outermost to innermost and then the refused one, for example "Resource
    // loads itself: a -> b -> a".
    for (const LoadingEntry& loading : m_loading) {
        KRString narrow;
        narrow.AssignWide(loading.path.CStr());
        line += narrow.CStr();
        line += " -> ";
    }
    KRString narrow;
    narrow.AssignWide(path.CStr());
    line += narrow.CStr();
    line += '\n';
    m_logSink->Write(line.c_str());
}

void ResourceDatabase::LoadResource(ResourceHandle& out, const UnicodeStringToken& name,
                                    const LoaderEntry& entry, int32_t type, bool cacheFlag,
                                    FileSource* source) {
    out.Reset();
    KRUnicodeString path(name.GetString());
    // When the caller supplies a source the file search is skipped, and the loader gets the
    // normalized name as its path.
    if (source == nullptr && !FindWithExtensions(path, entry)) {
        return;
    }
    if (m_usageTracker != nullptr) {
        m_usageTracker->OnLoadStarting(UnicodeStringToken(path), type, cacheFlag);
    }
    // name is the normalized name as asked for, while path is the one the search settled on, with
    // any extension it added.
    entry.loader->Load(out, name, path.CStr(), *m_fileSystem, *entry.factory, *this, source);
    // The tracker hears of the start of every load that gets this far, but of an added resource
    // only when the loader produced one.
    if (out && m_usageTracker != nullptr) {
        m_usageTracker->OnResourceAdded(*out.Get());
    }
}

// Answers without loading anything. A cached resource is enough when cacheFlag is set; otherwise a
// file has to be found. The tracker is told of cache hits only, whereas Lookup reports misses too.
bool ResourceDatabase::IsAvailable(const UnicodeStringToken& name, bool cacheFlag, int32_t type) {
    if (FindLoader(type) == nullptr) {
        return false;
    }
    if (cacheFlag) {
        KRUnicodeString path(name.GetString());
        if (Normalize(path) && m_cache->Contains(MakeResourceKey(path.CStr(), type))) {
            if (m_usageTracker != nullptr) {
                m_usageTracker->OnCacheLookup(true);
            }
            return true;
        }
    }
    // The resolved path is not handed to the caller; m_scratchPath only gives the search somewhere
    // to write and is overwritten by later calls.
    return ResolvePathToken(m_scratchPath, name, type);
}

void ResourceDatabase::GetDescriptionName(UnicodeStringToken& out,
                                          const IKRPropertyContainer& properties) {
    static const StringToken kDescription("Description");
    static const StringToken kDescriptionName("DescriptionName");
    KRUnicodeString text;
    // "DescriptionName" is read only when "Description" holds no string at all; an empty
    // "Description" still wins and leads to an empty name.
    if (ReadEntryText(properties, kDescription, text) ||
        ReadEntryText(properties, kDescriptionName, text)) {
        out.AssignString(text);
        return;
    }
    out.Release();
}

void ResourceDatabase::GetEntityDescription(KRIntrusivePointer<IKRPropertyContainer>& out,
                                            const IKRPropertyContainer& properties) {
    // Read before the reset: properties may be the map that out alone holds.
    UnicodeStringToken name;
    GetDescriptionName(name, properties);
    out.Reset();
    if (name.IsEmpty()) {
        return;
    }
    KRString narrow;
    narrow.AssignWide(name.CStr());
    // The registry is asked by a narrow name with forward slashes, so both slash styles reach the
    // same description. Case is left as given.
    narrow.ReplaceChar('\\', '/');
    m_entityDescriptions->GetByName(out, StringToken(narrow.CStr()));
}

// The caller owns the returned set. It is created even when the description or the model is
// missing, so callers check the parts and not the set itself.
ModelSet* ResourceDatabase::CreateModelSet(const IKRPropertyContainer& properties) {
    static const StringToken kModelName("ModelName");
    KRIntrusivePointer<IKRPropertyContainer> description;
    GetEntityDescription(description, properties);
    ResourceHandle model;
    KRUnicodeString modelName;
    if (description && ReadEntryText(*description, kModelName, modelName)) {
        Lookup(model, UnicodeStringToken(modelName), true, kRenderModelType, nullptr);
    }
    return new ModelSet(std::move(description), std::move(model));
}

EntityDescriptionRegistry& ResourceDatabase::GetEntityDescriptionRegistry() {
    return *m_entityDescriptions;
}

void ResourceDatabase::AddBundleMaterialRemaps(const KRUnicodeString& bundleName) {
    const uint32_t length = bundleName.GetLength();
    // Drops a four-character ending and then the folders: "data\maps\forest.abc" becomes
    // "data/maps/forest", then "forest", and the table looked for is "Materials/forest". Names
    // shorter than four characters give an empty stem.
    KRUnicodeString stem = bundleName.Substring(0, length >= 4 ? length - 4 : 0);
    stem.ReplaceChar(u'\\', u'/');
    const int32_t slash = stem.ReverseFind(u'/');
    KRUnicodeString base(stem.CStr() + (slash >= 0 ? slash + 1 : 0));
    if (base.GetLength() > kMaxBundleBaseName) {
        base.Truncate(kMaxBundleBaseName);
    }
    // The postponed clear happens before the new table is looked for, so the old tables go even
    // when this bundle brings none.
    if (m_clearRemapsOnNextAdd) {
        m_materialRemaps.clear();
        m_clearRemapsOnNextAdd = false;
    }
    KRUnicodeString tableName(u"Materials/");
    tableName.Append(base);
    const UnicodeStringToken tableToken(tableName);
    if (!IsAvailable(tableToken, true, kPropertyMapType)) {
        return;
    }
    ResourceHandle map;
    Lookup(map, tableToken, true, kPropertyMapType, nullptr);
    if (map.AsPropertyContainer() == nullptr) {
        return;
    }
    // Added at the end, so this table sees names as the earlier tables left them, and is not asked
    // when one of those had a whole-name hit.
    m_materialRemaps.emplace_back(new MaterialRemapTable(map.AsPropertyContainer()));
}

void ResourceDatabase::ResetMaterialRemaps() {
    // Only marks the tables as outdated. They go on applying until the next
    // AddBundleMaterialRemaps call, which also drops tables appended in between.
    m_clearRemapsOnNextAdd = true;
}

void ResourceDatabase::OnApplicationFinished() {
    ReleaseUnreferenced();
}

void ResourceDatabase::OnMessage(KRMessage* message) {
    if (message == nullptr || m_messageManager == nullptr) {
        return;
    }
    if (message->GetTypeId() == MsgType::UncachedFileLoadedFromDisk) {
        // The message lives on the stack, so receivers must not keep its address once Send has
        // returned.
        KRMessage log(MsgType::LogLoadedResourceBundles);
        m_messageManager->Send(&log);
    }
}
