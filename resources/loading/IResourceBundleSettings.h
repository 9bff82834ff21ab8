#pragma once

#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringToken.h"

#include <cstdint>
#include <vector>

// What the bundle messages read of the start-up configuration, each time they need it. The
// start-up configuration provides it; until it does, NoResourceBundleSettings stands in.
class IResourceBundleSettings {
public:
    virtual ~IResourceBundleSettings() = default;

    // 0: packages are not used, so bundles are neither added nor removed.
    virtual int32_t GetPrecacheMode() const = 0;
    // The folder the SKU folders of packages are in, joined to them as it stands.
    virtual const KRUnicodeString& GetPackfilesFolder() const = 0;
    virtual const std::vector<KRUnicodeString>& GetSKUs() const = 0;
    virtual StringToken GetLocale() const = 0;
};

// No packages: mode 0, no folder, no SKU.
class NoResourceBundleSettings final : public IResourceBundleSettings {
public:
    int32_t GetPrecacheMode() const override { return 0; }
    const KRUnicodeString& GetPackfilesFolder() const override { return m_folder; }
    const std::vector<KRUnicodeString>& GetSKUs() const override { return m_skus; }
    StringToken GetLocale() const override { return StringToken(); }

private:
    KRUnicodeString m_folder;
    std::vector<KRUnicodeString> m_skus;
};
