/*
 * Passes draw, submit, empty and clear requests on to one owned queue, adding the stage's camera
 * to each submission; once the queue is deleted, requests do nothing and the stage counts as
 * empty.
 */
#include "render/scene/QueueStage.h"

#include "render/scene/RenderQueue.h"

QueueStage::QueueStage(RenderQueue* queue, IRALDevice* device) : m_queue(queue), m_device(device) {}

QueueStage::~QueueStage() {
    DeleteQueue();
}

void QueueStage::Draw() {
    if (m_queue != nullptr) {
        m_queue->Draw(m_device);
    }
}

void QueueStage::Submit(const QueueSubmission& submission) {
    if (m_queue != nullptr) {
        m_queue->Add(submission.renderable, submission.material, submission.world, m_camera,
                     submission.position, submission.overrideBlocks, 0);
    }
}

bool QueueStage::IsEmpty() const {
    return m_queue == nullptr || m_queue->IsEmpty();
}

void QueueStage::Clear() {
    if (m_queue != nullptr) {
        m_queue->Clear();
    }
}

// Nulling the pointer makes a repeated call, such as the destructor's, delete nothing.
void QueueStage::DeleteQueue() {
    delete m_queue;
    m_queue = nullptr;
}
