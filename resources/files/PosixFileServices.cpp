#include "resources/files/PosixFileServices.h"

#include "core/platform/FileServiceRegistries.h"
#include "core/platform/ServiceDeviceTable.h"
#include "resources/files/PosixFileFinder.h"
#include "resources/files/PosixFileOpener.h"
#include "resources/files/PosixFileQuery.h"

#include <new>

namespace amv::os {

namespace {

// The slot counts the registries were sized with, kept for the removal.
const ServiceDeviceTable* g_installedTable = nullptr;

} // namespace

bool InstallPosixFileServices(const ServiceDeviceTable& table) {
    bool allRegistered = true;
    for (uint32_t slot = 0; slot < table.GetSlotCount(); ++slot) {
        IFileOpener* opener = nullptr;
        if (auto* posix = new (std::nothrow) PosixFileOpener) {
            opener = new (std::nothrow) ForwardingFileOpener(posix);
            if (opener == nullptr) {
                delete posix;
            }
        }
        allRegistered &= opener != nullptr && RegisterFileOpener(slot, &table, opener);
        auto* query = new (std::nothrow) PosixFileQuery;
        allRegistered &= query != nullptr && RegisterFileQuery(slot, &table, query);
        auto* finder = new (std::nothrow) PosixFileFinder;
        allRegistered &= finder != nullptr && RegisterFileFinder(slot, &table, finder);
    }
    g_installedTable = &table;
    return allRegistered;
}

void RemoveFileServices() {
    if (g_installedTable != nullptr) {
        for (uint32_t slot = 0; slot < g_installedTable->GetSlotCount(); ++slot) {
            RegisterFileOpener(slot, g_installedTable, nullptr);
            RegisterFileQuery(slot, g_installedTable, nullptr);
            RegisterFileFinder(slot, g_installedTable, nullptr);
        }
        g_installedTable = nullptr;
    }
    ClearFileOpeners();
    ClearFileQueries();
    ClearFileFinders();
}

} // namespace amv::os
