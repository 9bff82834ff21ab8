#pragma once

#include "platform/behavior/graph/Nodes.h"
#include "platform/physics/PhysRef.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace amv::asset {
struct AssetFile;
struct Object;
} // namespace amv::asset

namespace amv::behavior {

enum class VariableType : uint32_t { Bool = 0, Int = 1, Real = 2 };

struct Variable {
    std::string name;
    VariableType type = VariableType::Real;
    float real = 0.0f;
    int32_t integer = 0; // Bool and Int
};

// A variable tied to a member of one of the graph's objects: before the graph runs the member
// takes the variable's value; an output binding copies the member back after it ran.
struct Binding {
    GraphObject* object = nullptr;
    const MemberInfo* member = nullptr;
    int32_t variable = -1;
    bool output = false;
};

// A behaviour graph: the objects of one graph file (owned), its root generator, variables,
// event names and bindings. Shared by counted references (a reference generator holds one on
// the graph it runs). A graph is itself a generator, so that graphs nest.
class BehaviorGraph final : public Generator, public physics::PhysRefCounted {
public:
    BehaviorGraph();
    ~BehaviorGraph() override;

    Generator* GetRoot() const { return m_root; }
    void SetRoot(Generator* root) { m_root = root; }
    bool IsActive() const { return m_active; }

    // A new object of a registered class, owned by the graph; null for an unknown class.
    GraphObject* CreateObject(std::string_view className,
                              const ClassRegistry& registry = ClassRegistry::Shared());
    const std::vector<std::unique_ptr<GraphObject>>& GetObjects() const { return m_objects; }

    // Variables, by exact name.
    int32_t FindVariable(std::string_view variableName) const;
    int32_t AddVariable(const Variable& variable);
    const std::vector<Variable>& GetVariables() const { return m_variables; }
    bool SetReal(int32_t index, float value);
    bool SetInt(int32_t index, int32_t value); // Bool and Int
    // The value as a number whatever its type; 0 for an unknown index.
    float GetNumber(int32_t index) const;

    // Event names: the index is the graph's own event id.
    const std::vector<std::string>& GetEventNames() const { return m_eventNames; }
    int32_t FindEvent(std::string_view eventName) const;
    int32_t AppendEventName(std::string eventName);
    // Once linked as nested: this graph's event ids into the linking graph's (by index), and
    // back (Position). Events come in and go out in the linking graph's ids.
    EventIdMap* GetEventIdMap() const { return m_idMap.get(); }
    // Links the event ids of every graph nested below this one to this graph's, by name; names
    // only a nested graph knows are appended to this graph's.
    void LinkNestedEvents();

    // False (and nothing bound) for an unknown variable or member or one that holds no number.
    // A member the node writes always binds as an output.
    bool Bind(GraphObject& object, std::string_view member, std::string_view variable, bool output);
    const std::vector<Binding>& GetBindings() const { return m_bindings; }

    // The nodes below the root, each once, depth first; with `intoNested` also those of the
    // graphs that reference generators run.
    void CollectNodes(std::vector<Node*>& out, bool intoNested = false) const;
    // The graph's reference generators, each once; with `intoNested` also those of nested
    // graphs (each nested graph visited once).
    void CollectReferences(std::vector<ReferenceGenerator*>& out, bool intoNested) const;

    // A new graph with its own objects, members and variables copied; reference generators
    // start without their graph.
    physics::PhysRef<BehaviorGraph>
    Clone(const ClassRegistry& registry = ClassRegistry::Shared()) const;

    void Activate(Context& context) override;
    void Deactivate(Context& context) override;
    void Update(Context& context, float dt) override;
    void HandleEvent(Context& context, const Event& event) override;
    // Generates the root into `out`; the world-from-model track becomes the character's
    // world-from-model moved by the root motion.
    void Generate(Context& context, GeneratorOutput& out) override;
    void Children(std::vector<Node*>& out) const override;
    bool GetCycle(float& period, float& localTime) const override;
    void StartAtFraction(float fraction) override;

private:
    void ApplyBindings(bool output);

    std::vector<std::unique_ptr<GraphObject>> m_objects;
    Generator* m_root = nullptr;
    std::vector<Variable> m_variables;
    std::vector<std::string> m_eventNames;
    std::vector<Binding> m_bindings;
    std::unique_ptr<EventIdMap> m_idMap;
    bool m_active = false;
    // Set while the graph runs a step: a graph that its own references reach again (a ring of
    // files) does nothing the second time instead of recursing without end.
    mutable bool m_running = false;
};

// The most nodes a graph's root may run a frame, a node shared by several parents counted once
// for each path to it (each runs that often), and the deepest its nodes may nest. They keep a
// small file from making a graph of exponential size, and a chain from the runtime's stack.
inline constexpr uint32_t kMaxGraphUnfoldedNodes = 10000;
inline constexpr uint32_t kMaxGraphDepth = 1000;

// Builds the graph of a graph object of an asset file: its root and every node the root and the
// bindings reach. Null, with `error` naming the graph, class, node and member where there is
// one, for an unknown or abstract class, a member the class does not have or whose value does
// not fit it (beyond its type's range, not an item of its enum, an undeclared flag bit, a
// number that is not finite), an event name the graph does not list, a
// binding to an unknown member or variable, nodes that reach themselves, a root beyond the
// budgets above, or an object that refuses itself.
physics::PhysRef<BehaviorGraph> ReadGraph(const asset::AssetFile& file, const asset::Object& graph,
                                          std::string& error,
                                          const ClassRegistry& registry = ClassRegistry::Shared());

} // namespace amv::behavior
