#pragma once

#include <string>

namespace amv::os {

// The lock that keeps a second copy of the game from starting: an flock'ed file under the
// user's runtime folder. The kernel drops the lock when the holder exits or crashes, so a
// stale file never keeps the game from starting.
struct InstanceLock;

// Takes the lock of that name. Null when another process (or another lock of this one)
// holds it, and on every failure, so that a failure never lets a second instance run.
InstanceLock* AcquireInstanceLock(const char* name);
// Releases the lock and closes its file; null is accepted. The file stays, since removing it
// would race with a process that has just opened it.
void ReleaseInstanceLock(InstanceLock* lock);

// Where the lock of that name lives: "ambervale-<name>.lock" in the user's private runtime
// folder (RuntimeFolder.h), which is made when missing. The name is escaped
// into one file name (every byte but letters, digits, '.' and '-' becomes "_XX" in hex), and a
// name too long for a file name is shortened with a hash of the whole. False for a null name and
// when the runtime folder is refused (the reason in GetRuntimeFolderError).
bool GetInstanceLockPath(const char* name, std::string& out);

// Bringing the other instance's window to the front needs a search of other programs'
// windows, which Linux desktops do not offer portably: the answer is "not found", at once.
bool FindRunningInstanceWindow(const char* title);

} // namespace amv::os
