/*
 * Runs the installation with a factory that lives on the stack only until InstallFileServices
 * returns.
 */
#include "resources/files/PosixFileServices.h"

#include "core/platform/FileServiceInstaller.h"
#include "resources/files/PosixFileServiceFactory.h"

namespace amv::os {

bool InstallPosixFileServices(const ServiceDeviceTable& table) {
    PosixFileServiceFactory factory;
    return InstallFileServices(factory, table);
}

} // namespace amv::os
