/*
 * Appends short text entries to a Log that each recording double borrows by pointer, so a test can
 * check both which calls came and in what order. A drawn item goes from the effect's DrawItem into
 * the renderable's Draw, which writes the "draw " entry that DrawnNames later picks out. Tests
 * steer the doubles by setting their public fields directly. The Log has to outlive the doubles
 * that point to it, and so does an effect handed to a material.
 */
#pragma once

#include "core/math/Matrix44.h"
#include "core/strings/StringToken.h"
#include "render/scene/IEffectInstance.h"
#include "render/scene/IRenderMaterial.h"
#include "render/scene/ITextureResource.h"
#include "render/scene/RenderQueue.h"
#include "render/scene/Renderable.h"
#include "render/system/ParamBlock.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

// Recording doubles of what the queues, the render modes and the frame driver draw through.
// Every call lands in one shared log, in the order it happened.
namespace scene_test {

using Log = std::vector<std::string>;

// The names of the renderables drawn, in order.
inline std::vector<std::string> DrawnNames(const Log& log) {
    std::vector<std::string> draws;
    for (const std::string& entry : log) {
        // rfind from position 0 can match only at the very start, so this is a prefix test: "draw
        // water" passes, "debug draw" does not. The 5 below is the length of "draw ", which leaves
        // "water".
        if (entry.rfind("draw ", 0) == 0) {
            draws.push_back(entry.substr(5));
        }
    }
    return draws;
}

class RecordingRenderable : public Renderable {
public:
    RecordingRenderable(Log* log, std::string name) : m_log(log), m_name(std::move(name)) {}

    void BeginBatch() override { m_log->push_back("batch " + m_name); }
    bool IsShadowOrdered() const override { return shadowOrdered; }
    void Draw(IRALDevice* /*device*/) override { m_log->push_back("draw " + m_name); }
    bool IsWorldSpace() const override { return worldSpace; }
    // Batching is decided by pointer identity with one chosen neighbour. The null check keeps a
    // null next from matching while batchesWith is unset.
    bool CanBatchWith(const Renderable* next) const override {
        return batchesWith != nullptr && next == batchesWith;
    }
    const std::string& Name() const { return m_name; }

    bool shadowOrdered = false;
    bool worldSpace = false;
    const Renderable* batchesWith = nullptr;

private:
    Log* m_log;
    std::string m_name;
};

class RecordingEffect : public IEffectInstance {
public:
    RecordingEffect(Log* log, std::string name, uint32_t passCount = 1)
        : IEffectInstance(u"effect", 6), passes(passCount), m_log(log), m_name(std::move(name)) {}

    // A no-render effect reports zero passes whatever the passes field holds, yet its "begin"
    // entry is still logged.
    uint32_t Begin() override {
        m_log->push_back("begin " + m_name);
        return noRender ? 0 : passes;
    }
    void BeginPass(uint32_t pass) override { m_log->push_back("pass " + std::to_string(pass)); }
    // Logs nothing itself; the entry comes from the renderable. Only the address of the world
    // matrix is kept, so lastWorld may be read just as long as the caller's matrix lives.
    void DrawItem(IRALDevice* device, Renderable* renderable, const Matrix44* world) override {
        lastWorld = world;
        renderable->Draw(device);
    }
    void EndPass() override { m_log->push_back("end pass"); }
    void End() override { m_log->push_back("end " + m_name); }
    bool IsNoRender() const override { return noRender; }
    bool IsAlphaSort() const override { return alphaSort; }

    uint32_t passes;
    bool noRender = false;
    bool alphaSort = false;
    const Matrix44* lastWorld = nullptr;

private:
    Log* m_log;
    std::string m_name;
};

class RecordingTexture : public ITextureResource {
public:
    RecordingTexture() : ITextureResource(u"texture", 15) {}
    IRALTexture* GetTexture() const override { return nullptr; }
};

class RecordingMaterial : public IRenderMaterial {
public:
    // A material the test owns keeps one reference of its own, so that holders never delete
    // it; clones belong to their holders.
    RecordingMaterial(Log* log, std::string name, IEffectInstance* effectInstance = nullptr,
                      bool ownedByTest = true)
        : IRenderMaterial(u"material", 8), effect(effectInstance), m_log(log),
          m_name(std::move(name)) {
        if (ownedByTest) {
            AddRef();
        }
    }

    IEffectInstance* GetEffect() const override { return effect; }
    bool IsEffectMissing() const override { return effect == nullptr; }
    bool IsAlphaSorted() const override { return alphaSorted; }
    float GetSortPriority() const override { return sortPriority; }
    bool UsesAlpha() const override { return usesAlpha; }
    // Returns the first slot whose name matches, or -1. The names are a separate list from
    // textures, so a test that wants a usable slot has to fill both at the same index.
    int32_t FindTextureSlot(const StringToken& name) const override {
        for (size_t i = 0; i < slotNames.size(); ++i) {
            if (slotNames[i] == name.CStr()) {
                return static_cast<int32_t>(i);
            }
        }
        return -1;
    }
    // The bounds come from textures, not slotNames. A slot of -1, the answer of FindTextureSlot
    // for an unknown name, gives null here and is ignored by SetTexture.
    ITextureResource* GetTexture(int32_t slot) const override {
        return slot >= 0 && static_cast<size_t>(slot) < textures.size()
                   ? textures[static_cast<size_t>(slot)]
                   : nullptr;
    }
    void SetTexture(int32_t slot, ITextureResource* texture) override {
        if (slot >= 0 && static_cast<size_t>(slot) < textures.size()) {
            textures[static_cast<size_t>(slot)] = texture;
        }
    }
    IRenderMaterial* GetModeMaterial(int32_t modeId) const override {
        auto it = modes.find(modeId);
        return it != modes.end() ? it->second.Get() : nullptr;
    }
    // The entry is made on first use and a later call for the same mode replaces its material. The
    // map holds materials through intrusive pointers, which matters when a material is destroyed
    // before the one that refers to it.
    void SetModeMaterial(int32_t modeId, IRenderMaterial* material) override {
        modes[modeId].AssignFrom(material);
    }
    ParamBlock* GetParamBlock(ParamBlockIdAllocator* /*allocator*/) override { return ownBlock; }
    // The copy shares the log and the effect and takes over slot names and textures. Modes,
    // parameters, writes and the sorting flags start at their defaults. Passing false skips the
    // extra reference, so the copy lives only as long as its holders, and its entries read "m
    // clone" for a material named "m".
    IRenderMaterial* Clone() const override {
        ++cloneCount;
        auto* copy = new RecordingMaterial(m_log, m_name + " clone", effect, false);
        copy->slotNames = slotNames;
        copy->textures = textures;
        return copy;
    }
    // A null world means the scene's blocks, any other the object's, and only the latter returns
    // true. An empty set leaves no entry at all.
    bool BindBlocks(const ParamBlockSet& blocks, const Matrix44* world) override {
        if (blocks.IsEmpty()) {
            return false;
        }
        m_log->push_back("bind " + m_name + (world != nullptr ? " object" : " scene"));
        return world != nullptr;
    }
    void Commit() override { m_log->push_back("commit " + m_name); }
    int32_t FindParameter(const StringToken& name) override {
        auto it = parameters.find(name.CStr());
        return it != parameters.end() ? it->second : -1;
    }
    bool SetParameterValue(int32_t index, const void* data, uint32_t size) override {
        // The size is in bytes and is rounded down to whole floats: 16 bytes are recorded as four
        // values, 6 bytes as one. The values are copied, so a test can read writes after the
        // caller's data is gone.
        std::vector<float> values(size / sizeof(float));
        std::memcpy(values.data(), data, values.size() * sizeof(float));
        writes.emplace_back(index, values);
        return true;
    }
    const std::string& Name() const { return m_name; }

    IEffectInstance* effect;
    bool alphaSorted = false;
    float sortPriority = 0.0f;
    bool usesAlpha = false;
    std::vector<std::string> slotNames;
    std::vector<ITextureResource*> textures;
    std::map<int32_t, KRIntrusivePointer<IRenderMaterial>> modes;
    ParamBlock* ownBlock = nullptr;
    std::map<std::string, int32_t> parameters;
    std::vector<std::pair<int32_t, std::vector<float>>> writes;
    // Mutable because Clone is const but still has to count its calls.
    mutable int cloneCount = 0;

private:
    Log* m_log;
    std::string m_name;
};

class NamedBlock : public ParamBlock {
public:
    explicit NamedBlock(ParamBlockIdAllocator* allocator) : ParamBlock(allocator) {}
    // Takes nothing from the context, so updating a block of this type changes nothing in it.
    void Update(const ParamBlockContext& /*context*/) override {}
};

// Both block sets are returned by reference to public fields, so a test can change them after
// handing the context over and the next read sees the change.
class RecordingDrawContext : public IQueueDrawContext {
public:
    explicit RecordingDrawContext(Log* log) : m_log(log) {}
    void CommitStates() override { m_log->push_back("commit states"); }
    const ParamBlockSet& GetSceneBlocks() const override { return sceneBlocks; }
    const ParamBlockSet& GetObjectBlocks() const override { return objectBlocks; }
    bool IsShadowPassDrawing() const override { return shadowPass; }

    ParamBlockSet sceneBlocks;
    ParamBlockSet objectBlocks;
    bool shadowPass = false;

private:
    Log* m_log;
};

} // namespace scene_test
