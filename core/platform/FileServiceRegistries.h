#pragma once

#include <cstdint>

class IFileFinder;
class IFileOpener;
class IFileQuery;
class ServiceDeviceTable;

// The process-wide registries through which the resource system publishes its file services,
// one set per slot of its device table; see ServiceRegistry for the rules. Main thread only.

bool RegisterFileOpener(uint32_t slot, const ServiceDeviceTable* table, IFileOpener* service);
IFileOpener* GetFileOpener(uint32_t id);
void ClearFileOpeners();

bool RegisterFileFinder(uint32_t slot, const ServiceDeviceTable* table, IFileFinder* service);
IFileFinder* GetFileFinder(uint32_t id);
void ClearFileFinders();

bool RegisterFileQuery(uint32_t slot, const ServiceDeviceTable* table, IFileQuery* service);
IFileQuery* GetFileQuery(uint32_t id);
void ClearFileQueries();
