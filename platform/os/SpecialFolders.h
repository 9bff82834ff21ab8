#pragma once

#include <string>

namespace amv::os {

// The user's documents folder, UTF-8, without a trailing separator: $XDG_DOCUMENTS_DIR when
// it is an absolute path, else $HOME/Documents, else the password database's home folder
// followed by "/Documents". False, with out empty, when none of them can tell.
bool GetDocumentsFolder(std::string& out);

// For tests: a non-null path is answered instead of the lookup (an empty one as "cannot
// tell"); null restores the lookup.
void SetDocumentsFolderOverride(const char* path);

// The user's data folder, UTF-8, without a trailing separator: $XDG_DATA_HOME when it is an
// absolute path, else $HOME/.local/share, else the password database's home folder followed by
// "/.local/share". False, with out empty, when none of them can tell.
bool GetDataFolder(std::string& out);

// For tests, as SetDocumentsFolderOverride.
void SetDataFolderOverride(const char* path);

} // namespace amv::os
