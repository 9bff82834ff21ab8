/*
 * Provides entities, textures, materials, modifiers and models that record what the render code
 * does with them instead of drawing. A test stores models and materials by name in
 * FixtureResources, and a FixtureEntity names them in its property map. The code under test then
 * clones the models, swaps their materials and calls their modifiers, and the test reads the
 * public fields afterwards. A RecordingModel shares its log with its clones, so what was submitted
 * to an instance can be read from the model it came from.
 */
#pragma once

#include "core/math/Matrix44.h"
#include "core/refs/EntityHandle.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/refs/WeakRef.h"
#include "properties/KRPropertyMap.h"
#include "properties/PropertyMapFactory.h"
#include "properties/PropertyValueMakers.h"
#include "properties/rules/TransformModifiers.h"
#include "render/entity/IRenderEntity.h"
#include "render/entity/ModelInstanceBuilder.h"
#include "render/morph/RenderModel.h"
#include "render/scene/IRenderMaterial.h"
#include "render/scene/ITextureResource.h"
#include "render/scene/SceneObjects.h"
#include "tests/support/StepClock.h"

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace view_test {

// Each call makes a new map, so entities share no properties. The function is inline so that
// several test sources can include this header.
inline KRIntrusivePointer<KRPropertyMap> NewMap() {
    return KRIntrusivePointer<KRPropertyMap>(PropertyMapFactory().CreateWithPropertyMapName(0));
}

// An entity as the world would hand it to the view: a property map with its "GUID", a live
// world matrix, and a handle id equal to the GUID.
class FixtureEntity final : public KRURefCounted, public IRenderEntity, public IEntityIdentity {
public:
    // The GUID is kept twice: as a property in the map and in m_guid, which GetEntityId returns.
    // Changing the property later does not change the id.
    explicit FixtureEntity(uint32_t guid) : map(NewMap()) {
        KRPropertyMap::SetUnsignedIntValue(*map, StringToken("GUID"), guid);
        m_guid = guid;
    }
    IKRPropertyContainer* GetPropertyMap() override { return map.Get(); }
    const Matrix44& GetWorldMatrix() const override { return world; }
    IAttachPointProvider* GetAttachPoints() override { return nullptr; }
    IAttachPointProvider* GetModelComponent() override { return nullptr; }
    amv::anim::Pose* GetPose() override { return pose; }
    uintptr_t GetEntityId() const override { return m_guid; }
    WeakRefTarget& GetWeakRefTarget() override { return m_anchor; }

    EntityHandle Handle() { return EntityHandle(this, nullptr); }
    // Only records the name. No model is requested until a builder looks the name up.
    void SetModel(const char16_t* name) {
        map->Set(StringToken("ModelName"), MakeSharedObjectValue(UnicodeStringToken(name)));
    }

    KRIntrusivePointer<KRPropertyMap> map;
    Matrix44 world;
    // Null until a test sets it. The entity does not own the pose, so the pose has to outlive its
    // use here.
    amv::anim::Pose* pose = nullptr;

private:
    uint32_t m_guid;
    WeakRefTarget m_anchor{this};
};

// Has a name and an identity but no device texture, so tests compare pointers to the FakeTexture
// itself.
class FakeTexture final : public ITextureResource {
public:
    explicit FakeTexture(const char16_t* name) : ITextureResource(UnicodeStringToken(name), 15) {}
    IRALTexture* GetTexture() const override { return nullptr; }
};

// A material with named texture slots and nothing else.
class FakeMaterial final : public IRenderMaterial {
public:
    // Makes one empty texture slot for each name: DiffuseMap and BlendAlphaMap give slots 0 and 1,
    // both null. The count comes from m_slotNames because slots has already been moved from.
    FakeMaterial(const char16_t* name, std::vector<std::string> slots)
        : IRenderMaterial(UnicodeStringToken(name), 8), m_slotNames(std::move(slots)),
          m_textures(m_slotNames.size()) {}

    IEffectInstance* GetEffect() const override { return nullptr; }
    bool IsEffectMissing() const override { return true; }
    bool IsAlphaSorted() const override { return false; }
    float GetSortPriority() const override { return 0.0f; }
    bool UsesAlpha() const override { return false; }
    // Compares the text of the names, and the first match wins. The -1 for an unknown name can be
    // passed on to GetTexture and SetTexture, which check the range.
    int32_t FindTextureSlot(const StringToken& name) const override {
        for (size_t i = 0; i < m_slotNames.size(); ++i) {
            if (m_slotNames[i] == name.CStr()) {
                return static_cast<int32_t>(i);
            }
        }
        return -1;
    }
    ITextureResource* GetTexture(int32_t slot) const override {
        return slot >= 0 && static_cast<size_t>(slot) < m_textures.size()
                   ? m_textures[static_cast<size_t>(slot)].Get()
                   : nullptr;
    }
    // A slot out of range is ignored without telling the caller. A null texture empties the slot.
    void SetTexture(int32_t slot, ITextureResource* texture) override {
        if (slot >= 0 && static_cast<size_t>(slot) < m_textures.size()) {
            m_textures[static_cast<size_t>(slot)] = KRIntrusivePointer<ITextureResource>(texture);
        }
    }
    IRenderMaterial* GetModeMaterial(int32_t /*modeId*/) const override { return nullptr; }
    void SetModeMaterial(int32_t /*modeId*/, IRenderMaterial* /*material*/) override {}
    ParamBlock* GetParamBlock(ParamBlockIdAllocator* /*allocator*/) override { return nullptr; }
    // The clone begins with the same textures but has slots of its own, so a later SetTexture on
    // it leaves the source alone. The count goes up on the source, while the clone starts at 0.
    IRenderMaterial* Clone() const override {
        auto* clone = new FakeMaterial(GetName().CStr(), m_slotNames);
        clone->m_textures = m_textures;
        clone->cloneOf = this;
        ++clones;
        return clone;
    }
    bool BindBlocks(const ParamBlockSet& /*blocks*/, const Matrix44* /*world*/) override {
        return false;
    }
    void Commit() override {}
    int32_t FindParameter(const StringToken& /*name*/) override { return -1; }
    bool SetParameterValue(int32_t /*index*/, const void* /*data*/, uint32_t /*size*/) override {
        return false;
    }

    // Null can mean two things here: the material has no slot of that name, or the slot is empty.
    ITextureResource* TextureNamed(const char* slot) const {
        return GetTexture(FindTextureSlot(StringToken(slot)));
    }

    // Does not keep the source alive, so it is for comparing and not for following once the source
    // may be gone.
    const FakeMaterial* cloneOf = nullptr;
    // Mutable because Clone is const and still has to count.
    mutable int clones = 0;

private:
    // Must stay declared before m_textures, whose size is taken from it in the constructor.
    std::vector<std::string> m_slotNames;
    std::vector<KRIntrusivePointer<ITextureResource>> m_textures;
};

// A mesh modifier that keeps what it was handed.
class RecordingModifier final : public TransformModifier {
public:
    // With a null deaths the destruction goes uncounted; otherwise the counter has to outlive the
    // modifier.
    explicit RecordingModifier(int* deaths = nullptr) : m_deaths(deaths) {}
    ~RecordingModifier() override {
        if (m_deaths != nullptr) {
            ++*m_deaths;
        }
    }
    void Update(float strength, const Vector3& /*direction*/) override {
        amounts.push_back(strength);
    }
    void Load(const IKRPropertyContainer& /*tuning*/) override { ++loads; }
    // The clone reports to the same death counter but starts with no amounts and no loads.
    TransformModifier* Clone() const override { return new RecordingModifier(m_deaths); }

    std::vector<float> amounts;
    int loads = 0;

private:
    int* m_deaths;
};

// What one submission of a model saw.
struct Submission {
    std::array<bool, StageList::kCount> open{};
    Matrix44 world;
    uint32_t frame = 0;
    amv::anim::Pose* pose = nullptr;
};

// A model of one material per mesh that records what it is asked to draw. Copies share the
// materials and the log and get modifiers of their own.
class RecordingModel final : public RenderModel {
public:
    // Held by a shared_ptr, so it lasts until the last of the model and its clones is gone.
    // Entries stand in call order and do not tell which copy made them.
    struct Log {
        std::vector<Submission> submissions;
        std::vector<std::vector<int32_t>> hideIds;
        std::vector<int32_t> addedTypes;
        int boundsDrawn = 0;
        // The poses the ray tests and the bounds were asked with, in order.
        std::vector<amv::anim::Pose*> rayPoses;
        std::vector<amv::anim::Pose*> boundsPoses;
    };

    // The default argument is evaluated at each call, so models built separately get separate
    // logs; only Clone passes an existing one on.
    RecordingModel(std::vector<KRIntrusivePointer<IRenderMaterial>> materials, size_t modifiers,
                   std::shared_ptr<Log> log = std::make_shared<Log>())
        : RenderModel(UnicodeStringToken(u"Objects/Fixture/Retail/Fixture.hkx")),
          materials(std::move(materials)), log(std::move(log)), m_modifierCount(modifiers) {
        // modifierDeaths is still null at this point, so the modifiers made here do not count
        // their destruction.
        for (size_t i = 0; i < modifiers; ++i) {
            m_modifiers.push_back(std::make_unique<RecordingModifier>(modifierDeaths));
        }
    }

    bool HasMeshes() const override { return !materials.empty(); }
    void SubmitToQueues(StageList& stages, const RenderCamera* /*camera*/, const Matrix44& parent,
                        uint32_t frame, amv::anim::Pose* pose) override {
        Submission s;
        for (int i = 0; i < StageList::kCount; ++i) {
            // A stage that is absent counts as closed, and IsEnabled is not asked about it.
            s.open[static_cast<size_t>(i)] = stages.Get(i) != nullptr && stages.IsEnabled(i);
        }
        s.world = parent;
        s.frame = frame;
        s.pose = pose;
        log->submissions.push_back(s);
    }
    KRIntrusivePointer<RenderModel> Clone() override {
        // Lets a test see what its caller does when no copy can be made. A failed attempt does not
        // add to clones.
        if (failClone) {
            return {};
        }
        auto* copy = new RecordingModel(materials, m_modifierCount, log);
        copy->modifierDeaths = modifierDeaths;
        // The constructor made these modifiers before the copy had its counter, so they are made
        // again with it. The replaced ones have no counter and go unnoticed. Setting
        // modifierDeaths on a model therefore affects its later clones and not the modifiers it
        // already has.
        for (auto& modifier : copy->m_modifiers) {
            modifier = std::make_unique<RecordingModifier>(modifierDeaths);
        }
        ++clones;
        return KRIntrusivePointer<RenderModel>(copy);
    }
    void SetHideIds(const std::vector<int32_t>& ids) override { log->hideIds.push_back(ids); }
    void AddHiddenType(int32_t id) override { log->addedTypes.push_back(id); }
    // Gives one entry for each mesh, without removing duplicates: coat, eye, coat gives three
    // entries.
    void CollectMaterials(std::vector<IRenderMaterial*>& out) const override {
        for (const auto& material : materials) {
            out.push_back(material.Get());
        }
    }
    // Materials are matched by pointer and the search does not stop at the first match, so each
    // mention of from becomes the same to.
    void ReplaceMaterial(IRenderMaterial* from, IRenderMaterial* to) override {
        for (auto& material : materials) {
            if (material.Get() == from) {
                material = KRIntrusivePointer<IRenderMaterial>(to);
            }
        }
    }
    // The mapper is asked once for each mesh and not once for each material. For a model of coat,
    // eye, coat it has to give the same answer both times if the two coats are to stay one
    // material.
    void MapMaterials(MaterialMapper& mapper) override {
        for (auto& material : materials) {
            material = KRIntrusivePointer<IRenderMaterial>(mapper.Map(material.Get()));
        }
    }
    // The model keeps ownership, so whoever stores these pointers has to drop them when the
    // modifiers are destroyed.
    void CollectRollovers(std::vector<TransformModifier*>& out) const override {
        for (const auto& modifier : m_modifiers) {
            out.push_back(modifier.get());
        }
    }
    // Reports no hit and leaves the hit record untouched; only the pose is noted.
    bool RayHit(const Matrix44& /*parent*/, amv::anim::Pose* pose, const Ray& /*ray*/,
                ModelRayHit& /*hit*/) override {
        log->rayPoses.push_back(pose);
        return false;
    }
    void DrawBounds(KRURefCounted* /*drawer*/, const Matrix44& /*world*/,
                    amv::anim::Pose* pose) override {
        ++log->boundsDrawn;
        log->boundsPoses.push_back(pose);
    }
    // The index is not checked and must be below the modifier count given to the constructor.
    RecordingModifier* Modifier(size_t i) const { return m_modifiers[i].get(); }

    std::vector<KRIntrusivePointer<IRenderMaterial>> materials;
    std::shared_ptr<Log> log;
    int* modifierDeaths = nullptr;
    int clones = 0;
    bool failClone = false;

private:
    size_t m_modifierCount;
    std::vector<std::unique_ptr<RecordingModifier>> m_modifiers;
};

// Models and materials by name.
class FixtureResources final : public IModelResourceSource {
public:
    // Counts before looking, so a request for an unknown name counts too and gives an empty
    // pointer. A known name gives the stored model itself, not a clone.
    KRIntrusivePointer<RenderModel> RequestModel(const UnicodeStringToken& name) override {
        ++modelRequests;
        auto found = models.find(Narrow(name));
        return found != models.end() ? found->second : KRIntrusivePointer<RenderModel>();
    }
    KRIntrusivePointer<IRenderMaterial> RequestMaterial(const UnicodeStringToken& name) override {
        auto found = materials.find(Narrow(name));
        return found != materials.end() ? found->second : KRIntrusivePointer<IRenderMaterial>();
    }

    std::map<std::string, KRIntrusivePointer<RenderModel>> models;
    std::map<std::string, KRIntrusivePointer<IRenderMaterial>> materials;
    int modelRequests = 0;

private:
    // Keeps only the low byte of each character, so the map keys have to be plain ASCII names, as
    // in Animal or Gold.
    static std::string Narrow(const UnicodeStringToken& name) {
        std::string out;
        for (const char16_t* c = name.CStr(); *c != 0; ++c) {
            out.push_back(static_cast<char>(*c));
        }
        return out;
    }
};

} // namespace view_test
