#pragma once

#include "core/refs/EntityHandle.h"
#include "core/refs/KRIntrusivePointer.h"
#include "properties/KRPropertyMap.h"
#include "world/controllers/EffectControllerServices.h"

#include <cstdint>

class IErrorSink;
class IRALDevice;
class KRMessageManager;
class ProceduralTexture;
class ResourceDatabase;

// An animal's dirt: a texture whose every byte tells how much dirt lies there, against a
// full-dirt reference; "PctDirty" on the animal is their ratio of byte sums. Made by the dirt
// controller's maker, kept on the animal as "DirtCleaner", published as "DirtyTexture".
class DirtCleaner final : public IDirtCleaner {
public:
    // What remains under this after a brush stroke is wiped too.
    static constexpr float kSnapFloor = 0.1f;

    // Null, with one line to the sink, when the textures cannot carry dirt (missing, not
    // A8R8G8B8, or no dirty texture could be made from the full-dirt one). The limit may be
    // null.
    static KRIntrusivePointer<DirtCleaner>
    Create(const UnicodeStringToken& name, KRMessageManager* messages, const EntityHandle& animal,
           KRIntrusivePointer<ProceduralTexture> full, KRIntrusivePointer<ProceduralTexture> limit,
           IRALDevice* device, IErrorSink* errors);
    ~DirtCleaner() override;

    // Rebuilds the texture at percent of the full dirt (0 to 100); unless forced, nothing when
    // that is the level already.
    void SetDirtLevel(uint8_t percent, bool forced);
    // Uniform changes of every byte by percent of its full dirt; 0 does nothing.
    void AddDirt(uint8_t percent);
    void RemoveDirt(uint8_t percent);
    // A soft disc at the texture coordinate; answers bytes removed minus bytes added.
    int64_t RemoveDirtAtPoint(float u, float v, float radius, float amount);
    int64_t AddDirtAtPoint(float u, float v, float radius, float amount);

    void SetLevel(uint8_t level, bool force) override { SetDirtLevel(level, force); }
    void AddLevel(uint8_t amount) override { AddDirt(amount); }
    void SubtractLevel(uint8_t amount) override { RemoveDirt(amount); }
    void PaintAtPoint(float u, float v, float radius, float amount) override {
        AddDirtAtPoint(u, v, radius, amount);
    }
    float GetFraction() const override;

    ProceduralTexture* GetDirtyTexture() const { return m_dirty.Get(); }
    int64_t GetCurrentSum() const { return m_currentSum; }
    int64_t GetFullSum() const { return m_fullSum; }

private:
    struct Locked;

    DirtCleaner(KRMessageManager* messages, const EntityHandle& animal,
                KRIntrusivePointer<ProceduralTexture> full,
                KRIntrusivePointer<ProceduralTexture> limit,
                KRIntrusivePointer<ProceduralTexture> dirty, IErrorSink* errors);

    bool Lock(Locked& locked, bool withLimit);
    void Unlock(Locked& locked);
    void Refuse(const char* why);
    void ChangeUniformly(uint8_t percent, bool add);
    int64_t Paint(float u, float v, float radius, float value, bool withLimit);
    void BookChange(int64_t change);
    void SetFraction(float fraction);
    float Ratio(int64_t part) const;
    void SendRemoved(float percent);

    KRMessageManager* m_messages;
    EntityHandle m_animal;
    KRIntrusivePointer<ProceduralTexture> m_full;
    KRIntrusivePointer<ProceduralTexture> m_limit;
    KRIntrusivePointer<ProceduralTexture> m_dirty;
    IErrorSink* m_errors;
    // Reused for every message; holds the animal's "GUID".
    KRPropertyMapPointer m_message;
    // Kept here as well, for an animal that has gone.
    float m_fraction = 0.0f;
    // 64 bits: a large four-channel texture sums past 2^31.
    int64_t m_currentSum = 0;
    int64_t m_fullSum = 0;
    bool m_recount = true;
    float m_cleanThreshold = 1.0f;
    bool m_reported = false;
};

// Makes dirt cleaners from the animal's textures in the resource database, making each dirty
// texture on the render device.
class DirtCleanerMaker final : public IDirtCleanerMaker {
public:
    DirtCleanerMaker(ResourceDatabase* textures, IRALDevice* device, IErrorSink* errors)
        : m_textures(textures), m_device(device), m_errors(errors) {}
    KRIntrusivePointer<IDirtCleaner>
    Make(KRMessageManager* messages, const EntityHandle& owner,
         const UnicodeStringToken& fullyDirtyTexture,
         const UnicodeStringToken& completelyDirtyTexture) override;

private:
    ResourceDatabase* m_textures;
    IRALDevice* m_device;
    IErrorSink* m_errors;
};
