/*
 * Holds one process-wide registry each for openers, finders and queries, and offers them through
 * the same three operations: register, get and clear. The functions only forward; the rules on
 * slots and tables sit in ServiceRegistry. The registries are separate objects, so each kind has
 * to be cleared on its own.
 */
#include "core/platform/FileServiceRegistries.h"

#include "core/platform/IFileFinder.h"
#include "core/platform/IFileOpener.h"
#include "core/platform/IFileQuery.h"
#include "core/platform/ServiceRegistry.h"

namespace {

// Built on the first call, so a registration made during static initialisation of another file
// still finds a constructed registry.
ServiceRegistry<IFileOpener>& Openers() {
    static ServiceRegistry<IFileOpener> registry;
    return registry;
}

ServiceRegistry<IFileFinder>& Finders() {
    static ServiceRegistry<IFileFinder> registry;
    return registry;
}

ServiceRegistry<IFileQuery>& Queries() {
    static ServiceRegistry<IFileQuery> registry;
    return registry;
}

} // namespace

bool RegisterFileOpener(uint32_t slot, const ServiceDeviceTable* table, IFileOpener* service) {
    return Openers().Register(slot, table, service);
}

IFileOpener* GetFileOpener(uint32_t id) {
    return Openers().Get(id);
}

void ClearFileOpeners() {
    Openers().Clear();
}

bool RegisterFileFinder(uint32_t slot, const ServiceDeviceTable* table, IFileFinder* service) {
    return Finders().Register(slot, table, service);
}

IFileFinder* GetFileFinder(uint32_t id) {
    return Finders().Get(id);
}

void ClearFileFinders() {
    Finders().Clear();
}

bool RegisterFileQuery(uint32_t slot, const ServiceDeviceTable* table, IFileQuery* service) {
    return Queries().Register(slot, table, service);
}

IFileQuery* GetFileQuery(uint32_t id) {
    return Queries().Get(id);
}

void ClearFileQueries() {
    Queries().Clear();
}
