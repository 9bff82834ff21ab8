/*
 * Runs a behaviour graph step by step, and also builds, copies and links graphs. Activate, Update,
 * HandleEvent and Generate share one shape: take the running flag, make this graph the context's
 * current one, run the root, then put the outer graph back. Variables feed bound members before
 * the root is activated, updated or generated, and after Update and Generate the output members
 * are copied back to their variables. ReadGraph works in passes whose order matters: names and
 * variables, then objects, then their members, then the checks on the whole graph, and bindings
 * last.
 */
#include "platform/behavior/graph/BehaviorGraph.h"

#include "platform/asset/AssetFile.h"
#include "platform/behavior/graph/Character.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <unordered_map>

namespace amv::behavior {

namespace {

// Holds a graph's running flag for one step; Entered() is false when the graph already runs one.
class RunningStep {
public:
    // The old flag decides m_entered before the body sets it, so a second step on a graph already
    // running sees true and reports that it did not enter.
    explicit RunningStep(bool& running) : m_running(running), m_entered(!running) {
        m_running = true;
    }
    // Only the step that set the flag clears it. If a refused inner step cleared it too, the outer
    // one would still be running with the flag down, and the next call through a ring would
    // recurse.
    ~RunningStep() {
        if (m_entered) {
            m_running = false;
        }
    }
    // A copy would clear the flag when it went out of scope, while the first holder still counted
    // on it.
    RunningStep(const RunningStep&) = delete;
    RunningStep& operator=(const RunningStep&) = delete;
    bool Entered() const { return m_entered; }

private:
    bool& m_running;
    bool m_entered;
};

} // namespace

BehaviorGraph::BehaviorGraph() = default;

BehaviorGraph::~BehaviorGraph() = default;

GraphObject* BehaviorGraph::CreateObject(std::string_view className,
                                         const ClassRegistry& registry) {
    std::unique_ptr<GraphObject> object = registry.Create(className);
    if (!object) {
        return nullptr;
    }
    // Held by pointer, so the address handed out stays good while the list grows; bindings, the
    // root and other objects' members keep it as a plain pointer.
    m_objects.push_back(std::move(object));
    return m_objects.back().get();
}

int32_t BehaviorGraph::FindVariable(std::string_view variableName) const {
    for (size_t i = 0; i < m_variables.size(); ++i) {
        if (m_variables[i].name == variableName) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

// Variables are only appended, so an index stays valid for the bindings that store it. Names are
// not compared here: with two alike, FindVariable gives the first. ReadGraph refuses a repeated
// name before it calls this.
int32_t BehaviorGraph::AddVariable(const Variable& variable) {
    m_variables.push_back(variable);
    return static_cast<int32_t>(m_variables.size() - 1);
}

// The variable keeps its own type and the value is converted to it: 0.5 makes a Bool 1, while a
// Real takes it as it is. False, with nothing written, for an index outside the list.
bool BehaviorGraph::SetReal(int32_t index, float value) {
    if (index < 0 || static_cast<size_t>(index) >= m_variables.size()) {
        return false;
    }
    Variable& v = m_variables[static_cast<size_t>(index)];
    if (v.type == VariableType::Real) {
        v.real = value;
    } else if (v.type == VariableType::Bool) {
        v.integer = value != 0.0f ? 1 : 0;
    } else {
        // Whatever a node writes: NaN gives 0, a value beyond the type its nearest end.
        v.integer = SaturatedInteger<int32_t>(value);
    }
    return true;
}

bool BehaviorGraph::SetInt(int32_t index, int32_t value) {
    if (index < 0 || static_cast<size_t>(index) >= m_variables.size()) {
        return false;
    }
    Variable& v = m_variables[static_cast<size_t>(index)];
    if (v.type == VariableType::Real) {
        v.real = static_cast<float>(value);
    } else {
        v.integer = v.type == VariableType::Bool ? (value != 0 ? 1 : 0) : value;
    }
    return true;
}

// Int values come back as float, which holds every whole number exactly only up to 16777216.
float BehaviorGraph::GetNumber(int32_t index) const {
    if (index < 0 || static_cast<size_t>(index) >= m_variables.size()) {
        return 0.0f;
    }
    const Variable& v = m_variables[static_cast<size_t>(index)];
    return v.type == VariableType::Real ? v.real : static_cast<float>(v.integer);
}

int32_t BehaviorGraph::FindEvent(std::string_view eventName) const {
    for (size_t i = 0; i < m_eventNames.size(); ++i) {
        if (m_eventNames[i] == eventName) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

int32_t BehaviorGraph::AppendEventName(std::string eventName) {
    m_eventNames.push_back(std::move(eventName));
    return static_cast<int32_t>(m_eventNames.size() - 1);
}

// Each nested graph gets one map straight to this graph's ids, however deep it lies. With events
// "a", "b" nested and only "b" here, "a" is appended here as id 1 and "b" is found as 0, so nested
// ids 0 and 1 stand for 1 and 0. An event arriving as 0 then reaches the nested root as 1.
void BehaviorGraph::LinkNestedEvents() {
    std::vector<ReferenceGenerator*> references;
    CollectReferences(references, true);
    std::set<BehaviorGraph*> linked;
    for (ReferenceGenerator* reference : references) {
        BehaviorGraph* nested = reference->GetBehavior();
        // Skips a reference without a graph, a ring that leads back to this graph, and a graph
        // already linked through another reference.
        if (!nested || nested == this || !linked.insert(nested).second) {
            continue;
        }
        // By index: own id -> this graph's; the hash finds the own id of one of this graph's.
        auto map = std::make_unique<EventIdMap>(true);
        for (size_t local = 0; local < nested->m_eventNames.size(); ++local) {
            int32_t outer = FindEvent(nested->m_eventNames[local]);
            if (outer < 0) {
                outer = AppendEventName(nested->m_eventNames[local]);
            }
            map->Map(outer, map->Append(outer));
        }
        // Replaces the map of an earlier linking, so the nested graph follows the ids of the graph
        // that linked it last.
        nested->m_idMap = std::move(map);
    }
}

bool BehaviorGraph::Bind(GraphObject& object, std::string_view member, std::string_view variable,
                         bool output) {
    // The binding keeps a plain pointer to the object, so only an object this graph owns, and
    // therefore keeps alive, may be bound.
    const bool owned = std::any_of(m_objects.begin(), m_objects.end(),
                                   [&](const auto& o) { return o.get() == &object; });
    const MemberInfo* info = owned ? object.GetClass().FindMember(member) : nullptr;
    const int32_t index = FindVariable(variable);
    // Event members are turned away although they can be set as numbers: they hold an index into
    // the event names, not a quantity.
    if (!info || !info->IsNumber() || info->type == MemberType::Event || index < 0) {
        return false;
    }
    // What a node writes goes out to the variable, whichever way the file asked.
    m_bindings.push_back({&object, info, index, output || info->output});
    return true;
}

// Called with false before the root runs and with true after it. An output binding is skipped on
// the way in, so the variable does not overwrite what the node writes. Where several outputs share
// a variable, the one bound last wins.
void BehaviorGraph::ApplyBindings(bool output) {
    for (const Binding& binding : m_bindings) {
        // An object that says it does not write its outputs now leaves the variable at its present
        // value.
        if (binding.output != output || (output && !binding.object->WritesOutputs())) {
            continue;
        }
        if (output) {
            SetReal(binding.variable, binding.member->getNumber(*binding.object));
        } else {
            binding.member->setNumber(*binding.object, GetNumber(binding.variable));
        }
    }
}

void BehaviorGraph::Children(std::vector<Node*>& out) const {
    if (m_root) {
        out.push_back(m_root);
    }
}

// A cycle asked for while this graph is in a step of its own, as through a ring of references,
// gives false and leaves both results alone.
bool BehaviorGraph::GetCycle(float& period, float& localTime) const {
    const RunningStep step(m_running);
    return step.Entered() && m_root && m_root->GetCycle(period, localTime);
}

void BehaviorGraph::StartAtFraction(float fraction) {
    const RunningStep step(m_running);
    if (step.Entered() && m_root) {
        m_root->StartAtFraction(fraction);
    }
}

// Walks with its own stack instead of recursion. A node can wait on the stack several times, once
// for each parent, but is listed only the first time it is taken off, which also ends the walk on
// loops.
void BehaviorGraph::CollectNodes(std::vector<Node*>& out, bool intoNested) const {
    std::set<const Node*> seen;
    // Starts with this graph, so that a nested reference back to it does not list its root again.
    std::set<const BehaviorGraph*> graphs{this};
    std::vector<Node*> stack;
    Children(stack);
    // The stack gives back the last entry first, so children go on in reverse: for A, B the stack
    // holds B, A, and A with all below it comes out before B.
    std::reverse(stack.begin(), stack.end());
    while (!stack.empty()) {
        Node* node = stack.back();
        stack.pop_back();
        if (!seen.insert(node).second) {
            continue;
        }
        out.push_back(node);
        std::vector<Node*> below;
        node->Children(below);
        if (intoNested) {
            if (auto* reference = dynamic_cast<ReferenceGenerator*>(node)) {
                BehaviorGraph* nested = reference->GetBehavior();
                if (nested && graphs.insert(nested).second && nested->m_root) {
                    // The nested root goes behind the reference's own children, so it is visited
                    // after them.
                    below.push_back(nested->m_root);
                }
            }
        }
        stack.insert(stack.end(), below.rbegin(), below.rend());
    }
}

void BehaviorGraph::CollectReferences(std::vector<ReferenceGenerator*>& out,
                                      bool intoNested) const {
    std::vector<Node*> nodes;
    CollectNodes(nodes, intoNested);
    for (Node* node : nodes) {
        if (auto* reference = dynamic_cast<ReferenceGenerator*>(node)) {
            out.push_back(reference);
        }
    }
}

// Two passes: first an empty twin for each object, then the members, because a member may refer to
// an object that stands later in the list. Null when the registry cannot make one of the classes.
// The copy starts inactive and without an event id map, so it has to be linked anew.
physics::PhysRef<BehaviorGraph> BehaviorGraph::Clone(const ClassRegistry& registry) const {
    physics::PhysRef<BehaviorGraph> copy(new BehaviorGraph());
    copy->name = name;
    std::map<const GraphObject*, GraphObject*> twins;
    for (const auto& object : m_objects) {
        GraphObject* twin = copy->CreateObject(object->GetClass().name, registry);
        if (!twin) {
            return nullptr;
        }
        twin->name = object->name;
        twins[object.get()] = twin;
    }
    for (const auto& object : m_objects) {
        GraphObject& twin = *twins[object.get()];
        std::vector<const MemberInfo*> members;
        object->GetClass().AllMembers(members);
        for (const MemberInfo* member : members) {
            if (member->IsNumber()) {
                // Event ids are copied as plain numbers and still fit, because the copy takes over
                // the event names in the same order.
                member->setNumber(twin, member->getNumber(*object));
            } else if (member->type == MemberType::RealList) {
                member->setNumbers(twin, member->getNumbers(*object));
            } else if (member->type == MemberType::Text) {
                member->setText(twin, member->getText(*object));
            } else {
                std::vector<GraphObject*> entries = member->getObjects(*object);
                for (GraphObject*& entry : entries) {
                    // Points the entry at the twin in the copy. A null entry stays null, since
                    // looking it up gives an empty slot.
                    entry = twins[entry];
                }
                member->setObjects(twin, entries);
            }
        }
        if (auto* node = dynamic_cast<Node*>(&twin)) {
            // The twin was made from the original's class name, so when the twin is a node the
            // original is one too and the cast holds.
            node->AfterClone(static_cast<const Node&>(*object));
        }
    }
    copy->m_root = m_root ? dynamic_cast<Generator*>(twins[m_root]) : nullptr;
    copy->m_variables = m_variables;
    copy->m_eventNames = m_eventNames;
    for (const Binding& binding : m_bindings) {
        // Member descriptions belong to the class and variable indices match the copied list, so
        // only the object has to be swapped for its twin.
        copy->m_bindings.push_back(
            {twins[binding.object], binding.member, binding.variable, binding.output});
    }
    return copy;
}

void BehaviorGraph::Activate(Context& context) {
    const RunningStep step(m_running);
    if (!step.Entered()) {
        return;
    }
    // Remembered and restored at the end, because a nested graph runs inside its outer graph's
    // step and the nodes that run after it must find their own graph in the context again.
    BehaviorGraph* outer = context.graph;
    context.graph = this;
    // Comes before Precompute and the root's activation, so both see the members with the
    // variables' present values.
    ApplyBindings(false);
    std::vector<Node*> nodes;
    CollectNodes(nodes);
    for (Node* node : nodes) {
        node->Precompute(context);
    }
    if (m_root) {
        m_root->Activate(context);
    }
    // Set even without a root, so Update does not activate an empty graph again each frame.
    m_active = true;
    context.graph = outer;
}

void BehaviorGraph::Deactivate(Context& context) {
    const RunningStep step(m_running);
    if (!step.Entered()) {
        return;
    }
    BehaviorGraph* outer = context.graph;
    context.graph = this;
    if (m_root && m_active) {
        m_root->Deactivate(context);
    }
    m_active = false;
    context.graph = outer;
}

void BehaviorGraph::Update(Context& context, float dt) {
    // The flag is only looked at here, not taken: Activate takes it for itself and would refuse to
    // run if this step already held it. Update takes its own once Activate has let go.
    if (m_running) {
        return;
    }
    if (!m_active) {
        Activate(context);
    }
    const RunningStep step(m_running);
    BehaviorGraph* outer = context.graph;
    context.graph = this;
    ApplyBindings(false);
    if (m_root) {
        m_root->Update(context, dt);
    }
    ApplyBindings(true);
    context.graph = outer;
}

void BehaviorGraph::HandleEvent(Context& context, const Event& event) {
    const RunningStep step(m_running);
    if (!step.Entered() || !m_active || !m_root) {
        return;
    }
    // The caller's event is const and may go on to other graphs, so the id is translated in a
    // copy. Without a map the id is taken as this graph's own.
    Event own = event;
    if (m_idMap) {
        own.id = m_idMap->Position(event.id);
        if (own.id < 0) {
            return; // an event this graph does not know
        }
    }
    BehaviorGraph* outer = context.graph;
    context.graph = this;
    m_root->HandleEvent(context, own);
    context.graph = outer;
}

// An inactive graph does not run its root, but its bindings are still applied and, when outermost
// with a character, it still writes the world-from-model track. A call that finds the graph
// running leaves `out` untouched.
void BehaviorGraph::Generate(Context& context, GeneratorOutput& out) {
    const RunningStep step(m_running);
    if (!step.Entered()) {
        return;
    }
    BehaviorGraph* outer = context.graph;
    context.graph = this;
    ApplyBindings(false);
    if (m_root && m_active) {
        m_root->Generate(context, out);
    }
    ApplyBindings(true);
    context.graph = outer;
    // `outer` is the graph that was current on entry, so it is null only for the outermost one. If
    // nested graphs went on from here, the root motion would be applied once for each level.
    if (outer || !context.character) {
        return; // a nested graph leaves the root to the outermost one
    }
    anim::QsTransform root = context.character->GetWorldFromModel();
    if (out.IsValid(Track::RootMotion)) {
        const anim::QsTransform& motion = out.RootMotion();
        // The translation must come before the rotation, since it is turned by the root's old
        // rotation. At (10, 0, 0), unscaled and facing so that model x points along world y, a
        // motion of 2 along x ends at (10, 2, 0); with the rotation changed first it would end
        // elsewhere.
        root.translation = anim::TransformPoint(root, motion.translation);
        root.rotation = anim::Multiply(root.rotation, motion.rotation);
    }
    out.WorldFromModel() = root;
    out.SetValid(Track::WorldFromModel);
}

namespace {

// What a graph's root runs each frame. A node shared by several parents runs once for each
// path to it, so `unfolded` counts it that often; nested graphs are not counted.
struct GraphShape {
    const Node* loop = nullptr; // a node that reaches itself
    uint64_t unfolded = 0;
    uint32_t depth = 0;
};

// One depth-first walk over every node of the graph, each node's children listed once.
GraphShape MeasureShape(const std::vector<const Node*>& nodes, const Node* root) {
    struct Mark {
        uint8_t state = 0; // 0 unseen, 1 on the walk's path, 2 done
        uint64_t unfolded = 0;
        uint32_t depth = 0;
    };
    struct Step {
        const Node* node;
        std::vector<Node*> below;
        size_t next = 0;
    };
    // Counts stop just above the budgets, so that they cannot overflow.
    constexpr uint64_t kCountCap = uint64_t{kMaxGraphUnfoldedNodes} + 1;
    std::unordered_map<const Node*, Mark> marks;
    marks.reserve(nodes.size());
    GraphShape shape;
    std::vector<Step> path;
    for (const Node* start : nodes) {
        if (marks[start].state != 0) {
            continue;
        }
        marks[start].state = 1;
        path.push_back({start, {}, 0});
        start->Children(path.back().below);
        while (!path.empty()) {
            Step& step = path.back();
            if (step.next < step.below.size()) {
                const Node* child = step.below[step.next++];
                Mark& mark = marks[child];
                // A child that is still on the path is one of the current node's own ancestors, or
                // the node itself. One already done is merely shared, which is allowed.
                if (mark.state == 1) {
                    shape.loop = child;
                    return shape;
                }
                if (mark.state == 0) {
                    mark.state = 1;
                    // This can move the path's storage and leave `step` dangling, so nothing uses
                    // `step` after it and the loop takes it afresh.
                    path.push_back({child, {}, 0});
                    child->Children(path.back().below);
                }
                continue;
            }
            Mark& mark = marks[step.node];
            mark.state = 2;
            mark.unfolded = 1;
            mark.depth = 1;
            // All children are done by now, so their counts are final. For a root with children a
            // and b that share c, c counts 1, a and b 2 each, and the root 5 although there are
            // only four nodes; the depth is 3. Fourteen levels doubling this way would already
            // pass 10000.
            for (const Node* child : step.below) {
                const Mark& below = marks[child];
                mark.unfolded = std::min(kCountCap, mark.unfolded + below.unfolded);
                mark.depth = std::max(mark.depth, std::min(below.depth + 1, kMaxGraphDepth + 1));
            }
            path.pop_back();
        }
    }
    // Without a root both counts stay 0 and pass the budgets.
    if (root) {
        shape.unfolded = marks[root].unfolded;
        shape.depth = marks[root].depth;
    }
    return shape;
}

bool Refuse(std::string& error, std::string text) {
    error = std::move(text);
    return false;
}

// Stores a file's value of a number member: one number the member accepts, or for an enum
// the name of one of its items.
bool SetNumberFromFile(const MemberInfo& member, GraphObject& object,
                       const std::vector<float>& numbers, const std::string& text) {
    float value = 0.0f;
    // An enum value may come as an item's name or as a number, but not both; text for any other
    // number member is refused below. Either way the value still has to pass Accepts before it is
    // stored.
    if (member.type == MemberType::Enum && numbers.empty() && !text.empty()) {
        const MemberItem* item = member.FindItem(text);
        if (!item) {
            return false;
        }
        value = static_cast<float>(item->value);
    } else if (numbers.size() == 1 && text.empty()) {
        value = numbers[0];
    } else {
        return false;
    }
    if (!member.Accepts(value)) {
        return false;
    }
    member.setNumber(object, value);
    return true;
}

} // namespace

physics::PhysRef<BehaviorGraph> ReadGraph(const asset::AssetFile& file,
                                          const asset::Object& graphObject, std::string& error,
                                          const ClassRegistry& registry) {
    if (graphObject.KindName() != asset::kGraphKind) {
        Refuse(error, "not a graph");
        return nullptr;
    }
    physics::PhysRef<BehaviorGraph> graph(new BehaviorGraph());
    graph->name = graphObject.payload.String("name");
    // Read before any node, because event members name their event and are stored as its index in
    // this list.
    for (const asset::Record& r : graphObject.payload.Records("events")) {
        graph->AppendEventName(r.String("name"));
    }
    for (const asset::Record& r : graphObject.payload.Records("variables")) {
        Variable v;
        v.name = r.String("name");
        const uint32_t type = r.U32("type");
        const float value = r.F32("value");
        // The type is checked before the cast below, so the variable never holds a value outside
        // the enum. A repeated name is refused because bindings find variables by name.
        if (type > 2 || !std::isfinite(value) || graph->FindVariable(v.name) >= 0) {
            Refuse(error, "graph " + graph->name + ": variable " + v.name + " does not read");
            return nullptr;
        }
        v.type = static_cast<VariableType>(type);
        graph->AddVariable(v);
        // Goes through SetReal so that the file's one float lands in the field its type uses; the
        // type therefore has to be set before this.
        graph->SetReal(graph->FindVariable(v.name), value);
    }

    // Every object the root and the bindings reach, created first so references can be set.
    std::map<uint32_t, GraphObject*> made;
    std::vector<uint32_t> pending;
    const uint32_t rootRef = graphObject.payload.U32("root");
    if (rootRef != asset::kNoRef) {
        pending.push_back(rootRef);
    }
    for (const asset::Record& r : graphObject.payload.Records("bindings")) {
        // Nodes that are bound but not below the root are built as well, since Bind needs the
        // object.
        pending.push_back(r.U32("node"));
    }
    std::vector<uint32_t> order;
    while (!pending.empty()) {
        const uint32_t ref = pending.back();
        pending.pop_back();
        // A reference may be pending many times, from several parents or from a loop. Skipping
        // those already made gives each one object and ends the walk; loops are refused later by
        // MeasureShape.
        if (made.count(ref)) {
            continue;
        }
        const asset::Object* node = file.Resolve(ref, asset::kGraphNodeKind);
        if (!node) {
            Refuse(error, "graph " + graph->name + ": a reference names no node");
            return nullptr;
        }
        const std::string& className = node->payload.String("class");
        GraphObject* object = graph->CreateObject(className, registry);
        if (!object) {
            Refuse(error, "graph " + graph->name + ": class \"" + className + "\" of node \"" +
                              node->payload.String("name") + "\" is unknown or cannot be made");
            return nullptr;
        }
        object->name = node->payload.String("name");
        made[ref] = object;
        order.push_back(ref);
        for (const asset::Record& member : node->payload.Records("members")) {
            // Follows the references of every member, whether or not the class knows it, so in the
            // next pass each target already has an object.
            for (const uint32_t target : member.U32s("objects")) {
                pending.push_back(target);
            }
        }
    }
    for (const uint32_t ref : order) {
        GraphObject& object = *made[ref];
        const asset::Object& node = file.objects[ref];
        const std::string where =
            "graph " + graph->name + ", " + object.GetClass().name + " \"" + object.name + "\"";
        // The members already set on this object. A member the file leaves out keeps the value its
        // class gave it.
        std::set<std::string> set;
        for (const asset::Record& value : node.payload.Records("members")) {
            const std::string& memberName = value.String("name");
            const MemberInfo* member = object.GetClass().FindMember(memberName);
            if (!member || !set.insert(memberName).second) {
                Refuse(error, where + ": member \"" + memberName + "\" is unknown or repeated");
                return nullptr;
            }
            const std::vector<float>& numbers = value.F32s("numbers");
            const std::vector<uint32_t>& objects = value.U32s("objects");
            const std::string& text = value.String("text");
            bool fits = false;
            // Tested before IsNumber, because an event comes as a name to look up in the graph's
            // list and not as a number.
            if (member->type == MemberType::Event) {
                const int32_t id = graph->FindEvent(text);
                fits = id >= 0 && numbers.empty() && objects.empty();
                if (fits) {
                    member->setNumber(object, static_cast<float>(id));
                }
            } else if (member->IsNumber()) {
                fits = objects.empty() && SetNumberFromFile(*member, object, numbers, text);
            } else if (member->type == MemberType::RealList) {
                fits = objects.empty() && text.empty() &&
                       std::all_of(numbers.begin(), numbers.end(),
                                   [](float n) { return std::isfinite(n); });
                if (fits) {
                    member->setNumbers(object, numbers);
                }
            } else if (member->type == MemberType::Text) {
                fits = numbers.empty() && objects.empty();
                if (fits) {
                    member->setText(object, text);
                }
            } else {
                std::vector<GraphObject*> entries;
                // A member for a single object takes one reference or none, a list any number.
                fits = numbers.empty() && text.empty() &&
                       (member->type == MemberType::ObjectList || objects.size() <= 1);
                for (const uint32_t target : objects) {
                    GraphObject* entry = made[target];
                    fits = fits && entry->IsA(member->objectClass);
                    entries.push_back(entry);
                }
                // Runs only if every entry is of the member's class, so a pointer of the wrong
                // kind is not stored; setObjects may still refuse the entries itself.
                fits = fits && member->setObjects(object, entries);
            }
            if (!fits) {
                Refuse(error, where + ": member \"" + memberName + "\" holds no fitting value");
                return nullptr;
            }
        }
    }
    if (rootRef != asset::kNoRef) {
        auto* root = dynamic_cast<Generator*>(made[rootRef]);
        if (!root) {
            Refuse(error, "graph " + graph->name + ": the root is not a generator");
            return nullptr;
        }
        graph->SetRoot(root);
    }
    // Objects that are not nodes have no children to walk and are left out.
    std::vector<const Node*> nodes;
    for (const uint32_t ref : order) {
        if (const auto* node = dynamic_cast<const Node*>(made[ref])) {
            nodes.push_back(node);
        }
    }
    const GraphShape shape = MeasureShape(nodes, graph->GetRoot());
    if (shape.loop) {
        Refuse(error,
               "graph " + graph->name + ": node \"" + shape.loop->name + "\" reaches itself");
        return nullptr;
    }
    // Exactly at the budget still passes here and for the depth below: a chain of 1000 nodes
    // loads, one of 1001 does not.
    if (shape.unfolded > kMaxGraphUnfoldedNodes) {
        Refuse(error, "graph " + graph->name + ": its root runs more than " +
                          std::to_string(kMaxGraphUnfoldedNodes) +
                          " nodes a frame (a node shared by several parents runs once for each); "
                          "the graph is not loaded");
        return nullptr;
    }
    if (shape.depth > kMaxGraphDepth) {
        Refuse(error, "graph " + graph->name + ": its nodes nest more than " +
                          std::to_string(kMaxGraphDepth) + " deep; the graph is not loaded");
        return nullptr;
    }
    // Waits until all members of all objects are set, so an object can check itself together with
    // what it refers to.
    for (const uint32_t ref : order) {
        GraphObject& object = *made[ref];
        if (!object.Validate(error)) {
            // Keeps the object's own words and puts the graph's name in front.
            error = "graph " + graph->name + ": " + error;
            return nullptr;
        }
    }
    // Each bound node was put on the pending list above, so its object exists; what can still fail
    // is the member or the variable.
    for (const asset::Record& r : graphObject.payload.Records("bindings")) {
        if (!graph->Bind(*made[r.U32("node")], r.String("member"), r.String("variable"),
                         r.U32("output") != 0)) {
            Refuse(error, "graph " + graph->name + ": binding of \"" + r.String("member") +
                              "\" to \"" + r.String("variable") + "\" does not fit");
            return nullptr;
        }
    }
    return graph;
}

} // namespace amv::behavior
