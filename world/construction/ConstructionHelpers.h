#pragma once

#include <cstddef>
#include <memory>
#include <vector>

class EntityHandle;
class IKRPropertyContainer;
class IPostBuildHook;

// Fills in the standard keys a loaded entity description lacks.
class DescriptionDefaults {
public:
    virtual ~DescriptionDefaults() = default;
    // "MotionType" 1, "ControllerType" 0 and an empty "ModelName" where they hold no value.
    virtual void Apply(IKRPropertyContainer& description);
};

// The hooks the builder runs on each built entity, in the order they were added.
class PostBuildHookList {
public:
    PostBuildHookList();
    ~PostBuildHookList();
    PostBuildHookList(const PostBuildHookList&) = delete;
    PostBuildHookList& operator=(const PostBuildHookList&) = delete;

    // Null is ignored.
    void Add(std::unique_ptr<IPostBuildHook> hook);
    void Run(const EntityHandle& entity) const;
    size_t GetCount() const { return m_hooks.size(); }

private:
    std::vector<std::unique_ptr<IPostBuildHook>> m_hooks;
};
