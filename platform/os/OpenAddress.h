#pragma once

namespace amv::os {

// Opens a web page or a folder with the desktop's handler ("xdg-open" as a child process, the
// address its one argument, no shell; one starting with '-' is refused). Headless (no display
// available) it only writes the address to stderr. False when nothing was started.
bool OpenAddress(const char* address);

// For tests: replaces the child process; null restores it.
using AddressOpener = bool (*)(const char* address);
void SetAddressOpener(AddressOpener opener);

} // namespace amv::os
