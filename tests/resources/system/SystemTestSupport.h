/*
 * Builds a working resource system over a temporary folder, along with helpers that make names,
 * property-map XML and packages. SystemWorld fills a setup with its own registry, sinks and
 * registrar, makes the system from it, and only then registers the property loaders, because those
 * look archetypes and references up through the system. A test writes loose files below data or
 * mounts a package, then requests names through the system or its database. Reported errors and
 * log texts collect in the recording sinks, where a test can read them.
 */
#pragma once

#include "TempFolder.h"

#include "core/memory/IMemoryReportSink.h"
#include "core/platform/FileServiceInstaller.h"
#include "core/platform/FileServiceRegistries.h"
#include "core/strings/KRString.h"
#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringToken.h"
#include "core/util/StreamFactory.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "properties/PropertyMapFactory.h"
#include "properties/ScalarPropertyValues.h"
#include "properties/xml/CorePropertyRegistrations.h"
#include "properties/xml/IErrorSink.h"
#include "properties/xml/PropertyLoaderRegistry.h"
#include "properties/xml/XMLRefLoader.h"
#include "resources/database/ResourceDatabase.h"
#include "resources/database/ResourceHandle.h"
#include "resources/files/CompositeFileSystem.h"
#include "resources/files/PosixFileServices.h"
#include "resources/package/PackfileArchive.h"
#include "resources/system/CoreResourceFactoryRegistrar.h"
#include "resources/system/ResourceSystem.h"
#include "tools/pkgwrite/PackageWriter.h"

#include "DeviceTableDouble.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace amv_test {

// The POSIX file services for the whole test program, as the game installs them at start-up.
class FileServicesEnvironment final : public ::testing::Environment {
public:
    // A failed installation is a fatal failure here, so the tests do not go on without file
    // services.
    void SetUp() override { ASSERT_TRUE(amv::os::InstallPosixFileServices(m_table)); }
    void TearDown() override { UninstallFileServices(); }

private:
    // A member and not a local of SetUp, so the table lives as long as the services installed with
    // it.
    DeviceTableDouble m_table{2, {{0, 0}, {1, 1}}};
};

class RecordingErrorSink final : public IErrorSink {
public:
    // The text is copied into a string, so the record does not depend on the caller's buffer.
    void Report(const char* text) override { texts.emplace_back(text); }
    std::vector<std::string> texts;
};

class RecordingLogSink final : public IMemoryReportSink {
public:
    void Write(const char* text) override { texts.emplace_back(text); }
    // Line ends are dropped, so texts has one element per Write, and a line written in pieces
    // takes up several.
    void EndLine() override {}
    std::vector<std::string> texts;
};

inline KRUnicodeString WideText(const std::string& text) {
    KRUnicodeString wide;
    wide.AssignNarrow(text.c_str());
    return wide;
}

inline UnicodeStringToken Name(const std::string& text) {
    return UnicodeStringToken(WideText(text));
}

// A property-map file holding one int.
inline std::string IntMapXml(const char* key, int value) {
    // The key goes in unescaped, so it must not contain quotes or other XML markup.
    // IntMapXml("Legs", 4) gives a map whose property Legs has the type int and the val 4.
    return std::string("<Property type='propertymap'><Property name='") + key +
           "' type='int' val='" + std::to_string(value) + "'/></Property>";
}

inline const int32_t* IntAt(const IKRPropertyContainer& map, const char* key) {
    // The null default lets a caller tell a missing key from a stored 0. Check the pointer before
    // reading through it when the key may be absent.
    return map.GetValueOrDefault<int32_t>(StringToken(key), nullptr);
}

// A resource system over a temporary data folder, with the core property loaders (archetypes
// and referenced files resolved through the system itself) and the core resource types.
struct SystemWorld {
    // adjust, when given, changes the setup before the system is made.
    explicit SystemWorld(std::vector<std::string> skuList = {"us"}, int32_t precacheMode = 0,
                         const std::function<void(ResourceSystemSetup&)>& adjust = {}) {
        ResourceSystemSetup setup;
        for (const std::string& sku : skuList) {
            setup.skus.push_back(WideText(sku));
        }
        setup.precacheMode = precacheMode;
        setup.registrar = &registrar;
        // The registry is handed over by address before the loaders below are registered. They
        // need the finished system, so they can only follow it.
        setup.propertyLoaders = &registry;
        setup.errorSink = &errors;
        setup.logSink = &log;
        setup.dataFolder = WideText(folder / "data");
        // Runs after all the defaults are set, so it can replace any of them, the data folder and
        // the sinks included.
        if (adjust) {
            adjust(setup);
        }
        system = std::make_unique<ResourceSystem>(setup);
        CoreLoaderServices services;
        services.registry = &registry;
        services.mapFactory = &mapFactory;
        // The system and the loaders depend on each other: the system loads maps through the
        // registry, and the loaders ask the system for archetypes.
        services.archetypes = system.get();
        loaders = std::make_unique<CoreLoaderRegistration>(services);
        registry.Register(17, new XMLRefLoader(system.get(), registry));
    }
    ~SystemWorld() {
        // The system must go first, while the loaders are still there. Without these resets the
        // members would die in reverse order of declaration, the loaders before the system.
        system.reset();
        loaders.reset();
    }

    ResourceDatabase& Database() const { return system->GetDatabase(); }

    // One file of a package and the type names it is tagged with.
    struct PackageEntry {
        std::string name;
        std::string text;
        std::vector<std::string> tags;
    };

    // Writes a package of the given entries into the folder and mounts it: as the newest
    // source, or behind the loose files. The file system owns it; null, with a failure, when
    // it does not mount.
    PackfileArchive* Mount(const std::string& file, const std::vector<PackageEntry>& entries,
                           bool addAsOldest = false) {
        PackageWriter writer;
        for (const PackageEntry& entry : entries) {
            const std::vector<uint8_t> bytes(entry.text.begin(), entry.text.end());
            std::vector<KRString> tags;
            for (const std::string& tag : entry.tags) {
                tags.emplace_back(tag.c_str());
            }
            if (!writer.AddEntry(entry.name.c_str(), bytes, tags, true)) {
                ADD_FAILURE() << writer.GetLastError().CStr();
                return nullptr;
            }
        }
        // The package is written beside the data folder, not in it, so it does not turn up among
        // the loose files.
        if (!writer.WriteFile((folder / file).c_str())) {
            ADD_FAILURE() << "package not written";
            return nullptr;
        }
        const KRUnicodeString path = WideText(folder / file);
        auto* archive =
            new PackfileArchive(GetFileOpener(1), &system->GetDataRoot(), path.CStr(), addAsOldest);
        int32_t state = archive->Poll(system->GetFileSystem());
        // Mounting takes several polls. The first comes at once, then up to 2000 more with a pause
        // of at least 1 ms before each, so a package that never gets ready ends the wait after two
        // seconds or somewhat more.
        for (int i = 0; i < 2000 && state == PackfileArchive::kStatePending; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            state = archive->Poll(system->GetFileSystem());
        }
        // An archive still pending when the polls run out counts as failed, just like one that
        // reports an error. It is deleted here because the caller gets only null.
        if (state != PackfileArchive::kStateReady) {
            delete archive;
            ADD_FAILURE() << "package did not mount";
            return nullptr;
        }
        // To drop the package early, a caller must first take it out with RemoveSource and then
        // delete it.
        return archive;
    }

    // Untagged entries, mounted as the newest source.
    void MountPackage(const std::string& file,
                      const std::vector<std::pair<std::string, std::string>>& entries) {
        std::vector<PackageEntry> untagged;
        for (const auto& [name, text] : entries) {
            untagged.push_back({name, text, {}});
        }
        // The result is not needed: a failed mount has already been recorded as a test failure,
        // though the test itself runs on.
        Mount(file, untagged);
    }

    // The members down to registrar are declared before the system because its setup holds
    // pointers to several of them. They are therefore built before it and destroyed after it.
    TempFolder folder;
    RecordingErrorSink errors;
    RecordingLogSink log;
    PropertyMapFactory mapFactory;
    // Reports to errors, which is declared earlier and so outlives it.
    PropertyLoaderRegistry registry{&errors, nullptr};
    CoreResourceFactoryRegistrar registrar;
    std::unique_ptr<ResourceSystem> system;
    std::unique_ptr<CoreLoaderRegistration> loaders;
};

} // namespace amv_test
