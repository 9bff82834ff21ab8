/*
 * Runs a movie's Lua scripts in one Lua state whose instructions and memory are counted against
 * limits. Calls into scripts go through Run, which checks the budgets and works under lua_pcall,
 * so that a script error ends as a log line and a false result. Scripts hold display objects as
 * userdata with a node id, looked up in the view on use. Costs from the count hook, the allocator
 * and the wrapped library functions meet in AddCost, and Charge raises an error once a limit is
 * passed. Lua errors skip destructors, which shapes how the functions here are split.
 */
#include "platform/flash/Script.h"

#include "platform/flash/MovieView.h"

#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

namespace amv::flash {

namespace {

// The hook runs every this many instructions while the budget lasts.
constexpr int kHookStep = 1000;
constexpr const char* kNodeMeta = "amv.flash.node";
// Registry table from node id to the userdata scripts hold, so that a node gives the same
// userdata, and compares equal, as long as a script keeps it.
constexpr const char* kProxies = "amv.flash.proxies";
// Registry table from node id to a table of that node's "on..." functions.
constexpr const char* kHandlers = "amv.flash.handlers";
constexpr size_t kMaxArgs = 64;
// Bytes a script allocates cost one instruction per this many, so that copying in C (string
// operators and library functions) is paid for like the loops it replaces.
constexpr size_t kBytesPerInstruction = 64;
// Pattern matching refuses texts and patterns whose worst case passes this many steps, and
// charges a step as a hundredth of an instruction.
constexpr double kMaxPatternSteps = 1e8;
constexpr double kStepsPerInstruction = 100;
// Longer names are no property of a display object.
constexpr size_t kMaxPropertyName = 64;

// Lua reserves room for one pointer with each lua_State; the constructor stores the ScriptState
// there, which lets static callbacks find it from L alone.
ScriptState*& Self(lua_State* L) {
    return *static_cast<ScriptState**>(lua_getextraspace(L));
}

// ASCII and invalid text leave as 8-bit strings, other text as wide strings.
Value ToValue(lua_State* L, int index) {
    switch (lua_type(L, index)) {
    case LUA_TBOOLEAN:
        return Value::Boolean(lua_toboolean(L, index) != 0);
    case LUA_TNUMBER:
        return Value::Number(lua_tonumber(L, index));
    case LUA_TSTRING: {
        size_t len = 0;
        const char* s = lua_tolstring(L, index, &len);
        std::string text(s, len);
        bool ascii = true;
        for (char ch : text) {
            if (static_cast<unsigned char>(ch) >= 0x80) {
                ascii = false;
                break;
            }
        }
        if (!ascii && IsValidUtf8(text)) {
            return Value::WideString(Utf8ToWide(text));
        }
        return Value::String(std::move(text));
    }
    // nil, tables, functions and display objects leave as an empty Value.
    default:
        return Value();
    }
}

// Pushes bytes as a string under a protected call: false, with the error on the stack, when
// memory ran out. Callers holding C++ objects let them go before raising that error, since
// Lua's error unwinds past destructors.
bool TryPushBytes(lua_State* L, const char* bytes, size_t size) {
    // Pushing a light userdata and a plain C function allocates nothing, so the one step that can
    // run out of memory, lua_pushlstring, happens inside lua_pcall.
    struct Bytes {
        const char* data;
        size_t size;
    } b{bytes, size};
    if (!lua_checkstack(L, 3)) {
        lua_pushliteral(L, "stack overflow");
        return false;
    }
    lua_pushcfunction(L, [](lua_State* S) -> int {
        const auto* in = static_cast<const Bytes*>(lua_touserdata(S, 1));
        lua_pushlstring(S, in->data, in->size);
        return 1;
    });
    lua_pushlightuserdata(L, &b);
    return lua_pcall(L, 1, 1, 0) == LUA_OK;
}

// The value must be owned outside the running script: a Lua error may leave this at once.
void PushValue(lua_State* L, const Value& v) {
    switch (v.GetType()) {
    case Value::Type::Undefined:
        lua_pushnil(L);
        break;
    case Value::Type::Boolean:
        lua_pushboolean(L, v.GetBool() ? 1 : 0);
        break;
    case Value::Type::Number: {
        // Whole numbers enter as integers, so that scripts print 3 and not 3.0.
        const double d = v.GetNumber();
        // Below 9.0e15, which is under 2^53, a double holds whole numbers exactly. 3.0 enters as
        // 3, 2.5 stays a float, and NaN and the infinities take the other branch.
        if (d == std::floor(d) && std::fabs(d) < 9.0e15) {
            lua_pushinteger(L, static_cast<lua_Integer>(d));
        } else {
            lua_pushnumber(L, d);
        }
        break;
    }
    case Value::Type::String:
        lua_pushlstring(L, v.GetString().data(), v.GetString().size());
        break;
    case Value::Type::WideString: {
        bool pushed = false;
        {
            // The inner block destroys text before lua_error below, which would jump past its
            // destructor.
            const std::string text = WideToUtf8(v.GetWide());
            pushed = TryPushBytes(L, text.data(), text.size());
        }
        if (!pushed) {
            lua_error(L);
        }
        break;
    }
    }
}

// PushValue for a value the caller owns inside a C function: false, with the error on the
// stack, when it could not be pushed.
bool TryPushValue(lua_State* L, const Value& v) {
    switch (v.GetType()) {
    case Value::Type::String:
        return TryPushBytes(L, v.GetString().data(), v.GetString().size());
    case Value::Type::WideString: {
        const std::string text = WideToUtf8(v.GetWide());
        return TryPushBytes(L, text.data(), text.size());
    }
    default:
        PushValue(L, v); // no allocation
        return true;
    }
}

// How many integers first..last holds, as a cost.
double Span(lua_Integer first, lua_Integer last) {
    // Computed in doubles, since last - first can overflow an integer. Span(3, 5) is 3 and Span(5,
    // 3) is 0.
    return last >= first ? static_cast<double>(last) - static_cast<double>(first) + 1.0 : 0.0;
}

// Splits "a.b.c" into its parts; false for empty parts.
bool SplitPath(const std::string& path, std::vector<std::string>& parts) {
    parts.clear();
    size_t i = 0;
    while (true) {
        // For "a.b.c" the dots at 1 and 3 give "a" and "b", and the search from 4 finds none, so
        // "c" ends the loop. "a." and "a..b" meet an empty part and return false, with the earlier
        // parts left in the vector.
        const size_t dot = path.find('.', i);
        const std::string part =
            path.substr(i, dot == std::string::npos ? std::string::npos : dot - i);
        if (part.empty()) {
            return false;
        }
        parts.push_back(part);
        if (dot == std::string::npos) {
            return true;
        }
        i = dot + 1;
    }
}

} // namespace

struct ScriptState::Call {
    int (*fn)(lua_State*, void*);
    void* context;
};

// The functions scripts see.
struct ScriptApi {
    static MovieView& View(lua_State* L) { return Self(L)->m_view; }

    // Leaves one value on the stack, the userdata for the id: the one already in the registry
    // table, or a new one that is entered there. It holds the id and no pointer, so it cannot
    // dangle when the node goes.
    static void PushProxy(lua_State* L, uint32_t id) {
        lua_getfield(L, LUA_REGISTRYINDEX, kProxies);
        if (lua_rawgeti(L, -1, id) == LUA_TUSERDATA) {
            lua_remove(L, -2);
            return;
        }
        lua_pop(L, 1);
        auto* slot = static_cast<uint32_t*>(lua_newuserdatauv(L, sizeof(uint32_t), 0));
        *slot = id;
        luaL_setmetatable(L, kNodeMeta);
        lua_pushvalue(L, -1);
        lua_rawseti(L, -3, id);
        lua_remove(L, -2);
    }

    // Never returns null: a wrong type or an id the view no longer knows raises a Lua error, so
    // callers must hold nothing with a destructor here.
    static ViewNode* CheckNode(lua_State* L, int index) {
        auto* slot = static_cast<uint32_t*>(luaL_checkudata(L, index, kNodeMeta));
        ViewNode* node = View(L).NodeById(*slot);
        if (node == nullptr) {
            luaL_error(L, "the display object was removed");
        }
        return node;
    }

    // __index of display objects. The order decides who wins: "on..." handlers, then children,
    // then methods and special fields, then the view's properties; an unknown name reads as nil.
    static int Index(lua_State* L) {
        ViewNode* node = CheckNode(L, 1);
        if (lua_type(L, 2) != LUA_TSTRING) {
            lua_pushnil(L);
            return 1;
        }
        // Only Lua's own memory is held while Lua calls can fail: an error skips destructors.
        size_t keyLength = 0;
        const char* key = lua_tolstring(L, 2, &keyLength);
        // "on" alone is no handler name. Longer names such as "onPress" end here even when unset,
        // so a child with such a name is not reachable this way.
        if (keyLength > 2 && key[0] == 'o' && key[1] == 'n') {
            lua_getfield(L, LUA_REGISTRYINDEX, kHandlers);
            if (lua_rawgeti(L, -1, node->id) != LUA_TTABLE) {
                lua_pushnil(L);
                return 1;
            }
            lua_getfield(L, -1, key);
            return 1;
        }
        // A child wins over the object's own properties and methods, as instance names do in the
        // movies' original kit: a text field called "name" is that field ("_name" is the
        // object's own name).
        if (const ViewNode* child = View(L).FindChild(*node, std::string_view(key, keyLength))) {
            PushProxy(L, child->id);
            return 1;
        }
        if (std::strcmp(key, "setBitmap") == 0) {
            lua_pushcfunction(L, &SetBitmap);
            return 1;
        }
        if (std::strcmp(key, "clone") == 0) {
            lua_pushcfunction(L, &Clone);
            return 1;
        }
        if (std::strcmp(key, "remove") == 0) {
            lua_pushcfunction(L, &Remove);
            return 1;
        }
        // Read only: what the shown text (translated) takes, for boxes sized to their words.
        if (node->kind == NodeKind::Text && std::strcmp(key, "textWidth") == 0) {
            lua_pushnumber(L, View(L).TextWidth(*node));
            return 1;
        }
        if (std::strcmp(key, "colorTransform") == 0) {
            // The script gets a fresh copy: changing a field of it does nothing to the object
            // until the table is assigned back.
            const ColorTransform& c = node->colorTransform;
            lua_createtable(L, 0, 8);
            const std::pair<const char*, float> fields[] = {
                {"rMul", c.rMul}, {"gMul", c.gMul}, {"bMul", c.bMul}, {"aMul", c.aMul},
                {"rAdd", c.rAdd}, {"gAdd", c.gAdd}, {"bAdd", c.bAdd}, {"aAdd", c.aAdd}};
            for (const auto& [name, value] : fields) {
                lua_pushnumber(L, value);
                lua_setfield(L, -2, name);
            }
            return 1;
        }
        // Both flags outlive the block below, so that v and the temporary name are destroyed
        // before lua_error. When the push failed, its message is already on top of the stack.
        bool known = false;
        bool pushed = false;
        if (keyLength <= kMaxPropertyName) {
            Value v;
            known = View(L).GetProperty(*node, std::string(key, keyLength), v);
            pushed = known && TryPushValue(L, v);
        }
        if (known) {
            return pushed ? 1 : lua_error(L);
        }
        lua_pushnil(L);
        return 1;
    }

    // Sets a property from the value at index; false when the object has no such property.
    static bool SetPropertyFrom(lua_State* L, ViewNode& node, const char* key, size_t keyLength,
                                int index) {
        if (keyLength > kMaxPropertyName) {
            return false;
        }
        // The temporary string and Value end with this function, so NewIndex can raise its own
        // error with neither alive.
        return View(L).SetProperty(node, std::string(key, keyLength), ToValue(L, index));
    }

    // __newindex of display objects. Handlers are stored per node in the registry, where nil
    // erases one; colorTransform is written straight to the node; other names go to the view,
    // whose refusal becomes a script error.
    static int NewIndex(lua_State* L) {
        ViewNode* node = CheckNode(L, 1);
        size_t keyLength = 0;
        const char* key = luaL_checklstring(L, 2, &keyLength);
        if (keyLength > 2 && key[0] == 'o' && key[1] == 'n') {
            if (!lua_isnil(L, 3)) {
                luaL_checktype(L, 3, LUA_TFUNCTION);
            }
            lua_getfield(L, LUA_REGISTRYINDEX, kHandlers);
            if (lua_rawgeti(L, -1, node->id) != LUA_TTABLE) {
                lua_pop(L, 1);
                lua_newtable(L);
                lua_pushvalue(L, -1);
                lua_rawseti(L, -3, node->id);
            }
            lua_pushvalue(L, 3);
            lua_setfield(L, -2, key);
            return 0;
        }
        if (std::strcmp(key, "colorTransform") == 0) {
            luaL_checktype(L, 3, LUA_TTABLE);
            // Starts from a new ColorTransform and not from the node's own, so fields that are
            // missing, no number or not finite get its defaults: { aMul = 0.5 } also resets the
            // other seven.
            ColorTransform c;
            float* const slots[] = {&c.rMul, &c.gMul, &c.bMul, &c.aMul,
                                    &c.rAdd, &c.gAdd, &c.bAdd, &c.aAdd};
            const char* const names[] = {"rMul", "gMul", "bMul", "aMul",
                                         "rAdd", "gAdd", "bAdd", "aAdd"};
            for (int i = 0; i < 8; ++i) {
                if (lua_getfield(L, 3, names[i]) == LUA_TNUMBER) {
                    const auto v = static_cast<float>(lua_tonumber(L, -1));
                    if (std::isfinite(v)) {
                        *slots[i] = v;
                    }
                }
                lua_pop(L, 1);
            }
            node->colorTransform = c;
            return 0;
        }
        if (!SetPropertyFrom(L, *node, key, keyLength, 3)) {
            // One zeroed byte more than is ever copied keeps a cut name terminated, and a char
            // array, unlike a std::string, loses nothing when luaL_error unwinds.
            char shown[kMaxPropertyName + 1] = {};
            std::memcpy(shown, key, std::min(keyLength, kMaxPropertyName));
            return luaL_error(L, "cannot set '%s' of %s", shown, node->name.c_str());
        }
        return 0;
    }

    // Looks the id up itself and does not use CheckNode, so that tracing a removed object prints
    // "(removed)" and raises no error.
    static int ToString(lua_State* L) {
        auto* slot = static_cast<uint32_t*>(luaL_checkudata(L, 1, kNodeMeta));
        ViewNode* node = View(L).NodeById(*slot);
        lua_pushstring(L, node != nullptr ? node->Path().c_str() : "(removed)");
        return 1;
    }

    static int SetBitmap(lua_State* L) {
        ViewNode* node = CheckNode(L, 1);
        View(L).SetBitmap(*node, luaL_checkstring(L, 2));
        return 0;
    }

    // Both names are checked before the view changes anything; nil tells the script that no copy
    // was made.
    static int Clone(lua_State* L) {
        ViewNode* node = CheckNode(L, 1);
        const char* templ = luaL_checkstring(L, 2);
        const char* name = luaL_checkstring(L, 3);
        ViewNode* made = View(L).CloneInto(*node, templ, name);
        if (made == nullptr) {
            lua_pushnil(L);
        } else {
            PushProxy(L, made->id);
        }
        return 1;
    }

    static int Remove(lua_State* L) {
        ViewNode* node = CheckNode(L, 1);
        lua_pushboolean(L, View(L).RemoveNode(*node) ? 1 : 0);
        return 1;
    }

    // Lua runs finalizers with hooks off, where no budget could stop them: tables get none.
    static int SetMetatable(lua_State* L) {
        if (lua_type(L, 2) == LUA_TTABLE) {
            lua_pushliteral(L, "__gc");
            // lua_rawget runs no metamethods, so the metatable cannot hide the field. Lua marks an
            // object for finalization as its metatable is set, so a __gc added to the table
            // afterwards does nothing.
            if (lua_rawget(L, 2) != LUA_TNIL) {
                return luaL_error(L, "finalizers (__gc) are not allowed");
            }
            lua_pop(L, 1);
        }
        lua_pushvalue(L, lua_upvalueindex(1));
        lua_insert(L, 1);
        lua_call(L, lua_gettop(L) - 1, 1);
        return 1;
    }

    // Lua's pattern matching runs in C, where the instruction budget cannot reach it, and a
    // pattern of k repetitions (a balance %b scans like one) can take length^(k+1) times its own
    // length in steps over its text: the functions refuse patterns whose worst case exceeds a
    // fixed number of steps, and charge the rest against the budget.
    static int GuardedPattern(lua_State* L) {
        size_t length = 0;
        size_t patternLength = 0;
        luaL_checklstring(L, 1, &length);
        const char* pattern = luaL_checklstring(L, 2, &patternLength);
        // Upvalue 2 is true for string.find alone, whose fourth argument asks for a plain search
        // without pattern items.
        const bool plain = lua_toboolean(L, lua_upvalueindex(2)) != 0 && lua_toboolean(L, 4) != 0;
        int repeats = 0;
        if (!plain) {
            bool inSet = false;
            for (size_t i = 0; i < patternLength; ++i) {
                const char ch = pattern[i];
                // The character after % is consumed with it, so "%*" counts as no repetition and
                // "%]" does not close a set.
                if (ch == '%') {
                    ++i;
                    if (!inSet && i < patternLength && pattern[i] == 'b') {
                        ++repeats;
                        i += 2; // the two delimiters are no pattern items
                    }
                } else if (inSet) {
                    inSet = ch != ']';
                } else if (ch == '[') {
                    inSet = true;
                    // A "]" directly after "[" or "[^" is a member of the set, not its end;
                    // without this step the rest of the set would be read as pattern items.
                    if (i + 1 < patternLength && pattern[i + 1] == '^') {
                        ++i;
                    }
                    if (i + 1 < patternLength && pattern[i + 1] == ']') {
                        ++i;
                    }
                } else if (ch == '*' || ch == '+' || ch == '-' || ch == '?') {
                    ++repeats;
                }
            }
        }
        // A text of 1000 bytes with "a*b" has one repetition: 1000^2 * 3 = 3e6 steps, charged as
        // 30,000 instructions. With "a*b*" it is 1000^3 * 4 = 4e9 and is refused. Lengths under 2
        // count as 2, since powers of 0 or 1 would not grow with the repetitions.
        const double steps =
            std::pow(static_cast<double>(std::max<size_t>(length, 2)), repeats + 1) *
            static_cast<double>(std::max<size_t>(patternLength, 1));
        if (steps > kMaxPatternSteps) {
            return luaL_error(L, "pattern too costly for a text of %d bytes",
                              static_cast<int>(std::min<size_t>(length, INT32_MAX)));
        }
        Self(L)->Charge(L, steps / kStepsPerInstruction);
        lua_pushvalue(L, lua_upvalueindex(1));
        lua_insert(L, 1);
        lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
        return lua_gettop(L);
    }

    static int Find(lua_State* L) {
        ViewNode* node = View(L).FindNode(luaL_checkstring(L, 1));
        if (node == nullptr) {
            lua_pushnil(L);
        } else {
            PushProxy(L, node->id);
        }
        return 1;
    }

    static int Trace(lua_State* L) {
        const int n = lua_gettop(L);
        luaL_Buffer b;
        luaL_buffinit(L, &b);
        for (int i = 1; i <= n; ++i) {
            if (i > 1) {
                luaL_addchar(&b, ' ');
            }
            // luaL_tolstring honours __tostring, which is how display objects print as their path.
            // It pushes one string, which luaL_addvalue takes off again, as the buffer needs the
            // stack level unchanged between its calls.
            luaL_tolstring(L, i, nullptr);
            luaL_addvalue(&b);
        }
        luaL_pushresult(&b);
        size_t len = 0;
        const char* text = lua_tolstring(L, -1, &len);
        View(L).LogLine("trace: " + std::string(text, std::min<size_t>(len, 1000)));
        return 0;
    }

    static int GetTimer(lua_State* L) {
        lua_pushinteger(L, static_cast<lua_Integer>(std::floor(View(L).GetTime() * 1000.0)));
        return 1;
    }

    static int Mouse(lua_State* L) {
        const lua_Integer index = luaL_checkinteger(L, 1);
        // Mice are counted from 0. The test is done on the full lua_Integer, before the cast to
        // uint32_t could wrap a negative or huge index into range.
        if (index < 0 || index >= static_cast<lua_Integer>(MovieView::kMouseCount)) {
            return luaL_error(L, "no mouse %d", static_cast<int>(index));
        }
        const MouseState& m = View(L).GetMouseState(static_cast<uint32_t>(index));
        lua_createtable(L, 0, 5);
        lua_pushnumber(L, m.x);
        lua_setfield(L, -2, "x");
        lua_pushnumber(L, m.y);
        lua_setfield(L, -2, "y");
        lua_pushinteger(L, m.buttons);
        lua_setfield(L, -2, "buttons");
        // The same point in the stage's units, where the movie's own objects are placed.
        float sx = m.x, sy = m.y;
        View(L).GetMouseOnStage(static_cast<uint32_t>(index), sx, sy);
        lua_pushnumber(L, sx);
        lua_setfield(L, -2, "stageX");
        lua_pushnumber(L, sy);
        lua_setfield(L, -2, "stageY");
        return 1;
    }

    // Kept apart from TweenTo so that the std::string is gone when TweenTo raises its error. The
    // probe's value is unused; what counts is whether GetNumber finds a number under that name.
    static bool Tweenable(const ViewNode& node, const char* property, size_t length) {
        float probe = 0;
        return length <= kMaxPropertyName &&
               MovieView::GetNumber(node, std::string(property, length), probe);
    }

    // Bounds the life of the Tween and its string, so that TweenTo can raise "too many tweens"
    // afterwards. The tween stores the node's id, not a pointer.
    static bool AddTween(MovieView& view, uint32_t node, const char* property, size_t length,
                         float to, double duration, int ease, int done) {
        Tween t;
        t.node = node;
        t.property.assign(property, length);
        t.to = to;
        t.duration = duration;
        t.ease = ease;
        t.done = done;
        return view.AddTween(std::move(t));
    }

    // Every check that can raise comes before the tween is made.
    static int TweenTo(lua_State* L) {
        ViewNode* node = CheckNode(L, 1);
        size_t length = 0;
        const char* property = luaL_checklstring(L, 2, &length);
        const auto to = static_cast<float>(luaL_checknumber(L, 3));
        const double duration = luaL_checknumber(L, 4);
        const char* ease = luaL_optstring(L, 5, "linear");
        // The position in this list is the number stored in the tween: "easeOut" gives 2.
        // Reordering the names changes what that number means to the code that reads it.
        static const char* const kEases[] = {"linear", "easeIn", "easeOut", "easeInOut", nullptr};
        int easeIndex = -1;
        for (int i = 0; kEases[i] != nullptr; ++i) {
            if (std::strcmp(ease, kEases[i]) == 0) {
                easeIndex = i;
            }
        }
        if (easeIndex < 0) {
            return luaL_error(L, "unknown ease '%s'", ease);
        }
        if (!Tweenable(*node, property, length)) {
            char shown[kMaxPropertyName + 1] = {};
            std::memcpy(shown, property, std::min(length, kMaxPropertyName));
            return luaL_error(L, "'%s' cannot be tweened", shown);
        }
        if (!std::isfinite(to) || !std::isfinite(duration) || duration < 0 || duration > 86400) {
            return luaL_error(L, "bad tween target or time");
        }
        // -1 means no completion function. luaL_ref pops the copy and stores it in the registry,
        // which keeps the function alive until DropReference, or the failure path below, gives the
        // slot back.
        int done = -1;
        if (!lua_isnoneornil(L, 6)) {
            luaL_checktype(L, 6, LUA_TFUNCTION);
            lua_pushvalue(L, 6);
            done = luaL_ref(L, LUA_REGISTRYINDEX);
        }
        if (!AddTween(View(L), node->id, property, length, to, duration, easeIndex, done)) {
            if (done >= 0) {
                luaL_unref(L, LUA_REGISTRYINDEX, done);
            }
            return luaL_error(L, "too many tweens");
        }
        return 0;
    }

    // Hands a script's call to the host. The arguments are counted and paid for before the vector
    // exists, because luaL_error and Charge both leave by a Lua error.
    static int ExternalCall(lua_State* L) {
        const char* name = luaL_checkstring(L, 1);
        const int n = lua_gettop(L) - 1;
        if (n > static_cast<int>(kMaxArgs)) {
            return luaL_error(L, "too many arguments");
        }
        // The host copies and reads every argument: long texts are paid for by their length.
        double bytes = 0;
        for (int i = 0; i < n; ++i) {
            if (lua_type(L, i + 2) == LUA_TSTRING) {
                bytes += static_cast<double>(lua_rawlen(L, i + 2));
            }
        }
        Self(L)->Charge(L, bytes / kBytesPerInstruction);
        // args and result must be destroyed before lua_error, so only this flag leaves the block.
        // Without an external interface the result stays an empty Value.
        bool pushed = false;
        {
            std::vector<Value> args;
            for (int i = 0; i < n; ++i) {
                args.push_back(ToValue(L, i + 2));
            }
            MovieView& view = View(L);
            Value result;
            if (view.GetExternalInterface() != nullptr) {
                view.GetExternalInterface()->Callback(view, name, args.data(),
                                                      static_cast<uint32_t>(args.size()), result);
            }
            pushed = TryPushValue(L, result);
        }
        return pushed ? 1 : lua_error(L);
    }

    // The library function in upvalue 1, called with the arguments as they are.
    static int CallOriginal(lua_State* L) {
        lua_pushvalue(L, lua_upvalueindex(1));
        lua_insert(L, 1);
        lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
        return lua_gettop(L);
    }

    // The library functions below loop in C, out of the instruction count's reach: each is
    // charged for its work before it starts.
    static int Rep(lua_State* L) {
        size_t length = 0;
        size_t separator = 0;
        luaL_checklstring(L, 1, &length);
        const lua_Integer n = luaL_checkinteger(L, 2);
        luaL_optlstring(L, 3, "", &separator);
        if (n > 0 && length + separator == 0) {
            lua_pushliteral(L, ""); // Lua would copy nothing n times
            return 1;
        }
        // "ab" repeated 1000 times with "," counts (2 + 1) * 1000 = 3000 bytes and costs 1000 / 8
        // + 3000 / 64, which is charged as 171 instructions. Doubles keep a huge n from
        // overflowing the product.
        const double bytes =
            (static_cast<double>(length) + static_cast<double>(separator)) * static_cast<double>(n);
        // A result larger than the memory budget fails as it allocates, before any copying.
        if (n > 0 && bytes <= static_cast<double>(Self(L)->m_limits.memoryBytes)) {
            Self(L)->Charge(L, static_cast<double>(n) / 8 + bytes / kBytesPerInstruction);
        }
        return CallOriginal(L);
    }

    static int Move(lua_State* L) {
        const lua_Integer first = luaL_checkinteger(L, 2);
        const lua_Integer last = luaL_checkinteger(L, 3);
        // Counts a read and a write for each element: moving 1..100 costs 200.
        Self(L)->Charge(L, 2 * Span(first, last));
        return CallOriginal(L);
    }

    static int Concat(lua_State* L) {
        const lua_Integer first = luaL_optinteger(L, 3, 1);
        const lua_Integer last = lua_isnoneornil(L, 4) ? luaL_len(L, 1) : luaL_checkinteger(L, 4);
        Self(L)->Charge(L, 2 * Span(first, last));
        return CallOriginal(L);
    }

    static int Sort(lua_State* L) {
        const double n = static_cast<double>(std::max<lua_Integer>(luaL_len(L, 1), 0));
        // 1000 elements cost 2 * 1000 * log2(1002), about 19,937. The + 2 keeps the logarithm at 1
        // or more for short tables. A comparison function written in Lua is counted by the hook on
        // top of this.
        Self(L)->Charge(L, 2 * n * std::log2(n + 2));
        return CallOriginal(L);
    }

    // Inserting or removing at a position shifts everything after it.
    static int Shift(lua_State* L) {
        // Upvalue 2 tells insert from remove. insert has a position with three arguments, remove
        // with two; without one they work at the end and shift nothing. Position 3 of 10 elements
        // costs 8.
        const bool insert = lua_toboolean(L, lua_upvalueindex(2)) != 0;
        if (lua_gettop(L) >= (insert ? 3 : 2)) {
            const lua_Integer position = luaL_checkinteger(L, 2);
            Self(L)->Charge(L, Span(position, luaL_len(L, 1)));
        }
        return CallOriginal(L);
    }
};

// Lua's allocator for this state. m_bytes is kept equal to the sum of the live blocks' sizes. On
// null Lua collects garbage, tries once more and then raises a memory error.
void* ScriptState::Allocate(void* ud, void* ptr, size_t oldSize, size_t newSize) {
    auto* self = static_cast<ScriptState*>(ud);
    if (ptr == nullptr) {
        oldSize = 0; // then it is the kind of object, not a size
    }
    if (newSize == 0) {
        std::free(ptr);
        self->m_bytes -= oldSize;
        return nullptr;
    }
    // Only growth is tested, because Lua expects shrinking a block to succeed. m_bytes includes
    // oldSize, so the subtraction does not wrap.
    if (newSize > oldSize && self->m_bytes - oldSize + newSize > self->m_limits.memoryBytes) {
        return nullptr;
    }
    // A script whose budget is spent gets no more large blocks: copying loops stop at once,
    // while the budget's error message still finds room.
    if (newSize >= oldSize + 4096 && self->m_depth > 0 && self->Spent()) {
        return nullptr;
    }
    void* p = std::realloc(ptr, newSize);
    // A failed realloc leaves the old block in place, so the count must not change then.
    if (p != nullptr) {
        self->m_bytes = self->m_bytes - oldSize + newSize;
        if (self->m_depth > 0 && newSize > oldSize) {
            // Paid for at the next count; an allocator must not raise.
            self->AddCost(static_cast<double>(newSize - oldSize) / kBytesPerInstruction);
        }
    }
    return p;
}

void ScriptState::CountHook(lua_State* L, lua_Debug*) {
    Self(L)->Charge(L, kHookStep);
}

bool ScriptState::StopRequested() const {
    bool (*stop)() = m_view.GetDef().Shared().stopRequested;
    return stop != nullptr && stop();
}

void ScriptState::AddCost(double cost) {
    // A refused call costs the frame no more than a call's budget.
    const uint64_t room =
        m_used <= m_limits.instructionsPerCall ? m_limits.instructionsPerCall - m_used + 1 : 0;
    // With a limit of 1000 and 990 used, room is 11, so a cost of 1e9 adds 11 and ends at 1001,
    // just past the limit. The clamp keeps the conversion to uint64_t in range.
    const uint64_t units = std::min(static_cast<uint64_t>(std::clamp(cost, 0.0, 1e18)), room);
    m_used += units;
    m_frameUsed += units;
}

bool ScriptState::Spent() const {
    // Reaching a limit exactly is still allowed, which is why room in AddCost has its + 1.
    return m_used > m_limits.instructionsPerCall || m_frameUsed > m_limits.instructionsPerFrame;
}

// Raises a Lua error when a budget is spent or the host asks to stop. It may not return, so
// callers hold no object with a destructor, and the library wrappers charge before they start the
// work.
void ScriptState::Charge(lua_State* L, double cost) {
    AddCost(cost);
    if (Spent() || StopRequested()) {
        if (!m_exhausted) {
            // Every instruction fails from here on, so that a script's own pcall cannot keep
            // running on borrowed time.
            m_exhausted = true;
            lua_sethook(L, &CountHook, LUA_MASKCOUNT, 1);
        }
        luaL_error(L, "instruction budget exhausted");
    }
}

void ScriptState::NewFrame() {
    // Clears the counters shared by the calls of one frame. The flags for limits already logged
    // stay set, so those lines do not repeat each frame.
    m_frameUsed = 0;
    m_framePosts = 0;
    m_framePostBytes = 0;
}

bool ScriptState::TakeMessageAllowance(size_t bytes) {
    // m_framePostBytes grows only after this test, so it stays at or below kMessageBytesPerFrame
    // and the subtraction does not wrap. A refused message uses up nothing, and a smaller one may
    // still pass.
    if (m_framePosts >= kMessagesPerFrame || bytes > kMessageBytesPerFrame - m_framePostBytes) {
        if (!m_reportedPosts) {
            m_reportedPosts = true;
            m_view.LogLine("script: more than " + std::to_string(kMessagesPerFrame) +
                           " game messages or " + std::to_string(kMessageBytesPerFrame >> 10) +
                           " KB of them in one frame; the rest of each frame's are dropped");
        }
        return false;
    }
    ++m_framePosts;
    m_framePostBytes += bytes;
    return true;
}

ScriptState::ScriptState(MovieView& view, const ScriptLimits& limits)
    : m_view(view), m_limits(limits) {
    // Created in the body, after the members are initialised, because Lua calls Allocate, which
    // uses them, from within lua_newstate.
    m_L = lua_newstate(&Allocate, this);
    if (m_L == nullptr) {
        return;
    }
    Self(m_L) = this;
    // The hook stays for the state's whole life: finalizers and closing run under it too.
    lua_sethook(m_L, &CountHook, LUA_MASKCOUNT, kHookStep);
    // Opening the libraries can raise, so it runs protected and under the budget. It reads the
    // view's definition and root, which must exist by now. After a failure m_L is null and Run
    // returns false.
    if (!Run(
            "opening",
            [](lua_State* L, void*) {
                Self(L)->OpenLibraries();
                return 0;
            },
            nullptr)) {
        lua_close(m_L);
        m_L = nullptr;
    }
}

ScriptState::~ScriptState() {
    if (m_L != nullptr) {
        // Closing starts with fresh budgets and the normal hook step, so a script that had spent
        // its budget does not disturb it. The hook still reads m_view, which must be alive here.
        m_used = 0;
        m_frameUsed = 0;
        m_exhausted = false;
        lua_sethook(m_L, &CountHook, LUA_MASKCOUNT, kHookStep);
        lua_close(m_L);
    }
}

void ScriptState::OpenLibraries() {
    lua_State* L = m_L;
    luaL_requiref(L, "_G", luaopen_base, 1);
    luaL_requiref(L, LUA_STRLIBNAME, luaopen_string, 1);
    luaL_requiref(L, LUA_TABLIBNAME, luaopen_table, 1);
    luaL_requiref(L, LUA_MATHLIBNAME, luaopen_math, 1);
    luaL_requiref(L, LUA_UTF8LIBNAME, luaopen_utf8, 1);
    lua_settop(L, 0);
    // Removes the base functions that read files, compile code, steer the collector or write to
    // standard output; trace takes the place of print.
    for (const char* name : {"dofile", "loadfile", "load", "require", "collectgarbage", "print"}) {
        lua_pushnil(L);
        lua_setglobal(L, name);
    }
    // The wrappers keep Lua's own function as upvalue 1, so the original must be fetched before
    // its name is overwritten.
    lua_getglobal(L, "setmetatable");
    lua_pushcclosure(L, &ScriptApi::SetMetatable, 1);
    lua_setglobal(L, "setmetatable");
    // Method calls such as text:rep(3) look in this same table, since it is the __index of Lua's
    // string metatable, so they reach the wrappers as well.
    lua_getglobal(L, "string");
    lua_pushnil(L);
    lua_setfield(L, -2, "dump");
    for (const char* name : {"find", "match", "gmatch", "gsub"}) {
        lua_getfield(L, -1, name);
        lua_pushboolean(L, std::strcmp(name, "find") == 0 ? 1 : 0); // find has a plain mode
        lua_pushcclosure(L, &ScriptApi::GuardedPattern, 2);
        lua_setfield(L, -2, name);
    }
    lua_getfield(L, -1, "rep");
    lua_pushcclosure(L, &ScriptApi::Rep, 1);
    lua_setfield(L, -2, "rep");
    lua_pop(L, 1);
    lua_getglobal(L, "table");
    const std::pair<const char*, lua_CFunction> charged[] = {
        {"move", &ScriptApi::Move}, {"concat", &ScriptApi::Concat}, {"sort", &ScriptApi::Sort}};
    for (const auto& [name, fn] : charged) {
        lua_getfield(L, -1, name);
        lua_pushcclosure(L, fn, 1);
        lua_setfield(L, -2, name);
    }
    for (const char* name : {"insert", "remove"}) {
        lua_getfield(L, -1, name);
        lua_pushboolean(L, std::strcmp(name, "insert") == 0 ? 1 : 0);
        lua_pushcclosure(L, &ScriptApi::Shift, 2);
        lua_setfield(L, -2, name);
    }
    lua_pop(L, 1);

    luaL_newmetatable(L, kNodeMeta);
    lua_pushcfunction(L, &ScriptApi::Index);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, &ScriptApi::NewIndex);
    lua_setfield(L, -2, "__newindex");
    lua_pushcfunction(L, &ScriptApi::ToString);
    lua_setfield(L, -2, "__tostring");
    // With __metatable set, getmetatable returns this string and setmetatable raises an error, so
    // scripts cannot reach or replace the functions above through them.
    lua_pushstring(L, "display object");
    lua_setfield(L, -2, "__metatable");
    lua_pop(L, 1);

    // Weak values let a userdata be collected once no script holds it; PushProxy then makes a new
    // one for the same id. The handler table is strong and keyed by id, so handlers survive that
    // until ForgetNode.
    lua_newtable(L); // proxies, weak values
    lua_createtable(L, 0, 1);
    lua_pushstring(L, "v");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    lua_setfield(L, LUA_REGISTRYINDEX, kProxies);
    lua_newtable(L);
    lua_setfield(L, LUA_REGISTRYINDEX, kHandlers);

    const luaL_Reg globals[] = {{"trace", &ScriptApi::Trace}, {"getTimer", &ScriptApi::GetTimer},
                                {"mouse", &ScriptApi::Mouse}, {"tween", &ScriptApi::TweenTo},
                                {"find", &ScriptApi::Find},   {nullptr, nullptr}};
    lua_pushglobaltable(L);
    luaL_setfuncs(L, globals, 0);
    lua_pop(L, 1);
    lua_createtable(L, 0, 1);
    lua_pushcfunction(L, &ScriptApi::ExternalCall);
    lua_setfield(L, -2, "call");
    lua_setglobal(L, "ExternalInterface");
    lua_createtable(L, 0, 2);
    lua_pushinteger(L, m_view.GetDef().Width());
    lua_setfield(L, -2, "width");
    lua_pushinteger(L, m_view.GetDef().Height());
    lua_setfield(L, -2, "height");
    lua_setglobal(L, "Stage");
    ScriptApi::PushProxy(L, m_view.Root()->id);
    lua_setglobal(L, "_root");
}

int ScriptState::Protected(lua_State* L) {
    auto* call = static_cast<Call*>(lua_touserdata(L, 1));
    lua_settop(L, 0);
    return call->fn(L, call->context);
}

// Runs fn under lua_pcall and returns true when it finished without a Lua error. False means no
// state, a stop request, a spent frame, or an error, which is logged after the text in what. fn
// must keep its owning C++ objects in context, outside the protected call.
bool ScriptState::Run(const char* what, int (*fn)(lua_State*, void*), void* context) {
    if (m_L == nullptr) {
        return false;
    }
    // A nested call, made while a script waits in ExternalInterface.call, skips this block and
    // draws on the outer call's budget. Resetting m_used there would let a script renew its budget
    // by calling out and back.
    if (m_depth == 0) {
        // Each call from the game has a budget of its own, all of a frame's calls one more.
        const uint64_t frame = m_view.GetDef().Shared().frame;
        if (frame != m_frameStamp) {
            m_frameStamp = frame;
            NewFrame();
        }
        if (StopRequested()) {
            return false;
        }
        if (m_frameUsed >= m_limits.instructionsPerFrame) {
            if (!m_reportedFrame) {
                m_reportedFrame = true;
                m_view.LogLine("script: " + std::string(what) +
                               ": the frame's instruction budget is spent; the movie's scripts "
                               "wait for the next frame");
            }
            return false;
        }
        m_used = 0;
        // Charge left the hook at one instruction; this puts the normal step back for the new
        // budget.
        if (m_exhausted) {
            m_exhausted = false;
            lua_sethook(m_L, &CountHook, LUA_MASKCOUNT, kHookStep);
        }
    }
    ++m_depth;
    Call call{fn, context};
    const int top = lua_gettop(m_L);
    lua_pushcfunction(m_L, &Protected);
    lua_pushlightuserdata(m_L, &call);
    const int status = lua_pcall(m_L, 1, 0, 0);
    if (status != LUA_OK) {
        // A script can raise any value, for example error({}), so the text is used only when it is
        // a string, and at most 500 bytes of it. It is copied before lua_settop lets Lua collect
        // it.
        std::string message = "error object is not a string";
        if (lua_type(m_L, -1) == LUA_TSTRING) {
            size_t len = 0;
            const char* s = lua_tolstring(m_L, -1, &len);
            message.assign(s, std::min<size_t>(len, 500));
        } else if (status == LUA_ERRMEM) {
            message = "not enough memory";
        }
        m_view.LogLine("script: " + std::string(what) + ": " + message);
    }
    lua_settop(m_L, top);
    --m_depth;
    return status == LUA_OK;
}

// The "=" makes Lua show the name as it stands in messages, and mode "t" refuses precompiled
// chunks. A syntax error is raised again by lua_error, so Run logs it like a runtime one.
void ScriptState::RunChunk(const std::string& source, const std::string& name) {
    struct Ctx {
        const std::string* source;
        std::string chunkName;
    } ctx{&source, "=" + name};
    Run(
        name.c_str(),
        [](lua_State* L, void* p) {
            auto* c = static_cast<Ctx*>(p);
            if (luaL_loadbufferx(L, c->source->data(), c->source->size(), c->chunkName.c_str(),
                                 "t") != LUA_OK) {
                return lua_error(L);
            }
            lua_call(L, 0, 0);
            return 0;
        },
        &ctx);
}

namespace {
// Pushes the value at a dotted path of globals; false when a part is missing.
bool PushPath(lua_State* L, const std::vector<std::string>& parts, size_t count) {
    // For "a.b" the top of the stack goes from the globals to a to b, each replacing the one
    // before; count 0 leaves the globals table. A missing last part still returns true, with nil
    // on top, so callers test the value. Reading a field can run a metamethod that raises, so this
    // belongs inside Run.
    lua_pushglobaltable(L);
    for (size_t i = 0; i < count; ++i) {
        if (!lua_istable(L, -1)) {
            lua_pop(L, 1);
            return false;
        }
        lua_getfield(L, -1, parts[i].c_str());
        lua_remove(L, -2);
    }
    return true;
}
} // namespace

// Calls a global function by plain or dotted name, such as "ui.show". found turns true just before
// the call, so a function that raises is found but gives an empty Value. Arguments past kMaxArgs
// are dropped.
Value ScriptState::CallGlobal(const std::string& name, const Value* args, uint32_t count,
                              bool& found) {
    found = false;
    // ctx owns the parts and the result on this side of lua_pcall, so they are destroyed normally
    // even when the script raises.
    struct Ctx {
        const char* name;
        std::vector<std::string> parts; // only for dotted names
        const Value* args;
        uint32_t count;
        bool* found;
        Value result;
    } ctx{name.c_str(), {}, args, std::min<uint32_t>(count, kMaxArgs), &found, Value()};
    if (name.find('.') != std::string::npos && !SplitPath(name, ctx.parts)) {
        return Value();
    }
    if (name.empty()) {
        return Value();
    }
    Run(
        name.c_str(),
        [](lua_State* L, void* p) {
            auto* c = static_cast<Ctx*>(p);
            if (c->parts.empty()) {
                lua_getglobal(L, c->name);
            } else if (!PushPath(L, c->parts, c->parts.size())) {
                return 0;
            }
            if (!lua_isfunction(L, -1)) {
                return 0;
            }
            *c->found = true;
            // Lua promises a C function 20 free slots, fewer than kMaxArgs, so the room must be
            // asked for.
            luaL_checkstack(L, static_cast<int>(c->count) + 4, "too many arguments");
            for (uint32_t i = 0; i < c->count; ++i) {
                PushValue(L, c->args[i]);
            }
            lua_call(L, static_cast<int>(c->count), 1);
            c->result = ToValue(L, -1);
            return 0;
        },
        &ctx);
    return ctx.result;
}

// Calls a node's "on..." function, or, for node 0, the global function of that name. True means a
// handler was found, even if it then raised; false also covers a call that Run refused to start.
bool ScriptState::CallHandler(uint32_t node, const char* handler, const Value* args,
                              uint32_t count) {
    struct Ctx {
        uint32_t node;
        const char* handler;
        const Value* args;
        uint32_t count;
        bool found;
    } ctx{node, handler, args, std::min<uint32_t>(count, kMaxArgs), false};
    Run(
        handler,
        [](lua_State* L, void* p) {
            auto* c = static_cast<Ctx*>(p);
            if (c->node == 0) {
                lua_getglobal(L, c->handler);
            } else {
                lua_getfield(L, LUA_REGISTRYINDEX, kHandlers);
                if (lua_rawgeti(L, -1, c->node) != LUA_TTABLE) {
                    return 0;
                }
                lua_getfield(L, -1, c->handler);
            }
            if (!lua_isfunction(L, -1)) {
                return 0;
            }
            c->found = true;
            // n counts the object itself, which a node's handler gets as its first argument; a
            // global function gets the arguments alone.
            int n = 0;
            if (c->node != 0) {
                ScriptApi::PushProxy(L, c->node);
                ++n;
            }
            luaL_checkstack(L, static_cast<int>(c->count) + 4, "too many arguments");
            for (uint32_t i = 0; i < c->count; ++i) {
                PushValue(L, c->args[i]);
            }
            lua_call(L, n + static_cast<int>(c->count), 0);
            return 0;
        },
        &ctx);
    return ctx.found;
}

// Runs a tween's completion function. The reference stays taken until DropReference, so the caller
// still has to give it back.
void ScriptState::CallReference(int reference) {
    Run(
        "tween completion",
        [](lua_State* L, void* p) {
            const int ref = *static_cast<int*>(p);
            if (lua_rawgeti(L, LUA_REGISTRYINDEX, ref) == LUA_TFUNCTION) {
                lua_call(L, 0, 0);
            }
            return 0;
        },
        &reference);
}

void ScriptState::DropReference(int reference) {
    // -1 is a tween without a completion function. luaL_unref frees the slot for reuse, so a
    // reference must not be used or dropped again after this.
    if (reference < 0 || m_L == nullptr) {
        return;
    }
    luaL_unref(m_L, LUA_REGISTRYINDEX, reference);
}

// Sets a global or a field of an existing table: for "a.b" it walks to a and writes b. Tables on
// the way are not created, so the result is false when a is missing.
bool ScriptState::SetGlobal(const std::string& path, const Value& value) {
    struct Ctx {
        std::vector<std::string> parts;
        const Value* value;
        bool done;
    } ctx{{}, &value, false};
    if (!SplitPath(path, ctx.parts)) {
        return false;
    }
    Run(
        path.c_str(),
        [](lua_State* L, void* p) {
            auto* c = static_cast<Ctx*>(p);
            if (!PushPath(L, c->parts, c->parts.size() - 1) || !lua_istable(L, -1)) {
                return 0;
            }
            PushValue(L, *c->value);
            lua_setfield(L, -2, c->parts.back().c_str());
            c->done = true;
            return 0;
        },
        &ctx);
    return ctx.done;
}

// Reads a value by dotted path. nil counts as not found and leaves out untouched, while false is
// found. A table or function is found too, but arrives as an empty Value.
bool ScriptState::GetGlobal(const std::string& path, Value& out) {
    struct Ctx {
        std::vector<std::string> parts;
        Value* out;
        bool found;
    } ctx{{}, &out, false};
    if (!SplitPath(path, ctx.parts)) {
        return false;
    }
    Run(
        path.c_str(),
        [](lua_State* L, void* p) {
            auto* c = static_cast<Ctx*>(p);
            if (!PushPath(L, c->parts, c->parts.size()) || lua_isnil(L, -1)) {
                return 0;
            }
            *c->out = ToValue(L, -1);
            c->found = true;
            return 0;
        },
        &ctx);
    return ctx.found;
}

// Drops what the registry holds for a node: its handlers, with whatever they capture, and its
// userdata. Userdata a script still keeps has the old id and is left to CheckNode.
void ScriptState::ForgetNode(uint32_t node) {
    Run(
        "removal",
        [](lua_State* L, void* p) {
            const uint32_t id = *static_cast<uint32_t*>(p);
            lua_getfield(L, LUA_REGISTRYINDEX, kHandlers);
            lua_pushnil(L);
            lua_rawseti(L, -2, id);
            lua_getfield(L, LUA_REGISTRYINDEX, kProxies);
            lua_pushnil(L);
            lua_rawseti(L, -2, id);
            return 0;
        },
        &node);
}

// Compiles the source in a state of its own without running it, so no view, library or instruction
// budget is involved. error is written on failure and left alone on success.
bool CheckScriptSyntax(const std::string& source, const std::string& name, std::string& error) {
    struct Budget {
        size_t bytes = 0;
    } budget;
    lua_State* L = lua_newstate(
        [](void* ud, void* ptr, size_t oldSize, size_t newSize) -> void* {
            auto* b = static_cast<Budget*>(ud);
            if (ptr == nullptr) {
                oldSize = 0;
            }
            if (newSize == 0) {
                std::free(ptr);
                b->bytes -= oldSize;
                return nullptr;
            }
            // The same test as in ScriptState::Allocate, with a fixed limit of 64 << 20 =
            // 67,108,864 bytes.
            if (newSize > oldSize && b->bytes - oldSize + newSize > (64u << 20)) {
                return nullptr;
            }
            void* p = std::realloc(ptr, newSize);
            if (p != nullptr) {
                b->bytes = b->bytes - oldSize + newSize;
            }
            return p;
        },
        &budget);
    if (L == nullptr) {
        error = "not enough memory";
        return false;
    }
    const std::string chunkName = "=" + name;
    const int status = luaL_loadbufferx(L, source.data(), source.size(), chunkName.c_str(), "t");
    if (status != LUA_OK) {
        // The message belongs to Lua and must be copied before lua_close frees it.
        error = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "cannot compile";
    }
    lua_close(L);
    return status == LUA_OK;
}

} // namespace amv::flash
