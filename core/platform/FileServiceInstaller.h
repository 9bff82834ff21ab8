#pragma once

class IFileServiceFactory;
class ServiceDeviceTable;

// Registers, for every index of the table, WrapFileOpener(CreateFileOpener(i)),
// CreateFileQuery(i) and CreateFileFinder() of the factory with the file-service registries.
// False when a service could not be made or a registration was refused (the table is not the
// one the registries already use); what could be registered stays registered.
bool InstallFileServices(IFileServiceFactory& factory, const ServiceDeviceTable& table);
// Registers null for every index of the installed table, which deletes the services, then
// clears the registries. Without an installation it only clears them.
void UninstallFileServices();
