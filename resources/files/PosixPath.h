#pragma once

#include <string>

namespace amv::os {

// A file-service path as the POSIX calls take it: UTF-8 with every "\" turned into "/".
// False for a null path.
bool ToNativePath(const char16_t* path, std::string& out);
// The other way: UTF-16 for the file services. Invalid UTF-8 becomes U+FFFD.
std::u16string FromNativePath(const std::string& path);

// Whether the folder that would hold path exists. Tells a missing folder of the path (which the
// services report as "path not found") from a missing file.
bool ParentFolderExists(const std::string& path);

} // namespace amv::os
