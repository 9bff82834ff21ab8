#pragma once

#include "platform/flash/FlashTypes.h"
#include "platform/flash/Loader.h"

#include <cstdint>
#include <string>

struct lua_State;
struct lua_Debug;

// A view's sandboxed script state.
namespace amv::flash {

class MovieView;

// Compiles the chunk in a throw-away sandbox; false with Lua's message.
bool CheckScriptSyntax(const std::string& source, const std::string& name, std::string& error);

class ScriptState {
public:
    ScriptState(MovieView& view, const ScriptLimits& limits);
    // Closes the state under the instruction budget, so that endless finalizers end too.
    ~ScriptState();
    ScriptState(const ScriptState&) = delete;
    ScriptState& operator=(const ScriptState&) = delete;

    bool IsOpen() const { return m_L != nullptr; }
    bool IsRunning() const { return m_depth > 0; }
    void RunChunk(const std::string& source, const std::string& name);
    // found is false when no function has that (dotted) name.
    Value CallGlobal(const std::string& name, const Value* args, uint32_t count, bool& found);
    // A handler stored on a display object; false when there is none.
    bool CallHandler(uint32_t node, const char* handler, const Value* args, uint32_t count);
    void CallReference(int reference);
    void DropReference(int reference);
    bool SetGlobal(const std::string& path, const Value& value);
    bool GetGlobal(const std::string& path, Value& out);
    void ForgetNode(uint32_t node);
    size_t MemoryInUse() const { return m_bytes; }
    // The host moved on to its next frame: the frame's budgets start again.
    void NewFrame();
    // Counts one game message of so many bytes against the frame's allowance; false (reported
    // once) when the frame has posted its fill.
    bool TakeMessageAllowance(size_t bytes);

    static constexpr uint32_t kMessagesPerFrame = 64;
    static constexpr size_t kMessageBytesPerFrame = 256u << 10;

private:
    struct Call;
    static void* Allocate(void* ud, void* ptr, size_t oldSize, size_t newSize);
    static void CountHook(lua_State* L, lua_Debug* ar);
    static int Protected(lua_State* L);
    // Counts work done in C against the call's and the frame's budgets; raises the budget's
    // error (every instruction failing from then on) when either is spent or the host stops.
    void Charge(lua_State* L, double cost);
    void AddCost(double cost);
    bool Spent() const;
    bool StopRequested() const;
    // Runs fn inside a protected call with a fresh budget; false (logged) when it failed.
    bool Run(const char* what, int (*fn)(lua_State*, void*), void* context);
    void OpenLibraries();

    friend struct ScriptApi;
    MovieView& m_view;
    ScriptLimits m_limits;
    lua_State* m_L = nullptr;
    size_t m_bytes = 0;
    uint64_t m_used = 0;
    uint64_t m_frameUsed = 0;
    uint64_t m_frameStamp = 0;
    uint32_t m_framePosts = 0;
    size_t m_framePostBytes = 0;
    bool m_reportedFrame = false;
    bool m_reportedPosts = false;
    bool m_exhausted = false;
    int m_depth = 0;
};

} // namespace amv::flash
