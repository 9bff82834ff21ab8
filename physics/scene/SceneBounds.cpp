/*
 * Builds the bounding volumes of one mesh section from named float attributes in an asset file. A
 * request first finds the mesh's bounds channel, through the index if this file is the one between
 * BeginFile and EndFile, otherwise by scanning the objects. It then collects each attribute whose
 * name carries the section number and whose count of numbers suits its kind. The index holds
 * pointers into the file, so the file must stay alive and unchanged until EndFile.
 */
#include "physics/scene/SceneBounds.h"

#include "physics/scene/PhysicsUtilities.h"
#include "platform/asset/AssetFile.h"
#include "platform/asset/SceneNodes.h"

#include <cmath>
#include <cstdint>
#include <string_view>

namespace {

constexpr std::string_view kBoundsName = "KRBoundingVolumes";

// "<digits>,<kind>": the section and the kind. Leading zeros are allowed; signs, blanks and a
// missing or third part are not.
bool SplitBoundsName(std::string_view name, int32_t& section, std::string_view& kind) {
    const size_t comma = name.find(',');
    if (comma == std::string_view::npos || comma == 0 ||
        name.find(',', comma + 1) != std::string_view::npos) {
        return false;
    }
    int64_t value = 0;
    for (const char c : name.substr(0, comma)) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
        // Checking after each digit keeps the 64-bit value from overflowing, however long the
        // digits run. "007" gives 7, while "2147483648" is refused.
        if (value > INT32_MAX) {
            return false;
        }
    }
    section = static_cast<int32_t>(value);
    // A view into the name, valid only as long as the name's characters are.
    kind = name.substr(comma + 1);
    return true;
}

bool IsBoundsChannel(const amv::asset::Object& object) {
    return object.KindName() == amv::asset::kMeshChannelKind &&
           object.payload.String("name") == kBoundsName;
}

// The first bounds channel of the mesh, in file order.
const amv::asset::Record* FindBoundsChannel(const amv::asset::AssetFile& file, uint32_t mesh) {
    for (const amv::asset::Object& object : file.objects) {
        if (IsBoundsChannel(object) && object.payload.U32("mesh") == mesh) {
            return &object.payload;
        }
    }
    return nullptr;
}

} // namespace

void SectionBoundsProvider::BeginFile(const amv::asset::AssetFile& file) {
    m_channels.clear();
    for (const amv::asset::Object& object : file.objects) {
        if (IsBoundsChannel(object)) {
            // try_emplace keeps the first channel of a mesh, matching what the scan returns, so
            // both routes give the same bounds.
            m_channels.try_emplace(object.payload.U32("mesh"), &object.payload);
        }
    }
    m_indexed = &file;
}

void SectionBoundsProvider::EndFile() {
    // Files are recognised by address alone; a stale pointer could match a later file placed at
    // the same address.
    m_indexed = nullptr;
    m_channels.clear();
}

std::unique_ptr<BoundingVolumeSet>
SectionBoundsProvider::GetSectionBounds(const amv::asset::AssetFile& file, uint32_t meshObject,
                                        int32_t section) {
    const amv::asset::Record* channel = nullptr;
    if (&file == m_indexed) {
        const auto found = m_channels.find(meshObject);
        channel = found != m_channels.end() ? found->second : nullptr;
    } else {
        channel = FindBoundsChannel(file, meshObject);
    }
    const amv::asset::Record* group =
        channel != nullptr ? amv::asset::FindAttributeGroup(*channel, kBoundsName) : nullptr;
    if (group == nullptr) {
        return nullptr;
    }
    // Made only when a volume fits, so callers get null rather than an empty set. Several matching
    // attributes add to the same set.
    std::unique_ptr<BoundingVolumeSet> bounds;
    for (const amv::asset::Record& attribute : group->Records("values")) {
        int32_t named = 0;
        std::string_view kind;
        if (!SplitBoundsName(attribute.String("name"), named, kind) || named != section ||
            attribute.U32("type") != static_cast<uint32_t>(SceneAttributeKind::Float)) {
            continue;
        }
        const std::vector<float>& f = attribute.F32s("numbers");
        if (kind == "Sphere" && f.size() == 4) {
            if (!bounds) {
                bounds = std::make_unique<BoundingVolumeSet>();
            }
            bounds->AddSphere(Sphere(Vector3(f[0], f[1], f[2]), f[3]));
        } else if (kind == "AABox" && f.size() == 6) {
            if (!bounds) {
                bounds = std::make_unique<BoundingVolumeSet>();
            }
            // Two opposite corners, in either order: the box between them.
            const Vector3 half(std::fabs(f[3] - f[0]) * 0.5f, std::fabs(f[4] - f[1]) * 0.5f,
                               std::fabs(f[5] - f[2]) * 0.5f);
            // Corners (4, 0, 2) and (0, 2, 0) give half extents (2, 1, 1) and centre (2, 1, 1);
            // the absolute value keeps the extents from going negative.
            AABox box;
            box.SetCentre(
                Vector3((f[0] + f[3]) * 0.5f, (f[1] + f[4]) * 0.5f, (f[2] + f[5]) * 0.5f));
            box.SetHalfExtents(half);
            bounds->AddBox(box);
        }
    }
    return bounds;
}
