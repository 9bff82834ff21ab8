#pragma once

class ServiceDeviceTable;

namespace amv::os {

// Registers, for every slot of the table, a forwarding opener over a PosixFileOpener, a
// PosixFileQuery and a PosixFileFinder with the core's file-service registries. False when a
// registration was refused (the table is not the one the registries already use).
bool InstallPosixFileServices(const ServiceDeviceTable& table);
// Empties every slot (deleting the services) and clears the registries.
void RemoveFileServices();

} // namespace amv::os
