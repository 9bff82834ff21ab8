#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "render/ral/RALTypes.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class IKRPropertyContainer;
class ITextureResource;
class ProceduralTexture;
class ResourceDatabase;

// One step of painting a generated texture (an animal's coat), described by a property map
// of the appearance code.
class TextureGenOp {
public:
    virtual ~TextureGenOp() = default;

    // Paints into the locked level 0 of the target; data and pitch come from that lock.
    virtual bool Apply(uint8_t* data, int32_t pitch, ProceduralTexture& target) = 0;
    // Readies the op before Apply; neither op of ours needs anything, so both outputs stay
    // empty.
    virtual void Prepare(void* context, void** first, void** second);
    virtual const StringToken& GetName() const { return m_name; }
    virtual void SetName(const StringToken& name) { m_name = name; }
    // "ColorFill" or "LayerBlender".
    virtual const StringToken& GetKindName() const = 0;
    // The size the op wants of its target; (0, 0) when it has no preference.
    virtual void GetSize(uint32_t& width, uint32_t& height) const = 0;
    virtual bool IsActive() const { return m_active; }
    virtual void SetActive(bool active) { m_active = active; }

private:
    bool m_active = true;
    StringToken m_name;
};

// Fills the whole target with one colour.
class ColorFillOp final : public TextureGenOp {
public:
    static const StringToken& KindName();

    // Only A8R8G8B8 targets; each channel is stored as value x 255, truncated.
    bool Apply(uint8_t* data, int32_t pitch, ProceduralTexture& target) override;
    const StringToken& GetKindName() const override { return KindName(); }
    void GetSize(uint32_t& width, uint32_t& height) const override;

    const RALColor& GetColor() const { return m_color; }
    void SetColor(const RALColor& color) { m_color = color; }

private:
    RALColor m_color{0.0f, 0.0f, 0.0f, 1.0f};
};

// Blends a layer texture, tinted with a colour, into the target.
class LayerBlenderOp final : public TextureGenOp {
public:
    static const StringToken& KindName();

    LayerBlenderOp();
    ~LayerBlenderOp() override;

    // The layer must have the target's size and be L8 or R8G8B8; the target A8R8G8B8.
    bool Apply(uint8_t* data, int32_t pitch, ProceduralTexture& target) override;
    const StringToken& GetKindName() const override { return KindName(); }
    // The layer's size; (0, 0) without a layer.
    void GetSize(uint32_t& width, uint32_t& height) const override;

    void Set(ITextureResource* layer, float alpha, const RALColor& color);
    ITextureResource* GetLayer() const { return m_layer.Get(); }
    float GetAlpha() const { return m_alpha; }
    const RALColor& GetColor() const { return m_color; }

private:
    KRIntrusivePointer<ITextureResource> m_layer;
    float m_alpha = 0.0f;
    RALColor m_color{0.0f, 0.0f, 0.0f, 1.0f};
};

// Makes ops of one kind and configures them from their maps.
class ITextureGenOpFactory {
public:
    virtual ~ITextureGenOpFactory() = default;
    virtual std::unique_ptr<TextureGenOp> Make() = 0;
    // False (and the op unchanged) when the map lacks what the op needs or the op is of
    // another kind.
    virtual bool Configure(TextureGenOp& op, const IKRPropertyContainer& map) = 0;
};

// The op kinds by name: "ColorFill" and "LayerBlender".
class TextureGenOpRegistry {
public:
    // Layer textures are requested from the database.
    explicit TextureGenOpRegistry(ResourceDatabase* database);
    ~TextureGenOpRegistry();
    TextureGenOpRegistry(const TextureGenOpRegistry&) = delete;
    TextureGenOpRegistry& operator=(const TextureGenOpRegistry&) = delete;

    // The op the map's "TextureGenOpName" names, configured from the map; null for an
    // unknown kind or a map the op cannot take.
    std::unique_ptr<TextureGenOp> Create(const IKRPropertyContainer& map);
    // False for an unknown kind or a map the op cannot take.
    bool Configure(TextureGenOp& op, const IKRPropertyContainer& map);
    size_t GetKindCount() const { return m_factories.size(); }

private:
    ITextureGenOpFactory* Find(const IKRPropertyContainer& map) const;

    // Sorted by name.
    std::vector<std::pair<StringToken, std::unique_ptr<ITextureGenOpFactory>>> m_factories;
};

// Ops applied in order to one target.
class TextureGenOpList {
public:
    virtual ~TextureGenOpList();

    virtual const StringToken& GetName() const { return m_name; }
    // Locks level 0 of the target, applies every active op in order until one fails, and
    // unlocks it again. False for an empty list, a failed lock or a failed op.
    virtual bool Apply(ProceduralTexture& target, void* context);
    // The largest width and the largest height over the ops' sizes.
    virtual void GetSize(uint32_t& width, uint32_t& height) const;

    void SetName(const StringToken& name) { m_name = name; }
    void Append(std::unique_ptr<TextureGenOp> op) { m_ops.push_back(std::move(op)); }
    size_t GetOpCount() const { return m_ops.size(); }
    TextureGenOp* GetOp(size_t index) const {
        return index < m_ops.size() ? m_ops[index].get() : nullptr;
    }

private:
    std::vector<std::unique_ptr<TextureGenOp>> m_ops;
    StringToken m_name;
};

// Makes op lists from description maps ("Name", "TextureGenOps") and updates them.
class TextureGenOpsReader {
public:
    explicit TextureGenOpsReader(ResourceDatabase* database) : m_registry(database) {}

    // Null without a non-empty "TextureGenOps" list; elements that make no op are left out.
    std::unique_ptr<TextureGenOpList> MakeList(const IKRPropertyContainer& description);
    // Element i configures op i, but only when the map lists exactly as many ops as the list
    // holds; false otherwise (nothing changed) or when an op refused its map.
    bool UpdateList(TextureGenOpList& list, const IKRPropertyContainer& description);

    TextureGenOpRegistry& GetRegistry() { return m_registry; }

private:
    TextureGenOpRegistry m_registry;
};
