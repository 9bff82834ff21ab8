#pragma once

#include "core/math/Matrix44.h"
#include "core/math/Vector3.h"
#include "core/strings/StringToken.h"
#include "messages/KRMessage.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class FrameClock;
class KRMessageManager;

// A bit set that grows in powers of two bytes, keeping its old bits and zeroing the new ones.
class DynamicBitArray {
public:
    // To the smallest power of two of at least bytes (and at least 1).
    void Resize(size_t bytes);
    void Set(uint32_t bit);
    void Clear(uint32_t bit);
    bool Test(uint32_t bit) const;
    void ClearAll();
    const std::vector<uint8_t>& GetBytes() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

// Hands out the small ids of parameter blocks, lowest free id first. One per game.
class ParamBlockIdAllocator {
public:
    uint32_t Allocate();
    void Release(uint32_t id);
    bool IsUsed(uint32_t id) const { return m_used.Test(id); }

private:
    DynamicBitArray m_used;
    uint32_t m_lowestFree = 0;
};

// Where a block parameter lies in the material being drawn, as the effect bound it.
struct ParamBlockBinding {
    uint32_t parameterIndex = 0;
    uint32_t size = 0;
    bool bound = false;
};

// The material a block writes its values into.
class IParamBlockMaterial {
public:
    virtual ~IParamBlockMaterial() = default;
    // Data holds the binding's size in bytes.
    virtual void SetParameterValue(const ParamBlockBinding& binding, const void* data) = 0;
};

// One update of one block for one material: the block's parameters as bound (one per
// parameter name, in order), its textures, and the world matrix of the item being drawn
// (null when the block is bound for the whole scene).
struct ParamBlockContext {
    IParamBlockMaterial* material = nullptr;
    const ParamBlockBinding* params = nullptr;
    size_t paramCount = 0;
    const ParamBlockBinding* textures = nullptr;
    size_t textureCount = 0;
    const Matrix44* world = nullptr;
};

// A named group of effect parameters whose values come from the game rather than from a
// material: the frame time, the light rig, the fog. Effects bind to blocks by parameter name.
class ParamBlock {
public:
    explicit ParamBlock(ParamBlockIdAllocator* allocator);
    // Tells every effect to drop its binding (while a render system exists) and frees the id.
    virtual ~ParamBlock();
    ParamBlock(const ParamBlock&) = delete;
    ParamBlock& operator=(const ParamBlock&) = delete;

    virtual void Update(const ParamBlockContext& context) = 0;

    // Upper-cased, so that names match effect parameters whatever their case.
    void AddParamName(const char* name);
    void AddTextureName(const StringToken& name) { m_textureNames.push_back(name); }
    const std::vector<StringToken>& GetParamNames() const { return m_paramNames; }
    const std::vector<StringToken>& GetTextureNames() const { return m_textureNames; }
    uint32_t GetId() const { return m_id; }

protected:
    // Writes the value of parameter i, size bytes, when the context has it bound; false when
    // not. An effect's parameter takes at most the value's bytes and zeros after them.
    static bool WriteParam(const ParamBlockContext& context, size_t i, const void* data,
                           uint32_t size);

private:
    std::vector<StringToken> m_paramNames;
    std::vector<StringToken> m_textureNames;
    ParamBlockIdAllocator* m_allocator;
    uint32_t m_id;
};

// "RemoveGlobalMaterialCallback": a block is going away.
class ParamBlockRemovedMessage : public KRMessage {
public:
    explicit ParamBlockRemovedMessage(ParamBlock* block);
    KRMessage* Clone() const override;

    ParamBlock* GetBlock() const { return m_block; }

private:
    ParamBlock* m_block;
};

// Sends "RemoveGlobalMaterialCallback" for the block at once; nothing without a manager.
void SendParamBlockRemoved(KRMessageManager* manager, ParamBlock* block);

// A set of blocks sorted by address, with the bit set of their ids for quick comparison.
class ParamBlockSet {
public:
    // False when a block of that id is already in the set.
    bool Add(ParamBlock* block);
    // False when no block of that id is in the set.
    bool Remove(ParamBlock* block);
    void Clear();

    const std::vector<ParamBlock*>& GetBlocks() const { return m_blocks; }
    const DynamicBitArray& GetIds() const { return m_ids; }
    bool IsEmpty() const { return m_blocks.empty(); }

    // Orders by the id bit sets read as unsigned numbers; a missing set is below any set.
    // Negative, zero or positive.
    static int Compare(const ParamBlockSet* a, const ParamBlockSet* b);

private:
    std::vector<ParamBlock*> m_blocks;
    DynamicBitArray m_ids;
};

// The blocks bound for the whole scene: scene blocks once per run of items sharing a
// material, object blocks again for every item with its world matrix.
class SceneParameters {
public:
    explicit SceneParameters(KRMessageManager* manager) : m_manager(manager) {}

    bool AddBlock(ParamBlock* block) { return m_sceneBlocks.Add(block); }
    bool RemoveBlock(ParamBlock* block);
    bool AddObjectBlock(ParamBlock* block) { return m_objectBlocks.Add(block); }
    bool RemoveObjectBlock(ParamBlock* block);

    const ParamBlockSet& GetSceneBlocks() const { return m_sceneBlocks; }
    const ParamBlockSet& GetObjectBlocks() const { return m_objectBlocks; }

private:
    KRMessageManager* m_manager;
    ParamBlockSet m_sceneBlocks;
    ParamBlockSet m_objectBlocks;
};

// "FrameTime": the game clock's running time in seconds, counted from the clock's start.
class FrameTimeBlock final : public ParamBlock {
public:
    FrameTimeBlock(ParamBlockIdAllocator* allocator, const FrameClock* clock);
    void Update(const ParamBlockContext& context) override;

private:
    const FrameClock* m_clock;
};

// Where the current camera stands and looks; the render cameras provide it.
class ICameraPoseSource {
public:
    virtual ~ICameraPoseSource() = default;
    // False without a current camera.
    virtual bool GetCameraPose(Vector3& eye, Vector3& viewDirection) const = 0;
};

// "NormalToEnvMapTexCoordTransform": maps an item's normals into environment-map texture
// coordinates around the camera.
class EnvMapTransformBlock final : public ParamBlock {
public:
    EnvMapTransformBlock(ParamBlockIdAllocator* allocator, const ICameraPoseSource* camera);
    void Update(const ParamBlockContext& context) override;

    // World x (camera frame)^-1 x scale (0.5, 0.5, 0) x translation (0.5, 0.5, 0).
    static Matrix44 ComputeTransform(const Matrix44& world, const Vector3& eye,
                                     const Vector3& viewDirection);

private:
    const ICameraPoseSource* m_camera;
};
