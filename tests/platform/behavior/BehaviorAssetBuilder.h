/*
 * Builds an asset file in memory, one object at a time. A builder method makes an object of the
 * wanted kind from the shared registry, fills its payload and lists of rows, and appends it to the
 * file, returning its index. Those indices are how objects refer to one another, so a skeleton,
 * clip or node has to be added before whatever names it. The small free functions make the named
 * members that graph nodes are built from.
 */
#pragma once

#include "platform/asset/AssetFile.h"
#include "platform/behavior/anim/Skeleton.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Builds asset files of the behaviour kinds for tests, object by object.
namespace behavior_test {

using amv::asset::AssetFile;
using amv::asset::KindRegistry;
using amv::asset::Object;
using amv::asset::Record;

// One named member of a graph node. The helpers below fill one of the three values and leave the
// others empty. They initialise by position, so the order of these fields matters.
struct Member {
    std::string name;
    std::vector<float> numbers;
    std::string text;
    std::vector<uint32_t> objects;
};

// The value is stored as a float even for whole numbers such as state ids.
inline Member Num(std::string name, float value) {
    return {std::move(name), {value}, {}, {}};
}
inline Member Txt(std::string name, std::string text) {
    return {std::move(name), {}, std::move(text), {}};
}
// Takes indices returned by the builder, in the order in which they should be listed.
inline Member Objs(std::string name, std::vector<uint32_t> objects) {
    return {std::move(name), {}, {}, std::move(objects)};
}

// A bone given by name, parent index within the same list and translation. It has no rotation or
// scale, so those keep what a fresh row holds.
struct BoneSpec {
    std::string name;
    int32_t parent;
    float x, y, z;
};

class AssetBuilder {
public:
    // Objects and their rows are both laid out from this registry. Being a reference, it also
    // means a builder cannot be assigned to another.
    const KindRegistry& registry = KindRegistry::Shared();
    // An object's position here is its identity, so tests may add to the list but must not reorder
    // or remove entries once an index has been handed out.
    AssetFile file;

    // Finds the named list among the fields of the object's kind and makes a blank row with that
    // list's layout. The object must have come from MakeObject, since its kind is dereferenced.
    Record Row(const Object& object, const char* list) const {
        for (const auto& field : object.kind->fields) {
            if (field.name == list) {
                return amv::asset::MakeRecord(field.fields);
            }
        }
        // A misspelt list name ends up here and yields a row with no layout rather than an error.
        return {};
    }

    // Takes over the object and returns its place in the file: 0 for the first, 1 for the next.
    // Nothing checks that the indices inside the object exist.
    uint32_t Add(Object object) {
        file.objects.push_back(std::move(object));
        return static_cast<uint32_t>(file.objects.size() - 1);
    }

    uint32_t Skeleton(const std::string& name, const std::vector<BoneSpec>& bones) {
        Object o = amv::asset::MakeObject(registry, amv::asset::kSkeletonKind);
        o.payload.Set("name", name);
        std::vector<Record> rows;
        for (const BoneSpec& b : bones) {
            Record r = Row(o, "bones");
            r.Set("name", b.name);
            r.Set("parent", b.parent);
            r.Set("translation", std::vector<float>{b.x, b.y, b.z});
            rows.push_back(std::move(r));
        }
        o.payload.Set("bones", std::move(rows));
        return Add(std::move(o));
    }

    // Keys: time then the bone's translation (x, y, z), identity rotation, unit scale.
    uint32_t Clip(const std::string& name, float duration,
                  const std::vector<std::pair<uint32_t, std::vector<std::vector<float>>>>& tracks,
                  const std::vector<std::pair<float, std::string>>& annotations = {}) {
        Object o = amv::asset::MakeObject(registry, amv::asset::kClipKind);
        o.payload.Set("name", name);
        o.payload.Set("duration", duration);
        std::vector<Record> rows;
        for (const auto& [bone, keys] : tracks) {
            Record r = Row(o, "boneTracks");
            r.Set("bone", bone);
            std::vector<float> values;
            for (const auto& key : keys) {
                // Each key must hold at least four numbers, as they are read without a check. It
                // becomes eleven: {0.5, 1, 2, 3} is stored as 0.5, 1, 2, 3, then rotation 0, 0, 0,
                // 1, then scale 1, 1, 1. Keys of one track follow each other in a single flat
                // list.
                values.insert(values.end(), {key[0], key[1], key[2], key[3], 0, 0, 0, 1, 1, 1, 1});
            }
            r.Set("keys", values);
            rows.push_back(std::move(r));
        }
        o.payload.Set("boneTracks", std::move(rows));
        std::vector<Record> notes;
        for (const auto& [time, text] : annotations) {
            Record r = Row(o, "annotations");
            r.Set("time", time);
            r.Set("text", text);
            notes.push_back(std::move(r));
        }
        o.payload.Set("annotations", std::move(notes));
        return Add(std::move(o));
    }

    // Makes a graph node of any class: the class is plain text and the members are generic rows,
    // so neither is checked here against what that class expects.
    uint32_t Node(const std::string& cls, const std::string& name,
                  const std::vector<Member>& members = {}) {
        Object o = amv::asset::MakeObject(registry, amv::asset::kGraphNodeKind);
        o.payload.Set("class", cls);
        o.payload.Set("name", name);
        std::vector<Record> rows;
        for (const Member& m : members) {
            Record r = Row(o, "members");
            // All three values are written for every member, so the unused ones are stored as
            // empty.
            r.Set("name", m.name);
            r.Set("numbers", m.numbers);
            r.Set("text", m.text);
            r.Set("objects", m.objects);
            rows.push_back(std::move(r));
        }
        o.payload.Set("members", std::move(rows));
        return Add(std::move(o));
    }

    // An animation object naming the skeleton, as rigs have.
    uint32_t AnimationOf(uint32_t skeleton) {
        Object o = amv::asset::MakeObject(registry, amv::asset::kAnimationKind);
        // The field is a list, even though a single skeleton is named.
        o.payload.Set("skeletons", std::vector<uint32_t>{skeleton});
        return Add(std::move(o));
    }

    // A ragdoll of spheres of radius 0.2 over a skeleton of `bones` bones; with `joined`, a cone
    // joins bone 1 to bone 0.
    uint32_t SphereRagdoll(uint32_t skeleton, size_t bones, uint32_t filterInfo, bool joined) {
        Object o = amv::asset::MakeObject(registry, amv::asset::kRagdollKind);
        o.payload.Set("skeleton", skeleton);
        o.payload.Set("filterInfo", filterInfo);
        std::vector<Record> bodies;
        // The count comes from the caller and is not compared with the skeleton object, so the two
        // have to be kept in step by hand.
        for (size_t i = 0; i < bones; ++i) {
            Record body = Row(o, "bodies");
            body.Set("size", std::vector<float>{0.2f});
            body.Set("mass", 1.0f);
            bodies.push_back(std::move(body));
        }
        o.payload.Set("bodies", std::move(bodies));
        // The joint names bone 1, so joining makes sense only with two bones or more. Without it
        // the joint list stays as MakeObject left it.
        if (joined) {
            Record joint = Row(o, "joints");
            joint.Set("bone", 1u);
            joint.Set("kind", 2u);
            o.payload.Set("joints", std::vector<Record>{joint});
        }
        return Add(std::move(o));
    }

    // The starting value is passed as a float whatever the type number says.
    struct VariableSpec {
        std::string name;
        uint32_t type;
        float value;
    };
    // Ties a member of a node to a graph variable. The node is given by its index in the file, the
    // variable by its name.
    struct BindingSpec {
        uint32_t node;
        std::string member;
        std::string variable;
        bool output;
    };

    // Makes the graph object that ties the rest together. The root and the nodes named in bindings
    // are file indices, so those nodes must already have been added.
    uint32_t Graph(const std::string& name, uint32_t root, const std::vector<std::string>& events,
                   const std::vector<VariableSpec>& variables = {},
                   const std::vector<BindingSpec>& bindings = {}) {
        Object o = amv::asset::MakeObject(registry, amv::asset::kGraphKind);
        o.payload.Set("name", name);
        o.payload.Set("root", root);
        std::vector<Record> rows;
        for (const std::string& e : events) {
            Record r = Row(o, "events");
            r.Set("name", e);
            rows.push_back(std::move(r));
        }
        o.payload.Set("events", std::move(rows));
        // The rows were just moved from, which leaves the vector valid but with unspecified
        // contents. Clearing it gives a known empty list, so no event row can turn up among the
        // variables.
        rows.clear();
        for (const VariableSpec& v : variables) {
            Record r = Row(o, "variables");
            r.Set("name", v.name);
            r.Set("type", v.type);
            r.Set("value", v.value);
            rows.push_back(std::move(r));
        }
        o.payload.Set("variables", std::move(rows));
        rows.clear();
        for (const BindingSpec& b : bindings) {
            Record r = Row(o, "bindings");
            r.Set("node", b.node);
            r.Set("member", b.member);
            r.Set("variable", b.variable);
            // The flag is stored as an unsigned 1 or 0.
            r.Set("output", b.output ? 1u : 0u);
            rows.push_back(std::move(r));
        }
        o.payload.Set("bindings", std::move(rows));
        return Add(std::move(o));
    }

    // Two states, "Idle" (id 0, clip idle) and "Walk" (id 1, clip walk), moved between by
    // the events "ToWalk" and "ToIdle" over `duration`.
    uint32_t TwoStateGraph(const std::string& name, const std::string& idle,
                           const std::string& walk, float duration = 0.5f) {
        // Nodes are added from the leaves up, because each parent needs the indices of its
        // children. In an empty file the clips become 0 and 1, the transitions 2 and 3, the states
        // 4 and 5, the machine 6 and the graph 7.
        const uint32_t idleClip = Node("ClipGenerator", "IdleClip", {Txt("animationName", idle)});
        const uint32_t walkClip = Node("ClipGenerator", "WalkClip", {Txt("animationName", walk)});
        // A transition names its target by state id, not by file index. That lets both transitions
        // be made before the states, although the two states lead to each other.
        const uint32_t toWalk =
            Node("Transition", "",
                 {Txt("event", "ToWalk"), Num("toStateId", 1), Num("duration", duration)});
        const uint32_t toIdle =
            Node("Transition", "",
                 {Txt("event", "ToIdle"), Num("toStateId", 0), Num("duration", duration)});
        const uint32_t idleState =
            Node("State", "Idle",
                 {Num("stateId", 0), Objs("generator", {idleClip}), Objs("transitions", {toWalk})});
        // The id must match the toStateId of the transition that leads here, and likewise for
        // Idle.
        const uint32_t walkState =
            Node("State", "Walk",
                 {Num("stateId", 1), Objs("generator", {walkClip}), Objs("transitions", {toIdle})});
        const uint32_t machine =
            Node("StateMachine", "Locomotion", {Objs("states", {idleState, walkState})});
        // The event names must match the transitions' text exactly. Only the walk clip's playback
        // speed is bound to Speed, which starts at 1; the idle clip has no binding.
        return Graph(name, machine, {"ToWalk", "ToIdle"}, {{"Speed", 2, 1.0f}},
                     {{walkClip, "playbackSpeed", "Speed", false}});
    }
};

} // namespace behavior_test
