#pragma once

#include "core/strings/KRUnicodeString.h"

#include <cstdint>
#include <vector>

// What the resource system reads of the start-up configuration: the precache mode, the SKUs
// and the "System" flags. The start-up configuration provides it. Read while the system is
// built; kept by the builder.
class IResourceStartupSettings {
public:
    virtual ~IResourceStartupSettings() = default;

    // 2 mounts opened packages behind the loose files.
    virtual int32_t GetPrecacheMode() const = 0;
    // Empty: the last of GetSKUs is current.
    virtual const KRUnicodeString& GetDefaultSKU() const = 0;
    virtual const std::vector<KRUnicodeString>& GetSKUs() const = 0;
    virtual bool GetReportResourceErrors() const = 0;
    virtual bool GetCrashOnResourceErrors() const = 0;
    virtual bool GetLogResources() const = 0;
};
