#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/refs/KRURefCounted.h"
#include "resources/images/PhotoCaptureJob.h"
#include "ui/AnimalEditorServices.h"
#include "ui/GUIImageProvider.h"

#include <cstdint>
#include <vector>

class IKRPropertyContainer;
class IRALDevice;
class IRALTexture;
class KRMessageManager;
class RenderTargetTexture;

// Draws the loaded setting's current camera view into the render target that is bound, a
// picture of width x height pixels: the view keeps its lens and takes the picture's aspect.
class ISnapshotView {
public:
    virtual ~ISnapshotView() = default;
    // False when nothing could be drawn (no setting, no camera, no device).
    virtual bool DrawView(uint32_t width, uint32_t height) = 0;
};

// The picture of an A8R8G8B8 texture of the given size, read back from the device; null when
// it cannot be locked or its rows are shorter than the width.
KRIntrusivePointer<ISnapshotImage> ReadBackPicture(IRALTexture* texture, uint32_t width,
                                                   uint32_t height);

// Renders the current view into a new texture (A8R8G8B8) of the size asked for, with that
// size's aspect; as a snapshot source it also reads the picture back for the photo camera.
class SnapshotRenderer : public ISnapshotSource {
public:
    // Nothing is owned; a null device or view renders nothing.
    SnapshotRenderer(IRALDevice* device, KRMessageManager* messages, ISnapshotView* view)
        : m_device(device), m_messages(messages), m_view(view) {}
    ~SnapshotRenderer() override = default;

    // A width x height picture, or null when the target cannot be made or bound.
    virtual KRIntrusivePointer<KRURefCounted> Render(uint32_t width, uint32_t height);
    KRIntrusivePointer<ISnapshotImage> Capture(uint32_t width, uint32_t height) override;

private:
    KRIntrusivePointer<RenderTargetTexture> RenderTarget(uint32_t width, uint32_t height);

    IRALDevice* m_device;
    KRMessageManager* m_messages;
    ISnapshotView* m_view;
};

// Frames the camera on the edited animal, takes a 128 or 256 pixel picture and puts the
// camera back.
class EditorSnapshotMode {
public:
    EditorSnapshotMode(SnapshotRenderer* renderer, KRMessageManager* messages)
        : m_renderer(renderer), m_messages(messages) {}
    virtual ~EditorSnapshotMode() = default;

    KRIntrusivePointer<KRURefCounted> RenderThumbnail(const IKRPropertyContainer& animal) {
        return Snapshot(animal, 0);
    }
    KRIntrusivePointer<KRURefCounted> RenderLargeThumbnail(const IKRPropertyContainer& animal) {
        return Snapshot(animal, 1);
    }
    // 128 << n pixels square (n is 0 or 1; anything else counts as 1). The camera hears
    // "SwitchToSnapshotThumbnailMode" before and "RevertFromSnapshotMode" after, also when
    // nothing could be drawn.
    KRIntrusivePointer<KRURefCounted> Snapshot(const IKRPropertyContainer& animal, uint32_t n);

private:
    SnapshotRenderer* m_renderer;
    KRMessageManager* m_messages;
};

// The 128 x 128 pictures of the editor's current option list, by index ("img://editor/%i").
class EditorThumbnailSet final : public IEditorThumbnails {
public:
    static constexpr uint32_t kSize = 128;

    explicit EditorThumbnailSet(SnapshotRenderer* renderer) : m_renderer(renderer) {}

    // Renders into the index; an index outside the list renders nothing.
    void RenderThumbnail(uint32_t index) override;
    KRIntrusivePointer<KRURefCounted> GetAt(uint32_t index) const;
    bool HasThumbnail(uint32_t index) override { return GetAt(index) != nullptr; }
    // count empty places.
    void Reset(uint32_t count) override;
    void Clear() override { m_thumbnails.clear(); }
    uint32_t GetCount() const { return static_cast<uint32_t>(m_thumbnails.size()); }

    KRIntrusivePointer<KRURefCounted> GetThumbnail(uint32_t index) override { return GetAt(index); }

private:
    SnapshotRenderer* m_renderer;
    std::vector<KRIntrusivePointer<KRURefCounted>> m_thumbnails;
};
