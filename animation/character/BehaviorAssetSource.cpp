/*
 * Answers a file request by turning its UTF-16 path into a token and asking the resource database.
 */
#include "animation/character/BehaviorAssetSource.h"

#include "core/strings/StringToken.h"
#include "resources/system/ResourceRequests.h"

ResourceHandle DatabaseBehaviorAssets::Request(const std::u16string& path, int32_t type) {
    ResourceHandle out;
    RequestResourceRef(m_database, out, UnicodeStringToken(path.c_str()), true, type);
    return out;
}
