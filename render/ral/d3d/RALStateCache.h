#pragma once

#include <bitset>
#include <cstdint>

namespace amv::gpu {
class Device;
class ShaderProgram;
} // namespace amv::gpu

// Sits between the RAL device and the graphics device for render, texture-stage and sampler
// states and the two shader bindings. A state reaches the device only when its value changes;
// and at each commit every state the previous batch set and this one did not goes back to its
// default, so drawing code sets what it needs and never undoes it. Main thread only.
class RALStateCache {
public:
    static constexpr uint32_t kRenderStates = 256;
    static constexpr uint32_t kStages = 8;
    static constexpr uint32_t kStageStates = 33;
    static constexpr uint32_t kSamplers = 16;
    static constexpr uint32_t kSamplerStates = 14;
    // Entries of the default tables.
    static constexpr uint32_t kRenderStateDefaults = 78;
    static constexpr uint32_t kStageStateDefaults = 16;
    static constexpr uint32_t kSamplerStateDefaults = 13;

    // Holds a reference to the device and sends every default (Reset).
    explicit RALStateCache(amv::gpu::Device* device);
    ~RALStateCache();
    RALStateCache(const RALStateCache&) = delete;
    RALStateCache& operator=(const RALStateCache&) = delete;

    // Numbers past the tables come from data (effects, material files): they are ignored
    // rather than written past the arrays.
    void SetRenderState(uint32_t state, uint32_t value, bool force = false);
    void SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value, bool force = false);
    void SetSamplerState(uint32_t sampler, uint32_t type, uint32_t value, bool force = false);

    // The shader the current batch bound (null: explicitly none); the device binds it itself.
    void MarkVertexShader(amv::gpu::ShaderProgram* shader);
    void MarkPixelShader(amv::gpu::ShaderProgram* shader);

    // Every default back on the device, nothing touched, no shaders.
    void Reset();
    // Restores what the previous batch changed and this one left alone, then starts a batch.
    void Commit();

    // Whoever moves a default (wireframe, ambient, fog) writes it here, so later commits
    // restore to it. Out-of-range numbers answer 0 and write nothing.
    uint32_t GetRenderStateDefault(uint32_t state) const;
    void SetRenderStateDefault(uint32_t state, uint32_t value);
    uint32_t GetRenderState(uint32_t state) const;
    uint32_t GetTextureStageState(uint32_t stage, uint32_t type) const;
    uint32_t GetSamplerState(uint32_t sampler, uint32_t type) const;

private:
    // None set this batch; kept apart from "set to none".
    struct ShaderMark {
        bool set = false;
        amv::gpu::ShaderProgram* shader = nullptr;
    };

    void SendRenderState(uint32_t state, uint32_t value);
    void SendStageState(uint32_t stage, uint32_t type, uint32_t value);
    void SendSamplerState(uint32_t sampler, uint32_t type, uint32_t value);
    void RestoreStageState(uint32_t stage, uint32_t type);

    amv::gpu::Device* m_device;

    std::bitset<kRenderStates> m_renderBefore;
    std::bitset<kRenderStates> m_renderNow;
    uint32_t m_renderDefault[kRenderStates] = {};
    uint32_t m_renderCurrent[kRenderStates] = {};

    std::bitset<kStageStates> m_stageBefore[kStages];
    std::bitset<kStageStates> m_stageNow[kStages];
    uint32_t m_stageDefault[kStages][kStageStates] = {};
    uint32_t m_stageCurrent[kStages][kStageStates] = {};

    std::bitset<kSamplerStates> m_samplerBefore[kSamplers];
    std::bitset<kSamplerStates> m_samplerNow[kSamplers];
    uint32_t m_samplerDefault[kSamplers][kSamplerStates] = {};
    uint32_t m_samplerCurrent[kSamplers][kSamplerStates] = {};

    ShaderMark m_vertexNow;
    ShaderMark m_vertexBefore;
    ShaderMark m_pixelNow;
    ShaderMark m_pixelBefore;
};
