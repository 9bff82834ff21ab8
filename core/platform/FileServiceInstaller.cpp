/*
 * Fills the three file-service registries from a factory, one opener, query and finder per table
 * index, and empties them again. The installed table is remembered by pointer between the two
 * calls, so it has to outlive the installation.
 */
#include "core/platform/FileServiceInstaller.h"

#include "core/platform/FileServiceRegistries.h"
#include "core/platform/IFileFinder.h"
#include "core/platform/IFileOpener.h"
#include "core/platform/IFileQuery.h"
#include "core/platform/IFileServiceFactory.h"
#include "core/platform/ServiceDeviceTable.h"

namespace {

// The registries keep their table to themselves; the shutdown needs its index count.
const ServiceDeviceTable* g_installedTable = nullptr;

} // namespace

bool InstallFileServices(IFileServiceFactory& factory, const ServiceDeviceTable& table) {
    bool allRegistered = true;
    for (uint32_t index = 0; index < table.GetSlotCount(); ++index) {
        IFileOpener* opener = factory.WrapFileOpener(factory.CreateFileOpener(index));
        // Each step runs even after an earlier failure, since &= evaluates its right side
        // regardless; a failure only turns the result false.
        allRegistered &= opener != nullptr && RegisterFileOpener(index, &table, opener);
        IFileQuery* query = factory.CreateFileQuery(index);
        allRegistered &= query != nullptr && RegisterFileQuery(index, &table, query);
        IFileFinder* finder = factory.CreateFileFinder();
        allRegistered &= finder != nullptr && RegisterFileFinder(index, &table, finder);
    }
    // Set after a partial failure too, so that UninstallFileServices reaches the services that did
    // get registered.
    g_installedTable = &table;
    return allRegistered;
}

void UninstallFileServices() {
    if (g_installedTable != nullptr) {
        for (uint32_t index = 0; index < g_installedTable->GetSlotCount(); ++index) {
            RegisterFileOpener(index, g_installedTable, nullptr);
            RegisterFileQuery(index, g_installedTable, nullptr);
            RegisterFileFinder(index, g_installedTable, nullptr);
        }
        // Forgotten here, so a second uninstall only clears the registries and does not touch the
        // table.
        g_installedTable = nullptr;
    }
    ClearFileOpeners();
    ClearFileQueries();
    ClearFileFinders();
}
