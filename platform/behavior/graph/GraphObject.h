#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace amv::behavior {

class ClassInfo;

// Anything a graph file describes: nodes and the records they hold (states, transitions,
// blender children, clip triggers). Each object knows its class, whose member table reads,
// writes, copies and binds it.
class GraphObject {
public:
    virtual ~GraphObject() = default;

    const ClassInfo& GetClass() const { return *m_class; }
    bool IsA(std::string_view className) const;

    std::string name;

    // Checks what the member table cannot: false, with `error`, refuses the object.
    virtual bool Validate(std::string& error) const {
        (void)error;
        return true;
    }

private:
    friend class ClassRegistry;
    const ClassInfo* m_class = nullptr;
};

enum class MemberType : uint8_t { Bool, Int, Real, Text, Event, Object, ObjectList };

// One member of a class: its name, type, default and how to reach it on an object. Event
// members are event ids, written in files by event name.
struct MemberInfo {
    std::string name;
    MemberType type = MemberType::Real;
    float defaultNumber = 0.0f;
    std::string objectClass; // Object, ObjectList: the class (or base) an entry must have

    std::function<float(const GraphObject&)> getNumber;
    std::function<void(GraphObject&, float)> setNumber;
    std::function<const std::string&(const GraphObject&)> getText;
    std::function<void(GraphObject&, const std::string&)> setText;
    std::function<std::vector<GraphObject*>(const GraphObject&)> getObjects;
    // False when an entry is not of the member's class.
    std::function<bool(GraphObject&, const std::vector<GraphObject*>&)> setObjects;

    bool IsNumber() const {
        return type == MemberType::Bool || type == MemberType::Int || type == MemberType::Real ||
               type == MemberType::Event;
    }
};

class ClassInfo {
public:
    std::string name;
    const ClassInfo* parent = nullptr;
    // Null for an abstract class.
    std::function<std::unique_ptr<GraphObject>()> create;
    std::vector<MemberInfo> members; // this class's own

    // The member of this class or a base, or null.
    const MemberInfo* FindMember(std::string_view memberName) const;
    // Every member, the bases' first.
    void AllMembers(std::vector<const MemberInfo*>& out) const;
    bool IsA(std::string_view className) const;
};

// The classes graph files may name: the runtime's own and those the game plugs in. Each is
// registered with its member table; a new object gets every member's default.
class ClassRegistry {
public:
    ClassRegistry();
    // The registry graph files are read with: the runtime's classes and the game's.
    static ClassRegistry& Shared();

    // False for an empty or taken name or an unknown parent.
    bool Register(std::string name, std::string_view parent,
                  std::function<std::unique_ptr<GraphObject>()> create,
                  std::vector<MemberInfo> members);
    const ClassInfo* Find(std::string_view name) const;
    // Null for an unknown or abstract class.
    std::unique_ptr<GraphObject> Create(std::string_view name) const;
    size_t Count() const { return m_classes.size(); }

private:
    std::vector<std::unique_ptr<ClassInfo>> m_classes;
};

// Member table entries from member pointers.
template <class C>
MemberInfo RealMember(std::string name, float C::*member, float defaultValue) {
    MemberInfo info;
    info.name = std::move(name);
    info.type = MemberType::Real;
    info.defaultNumber = defaultValue;
    info.getNumber = [member](const GraphObject& o) { return static_cast<const C&>(o).*member; };
    info.setNumber = [member](GraphObject& o, float v) { static_cast<C&>(o).*member = v; };
    return info;
}

template <class C>
MemberInfo IntMember(std::string name, int32_t C::*member, int32_t defaultValue,
                     MemberType type = MemberType::Int) {
    MemberInfo info;
    info.name = std::move(name);
    info.type = type;
    info.defaultNumber = static_cast<float>(defaultValue);
    info.getNumber = [member](const GraphObject& o) {
        return static_cast<float>(static_cast<const C&>(o).*member);
    };
    info.setNumber = [member](GraphObject& o, float v) {
        static_cast<C&>(o).*member = static_cast<int32_t>(v);
    };
    return info;
}

template <class C>
MemberInfo EventMember(std::string name, int32_t C::*member) {
    return IntMember(std::move(name), member, -1, MemberType::Event);
}

template <class C>
MemberInfo BoolMember(std::string name, bool C::*member, bool defaultValue) {
    MemberInfo info;
    info.name = std::move(name);
    info.type = MemberType::Bool;
    info.defaultNumber = defaultValue ? 1.0f : 0.0f;
    info.getNumber = [member](const GraphObject& o) {
        return static_cast<const C&>(o).*member ? 1.0f : 0.0f;
    };
    info.setNumber = [member](GraphObject& o, float v) { static_cast<C&>(o).*member = v != 0.0f; };
    return info;
}

template <class C>
MemberInfo TextMember(std::string name, std::string C::*member) {
    MemberInfo info;
    info.name = std::move(name);
    info.type = MemberType::Text;
    info.getText = [member](const GraphObject& o) -> const std::string& {
        return static_cast<const C&>(o).*member;
    };
    info.setText = [member](GraphObject& o, const std::string& v) {
        static_cast<C&>(o).*member = v;
    };
    return info;
}

template <class C, class T>
MemberInfo ObjectMember(std::string name, T* C::*member, std::string objectClass) {
    MemberInfo info;
    info.name = std::move(name);
    info.type = MemberType::Object;
    info.objectClass = std::move(objectClass);
    info.getObjects = [member](const GraphObject& o) {
        T* value = static_cast<const C&>(o).*member;
        return value ? std::vector<GraphObject*>{value} : std::vector<GraphObject*>{};
    };
    info.setObjects = [member](GraphObject& o, const std::vector<GraphObject*>& v) {
        if (v.size() > 1) {
            return false;
        }
        T* typed = v.empty() ? nullptr : dynamic_cast<T*>(v.front());
        if (!v.empty() && !typed) {
            return false;
        }
        static_cast<C&>(o).*member = typed;
        return true;
    };
    return info;
}

template <class C, class T>
MemberInfo ListMember(std::string name, std::vector<T*> C::*member, std::string objectClass) {
    MemberInfo info;
    info.name = std::move(name);
    info.type = MemberType::ObjectList;
    info.objectClass = std::move(objectClass);
    info.getObjects = [member](const GraphObject& o) {
        const std::vector<T*>& list = static_cast<const C&>(o).*member;
        return std::vector<GraphObject*>(list.begin(), list.end());
    };
    info.setObjects = [member](GraphObject& o, const std::vector<GraphObject*>& v) {
        std::vector<T*> typed;
        for (GraphObject* entry : v) {
            T* t = dynamic_cast<T*>(entry);
            if (!t) {
                return false;
            }
            typed.push_back(t);
        }
        static_cast<C&>(o).*member = std::move(typed);
        return true;
    };
    return info;
}

} // namespace amv::behavior
