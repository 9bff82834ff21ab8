/*
 * Reads the sample data from loose files on disk and turns them into loaded resources for the
 * animation code. A request builds the file's path under the repository root, reads the whole file
 * into memory and lets the resource class for the requested type parse the bytes from a stream.
 * Nothing is cached, so asking twice reads and parses twice.
 */
#pragma once

#include "animation/character/BehaviorAssetSource.h"
#include "resources/database/KitAssetLoaders.h"
#include "tests/support/ByteVectorStream.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// The sample data as the tests of the animation folders read it.

inline std::string RepositoryRoot() {
    return std::filesystem::path(std::string(AMV_TEST_FIXTURES) + "/../../../..")
        .lexically_normal()
        .string();
}

inline std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The sample data's loose files, found as the resource database finds them: the SKU folder
// before the file name, the type's extension when the name has none.
class SampleDataAssets final : public IBehaviorAssetSource {
public:
    ResourceHandle Request(const std::u16string& path, int32_t type) override {
        std::string name(path.begin(), path.end());
        const size_t slash = name.rfind('/');
        // "A/B/Wolf" asked for as a container becomes data/data/Retail/A/B/Retail/Wolf.hkx under
        // the root, and with another type Wolf.xml.
        std::string file = RepositoryRoot() + "/data/data/Retail/" + name.substr(0, slash) +
                           "/Retail/" + name.substr(slash + 1);
        if (name.find('.') == std::string::npos) {
            file += type == kContainerResourceType ? ".hkx" : ".xml";
        }
        const std::string text = FileText(file);
        // A missing file and an empty one both read as no text. Leaving here keeps them out of the
        // request count.
        if (text.empty()) {
            return {};
        }
        ++requests;
        ByteVectorStream stream(std::vector<uint8_t>(text.begin(), text.end()));
        const UnicodeStringToken token(path.c_str());
        bool loaded = false;
        ResourceHandle handle;
        if (type == kContainerResourceType) {
            auto* resource = new HkxContainerResource(token);
            handle = ResourceHandle(resource);
            loaded = resource->Load(stream);
        } else if (type == kAnimationResourceType) {
            auto* resource = new AnimationAsset(token);
            handle = ResourceHandle(resource);
            loaded = resource->Load(stream);
        } else if (type == kCharacterDataResourceType) {
            auto* resource = new CharacterDataAsset(token);
            handle = ResourceHandle(resource);
            loaded = resource->Load(stream);
        }
        // A type with no branch above leaves the flag false, so it ends in an empty handle just as
        // a failed parse does.
        return loaded ? handle : ResourceHandle();
    }

    int requests = 0;
};
