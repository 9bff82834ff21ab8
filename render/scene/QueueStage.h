#pragma once

#include "core/math/Vector3.h"

class IRALDevice;
class IRenderMaterial;
class Matrix44;
class ParamBlockSet;
class RenderCamera;
class RenderQueue;
class Renderable;

// One drawable as the scene objects submit it.
struct QueueSubmission {
    Renderable* renderable = nullptr;
    IRenderMaterial* material = nullptr;
    const Matrix44* world = nullptr;
    Vector3 position;
    const ParamBlockSet* overrideBlocks = nullptr;
};

// The frame driver's handle on one queue: the queue (owned), the camera its items are sorted
// against, and the device it draws with.
class QueueStage {
public:
    QueueStage(RenderQueue* queue, IRALDevice* device);
    virtual ~QueueStage();
    QueueStage(const QueueStage&) = delete;
    QueueStage& operator=(const QueueStage&) = delete;

    virtual void Draw();
    virtual void Submit(const QueueSubmission& submission);
    virtual bool IsEmpty() const;
    virtual void Clear();
    virtual void SetCamera(const RenderCamera* camera) { m_camera = camera; }
    virtual const RenderCamera* GetCamera() const { return m_camera; }
    virtual void DeleteQueue();

    RenderQueue* GetQueue() const { return m_queue; }

private:
    RenderQueue* m_queue;
    const RenderCamera* m_camera = nullptr;
    IRALDevice* m_device;
};
