#pragma once

#include "core/strings/StringToken.h"
#include "world/setting/InstanceAppearanceSteps.h"

class HkxSceneImporter;
class IErrorSink;
class RenderModel;

// An animal's own model with its mesh attachments: every mesh of the model's scene, the
// meshes of the family's attachment groups ("AttachmentGroups" of its "MeshAttachments" set)
// hidden unless the animal lists the group under "MeshInstanceAttachmentsDesc". A group that
// is not optional is always worn. The meshes stay in the model, so the editor can show a
// group later.
class SceneAttachmentBuilder final : public IMeshAttachmentBuilder {
public:
    // Neither is owned; the sink, which hears the sections the import refused, may be null.
    SceneAttachmentBuilder(HkxSceneImporter& importer, IErrorSink* sink)
        : m_importer(importer), m_sink(sink) {}

    // Null unless the container is a loaded scene container whose import gave meshes.
    KRIntrusivePointer<KRURefCounted> Build(KRURefCounted& container,
                                            const IKRPropertyContainer& attachments,
                                            const IKRPropertyContainer& instance) override;

    // Shows or hides the meshes of the set's group of that name; false when the set has no
    // such group.
    static bool SetAttachmentShown(RenderModel& model, const IKRPropertyContainer& attachments,
                                   const StringToken& name, bool on);

private:
    HkxSceneImporter& m_importer;
    IErrorSink* m_sink;
};
