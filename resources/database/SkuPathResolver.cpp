/*
 * Builds the SKU folder variants of a file path and enumerates them for a search. The enumerator
 * steps two indexes over the resolver's list like an odometer, and BuildCandidate turns the
 * current pair into a path through BuildSkuPath. It refers to the resolver, which must outlive it.
 */
#include "resources/database/SkuPathResolver.h"

SkuPathResolver::SkuPathResolver(const KRUnicodeString& currentSku,
                                 const std::vector<KRUnicodeString>& skus)
    : m_currentSku(currentSku), m_skus(skus) {
    m_currentSku.ToLower();
    for (KRUnicodeString& sku : m_skus) {
        sku.ToLower();
    }
    if (m_currentSku.IsEmpty() && !m_skus.empty()) {
        m_currentSku = m_skus.back();
    }
}

void SkuPathResolver::BuildSkuPath(const KRUnicodeString& path, const KRUnicodeString& first,
                                   const KRUnicodeString& second, KRUnicodeString& out) {
    // With first "x" and second "y", "a/b/c.dat" becomes "x/a/b/y/c.dat" and a bare "c.dat"
    // becomes "x/y/c.dat". The result is built apart from out, so out may be the same string as
    // path.
    KRUnicodeString result(first);
    result.AppendChar(u'/');
    const int32_t slash = path.ReverseFind(u'/');
    if (slash < 0) {
        result.Append(second);
        result.AppendChar(u'/');
        result.Append(path);
    } else {
        const auto cut = static_cast<uint32_t>(slash);
        result.Append(path.Substring(0, cut));
        result.AppendChar(u'/');
        result.Append(second);
        result.AppendChar(u'/');
        result.AppendChars(path.CStr() + cut + 1);
    }
    out = result;
}

void SkuPathResolver::RewriteForCurrentSku(KRUnicodeString& path) const {
    KRUnicodeString rewritten;
    BuildSkuPath(path, m_currentSku, m_currentSku, rewritten);
    path = rewritten;
}

void SkuVariantEnumerator::Reset() {
    m_outer = 0;
    m_inner = 0;
}

void SkuVariantEnumerator::Advance() {
    if (IsAtEnd()) {
        return;
    }
    // For SKUs a and b the pairs come as (a,a), (a,b), (b,a), (b,b); then the outer index reaches
    // 2 and the search is at its end.
    if (++m_inner >= m_resolver.GetSkus().size()) {
        m_inner = 0;
        ++m_outer;
    }
}

void SkuVariantEnumerator::BuildCandidate(const KRUnicodeString& baseName, KRUnicodeString& out) {
    if (IsAtEnd()) {
        out = baseName;
        return;
    }
    const std::vector<KRUnicodeString>& skus = m_resolver.GetSkus();
    SkuPathResolver::BuildSkuPath(baseName, skus[m_outer], skus[m_inner], out);
}

bool SkuVariantEnumerator::IsAtEnd() const {
    return m_outer >= m_resolver.GetSkus().size();
}
