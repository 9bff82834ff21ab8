/*
 * Produces the model instance for an entity and adapts it in stages: Build obtains an instance,
 * overrides its materials, registers its modifiers and then runs the hooks. One such hook,
 * MaterialParameterBinderList, swaps matching materials for private clones and lets its binders
 * write into them; TextureParameterBinder is a binder that sets a texture held by the entity. The
 * override comes before the hooks, so binders test and clone the overriding material, not the one
 * it replaced.
 */
#include "render/entity/ModelInstanceBuilder.h"

#include "core/strings/KRString.h"
#include "core/strings/KRUnicodeString.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyPayloadAccess.h"
#include "properties/StringPropertyValues.h"
#include "properties/TokenPropertyValues.h"
#include "properties/enums/KRUResourceType.h"
#include "render/entity/IRenderEntity.h"
#include "render/entity/MeshModificationManager.h"
#include "render/morph/RenderModel.h"
#include "render/scene/IRenderMaterial.h"
#include "render/scene/ITextureResource.h"
#include "resources/database/ResourceHandle.h"
#include "resources/system/ResourceSystem.h"

#include <algorithm>

namespace {

// A resource name as data writes it: a resource name, a wide or a narrow text.
bool ReadResourceName(const IKRPropertyContainer& map, const StringToken& key,
                      UnicodeStringToken& out) {
    // The payload's type decides how the name is read, and narrow text is widened so that callers
    // receive one kind of token. A value of any other type gives false.
    const KRPropertyValue* value = map.Get(key)->GetValue();
    if (const UnicodeStringToken* token = PayloadAs<UnicodeStringTokenPropertyValue>(value)) {
        out = *token;
    } else if (const KRUnicodeString* wide = PayloadAs<UnicodeStringValue>(value)) {
        out = UnicodeStringToken(*wide);
    } else if (const StringToken* narrowToken = PayloadAs<StringTokenValue>(value)) {
        KRUnicodeString wideName;
        wideName.AssignNarrow(narrowToken->CStr());
        out = UnicodeStringToken(wideName);
    } else if (const KRString* narrow = PayloadAs<StringPropertyValue>(value)) {
        KRUnicodeString wideName;
        wideName.AssignNarrow(narrow->CStr());
        out = UnicodeStringToken(wideName);
    } else {
        return false;
    }
    // An empty name counts as no name, although out has been written by then.
    return !out.IsEmpty();
}

// Every mesh takes the one material.
class SingleMaterialMapper final : public MaterialMapper {
public:
    // The pointer is not counted here, so the material must be kept alive by the caller while the
    // mapper is in use.
    explicit SingleMaterialMapper(IRenderMaterial* material) : m_material(material) {}
    IRenderMaterial* Map(IRenderMaterial* /*material*/) override { return m_material; }

private:
    IRenderMaterial* m_material;
};

ITextureResource* HeldTexture(IRenderEntity& entity, const StringToken& key) {
    IKRPropertyContainer* map = entity.GetPropertyMap();
    if (map == nullptr) {
        return nullptr;
    }
    // Two casts are needed: the first checks that the value is a texture property, the second that
    // the counted object in it is a texture. Either one failing gives null, the same as a missing
    // map.
    const auto* value = dynamic_cast<const TexturePropertyValue*>(map->Get(key)->GetValue());
    return value != nullptr ? dynamic_cast<ITextureResource*>(value->Get<KRURefCounted>())
                            : nullptr;
}

} // namespace

KRIntrusivePointer<RenderModel>
ResourceSystemModelSource::RequestModel(const UnicodeStringToken& name) {
    if (m_resources == nullptr) {
        return {};
    }
    ResourceHandle handle;
    m_resources->Request(handle, name, true, RenderModel::kResourceType);
    // The cast turns a resource of another class into a null result, which Build treats like a
    // missing model.
    return KRIntrusivePointer<RenderModel>(dynamic_cast<RenderModel*>(handle.AsResource()));
}

KRIntrusivePointer<IRenderMaterial>
ResourceSystemModelSource::RequestMaterial(const UnicodeStringToken& name) {
    if (m_resources == nullptr) {
        return {};
    }
    ResourceHandle handle;
    m_resources->Request(handle, name, true, KRUResourceType::Mat);
    return KRIntrusivePointer<IRenderMaterial>(dynamic_cast<IRenderMaterial*>(handle.AsResource()));
}

KRIntrusivePointer<RenderModel> ModelInstanceBuilder::Build(IRenderEntity& entity,
                                                            IModelResourceSource& resources) {
    IKRPropertyContainer* map = entity.GetPropertyMap();
    KRIntrusivePointer<RenderModel> instance;
    // The first hook to provide an instance wins and later ones are not asked. Such an instance is
    // used as it is, without cloning, and needs neither a property map nor a model name.
    for (InstanceHook* hook : m_hooks) {
        instance = hook->Provide(entity);
        if (instance != nullptr) {
            break;
        }
    }
    if (instance == nullptr) {
        UnicodeStringToken modelName;
        if (map == nullptr || !ReadResourceName(*map, StringToken("ModelName"), modelName)) {
            return {};
        }
        KRIntrusivePointer<RenderModel> model = resources.RequestModel(modelName);
        if (model == nullptr) {
            return {};
        }
        // The steps below change materials, so they must work on a clone and not on the model the
        // source handed out.
        instance = model->Clone();
        if (instance == nullptr) {
            return {};
        }
    }

    UnicodeStringToken materialName;
    if (map != nullptr && ReadResourceName(*map, StringToken("MaterialOverride"), materialName)) {
        // When the override cannot be loaded, the instance keeps the materials it has and the
        // build goes on.
        if (KRIntrusivePointer<IRenderMaterial> material =
                resources.RequestMaterial(materialName)) {
            SingleMaterialMapper mapper(material.Get());
            instance->MapMaterials(mapper);
        }
    }

    if (m_meshModification != nullptr) {
        std::vector<TransformModifier*> targets;
        instance->CollectRollovers(targets);
        m_meshModification->Register(entity, targets);
    }
    // Every hook is applied, including those that provided nothing.
    ApplyHooks(entity, *instance, true);
    return instance;
}

void ModelInstanceBuilder::ApplyHooks(IRenderEntity& entity, RenderModel& instance, bool isNew) {
    for (InstanceHook* hook : m_hooks) {
        hook->Apply(entity, instance, isNew);
    }
}

// Defined here, where IRenderMaterial is a complete type; the header merely declares the class
// that m_clones points to.
MaterialParameterBinderList::MaterialParameterBinderList() = default;

MaterialParameterBinderList::~MaterialParameterBinderList() = default;

KRIntrusivePointer<RenderModel> MaterialParameterBinderList::Provide(IRenderEntity& /*entity*/) {
    return {};
}

bool MaterialParameterBinderList::IsOwnClone(IRenderMaterial* material) const {
    return std::any_of(m_clones.begin(), m_clones.end(),
                       [material](const auto& clone) { return clone.Get() == material; });
}

void MaterialParameterBinderList::ForgetUnusedClones() {
    // The list itself holds one reference, so a count of 1 means no instance uses the clone any
    // more, and erasing it lets the material go.
    std::erase_if(m_clones, [](const auto& clone) { return clone->GetRefCount() <= 1; });
}

size_t MaterialParameterBinderList::GetCloneCount() {
    ForgetUnusedClones();
    return m_clones.size();
}

void MaterialParameterBinderList::Apply(IRenderEntity& entity, RenderModel& instance,
                                        bool /*isNew*/) {
    ForgetUnusedClones();
    std::vector<IRenderMaterial*> materials;
    instance.CollectMaterials(materials);
    // Binders run in the order added, so where two write the same value into a material the later
    // one prevails.
    for (IMaterialParameterBinder* binder : m_binders) {
        // The loop variable refers to the list element itself. Once the std::replace below has
        // run, it names the clone, and Bind writes there instead of into the shared material.
        for (IRenderMaterial*& material : materials) {
            if (material == nullptr || !binder->Test(entity, *material)) {
                continue;
            }
            if (!IsOwnClone(material)) {
                KRIntrusivePointer<IRenderMaterial> clone(material->Clone());
                if (clone == nullptr) {
                    // A material that cannot be cloned is left unbound, because binding it would
                    // reach the other entities that share it.
                    continue;
                }
                // std::replace takes the old value by reference, and material is an element of the
                // list being changed, so the value is copied first. With a list A, B, A and a
                // match on A, the result is C, B, C; the third element is then recognised as a
                // clone and bound without another copy.
                IRenderMaterial* shared = material;
                instance.ReplaceMaterial(shared, clone.Get());
                // The list names the shared material once per mesh: every mention is this
                // instance's clone now.
                std::replace(materials.begin(), materials.end(), shared, clone.Get());
                // Moved last, since the calls above still read the pointer from clone.
                m_clones.push_back(std::move(clone));
            }
            binder->Bind(entity, *material);
        }
    }
}

bool TextureParameterBinder::Test(IRenderEntity& entity, IRenderMaterial& material) {
    // The held texture is checked before anything is cloned, so an entity without one leaves the
    // shared material in place.
    if (m_parameter == nullptr || HeldTexture(entity, m_key) == nullptr) {
        return false;
    }
    return material.FindTextureSlot(*m_parameter) >= 0;
}

void TextureParameterBinder::Bind(IRenderEntity& entity, IRenderMaterial& material) {
    if (m_parameter == nullptr) {
        return;
    }
    // The slot is looked up again because Test keeps no result, and it may have been asked about
    // the shared material while this one is the clone. A negative slot means the material has no
    // such texture.
    const int32_t slot = material.FindTextureSlot(*m_parameter);
    if (slot >= 0) {
        material.SetTexture(slot, HeldTexture(entity, m_key));
    }
}
