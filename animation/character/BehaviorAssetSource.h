#pragma once

#include "resources/database/ResourceHandle.h"

#include <cstdint>
#include <string>

class ResourceDatabase;

// Resource types of the behaviour files.
inline constexpr int32_t kAnimationResourceType = 17;
inline constexpr int32_t kCharacterDataResourceType = 18;
inline constexpr int32_t kContainerResourceType = 19;

// Where a behaviour character gets its files: a synchronous request by path and type that
// answers a counted resource, or null when the file is missing or does not load.
class IBehaviorAssetSource {
public:
    virtual ~IBehaviorAssetSource() = default;
    virtual ResourceHandle Request(const std::u16string& path, int32_t type) = 0;
};

// Requests through the resource database.
class DatabaseBehaviorAssets final : public IBehaviorAssetSource {
public:
    explicit DatabaseBehaviorAssets(ResourceDatabase& database) : m_database(database) {}
    ResourceHandle Request(const std::u16string& path, int32_t type) override;

private:
    ResourceDatabase& m_database;
};
