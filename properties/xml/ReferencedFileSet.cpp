/*
 * Gathers file paths in a sorted vector, where a binary search both finds duplicates and gives the
 * insertion point.
 */
#include "properties/xml/ReferencedFileSet.h"

#include <algorithm>

namespace {

bool PathLess(const KRUnicodeString& a, const KRUnicodeString& b) {
    return a.Less(b);
}

} // namespace

void ReferencedFileSet::OnReferencedFile(const KRUnicodeString& fileName) {
    KRUnicodeString path;
    if (m_resolver != nullptr) {
        if (!m_resolver->ResolvePath(fileName, path)) {
            return;
        }
    } else {
        path = fileName;
        path.ReplaceChar(u'\\', u'/');
    }
    auto it = std::lower_bound(m_paths.begin(), m_paths.end(), path, PathLess);
    if (it != m_paths.end() && !it->NotEquals(path)) {
        return;
    }
    m_paths.insert(it, path);
}

bool ReferencedFileSet::Contains(const KRUnicodeString& path) const {
    // The path is compared as given, without resolving it or turning "\" into "/", so callers must
    // pass the stored form.
    auto it = std::lower_bound(m_paths.begin(), m_paths.end(), path, PathLess);
    return it != m_paths.end() && !it->NotEquals(path);
}
