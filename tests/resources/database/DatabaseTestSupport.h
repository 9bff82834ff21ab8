/*
 * Surrounds a real ResourceDatabase with in-memory files, text loaders, capturing sinks and a
 * settable clock, so that a test controls its input and can read back what it did. A test builds a
 * DatabaseFixture, registers a loader for a type number, adds files to the folder or package
 * source and requests a resource by name. Both sources append the names they are asked about to
 * one shared list, which therefore shows the order of a search across them.
 */
#pragma once

#include "core/memory/IMemoryReportSink.h"
#include "core/refs/KRUResource.h"
#include "core/util/IFrameTimeSource.h"
#include "core/util/IKRStream.h"
#include "core/util/MemoryStream.h"
#include "core/util/StreamFactory.h"
#include "resources/database/IKRUResourceFactory.h"
#include "resources/database/KRUResourceLoader.h"
#include "resources/database/ResourceDatabase.h"
#include "resources/database/ResourceUsageTracker.h"
#include "resources/database/SkuPathResolver.h"
#include "resources/files/CompositeFileSystem.h"
#include "resources/files/FileSource.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace amv_test {

// Each byte is one code point (Latin-1), so that tests can name any code point below 256.
inline std::u16string W(const std::string& text) {
    std::u16string out;
    for (const char c : text) {
        // The cast keeps bytes above 127 from being sign-extended where char is signed: 0xE9
        // becomes 0x00E9, not 0xFFE9.
        out.push_back(static_cast<unsigned char>(c));
    }
    return out;
}
// Undoes W for code points below 256; a higher one loses its upper byte, so 0x0141 comes back as
// 0x41. The text must end in a zero.
inline std::string N(const char16_t* text) {
    std::string out;
    for (; *text != 0; ++text) {
        out += static_cast<char>(*text);
    }
    return out;
}

// Files held in memory by exact name, as a folder or as a package archive; every name the
// database asks about is logged, so tests can read the order of a search.
class MemorySource final : public FileSource {
public:
    MemorySource(StreamFactory& factory, bool package, std::vector<std::string>* log)
        : m_factory(factory), m_package(package), m_log(log) {}

    void Add(const std::string& name, const std::string& content) { m_files[W(name)] = content; }

    // Logs before it looks, so misses are listed as well as hits. A null log turns logging off.
    bool Exists(const char16_t* name) override {
        if (m_log != nullptr) {
            m_log->push_back((m_package ? "pkg:" : "dir:") + N(name));
        }
        return m_files.count(name) != 0;
    }
    IKRStream* Open(const char16_t* name, int32_t /*mode*/, int32_t /*kind*/,
                    int32_t label) override {
        // Counted before the lookup, so an attempt on a missing name counts too. Open adds nothing
        // to the log.
        ++opens;
        auto it = m_files.find(name);
        if (it == m_files.end()) {
            return m_factory.CreateFileStream(nullptr);
        }
        MemoryStream* stream =
            m_factory.CreateMemoryStream(static_cast<uint32_t>(it->second.size()), label, 1);
        stream->Write(it->second.data(), static_cast<uint32_t>(it->second.size()));
        stream->Seek(0, 0);
        return stream;
    }
    bool IsWritable() override { return false; }
    bool FindVariant(KRUnicodeString& name, IFileCandidateEnumerator& candidates,
                     int32_t searchMode) override {
        // A package checks only the given name and never walks the candidates. In a folders-only
        // search the && stops before Exists, so nothing is logged.
        if (m_package) {
            return searchMode != kFindVariantFolders && Exists(name.CStr());
        }
        if (searchMode == kFindVariantPackages) {
            return false;
        }
        KRUnicodeString candidate;
        // Candidates are tried in order, each one logged, until the first hit. They are built from
        // name, so this loop assigns to it only on a hit.
        for (candidates.Reset(); !candidates.IsAtEnd(); candidates.Advance()) {
            candidates.BuildCandidate(name, candidate);
            if (Exists(candidate.CStr())) {
                name = candidate;
                return true;
            }
        }
        return false;
    }
    bool IsPackage() const override { return m_package; }

    int opens = 0;

private:
    StreamFactory& m_factory;
    bool m_package;
    std::vector<std::string>* m_log;
    std::map<std::u16string, std::string> m_files;
};

// A resource holding the text of its file; may hold another resource, as models hold
// materials.
class TextResource : public KRUResource {
public:
    explicit TextResource(const UnicodeStringToken& name, int32_t type = 0)
        : KRUResource(name, type) {}
    uint32_t GetSize() const override { return static_cast<uint32_t>(text.size()); }

    std::string text;
    ResourceHandle held;
};

class TextResourceFactory final : public IKRUResourceFactory {
public:
    explicit TextResourceFactory(int32_t type) : m_type(type) {}
    void Create(ResourceHandle& out, const UnicodeStringToken& name, int32_t /*extra*/) override {
        out = ResourceHandle(new TextResource(name, m_type));
    }

private:
    int32_t m_type;
};

// Reads the whole file into a TextResource; counts its loads and notes the paths it opened.
class TextLoader final : public KRUResourceLoader {
public:
    TextLoader(std::initializer_list<const char*> extensions, int* destroyed = nullptr)
        : KRUResourceLoader(7, extensions), m_destroyed(destroyed) {}
    // Lets a test see when the loader is deleted; the counter must outlive the loader.
    ~TextLoader() override {
        if (m_destroyed != nullptr) {
            ++*m_destroyed;
        }
    }

    int32_t GetOpenKind() const override { return 1; }
    void CreateFromStream(ResourceHandle& out, const UnicodeStringToken& name, IKRStream& stream,
                          IKRUResourceFactory& factory, ResourceDatabase& /*database*/,
                          int32_t /*label*/) override {
        ++loads;
        ResourceHandle created;
        ResourceFactory::CreateRef(factory, created, name, 0);
        // The cast is unchecked, so this loader needs a factory that makes TextResource, as
        // Register pairs them.
        auto* resource = static_cast<TextResource*>(created.AsResource());
        // Sized first because Read writes straight into the string's buffer.
        resource->text.resize(stream.Size());
        stream.Read(resource->text.data(), stream.Size());
        out = created;
    }
    void Load(ResourceHandle& out, const UnicodeStringToken& name, const char16_t* path,
              CompositeFileSystem& fileSystem, IKRUResourceFactory& factory,
              ResourceDatabase& database, FileSource* source) override {
        // Noted before the base class runs, so the path is listed even if the load then fails,
        // whereas loads rises only when a stream reaches CreateFromStream.
        paths.push_back(N(path));
        KRUResourceLoader::Load(out, name, path, fileSystem, factory, database, source);
    }

    int loads = 0;
    std::vector<std::string> paths;

private:
    int* m_destroyed;
};

class CaptureSink final : public IMemoryReportSink {
public:
    void Write(const char* text) override { text_ += text; }
    void EndLine() override { text_ += "\n"; }
    std::string text_;
};

// Time that moves only when told, or by a step at every reading.
class FakeClock final : public IFrameTimeSource {
public:
    uint32_t GetMilliseconds() override {
        // Returns the time before the step is added: with now 0 and step 5 the readings are 0, 5,
        // 10. With step 0 time stands still until a test sets now.
        const uint32_t reading = now;
        now += step;
        return reading;
    }
    uint32_t now = 0;
    uint32_t step = 0;
};

// A database over one folder source and one package source held in memory.
class DatabaseFixture {
public:
    explicit DatabaseFixture(std::vector<KRUnicodeString> skus = {u"a", u"b"},
                             KRUnicodeString currentSku = u"")
        : fileSystem(streams), tracker(&reportSink, false), resolver(currentSku, skus) {
        folder = new MemorySource(streams, false, &queries);
        package = new MemorySource(streams, true, &queries);
        fileSystem.AddSource(folder);
        fileSystem.AddSource(package);
        ResourceDatabaseSetup setup;
        setup.fileSystem = &fileSystem;
        setup.usageTracker = &tracker;
        setup.skuResolver = &resolver;
        setup.logSink = &logSink;
        setup.releaseClock = &clock;
        database = std::make_unique<ResourceDatabase>(setup);
    }

    // A text loader for type, owned by the database.
    TextLoader* Register(int32_t type, std::initializer_list<const char*> extensions) {
        auto* loader = new TextLoader(extensions);
        database->RegisterLoader(type, loader, new TextResourceFactory(type));
        return loader;
    }
    ResourceHandle Request(const char16_t* name, bool cache, int32_t type,
                           FileSource* source = nullptr) {
        ResourceHandle out;
        database->Lookup(out, UnicodeStringToken(name), cache, type, source);
        return out;
    }
    // The handle must hold a TextResource, and the resource must stay alive while the reference is
    // in use.
    static const std::string& Text(const ResourceHandle& handle) {
        return static_cast<TextResource*>(handle.AsResource())->text;
    }

    // Members are built in this order and destroyed in reverse. streams must precede fileSystem,
    // and reportSink must precede tracker; database comes last so that it is destroyed first,
    // while everything its setup points to still exists.
    StreamFactory streams;
    CompositeFileSystem fileSystem;
    std::vector<std::string> queries;
    MemorySource* folder;
    MemorySource* package;
    CaptureSink reportSink;
    CaptureSink logSink;
    FakeClock clock;
    ResourceUsageTracker tracker;
    SkuPathResolver resolver;
    std::unique_ptr<ResourceDatabase> database;
};

} // namespace amv_test
