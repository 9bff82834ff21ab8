#pragma once

#include "core/strings/KRUnicodeString.h"
#include "resources/files/FileSource.h"

#include <cstddef>
#include <vector>

// The SKU folders of loose files: a file F/N of SKU pair (A, B) lives at A/F/B/N. Names are
// kept in lower case; without a current SKU the last of the list is current.
class SkuPathResolver {
public:
    SkuPathResolver(const KRUnicodeString& currentSku, const std::vector<KRUnicodeString>& skus);

    // first becomes the top folder and second the folder directly above the file name.
    static void BuildSkuPath(const KRUnicodeString& path, const KRUnicodeString& first,
                             const KRUnicodeString& second, KRUnicodeString& out);
    // The path of a file that exists nowhere yet, as the current SKU would have it.
    void RewriteForCurrentSku(KRUnicodeString& path) const;

    const KRUnicodeString& GetCurrentSku() const { return m_currentSku; }
    const std::vector<KRUnicodeString>& GetSkus() const { return m_skus; }

private:
    KRUnicodeString m_currentSku;
    std::vector<KRUnicodeString> m_skus;
};

// The candidates of one search: every ordered pair of SKUs, the first varying slowest. The
// plain name is no candidate, and an empty SKU list gives none.
class SkuVariantEnumerator final : public IFileCandidateEnumerator {
public:
    explicit SkuVariantEnumerator(const SkuPathResolver& resolver) : m_resolver(resolver) {}

    void Reset() override;
    void Advance() override;
    void BuildCandidate(const KRUnicodeString& baseName, KRUnicodeString& out) override;
    bool IsAtEnd() const override;

private:
    const SkuPathResolver& m_resolver;
    size_t m_outer = 0;
    size_t m_inner = 0;
};
