// Reads the input as an asset file and builds what the behaviour kit makes of it: the rig
// (skeletons, ragdolls, mappers), the clips and every graph, which is then run for a few frames
// with the file's clips bound by name, sent every event it knows, and cloned. Graphs may hold the
// game's own node classes. A file the reader takes must never make the kit read or write out of
// bounds, loop or leak.
#include "animation/nodes/GameNodeClasses.h"
#include "platform/asset/AssetFile.h"
#include "platform/behavior/anim/Clip.h"
#include "platform/behavior/anim/RigData.h"
#include "platform/behavior/graph/BehaviorGraph.h"
#include "platform/behavior/graph/Character.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

void Run(amv::behavior::BehaviorGraph& graph, size_t bones) {
    amv::behavior::PlainCharacter character;
    amv::behavior::Context context;
    context.character = &character;
    amv::behavior::GeneratorOutput output;
    output.Size(bones, bones, 4, 0);
    for (int frame = 0; frame < 4; ++frame) {
        graph.Update(context, 0.3f);
        const auto events = static_cast<int32_t>(graph.GetEventNames().size());
        for (int32_t id = 0; id < events && id < 16; ++id) {
            graph.HandleEvent(context, {id, nullptr});
        }
        output.Invalidate();
        graph.Generate(context, output);
        character.queue.Clear();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Graphs may hold the game's own classes, as the game's do.
    static const bool registered = [] {
        RegisterGameNodeClasses(amv::behavior::ClassRegistry::Shared());
        return true;
    }();
    (void)registered;
    const amv::asset::KindRegistry& registry = amv::asset::KindRegistry::Shared();
    amv::asset::AssetFile file;
    if (!amv::asset::ReadAsset(registry, data, size, file).ok) {
        return 0;
    }
    amv::anim::RigData rig;
    std::string error;
    amv::anim::ReadRig(file, rig, error);
    size_t bones = 0;
    for (const auto& skeleton : rig.skeletonsByObject) {
        if (skeleton && skeleton->bones.size() > bones) {
            bones = skeleton->bones.size();
        }
    }
    std::map<std::string, std::shared_ptr<const amv::anim::Clip>> clips;
    for (const amv::asset::Object& object : file.objects) {
        auto clip = std::make_shared<amv::anim::Clip>();
        if (amv::anim::ReadClip(object, *clip)) {
            clips[clip->name] = clip;
        }
    }
    for (const amv::asset::Object& object : file.objects) {
        if (object.KindName() != amv::asset::kGraphKind) {
            continue;
        }
        auto graph = amv::behavior::ReadGraph(file, object, error);
        if (!graph) {
            continue;
        }
        std::vector<amv::behavior::Node*> nodes;
        graph->CollectNodes(nodes);
        for (amv::behavior::Node* node : nodes) {
            if (auto* clip = dynamic_cast<amv::behavior::ClipGenerator*>(node)) {
                const auto found = clips.find(clip->animationName);
                if (found != clips.end()) {
                    clip->Bind(found->second);
                }
            }
        }
        Run(*graph, bones);
        if (auto twin = graph->Clone()) {
            Run(*twin, bones);
        }
    }
    return 0;
}
