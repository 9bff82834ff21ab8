#pragma once

#include <string>

namespace amv::os {

// The folder for this user's locks and sockets, where no other user can create, replace or
// take a name first. $XDG_RUNTIME_DIR when it is an absolute path to a folder of this user with
// mode 0700; otherwise "<tmp>/ambervale-<uid>" (<tmp> is $TMPDIR when absolute, else "/tmp"),
// created with mode 0700 when missing. A folder of that name that is a link, belongs to
// someone else or is open to others is refused: false, with out empty and the reason in
// GetRuntimeFolderError. The path has no trailing '/'.
bool GetPrivateRuntimeFolder(std::string& out);

// Why the last GetPrivateRuntimeFolder failed, "" after a success.
const char* GetRuntimeFolderError();

} // namespace amv::os
