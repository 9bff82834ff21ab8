#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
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
    // Whether its output members hold values to hand to the variables bound to them now. An
    // object whose outputs only mean something while its node runs answers false otherwise,
    // so that a variable keeps what it last received.
    virtual bool WritesOutputs() const { return true; }

protected:
    // A copy made in code is of the class its original was made as.
    void TakeClassOf(const GraphObject& original) { m_class = original.m_class; }

private:
    friend class ClassRegistry;
    const ClassInfo* m_class = nullptr;
};

// Int members are whole numbers within the member's range; Enum members one of the items'
// values; Flags members any combination of the items' bits; RealList members any number of
// finite reals.
enum class MemberType : uint8_t {
    Bool,
    Int,
    Real,
    Text,
    Event,
    Object,
    ObjectList,
    RealList,
    Enum,
    Flags
};

// A named value of an enum or flag member.
struct MemberItem {
    std::string name;
    int32_t value = 0;
};

// Whole numbers a float holds exactly: the widest range an Int member may have.
inline constexpr float kMemberIntLimit = 16777215.0f;

// One member of a class: its name, type, default and how to reach it on an object. Event
// members are event ids, written in files by event name.
struct MemberInfo {
    std::string name;
    MemberType type = MemberType::Real;
    float defaultNumber = 0.0f;
    std::string objectClass; // Object, ObjectList: the class (or base) an entry must have
    // Int, Enum, Flags: the values the member's storage holds.
    float minNumber = -kMemberIntLimit;
    float maxNumber = kMemberIntLimit;
    // Enum, Flags: the enum's name and items.
    std::string enumName;
    std::vector<MemberItem> items;
    // The node writes it: a variable bound to it receives its value.
    bool output = false;
    // The class declares it again over a base's member of that name, which then stays at its
    // default for good.
    bool shadowsBase = false;

    std::function<float(const GraphObject&)> getNumber;
    std::function<void(GraphObject&, float)> setNumber;
    std::function<const std::vector<float>&(const GraphObject&)> getNumbers; // RealList
    std::function<void(GraphObject&, const std::vector<float>&)> setNumbers;
    std::function<const std::string&(const GraphObject&)> getText;
    std::function<void(GraphObject&, const std::string&)> setText;
    std::function<std::vector<GraphObject*>(const GraphObject&)> getObjects;
    // False when an entry is not of the member's class.
    std::function<bool(GraphObject&, const std::vector<GraphObject*>&)> setObjects;

    bool IsNumber() const {
        return type == MemberType::Bool || type == MemberType::Int || type == MemberType::Real ||
               type == MemberType::Event || type == MemberType::Enum || type == MemberType::Flags;
    }
    // Whether a number may be stored: finite, and for Bool 0 or 1, for Int a whole number in
    // range, for Enum an item's value, for Flags declared bits only.
    bool Accepts(float value) const;
    // The item of that name, or null.
    const MemberItem* FindItem(std::string_view itemName) const;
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

    // False for an empty or taken name, an unknown parent, or a member a base declares unless
    // it says it shadows that one.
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

// A number as an integer of type T: NaN gives 0, anything beyond T's range its nearest end.
// Bound variables reach integer members through it, whatever their values.
template <class T>
T SaturatedInteger(float value) {
    if (!(value == value)) {
        return T{0};
    }
    const double lowest = static_cast<double>(std::numeric_limits<T>::lowest());
    const double highest = static_cast<double>(std::numeric_limits<T>::max());
    const double v = static_cast<double>(value);
    return v <= lowest ? std::numeric_limits<T>::lowest()
                       : (v >= highest ? std::numeric_limits<T>::max() : static_cast<T>(v));
}

// Integer members of any width up to 32 bits; files may hold the values of T that a float
// holds exactly.
template <class C, class T>
MemberInfo IntegerMember(std::string name, T C::*member, T defaultValue,
                         MemberType type = MemberType::Int) {
    static_assert(std::is_integral_v<T> && sizeof(T) <= 4);
    MemberInfo info;
    info.name = std::move(name);
    info.type = type;
    info.defaultNumber = static_cast<float>(defaultValue);
    info.minNumber =
        std::max(static_cast<float>(std::numeric_limits<T>::lowest()), -kMemberIntLimit);
    info.maxNumber = std::min(static_cast<float>(std::numeric_limits<T>::max()), kMemberIntLimit);
    info.getNumber = [member](const GraphObject& o) {
        return static_cast<float>(static_cast<const C&>(o).*member);
    };
    info.setNumber = [member](GraphObject& o, float v) {
        static_cast<C&>(o).*member = SaturatedInteger<T>(v);
    };
    return info;
}

template <class C>
MemberInfo IntMember(std::string name, int32_t C::*member, int32_t defaultValue,
                     MemberType type = MemberType::Int) {
    return IntegerMember<C, int32_t>(std::move(name), member, defaultValue, type);
}

template <class C>
MemberInfo Int16Member(std::string name, int16_t C::*member, int16_t defaultValue) {
    return IntegerMember<C, int16_t>(std::move(name), member, defaultValue);
}

template <class C>
MemberInfo Int8Member(std::string name, int8_t C::*member, int8_t defaultValue) {
    return IntegerMember<C, int8_t>(std::move(name), member, defaultValue);
}

// An enum (or, with `flags`, a set of flag bits) stored in an integer of type T. A value that
// is not an item (or holds an undeclared bit) leaves the member as it was.
template <class C, class T>
MemberInfo EnumMember(std::string name, T C::*member, T defaultValue, std::string enumName,
                      std::vector<MemberItem> items, bool flags = false) {
    MemberInfo info = IntegerMember<C, T>(std::move(name), member, defaultValue,
                                          flags ? MemberType::Flags : MemberType::Enum);
    info.enumName = std::move(enumName);
    info.items = std::move(items);
    MemberInfo check; // the checks alone, without the accessors
    check.type = info.type;
    check.minNumber = info.minNumber;
    check.maxNumber = info.maxNumber;
    check.items = info.items;
    info.setNumber = [member, check = std::move(check)](GraphObject& o, float v) {
        if (check.Accepts(v)) {
            static_cast<C&>(o).*member = static_cast<T>(v);
        }
    };
    return info;
}

template <class C>
MemberInfo RealListMember(std::string name, std::vector<float> C::*member) {
    MemberInfo info;
    info.name = std::move(name);
    info.type = MemberType::RealList;
    info.getNumbers = [member](const GraphObject& o) -> const std::vector<float>& {
        return static_cast<const C&>(o).*member;
    };
    info.setNumbers = [member](GraphObject& o, const std::vector<float>& v) {
        static_cast<C&>(o).*member = v;
    };
    return info;
}

// An embedded record of reals, one Real member per field: "<name>.<field>". The record may
// hold more floats than it names fields; those are left alone.
template <class C, size_t N, size_t F>
void AddRecordMembers(std::vector<MemberInfo>& out, const std::string& name,
                      std::array<float, N> C::*member, const std::array<const char*, F>& fields,
                      const std::array<float, N>& defaults) {
    static_assert(F <= N);
    for (size_t i = 0; i < F; ++i) {
        MemberInfo info;
        info.name = name + "." + fields[i];
        info.type = MemberType::Real;
        info.defaultNumber = defaults[i];
        info.getNumber = [member, i](const GraphObject& o) {
            return (static_cast<const C&>(o).*member)[i];
        };
        info.setNumber = [member, i](GraphObject& o, float v) {
            (static_cast<C&>(o).*member)[i] = v;
        };
        out.push_back(std::move(info));
    }
}

// The member, marked as one the node writes.
inline MemberInfo AsOutput(MemberInfo info) {
    info.output = true;
    return info;
}

// The member, marked as declared again over a base's member of the same name.
inline MemberInfo Shadowing(MemberInfo info) {
    info.shadowsBase = true;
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
        // Not a conditional of two braced lists: clang 14's coverage mapping fails on it.
        std::vector<GraphObject*> objects;
        if (T* value = static_cast<const C&>(o).*member) {
            objects.push_back(value);
        }
        return objects;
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
