/*
 * Fetches the documents folder as narrow text and converts it into out, for two kinds only.
 */
#include "core/platform/SpecialFolder.h"

#include "core/strings/KRUnicodeString.h"
#include "platform/os/SpecialFolders.h"

#include <string>

void GetSpecialFolder(int32_t kind, KRUnicodeString& out) {
    if (kind != kSpecialFolderDocuments && kind != 3) {
        return;
    }
    std::string path;
    amv::os::GetDocumentsFolder(path);
    out.AssignNarrow(path.c_str());
}
