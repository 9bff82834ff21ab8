#pragma once

#include "core/refs/EntityHandle.h"
#include "messages/KRUListener.h"
#include "render/lighting/PostBlur.h"
#include "render/ral/IRALLighting.h"

#include <memory>
#include <vector>

class IEntityLookup;
class IRALDevice;
class IRALScreenBlur;
class ISceneContext;
class PostBlur;

// During a magic moment, or whenever the game asks for a blurred background, the scene is
// drawn in two layers: the background captured and blurred, and a few foreground entities
// (the animal of the moment, the letterbox bars, everything that never blurs) drawn sharp on
// top. This keeps the foreground list, follows the messages that start and end the moment,
// and owns the blur.
class MagicMomentEffect : public KRUListener {
public:
    // The device's screen blur (null when the device has none) and the post blur that draws
    // its texture become the effect's.
    MagicMomentEffect(KRMessageManager* manager, IRALDevice* device,
                      std::unique_ptr<IRALScreenBlur> screenBlur,
                      std::unique_ptr<PostBlur> postBlur, ISceneContext* scene,
                      IEntityLookup* entities);
    ~MagicMomentEffect() override;

    void OnMessage(KRMessage* message) override;

    bool IsActive() const { return m_active; }
    bool IsBlurring() const { return m_blurring; }
    bool IsDeviceLost() const { return m_deviceLost; }
    const std::vector<EntityHandle>& GetForegroundList() const { return m_foreground; }

    // The screen blur becomes the render target; false when it cannot.
    bool BeginCapture();
    // Blurs what was captured.
    void EndCapture();
    // Nothing while the device is lost.
    bool DrawBlurredBackground();
    void SetBlurStrength(float strength);

private:
    void Append(const EntityHandle& entity);
    void Remove(const EntityHandle& entity);
    void Finish();

    std::vector<EntityHandle> m_foreground;
    IRALDevice* m_device;
    std::unique_ptr<PostBlur> m_postBlur;
    std::unique_ptr<IRALScreenBlur> m_screenBlur;
    ISceneContext* m_scene;
    IEntityLookup* m_entities;
    bool m_capturing = false;
    bool m_active = false;
    bool m_blurring = false;
    bool m_deviceLost = false;
};
