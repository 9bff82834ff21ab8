#pragma once

class ServiceDeviceTable;

namespace amv::os {

// Installs the services of a PosixFileServiceFactory for every index of the table (see
// InstallFileServices): a forwarding opener over a PosixFileOpener, a PosixFileQuery and a
// PosixFileFinder. False when a registration was refused (the table is not the one the
// registries already use) or memory ran out. UninstallFileServices removes them.
bool InstallPosixFileServices(const ServiceDeviceTable& table);

} // namespace amv::os
