#pragma once

#include <string>

namespace amv::os {

// Facts about the user and the machine, as UTF-8 text. Each answers false and leaves out
// empty when nothing can tell. Main thread only (the overrides are plain globals).

// The effective user's login name from the password database, else $USER.
bool GetLoginName(std::string& out);
// The host name.
bool GetHostName(std::string& out);
// The kernel release text (as "uname -r" prints it).
bool GetKernelRelease(std::string& out);
// The effective user's home folder from the password database.
bool GetPasswdHome(std::string& out);

// The leading numbers of a kernel release text: "6.1.0-18-amd64" gives 6, 1 and 0. The major
// number is required; a missing minor or patch number is 0.
bool ParseKernelRelease(const char* release, unsigned long& major, unsigned long& minor,
                        unsigned long& patch);

// How many processors this thread may run on: its CPU affinity, which taskset and container
// cpusets narrow, not the machine's count. At least 1; the machine's count when the set
// cannot be read.
int GetUsableProcessorCount();

// For tests: a non-null text replaces what the system would answer; null restores the system.
void SetLoginNameOverride(const char* name);
void SetHostNameOverride(const char* name);
void SetKernelReleaseOverride(const char* release);

} // namespace amv::os
