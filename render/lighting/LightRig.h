#pragma once

#include "core/math/Vector3.h"
#include "core/refs/KRUResource.h"
#include "core/strings/KRString.h"
#include "messages/KRUListener.h"
#include "render/ral/RALTypes.h"
#include "resources/database/IKRUResourceFactory.h"
#include "resources/database/KRUResourceLoader.h"

#include "core/refs/KRIntrusivePointer.h"

#include <cstdint>
#include <vector>

class IKRPropertyContainer;
class LightRig;
namespace LightRigFactory {
KRIntrusivePointer<LightRig> CreateCopy(const LightRig& rig);
} // namespace LightRigFactory
class KRUXMLElement;
class LightRigManager;
struct TimeOfDayEntry;
struct RALDirectionalLight;

// The state of one light at one time of day.
struct LightKey {
    RALColor diffuse{1.0f, 1.0f, 1.0f, 1.0f};
    RALColor specular{1.0f, 1.0f, 1.0f, 1.0f};
    float direction[3] = {0.0f, 0.0f, -1.0f};
    float intensity = 1.0f;
};

struct TimeOfDayKey {
    RALColor ambient;
    RALColor shadow;
    KRString name;
    float time = 0.0f;
};

// One light of a rig: a key per time of day and the interpolated current key.
struct LightTrack {
    std::vector<LightKey> keys;
    KRString name;
    LightKey current;
};

// One device light of a rig, kept in the light-rig manager's light table.
struct LightHandle {
    LightHandle() = default;
    ~LightHandle();
    LightHandle(const LightHandle&) = delete;
    LightHandle& operator=(const LightHandle&) = delete;

    int32_t index = -1;
    bool enabled = false;
    bool applied = false;
    bool dirty = true;
    // Owned; made by the device with the direction (0, -1, 0).
    RALDirectionalLight* light = nullptr;
};

// Lights, ambient and shadow colours by time of day, with their interpolated current state.
class LightRigData {
public:
    LightRigData() = default;
    virtual ~LightRigData() = default;

    virtual bool Apply() { return true; }
    virtual bool Read(const KRUXMLElement& element) { return LoadFromXml(element); }
    virtual void Write(KRUXMLElement& element) const { SaveToXml(element); }
    // Into the element, as "tods" and "lights".
    virtual void SaveToXml(KRUXMLElement& element) const;
    // From an "objectLights" element; false without "tods".
    virtual bool LoadFromXml(const KRUXMLElement& element);

    // No times of day, no lights, time -1, nothing current.
    void Clear();
    // A time of day holding the state at that time; see the file's rules for equal times.
    void AddTimeOfDay(const KRString& name, float time);
    // At the time that is the number of times of day so far.
    void AddTimeOfDayAtEnd(const KRString& name);
    // A light with the current light's keys (or default keys), made current.
    void AddLight(const KRString& name);
    // First entry of exactly that name; -1 when none.
    int32_t FindTimeOfDay(const char* name) const;
    int32_t FindLight(const char* name) const;
    bool SelectTimeOfDay(int32_t index);
    bool SelectLight(int32_t index);
    // Sets the rig time and interpolates every light and the colours at it.
    void SetTime(float time);
    void Evaluate();
    // Moves the current state a fraction of the way to the named time of day, which becomes
    // current; the rig time stays.
    void BlendToTimeOfDay(float fraction, const char* name);
    // The current key's values of a light; the key defaults for an invalid index.
    RALColor GetLightDiffuse(int32_t light) const;
    RALColor GetLightSpecular(int32_t light) const;
    Vector3 GetLightDirection(int32_t light) const;
    float GetLightIntensity(int32_t light) const;
    void SetTimeOfDayAmbient(const RALColor& colour);
    void SetTimeOfDayShadow(const RALColor& colour);
    // From the "LightList" of a property map and its "Default".
    void ReadFromPropertyMap(const IKRPropertyContainer& map);

    static LightKey Interpolate(const LightKey& a, const LightKey& b, float fraction);

    // The current ambient plus the overflow of lights beyond the device's, each of red, green
    // and blue clamped to 0..1.
    RALColor GetAmbient() const;
    // What a surface facing the first light receives: the ambient plus that light's colour at
    // its intensity, each of red, green and blue clamped to 0..1; white without a light.
    RALColor GetSkyLight() const;
    // The current time of day's shadow colour; (0, 0, 0, 1) without one.
    RALColor GetTimeOfDayShadow() const;

    RALColor currentAmbient;
    RALColor currentShadow;
    float time = -1.0f;
    int32_t currentLight = -1;
    int32_t currentTimeOfDay = -1;
    std::vector<LightTrack> lights;
    std::vector<TimeOfDayKey> timesOfDay;

protected:
    // The "tods" entries of a file, in file order.
    void AddTimesOfDay(const TimeOfDayEntry* entries, size_t count);

    // What the lights beyond the device's add to the ambient.
    RALColor m_ambientOverflow;

    friend class LightRigManager;
    friend KRIntrusivePointer<LightRig> LightRigFactory::CreateCopy(const LightRig& rig);
};

// A rig with one device light handle per light track.
class LightRigLights : public LightRigData {
public:
    explicit LightRigLights(LightRigManager* manager) : m_manager(manager) {}
    ~LightRigLights() override;
    LightRigLights(const LightRigLights&) = delete;
    LightRigLights& operator=(const LightRigLights&) = delete;

    bool Apply() override { return ApplyToLights(); }
    // One handle per light, enabled, dirty and holding the light's current key.
    bool ApplyToLights();
    // Makes or releases handles through the manager.
    void SetLightCount(size_t count);
    // The first handle's direction; (0, -1, 0) without handles.
    Vector3 GetMainLightDirection() const;
    // One handle more, made by the manager; false without a manager or device light.
    bool AddLightHandle();
    const std::vector<LightHandle*>& GetHandles() const { return m_handles; }
    const RALColor& GetAmbientOverflow() const { return m_ambientOverflow; }
    LightRigManager* GetManager() const { return m_manager; }

protected:
    std::vector<LightHandle*> m_handles;
    LightRigManager* m_manager;

    friend class LightRigManager;
};

// A loaded or copied rig (resource type 7, "lightrig"). Every rig blends itself on
// "InteroplateLight" to the time of day the message names.
class LightRig : public LightRigLights, public KRUResource, public KRUListener {
public:
    static constexpr int32_t kResourceType = 7;

    explicit LightRig(LightRigManager* manager)
        : LightRigLights(manager), KRUResource(UnicodeStringToken(u""), kResourceType),
          KRUListener(nullptr) {}
    // Subscribes to "InteroplateLight" when a message manager is given.
    LightRig(const UnicodeStringToken& name, LightRigManager* manager, KRMessageManager* messages);
    ~LightRig() override;

    void OnMessage(KRMessage* message) override;
};

namespace LightRigFactory {
// A new rig copied from the template, with handles of its own; one reference held.
KRIntrusivePointer<LightRig> CreateCopy(const LightRig& rig);
} // namespace LightRigFactory

// Makes empty rigs for the light-rig loader.
class LightRigResourceFactory final : public IKRUResourceFactory {
public:
    LightRigResourceFactory(KRMessageManager* messages, LightRigManager* manager)
        : m_messages(messages), m_manager(manager) {}
    void Create(ResourceHandle& out, const UnicodeStringToken& name, int32_t extra) override;

private:
    KRMessageManager* m_messages;
    LightRigManager* m_manager;
};

// Reads light-rig files: "objectLights" below the root, evaluated at time 0 with its handles.
class LightRigLoader final : public KRUResourceLoader {
public:
    LightRigLoader();
    int32_t GetOpenKind() const override { return 1; }
    void CreateFromStream(ResourceHandle& out, const UnicodeStringToken& name, IKRStream& stream,
                          IKRUResourceFactory& factory, ResourceDatabase& database,
                          int32_t allocationLabel) override;
};
