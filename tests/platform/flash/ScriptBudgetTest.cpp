// Work that runs in C out of the instruction count's reach, budgets shared by all of a frame's
// script calls, and errors raised past the kit's own C++ objects.
#include "FlashTestSupport.h"

namespace amv::flash::test {
namespace {

class ScriptBudget : public KitTest {};

// One row of the table below. The body is spliced into "function run() ... end", so it must be Lua
// that can close a function; the name only labels failures.
struct Bomb {
    const char* name;
    const char* body;
    const char* logged; // empty: the call answers without an error
};

TEST_F(ScriptBudget, LibraryLoopsInCAreChargedBeforeTheyStart) {
    const Bomb bombs[] = {
        {"empty repeated", "return #string.rep('', math.maxinteger)", ""},
        {"empty with empty separator", "return #string.rep('', math.maxinteger, '')", ""},
        {"huge move", "table.move({}, 1, 1e15, 1)", "instruction budget exhausted"},
        {"huge concat", "return table.concat({}, '', 1, 1e12)", "instruction budget exhausted"},
        {"balance over a long text", "return string.find(string.rep('(', 1e6), '%b()')",
         "pattern too costly for a text of 1000000 bytes"},
        {"long pattern over a long text",
         "return string.find(string.rep('a', 2e6), string.rep('a', 1e5) .. '.')",
         "pattern too costly"},
        // Copies are paid for as they allocate: the first past the budget gets no memory.
        {"repeated copies", "for i = 1, 1e9 do local s = string.rep('ab', 1e5) end",
         "script: run: "},
        {"repeated concatenation",
         "local s = string.rep('x', 3e6) for i = 1, 1e9 do local t = s .. 'y' end",
         "script: run: "},
        {"repeated sort",
         "local t = {} for i = 1, 1e5 do t[i] = -i end for i = 1, 1e9 do table.sort(t) end",
         "instruction budget exhausted"},
        {"long texts to the host",
         "local m = string.rep('a', 60000) for i = 1, 200000 do ExternalInterface.call('x', m) end",
         "instruction budget exhausted"},
        {"shifting removals",
         "local t = {} for i = 1, 1e5 do t[i] = i end for i = 1, 1e9 do table.insert(t, 1, "
         "table.remove(t, 1)) end",
         "instruction budget exhausted"},
    };
    for (const Bomb& b : bombs) {
        // The log gathers lines across rows, so it is emptied before the view is built; the count
        // of one line below then also covers whatever loading logs.
        log.lines.clear();
        auto view =
            View("", std::string("function run() ") + b.body + " end\nfunction ok() return 7 end");
        ASSERT_NE(view, nullptr) << b.name;
        // A loop that escaped the budget would run on until CTest's time limit ends the program.
        const Value result = view->Invoke("run", nullptr, 0);
        if (*b.logged == '\0') {
            EXPECT_EQ(result, Value::Number(0)) << b.name;
            EXPECT_TRUE(log.lines.empty()) << b.name << "\n" << log.All();
        } else {
            // A failed call logs one line and no more. The assertion also keeps lines[0] from
            // being read out of an empty log.
            ASSERT_EQ(log.lines.size(), 1u) << b.name << "\n" << log.All();
            EXPECT_NE(log.lines[0].find(b.logged), std::string::npos)
                << b.name << ": " << log.All();
        }
        // No BeginFrame comes between the two calls, so a stopped script must leave enough of the
        // frame's budget for a short one.
        EXPECT_EQ(view->Invoke("ok", nullptr, 0), Value::Number(7)) << b.name;
    }
}

TEST_F(ScriptBudget, AllOfAFramesCallsShareOneBudgetReportedOnce) {
    ScriptLimits limits;
    // The frame's budget is two and a half call budgets, so the third spin is the one cut short by
    // the frame: 200,000 + 200,000 + 100,000. The limits are set before the view is built.
    limits.instructionsPerCall = 200000;
    limits.instructionsPerFrame = 500000;
    loader.SetScriptLimits(limits);
    auto view = View("", R"(
        calls = 0
        function spin() calls = calls + 1 while true do end end
        function ok() return 7 end)");
    ASSERT_NE(view, nullptr);
    for (int i = 0; i < 10; ++i) {
        view->Invoke("spin", nullptr, 0);
    }
    EXPECT_TRUE(view->Invoke("ok", nullptr, 0).IsUndefined());
    EXPECT_EQ(log.Count("the frame's instruction budget is spent"), 1u) << log.All();
    // The next frame, counted by the host, has a fresh budget.
    loader.BeginFrame();
    // Two calls spent their own budgets, the third the rest of the frame's; then none ran.
    EXPECT_EQ(view->GetVariable("calls"), Value::Number(3));
    EXPECT_EQ(view->Invoke("ok", nullptr, 0), Value::Number(7));
    // Five more spins drain this frame too, yet the count below stays at 1: the line is logged
    // once over both frames, not once a frame.
    for (int i = 0; i < 5; ++i) {
        view->Invoke("spin", nullptr, 0);
    }
    loader.BeginFrame();
    EXPECT_EQ(view->Invoke("ok", nullptr, 0), Value::Number(7));
    EXPECT_EQ(log.Count("the frame's instruction budget is spent"), 1u) << log.All();
}

// A tween of 0 seconds completes within the advance that runs it, so a completion that arms
// another one could keep a single Advance going without end.
TEST_F(ScriptBudget, AnAdvancesTweenCompletionsShareTheFramesBudget) {
    ScriptLimits limits;
    limits.instructionsPerFrame = 2000000;
    loader.SetScriptLimits(limits);
    // Each completion re-arms itself at once and spins for 50,000 instructions.
    auto view = View(R"(<sprite name="a"/>)", R"(
        n = 0
        local function again()
          n = n + 1
          local k = 0 for i = 1, 25000 do k = k + i end
          tween(_root.a, "x", n, 0, "linear", again)
        end
        function start() tween(_root.a, "x", 1, 0, "linear", again) end)");
    ASSERT_NE(view, nullptr);
    view->Invoke("start", nullptr, 0);
    view->Advance(1.0f / 30.0f);
    loader.BeginFrame();
    // 2,000,000 instructions at about 50,000 a completion pay for about 40. The lower bound shows
    // that the chain did run on within one advance; the upper one leaves a little room above 40.
    const double first = view->GetVariable("n").GetNumber();
    EXPECT_GE(first, 20.0);
    EXPECT_LE(first, 45.0) << "1,024 completions with a budget each";
}

TEST_F(ScriptBudget, ErrorsPastTheKitsOwnObjectsLeaveNothingBehind) {
    // Under the leak checker: each error is raised after the values it was made from are gone.
    auto view = View(R"(<sprite name="a"><text name="t" text="ünï"/></sprite>)", R"(
        local long = string.rep("x", 1e5)
        function run()
          local failures = 0
          for i = 1, 20 do
            failures = failures + (pcall(tween, _root, long) and 0 or 1)
            failures = failures + (pcall(tween, _root.a, long, 1, 1) and 0 or 1)
            failures = failures + (pcall(function() _root.a["on" .. long] = 5 end) and 0 or 1)
            failures = failures + (pcall(function() _root.a[long] = 5 end) and 0 or 1)
          end
          return failures .. " " .. tostring(_root.a[long]) .. " " .. _root.a.t.text
        end)");
    ASSERT_NE(view, nullptr);
    // Four calls fail in each of 20 rounds, which makes 80: pcall answers false, and "and 0 or 1"
    // turns that into 1. Reading the unknown long name gives nil, where writing it is an error.
    EXPECT_EQ(view->Invoke("run", nullptr, 0), Value::WideString(u"80 nil ünï"));
    EXPECT_TRUE(log.lines.empty()) << log.All();
}

// The stop request below is a lambda without captures, so the flag it shares with the host's
// Callback lives outside the test.
bool g_stop = false;

TEST_F(ScriptBudget, AStopRequestEndsTheRunningScriptAndRunsNoOther) {
    ScriptLimits limits;
    // 2^50 instructions are out of reach in a test's time, so it is the stop request that must end
    // the spin, not a budget.
    limits.instructionsPerCall = limits.instructionsPerFrame = uint64_t{1} << 50;
    loader.SetScriptLimits(limits);
    loader.SetStopRequest([] { return g_stop; });
    class Stopper final : public ExternalInterface {
    public:
        void Callback(MovieView&, const char*, const Value*, uint32_t, Value&) override {
            g_stop = true;
        }
    } host;
    auto view = View("", R"(
        function spin() ExternalInterface.call("quit") while true do end end
        function ok() return 7 end)");
    ASSERT_NE(view, nullptr);
    view->SetExternalInterface(&host);
    g_stop = false;
    EXPECT_EQ(view->Invoke("ok", nullptr, 0), Value::Number(7));
    // Were the request not heard, the spin would hold the program until CTest's time limit.
    view->Invoke("spin", nullptr, 0);
    EXPECT_TRUE(view->Invoke("ok", nullptr, 0).IsUndefined());
    // Lowering the flag is enough: the same view answers again without a new frame or a restart.
    g_stop = false;
    EXPECT_EQ(view->Invoke("ok", nullptr, 0), Value::Number(7));
}

TEST_F(ScriptBudget, AFramePostsABoundedNumberOfGameMessages) {
    class Poster final : public ExternalInterface {
    public:
        void Callback(MovieView& view, const char*, const Value* args, uint32_t count,
                      Value& result) override {
            const size_t bytes = count > 0 ? args[0].GetString().size() : 0;
            // Callback can be reached for a refused message too; taking the allowance here decides
            // whether it counts as posted.
            if (view.TakeMessageAllowance(bytes)) {
                ++posted;
            }
            result = Value();
        }
        int posted = 0;
    } host;
    auto view = View("", R"(
        function post(n, size)
          local text = string.rep("m", size)
          for i = 1, n do ExternalInterface.call("sendGameMessage", text) end
        end)");
    ASSERT_NE(view, nullptr);
    view->SetExternalInterface(&host);
    // At ten bytes a message, 64 of them are 640 bytes, so the number of messages is the limit met
    // here.
    const Value many[] = {Value::Number(200000), Value::Number(10)};
    view->Invoke("post", many, 2);
    EXPECT_EQ(host.posted, 64);
    loader.BeginFrame();
    // Four messages of 60 KB make 240 KB and a fifth would make 300 KB, past the 256 KB, so size
    // is the limit met here, long before 64 messages.
    const Value large[] = {Value::Number(100), Value::Number(60 * 1024)};
    view->Invoke("post", large, 2);
    EXPECT_EQ(host.posted, 64 + 4) << "256 KB of messages a frame";
    loader.BeginFrame();
    view->Invoke("post", many, 2);
    EXPECT_EQ(host.posted, 64 + 4 + 64);
    // A limit was met in all three frames, but the log tells of it once.
    EXPECT_EQ(log.Count("game messages"), 1u) << log.All();
}

} // namespace
} // namespace amv::flash::test
