// Loads the input as the material "materials/fuzz.krmat" through the renderer's loaders, with the
// files it names in sections that start with a line "//file:<name>" (other materials and
// multi-materials, effects and their includes, the translation file, textures), as the game's
// data folder would hold them. A loaded material must be whole (a multi-material holds its
// submaterials, a single one its effect); its parameters are written and read back, its
// effect loaded again and the material written through once more, and the database must let
// everything go.
#include "core/memory/IMemoryReportSink.h"
#include "core/util/IKRStream.h"
#include "core/util/MemoryStream.h"
#include "core/util/StreamFactory.h"
#include "fuzz/FuzzDevice.h"
#include "messages/KRMessageManager.h"
#include "render/ral/IRALDevice.h"
#include "render/ral/RALTypes.h"
#include "render/ral/d3d/RALDeviceD3D.h"
#include "render/scene/EffectInstance.h"
#include "render/scene/MaterialLoader.h"
#include "render/scene/ParamTranslation.h"
#include "render/scene/ProceduralTexture.h"
#include "render/scene/RenderMaterial.h"
#include "render/scene/TextureLoader.h"
#include "resources/database/ResourceCache.h"
#include "resources/database/ResourceDatabase.h"
#include "resources/database/SkuPathResolver.h"
#include "resources/files/CompositeFileSystem.h"
#include "resources/files/FileSource.h"

#include "FuzzFileTable.h"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

RALDeviceD3D* Device() {
    return FuzzHeadlessDevice("MaterialFuzz");
}

std::u16string Wide(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

// The files of one input by their lower-cased names, as a package holds them.
class FuzzFiles final : public FileSource {
public:
    explicit FuzzFiles(StreamFactory& streams) : m_streams(streams) {}

    void Add(std::string name, const std::string& content) {
        for (char& c : name) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        m_files[Wide(name)] = content;
    }
    bool Exists(const char16_t* name) override { return m_files.count(name) != 0; }
    IKRStream* Open(const char16_t* name, int32_t /*mode*/, int32_t /*kind*/,
                    int32_t label) override {
        const auto it = m_files.find(name);
        if (it == m_files.end()) {
            return m_streams.CreateFileStream(nullptr);
        }
        MemoryStream* stream =
            m_streams.CreateMemoryStream(static_cast<uint32_t>(it->second.size()), label, 1);
        stream->Write(it->second.data(), static_cast<uint32_t>(it->second.size()));
        stream->Seek(0, 0);
        return stream;
    }
    bool IsWritable() override { return false; }
    bool FindVariant(KRUnicodeString& name, IFileCandidateEnumerator& /*candidates*/,
                     int32_t searchMode) override {
        return searchMode != kFindVariantFolders && Exists(name.CStr());
    }
    bool IsPackage() const override { return true; }

private:
    StreamFactory& m_streams;
    std::map<std::u16string, std::string> m_files;
};

class Modes final : public IRenderModeTable {
public:
    bool FindMode(const StringToken& name, uint32_t& modeId) const override {
        modeId = 3;
        return name == StringToken("shadow");
    }
};

class EmptyTextures final : public IKRUResourceFactory {
public:
    explicit EmptyTextures(KRMessageManager* messages) : m_messages(messages) {}
    void Create(ResourceHandle& out, const UnicodeStringToken& name, int32_t /*extra*/) override {
        out = ResourceHandle(new ProceduralTexture(name, m_messages));
    }

private:
    KRMessageManager* m_messages;
};

class QuietSink final : public IMemoryReportSink {
public:
    void Write(const char* /*text*/) override {}
    void EndLine() override {}
};

// Writes each parameter of the material a value of its own size and reads it back.
void WriteParameters(RenderMaterial& material) {
    std::vector<uint8_t> value(64, 0x3f);
    for (uint32_t i = 0; i < material.GetParameterCount(); ++i) {
        MaterialParam* param = material.GetParameterAt(static_cast<int32_t>(i));
        if (param == nullptr) {
            continue;
        }
        param->Write({value.data(), static_cast<uint32_t>(value.size())});
        ParamValueRef read{value.data(), static_cast<uint32_t>(value.size())};
        param->Read(read);
    }
    material.Commit();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RALDeviceD3D* device = Device();
    static KRMessageManager messages;
    static PlaceholderTextureRef placeholder(device, &messages);
    static Modes modes;
    static NullTextureAnimationFactory animations;
    static QuietSink sink;

    std::string text(reinterpret_cast<const char*>(data), size);
    std::map<std::string, std::string> named;
    TakeFuzzFiles(text, named);

    StreamFactory streams;
    CompositeFileSystem fileSystem(streams);
    auto* files = new FuzzFiles(streams);
    fileSystem.AddSource(files);
    files->Add("materials/fuzz.krmat", text);
    for (const auto& [name, content] : named) {
        files->Add(name, content);
    }
    SkuPathResolver skus(KRUnicodeString(u""), {});
    ResourceDatabaseSetup setup;
    setup.fileSystem = &fileSystem;
    setup.skuResolver = &skus;
    setup.logSink = &sink;
    auto database = std::make_unique<ResourceDatabase>(setup);
    const StringToEnumConverter* enums = device->GetStringToEnumConverter();
    auto* effects = new EffectLoader(device, 2);
    database->RegisterLoader(EffectInstance::kResourceType, effects,
                             new EffectInstanceFactory(&messages));
    database->RegisterLoader(RenderMaterial::kResourceType,
                             new MaterialLoader(&modes, enums, &placeholder),
                             new RenderMaterialFactory(nullptr, nullptr));
    database->RegisterLoader(ParamTranslationTable::kResourceType,
                             new ParamTranslationLoader(enums),
                             new KRUTemplatedResourceFactory<ParamTranslationTable>());
    database->RegisterLoader(
        kTextureResourceType,
        new TextureLoader(device->CreateTextureLoader(), &messages, &animations),
        new EmptyTextures(&messages));
    device->SetResourceDatabase(database.get());

    {
        ResourceHandle handle;
        database->Lookup(handle, UnicodeStringToken(u"materials/fuzz.krmat"), true,
                         RenderMaterial::kResourceType, nullptr);
        if (auto* material = dynamic_cast<RenderMaterial*>(handle.AsResource())) {
            for (uint32_t i = 0; i < material->GetSubmaterialCount(); ++i) {
                if (material->GetSubmaterial(i) == nullptr) {
                    FuzzFail("a multi-material holds an empty entry");
                }
            }
            EffectInstance* effect = material->GetEffect();
            if (effect == nullptr) {
                FuzzFail("a material without its effect");
            }
            WriteParameters(*material);
            // The effect once more from its file: the material keeps writing through what it
            // holds.
            KRUnicodeString path(effect->GetName().GetString());
            IKRStream* stream = fileSystem.Open(path.CStr(), kFileAccessRead, 1, 0);
            if (stream != nullptr && stream->IsOpen()) {
                effects->ReloadFromStream(*effect, *stream, *database);
            }
            fileSystem.CloseStream(stream);
            WriteParameters(*material);
        }
    }
    device->SetResourceDatabase(nullptr);
    // A release may leave what only the released held: again until nothing more goes.
    for (size_t before = SIZE_MAX; database->GetCache().Count() < before;) {
        before = database->GetCache().Count();
        database->ReleaseUnreferenced();
    }
    if (database->GetCache().Count() != 0) {
        FuzzFail("a resource still held after the material went");
    }
    return 0;
}
