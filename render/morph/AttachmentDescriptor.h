#pragma once

#include "core/strings/StringToken.h"

#include <vector>

class IKRPropertyContainer;

// Appearance data of a rigid attachment: the meshes that ride on one bone.
class AttachmentDescriptor {
public:
    // From "Name", "RigidBoneName", "Optional" (true when absent) and the names listed under
    // "Attachments".
    void Read(const IKRPropertyContainer& map);
    void AddAttachment(const StringToken& attachment) { attachments.push_back(attachment); }

    StringToken name;
    StringToken rigidBoneName;
    bool optional = true;
    std::vector<StringToken> attachments;
};
