/*
 * Material XML is turned into a material resource, either one over an effect or a list of
 * submaterials. CreateFromStream parses and checks the document, then hands it to LoadMulti or
 * LoadSingle. LoadSingle gets the effect first, creates the material through the factory, applies
 * params and modes in document order, and last fills the texture slots still open. Effects,
 * textures and other materials are requested by name from the database. The caller's handle is set
 * only when the whole load succeeds.
 */
#include "render/scene/MaterialLoader.h"

#include "core/memory/IMemoryReportSink.h"
#include "core/strings/AsciiCase.h"
#include "core/strings/KRString.h"
#include "core/xml/KRUXMLDocument.h"
#include "core/xml/KRUXMLElement.h"
#include "render/ral/IRALEffect.h"
#include "render/scene/EffectInstance.h"
#include "render/scene/ParamTranslation.h"
#include "render/scene/ParamValue.h"
#include "render/scene/ProceduralTexture.h"
#include "render/scene/RenderMaterial.h"
#include "resources/database/IKRUResourceFactory.h"
#include "resources/database/LoadableResourceTypes.h"
#include "resources/database/ResourceDatabase.h"

#include <cstring>
#include <string>

namespace {

// The text is copied into a string of its own because the converted buffer belongs to a local
// object.
std::u16string Widen(const char* text) {
    KRUnicodeString wide;
    wide.AssignNarrow(text);
    return std::u16string(wide.CStr());
}

// Position of needle in text, letters compared without case; npos when absent.
size_t FindNoCase(const std::u16string& text, const std::u16string& needle) {
    if (needle.size() > text.size()) {
        return std::u16string::npos;
    }
    // An empty needle matches at once, at position 0.
    for (size_t i = 0; i + needle.size() <= text.size(); ++i) {
        bool equal = true;
        for (size_t j = 0; j < needle.size() && equal; ++j) {
            equal = FoldAscii(text[i + j]) == FoldAscii(needle[j]);
        }
        if (equal) {
            return i;
        }
    }
    return std::u16string::npos;
}

bool EqualsNoCase(const char* a, const char* b) {
    for (; *a != 0 && *b != 0; ++a, ++b) {
        if (FoldAscii(*a) != FoldAscii(*b)) {
            return false;
        }
    }
    // The loop stops at the end of the shorter string, so both must be at their terminator to be
    // equal: "multi" against "multiple" compares 0 with 'p' and fails.
    return *a == *b;
}

// Callers test the result with dynamic_cast, so a null resource and one of the wrong class are
// treated alike.
ResourceHandle Request(ResourceDatabase& database, const std::u16string& name, int32_t type) {
    ResourceHandle out;
    database.Lookup(out, UnicodeStringToken(name.c_str()), true, type, nullptr);
    return out;
}

// A material without its effect cannot be drawn: the log hears which effect it wanted.
void ReportMissingEffect(ResourceDatabase& database, const UnicodeStringToken& material,
                         const std::u16string& effect) {
    IMemoryReportSink* sink = database.GetLogSink();
    if (sink == nullptr) {
        return;
    }
    // The sink takes narrow text, so both wide names are converted first.
    KRString materialName;
    materialName.AssignWide(material.CStr());
    KRString effectName;
    effectName.AssignWide(effect.c_str());
    std::string line = "Material \"";
    line += materialName.CStr();
    line += "\" has no effect: \"";
    line += effectName.CStr();
    line += "\" could not be loaded\n";
    sink->Write(line.c_str());
}

// The node kind is tested as well as the value, since the value of a text node is its text and
// could spell an element name.
bool IsElement(const KRUXMLNode& node, const char* name) {
    return node.ToElement() != nullptr && std::strcmp(node.Value(), name) == 0;
}

} // namespace

// For the material "Level/Materials/Rock.krmat" the value "rock.dds" gives "Level/rock.dds", while
// "Shared/Textures/rock.dds" is returned unchanged. The joining slash is added even when the
// prefix is empty.
KRUnicodeString ResolveMaterialTexturePath(const char16_t* materialName, const char* value) {
    const std::u16string text = Widen(value);
    if (FindNoCase(text, u"Textures/") != std::u16string::npos) {
        return KRUnicodeString(text.c_str());
    }
    const std::u16string material(materialName);
    std::u16string prefix;
    // The search includes the leading slash, so a name that begins with "Materials/" is not found
    // here and takes the next branch. The first match decides where the name is cut.
    const size_t folder = FindNoCase(material, u"/Materials/");
    if (folder != std::u16string::npos) {
        prefix = material.substr(0, folder);
    } else if (FindNoCase(material, u"Materials/") == 0) {
        prefix.clear();
    } else {
        // Without a materials folder the material's own folder is used: "Props/Rock.krmat" gives
        // the prefix "Props".
        const size_t slash = material.rfind(u'/');
        prefix = slash == std::u16string::npos ? std::u16string() : material.substr(0, slash);
    }
    return KRUnicodeString((prefix + u"/" + text).c_str());
}

// The type entry is dereferenced for the base class, so the material type must be present in the
// table of loadable types before a loader is built.
MaterialLoader::MaterialLoader(const IRenderModeTable* modes, const StringToEnumConverter* enums,
                               PlaceholderTextureRef* placeholder)
    : KRUResourceLoader(*FindLoadableResourceType(RenderMaterial::kResourceType)), m_modes(modes),
      m_enums(enums), m_placeholder(placeholder) {}

void MaterialLoader::CreateFromStream(ResourceHandle& out, const UnicodeStringToken& name,
                                      IKRStream& stream, IKRUResourceFactory& factory,
                                      ResourceDatabase& database, int32_t /*allocationLabel*/) {
    // Cleared at the start and assigned at the end, so each early return leaves the caller with an
    // empty handle.
    out.Reset();
    KRUXMLDocument document;
    if (!document.ParseStream(name.CStr(), stream) || !document.ParseSucceeded()) {
        return;
    }
    const KRUXMLElement* root = document.FirstElement();
    if (root == nullptr || std::strcmp(root->Value(), "material") != 0) {
        return;
    }
    // A missing or different type attribute means a single material.
    const char* type = root->Attribute("type", nullptr);
    const bool multi = type != nullptr && EqualsNoCase(type, "multi");
    ResourceHandle result;
    const bool loaded = multi ? LoadMulti(result, name, *root, database)
                              : LoadSingle(result, name, *root, factory, database);
    if (!loaded) {
        return;
    }
    // This runs after LoadSingle has written the params and textures, so it sees the finished
    // material.
    if (auto* material = dynamic_cast<RenderMaterial*>(result.AsResource())) {
        material->CreateScroller();
    }
    out = result;
}

bool MaterialLoader::LoadMulti(ResourceHandle& out, const UnicodeStringToken& name,
                               const KRUXMLElement& root, ResourceDatabase& database) {
    const std::u16string own(name.CStr());
    const size_t slash = own.rfind(u'/');
    // The trailing slash is kept so a submaterial name can be appended directly: "Props/Set.krmat"
    // gives "Props/". A name without a slash gives an empty folder.
    const std::u16string folder =
        slash == std::u16string::npos ? std::u16string() : own.substr(0, slash + 1);
    // The counted pointer releases the half-built material on the early returns below.
    KRIntrusivePointer<MultiMaterial> multi(new MultiMaterial(name));
    for (const KRUXMLNode* child = root.FirstChild(); child != nullptr;
         child = child->NextSibling()) {
        const KRUXMLElement* element = child->ToElement();
        if (element == nullptr) {
            continue;
        }
        // Nodes that are not elements are skipped, but an element of another name fails the whole
        // load.
        if (std::strcmp(element->Value(), "submaterial") != 0) {
            return false;
        }
        const uint32_t index = element->UnsignedAttribute("index", 1);
        const KRUXMLNode* text = element->FirstChild();
        // An entry with no text names no material and is passed over.
        if (text == nullptr || text->ToText() == nullptr || *text->Value() == 0) {
            continue;
        }
        ResourceHandle sub =
            Request(database, folder + Widen(text->Value()), RenderMaterial::kResourceType);
        // A submaterial that cannot be loaded is left out without failing the others.
        if (auto* material = dynamic_cast<RenderMaterial*>(sub.AsResource())) {
            multi->Add(index, material);
        }
    }
    // A multi-material forwards to its first entry, so one without entries cannot stand.
    if (multi->GetSubmaterialCount() == 0) {
        return false;
    }
    // The handle is made while the local pointer still holds the material, so the object outlives
    // this function.
    out = ResourceHandle(multi.Get());
    return true;
}

bool MaterialLoader::LoadSingle(ResourceHandle& out, const UnicodeStringToken& name,
                                const KRUXMLElement& root, IKRUResourceFactory& factory,
                                ResourceDatabase& database) {
    const char* fx = root.Attribute("fx", nullptr);
    if (fx == nullptr) {
        return false;
    }
    // An fx value of "rock.fx" requests "effects/rock.fx".
    const std::u16string effectName = u"effects/" + Widen(fx);
    ResourceHandle effect = Request(database, effectName, EffectInstance::kResourceType);
    auto* instance = dynamic_cast<EffectInstance*>(effect.AsResource());
    // The effect is checked before the factory is called, so a missing effect leaves no material
    // behind.
    if (instance == nullptr) {
        ReportMissingEffect(database, name, effectName);
        return false;
    }
    ResourceHandle created;
    ResourceFactory::CreateRef(factory, created, name, 0);
    auto* material = dynamic_cast<RenderMaterial*>(created.AsResource());
    if (material == nullptr) {
        return false;
    }
    // The effect must be set before the loop, because ReadParam looks up texture slots and params
    // through it.
    material->SetEffect(instance);
    if (const char* materialName = root.Attribute("name", nullptr)) {
        material->SetMaterialName(StringToken(materialName));
    }
    // Later elements act on top of earlier ones, so the last value written to a param stays.
    // Elements of other names are ignored.
    for (const KRUXMLNode* child = root.FirstChild(); child != nullptr;
         child = child->NextSibling()) {
        if (IsElement(*child, "param")) {
            ReadParam(*material, name, *child->ToElement(), database);
        } else if (IsElement(*child, "mode")) {
            ReadMode(*material, *child->ToElement(), database);
        }
    }
    // This has to follow the loop: it fills the slots that no param has set, including those whose
    // own texture failed to load.
    SetDefaultTextures(*material, database);
    out = created;
    return true;
}

void MaterialLoader::ReadParam(RenderMaterial& material, const UnicodeStringToken& name,
                               const KRUXMLElement& element, ResourceDatabase& database) {
    const char* paramName = nullptr;
    const char* typeName = nullptr;
    const char* text = nullptr;
    if (!ReadParamElement(element, paramName, typeName, text)) {
        return;
    }
    const ParamValueType type = ParamValueTypeFromName(typeName);
    if (type == ParamValueType::Texture) {
        const KRUnicodeString path = ResolveMaterialTexturePath(name.CStr(), text);
        ResourceHandle handle = Request(database, path.CStr(), kTextureResourceType);
        auto* texture = dynamic_cast<ITextureResource*>(handle.AsResource());
        EffectInstance* effect = material.GetEffect();
        // The effect's texture index and the material's slot are looked up separately; the first
        // gives access to the used flag, the second is where the texture goes.
        const int32_t effectIndex = effect != nullptr ? effect->FindTextureIndex(paramName) : -1;
        const RALEffectTextureInfo* info =
            effectIndex >= 0 ? effect->GetTextureInfo(static_cast<uint32_t>(effectIndex)) : nullptr;
        const int32_t slot = material.FindTextureSlot(paramName);
        // If any test fails the slot is left alone and SetDefaultTextures deals with it later.
        if (texture != nullptr && info != nullptr && info->used && slot >= 0) {
            material.SetTexture(slot, texture);
        }
        return;
    }
    ParsedParamValue value;
    // A value that does not parse is dropped, and the param keeps what its block already held.
    if (!ParseParamValue(type, text, m_enums, value)) {
        return;
    }
    MaterialParam* param = material.FindParam(paramName);
    if (param == nullptr) {
        return;
    }
    param->Write(value.Ref());
    // The material also keeps the priority outside the param block, so the two must be updated
    // together. Comparing pointers finds the param without knowing its name.
    if (type == ParamValueType::Float && param == material.GetSortPriorityParam()) {
        float priority = 0.0f;
        std::memcpy(&priority, value.bytes, 4);
        material.SetSortPriority(priority);
    }
    // These types carry their value as a four-byte integer, and any nonzero one turns blending on:
    // a Dword of 2 counts as true. A Float aimed at the same param is written to the block but
    // does not touch the flag.
    if ((type == ParamValueType::Bool || type == ParamValueType::Dword ||
         type == ParamValueType::Enum) &&
        param == material.GetAlphaBlendParam()) {
        uint32_t flag = 0;
        std::memcpy(&flag, value.bytes, 4);
        material.SetAlphaBlendFromValue(flag != 0);
    }
}

void MaterialLoader::ReadMode(RenderMaterial& material, const KRUXMLElement& element,
                              ResourceDatabase& database) {
    const char* modeName = element.Attribute("name", nullptr);
    const char* materialName = element.Attribute("material", nullptr);
    uint32_t modeId = 0;
    // Without a mode table, or with a mode it does not know, the element is ignored.
    if (modeName == nullptr || materialName == nullptr || m_modes == nullptr ||
        !m_modes->FindMode(StringToken(modeName), modeId)) {
        return;
    }
    // The name is used as written; unlike a submaterial it is not put behind the material's
    // folder.
    ResourceHandle alternative =
        Request(database, Widen(materialName), RenderMaterial::kResourceType);
    material.SetModeMaterial(static_cast<int32_t>(modeId),
                             dynamic_cast<RenderMaterial*>(alternative.AsResource()));
}

void MaterialLoader::SetDefaultTextures(RenderMaterial& material, ResourceDatabase& database) {
    const uint32_t count = material.GetEffectTextureCount();
    for (uint32_t i = 0; i < count; ++i) {
        if (material.IsTextureSet(i)) {
            continue;
        }
        const RALEffectTextureInfo* info = material.GetEffectTextureInfo(i);
        ITextureResource* texture = nullptr;
        // Declared outside the branch so that it still holds the loaded texture when SetTexture is
        // called.
        ResourceHandle handle;
        if (info != nullptr && *info->defaultTexture.CStr() != 0) {
            handle = Request(database, info->defaultTexture.CStr(), kTextureResourceType);
            texture = dynamic_cast<ITextureResource*>(handle.AsResource());
        }
        // The placeholder is used both when the effect names no default and when that default
        // cannot be loaded. With no placeholder either, the slot is given null.
        if (texture == nullptr && m_placeholder != nullptr) {
            texture = m_placeholder->GetTexture();
        }
        material.SetTexture(static_cast<int32_t>(i), texture);
    }
}
