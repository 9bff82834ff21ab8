#pragma once

#include "ByteVectorStream.h"
#include "core/refs/KRIntrusivePointer.h"
#include "platform/asset/AssetKinds.h"
#include "resources/database/KitAssetLoaders.h"
#include "tools/assetc/AssetCompiler.h"

#include <gtest/gtest.h>

#include <string>

// A container loaded from the authoring form of an asset file; null (with a test failure) when
// the text does not compile or load.
inline KRIntrusivePointer<HkxContainerResource> LoadModelXml(const std::string& body) {
    std::string error;
    const std::vector<uint8_t> bytes = CompileAssetXml(
        amv::asset::KindRegistry::Shared(), "<asset version=\"1\">" + body + "</asset>", error);
    EXPECT_FALSE(bytes.empty()) << error;
    ByteVectorStream stream(bytes);
    KRIntrusivePointer<HkxContainerResource> container(
        new HkxContainerResource(UnicodeStringToken(u"Objects/Test/Test.hkx")));
    if (bytes.empty() || !container->Load(stream)) {
        ADD_FAILURE() << "container does not load";
        return nullptr;
    }
    return container;
}

// A scene node with one typed attribute value: type 1 int, 2 float, 3 bool.
inline std::string NodeXml(const std::string& name, const std::string& values,
                           const std::string& extra = "") {
    return "<node name=\"" + name + "\"" + extra + "><attributes><group group=\"user\"><values>" +
           values + "</values></group></attributes></node>";
}

inline std::string ValueXml(const std::string& name, int type, const std::string& numbers) {
    return "<value name=\"" + name + "\" type=\"" + std::to_string(type) + "\" numbers=\"" +
           numbers + "\"/>";
}
