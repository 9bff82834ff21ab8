/*
 * Drives a view's Lua script from outside and checks what comes back, what is logged and, where a
 * hang is the risk, that it ends within 20 seconds. A test builds a view from an XML body and a
 * script, then calls functions with Invoke, reads or sets values by path and moves time with
 * Advance. Calls the script makes to ExternalInterface reach a host object, which is set on the
 * view first and may call back into it. Script limits go to the loader before the view is built.
 */
#include "FlashTestSupport.h"

#include <chrono>

namespace amv::flash::test {
namespace {

class Script : public KitTest {};

// Keeps the method names of all calls but the arguments of the last one alone, and gives the same
// answer to each call.
class HostRecorder final : public ExternalInterface {
public:
    void Callback(MovieView&, const char* method, const Value* args, uint32_t count,
                  Value& result) override {
        methods.emplace_back(method);
        received.assign(args, args + count);
        result = answer;
    }
    std::vector<std::string> methods;
    std::vector<Value> received;
    Value answer;
};

TEST_F(Script, EachValueTypeCrossesBothWaysIntact) {
    auto view = View("", R"(
        function echo(...) return ... end
        function kinds(a, b, c, d, e)
          return type(a) .. " " .. type(b) .. " " .. type(c) .. " " .. type(d) .. " " .. type(e)
        end
        function call(...) return ExternalInterface.call("toHost", ...) end)");
    ASSERT_NE(view, nullptr);
    // The last text holds accents, characters beyond Latin and one that takes a surrogate pair in
    // UTF-16, so a conversion that went unit by unit would damage it.
    const Value args[] = {Value(), Value::Boolean(true), Value::Number(-2.5),
                          Value::String("plain"),
                          Value::WideString(u"Zoo \u00fcber \u52d5\u7269 \U0001F418")};
    EXPECT_EQ(view->Invoke("kinds", args, 5), Value::String("nil boolean number string string"));
    for (const Value& v : args) {
        EXPECT_EQ(view->Invoke("echo", &v, 1), v);
    }

    HostRecorder host;
    host.answer = Value::WideString(u"\u00e9t\u00e9");
    view->SetExternalInterface(&host);
    // The host's answer makes two crossings: into the script as the result of
    // ExternalInterface.call, then out again as the result of Invoke.
    EXPECT_EQ(view->Invoke("call", args, 5), host.answer);
    ASSERT_EQ(host.methods, std::vector<std::string>{"toHost"});
    // The first argument is nil and must still be counted; the method name is not among the
    // arguments.
    ASSERT_EQ(host.received.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(host.received[i], args[i]) << i;
    }
    EXPECT_TRUE(log.lines.empty()) << log.All();
}

TEST_F(Script, InvokeOfAMissingFunctionAnswersUndefinedWithOneLine) {
    auto view = View("", "x = 1");
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->Invoke("nothing", nullptr, 0).IsUndefined());
    EXPECT_TRUE(view->Invoke("x", nullptr, 0).IsUndefined());
    ASSERT_EQ(log.lines.size(), 2u) << log.All();
    EXPECT_EQ(log.lines[0], "test.xml: Invoke: no function 'nothing'");
}

TEST_F(Script, VariablesReachTheTreeFirstThenTheScript) {
    auto view = View(R"(<sprite name="panel"><text name="title" text="old"/></sprite>)",
                     "score = 3 settings = { volume = 0.5 }\nfunction title() return "
                     "_root.panel.title.text end");
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->SetVariable("_root.panel.title.text", Value::WideString(u"new \u00e9")));
    EXPECT_EQ(view->Invoke("title", nullptr, 0), Value::WideString(u"new \u00e9"));
    EXPECT_EQ(view->GetVariable("_root.panel.title.text"), Value::WideString(u"new \u00e9"));
    // A string written to a numeric property is converted: "12.5" reads back as the number 12.5.
    EXPECT_TRUE(view->SetVariable("_root.panel.x", Value::String("12.5")));
    EXPECT_EQ(view->GetVariable("_root.panel.x"), Value::Number(12.5));
    EXPECT_EQ(view->GetVariable("score"), Value::Number(3));
    EXPECT_TRUE(view->SetVariable("settings.volume", Value::Number(0.25)));
    EXPECT_EQ(view->GetVariable("settings.volume"), Value::Number(0.25));
    // Reading through a missing step gives undefined, while writing through one is refused:
    // SetVariable does not create the tables in between.
    EXPECT_TRUE(view->GetVariable("settings.nothing.deeper").IsUndefined());
    EXPECT_FALSE(view->SetVariable("nothing.deeper", Value::Number(1)));
}

TEST_F(Script, AChildWinsOverTheObjectsOwnPropertiesAndMethods) {
    // Children named like the object's own name, text, visibility and methods; "_name" is
    // always the object's own name, and a name no child takes stays the object's property.
    auto view = View(R"(<sprite name="card"><text name="name" text="Pip"/>
                          <sprite name="visible"/><sprite name="remove"/>
                          <text name="x" text="left"/></sprite>
                        <sprite name="plain"/>)",
                     R"(
        function run()
          _root.card.name.text = "Bramble"
          return _root.card.name.text .. " " .. _root.card._name .. " " ..
                 tostring(_root.card.visible) .. " " .. tostring(_root.card.remove) .. " " ..
                 _root.card.x.text .. " " .. _root.plain.name .. " " .. _root.plain._name .. " " ..
                 type(_root.plain.remove)
        end)");
    ASSERT_NE(view, nullptr);
    // In card, visible and remove are children and print as node paths, and x leads to the child
    // whose text is "left". The sprite plain has no children, so name is its own name and remove
    // is still the method.
    EXPECT_EQ(view->Invoke("run", nullptr, 0),
              Value::String(
                  "Bramble card _root.card.visible _root.card.remove left plain plain function"))
        << log.All();
    EXPECT_EQ(view->GetVariable("_root.card.name.text"), Value::WideString(u"Bramble"));
    EXPECT_EQ(view->GetVariable("_root.card._name"), Value::String("card"));
    EXPECT_TRUE(log.lines.empty()) << log.All();
}

struct Escape {
    const char* name;
    const char* body;
    const char* logged;
};

TEST_F(Script, EscapesAndHangsEndInBoundedTimeAndTheViewStillAnswers) {
    // The first five rows reach for library functions the script is not given, so they fail on
    // nil. In the loop behind pcall, the budget's error has to get past the inner pcall, or the
    // outer loop would start another round for ever.
    const Escape escapes[] = {
        {"io", "return io.open('/etc/passwd')", "attempt to index a nil value"},
        {"os.execute", "return os.execute('true')", "attempt to index a nil value"},
        {"require", "return require('os')", "attempt to call a nil value"},
        {"load", "return load('return 1')()", "attempt to call a nil value"},
        {"dofile", "return dofile('/etc/passwd')", "attempt to call a nil value"},
        {"endless loop", "while true do end", "instruction budget exhausted"},
        {"loop behind pcall", "while true do pcall(function() while true do end end) end",
         "instruction budget exhausted"},
        {"recursion", "local function f(n) return 1 + f(n + 1) end return f(1)", ""},
        {"giant string", "return string.rep('x', 1 << 30)", "not enough memory"},
        {"doubling string", "local s = 'x' while true do s = s .. s end", "not enough memory"},
        {"endless table", "local t = {} local i = 0 while true do i = i + 1 t[i] = {i} end", ""},
        {"pattern bomb", "return string.rep('a', 40000):find(string.rep('a*', 20) .. 'b')",
         "pattern too costly for a text of 40000 bytes"},
    };
    for (const Escape& e : escapes) {
        log.lines.clear();
        auto view =
            View("", std::string("function run() ") + e.body + " end\nfunction ok() return 7 end");
        ASSERT_NE(view, nullptr) << e.name;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(view->Invoke("run", nullptr, 0).IsUndefined()) << e.name;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << e.name;
        ASSERT_EQ(log.lines.size(), 1u) << e.name << "\n" << log.All();
        EXPECT_NE(log.lines[0].find("script: run: "), std::string::npos) << log.lines[0];
        EXPECT_NE(log.lines[0].find(e.logged), std::string::npos) << e.name << ": " << log.lines[0];
        EXPECT_EQ(view->Invoke("ok", nullptr, 0), Value::Number(7)) << e.name;
    }
}

TEST_F(Script, PatternsStillMatchWhereTheirCostIsBounded) {
    auto view = View("", R"(function run(s)
        local a, b = s:find("%d+")
        local trimmed = s:match("^%s*(.-)%s*$")
        local n = select(2, s:gsub("[%-%*]", "!"))
        return a .. b .. "|" .. trimmed .. "|" .. n .. "|" .. tostring(s:find("*", 1, true))
      end)");
    ASSERT_NE(view, nullptr);
    const Value text = Value::String("  ab 123 -*  ");
    // By position, the text has "ab" at 3 and 4, the digits at 6 to 8, "-" at 10 and "*" at 11. So
    // the first find gives 6 and 8, joined to "68"; gsub replaces 2 characters; the plain find
    // returns 11 twice and tostring takes the first.
    EXPECT_EQ(view->Invoke("run", &text, 1), Value::String("68|ab 123 -*|2|11"));
    EXPECT_TRUE(log.lines.empty()) << log.All();
}

TEST_F(Script, NoFinalizerCanHangTheClose) {
    auto view = View("", R"(
        function arm()
          setmetatable({}, { __gc = function() while true do end end })
          for i = 1, 10 do setmetatable({}, { __gc = function() local s = 'x' while true do s = s .. s end end }) end
        end)");
    ASSERT_NE(view, nullptr);
    // Lua runs finalizers with its hooks off, so none may be set at all.
    view->Invoke("arm", nullptr, 0);
    EXPECT_TRUE(log.Has("script: arm: test.lua:3: finalizers (__gc) are not allowed")) << log.All();
    const auto start = std::chrono::steady_clock::now();
    view.reset(); // lua_close runs every finalizer
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST_F(Script, TheBudgetIsPerCallAndNotInheritedThroughTheHost) {
    ScriptLimits limits;
    // One call of work takes about 60,000 instructions and fits, while five together, about
    // 300,000, would not if the calls shared this budget.
    limits.instructionsPerCall = 200000;
    loader.SetScriptLimits(limits);
    class Reenter final : public ExternalInterface {
    public:
        void Callback(MovieView& view, const char*, const Value*, uint32_t,
                      Value& result) override {
            // Runs inside the script's own call, so each level of spin puts another Invoke on the
            // stack. With a fresh budget at each level, no budget would hold the nesting back.
            result = view.Invoke("spin", nullptr, 0);
        }
    } host;
    auto view = View("", R"(
        function work() local n = 0 for i = 1, 30000 do n = n + i end return n end
        function spin() local i = 0 while true do i = i + ExternalInterface.call("again") end end)");
    ASSERT_NE(view, nullptr);
    view->SetExternalInterface(&host);
    // Many calls that each fit the budget all succeed.
    for (int i = 0; i < 5; ++i) {
        // The sum of 1 to 30,000 is 30,000 * 30,001 / 2 = 450,015,000.
        EXPECT_EQ(view->Invoke("work", nullptr, 0), Value::Number(450015000.0));
    }
    // A script that calls itself back through the host shares one budget.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(view->Invoke("spin", nullptr, 0).IsUndefined());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_EQ(view->Invoke("work", nullptr, 0), Value::Number(450015000.0));
}

TEST_F(Script, TweensRunOnTheClockAndAdvanceIsCutIndependent) {
    const char* body = R"(<sprite name="a"/><sprite name="b"/>)";
    const char* script = R"(
        log = ""
        function start()
          tween(_root.a, "x", 100, 1.0, "linear", function()
            log = log .. "a@" .. getTimer() .. " "
            tween(_root.a, "y", 50, 0.5, "easeInOut", function() log = log .. "y@" .. getTimer() .. " " end)
          end)
          tween(_root.b, "alpha", 0, 0.25, "easeOut")
        end)";
    // Two views of the same source: one gets its 1.2 s at once, the other in two halves, and both
    // must end up equal, the log text with its times included.
    auto one = View(body, script);
    auto two = View(body, script);
    ASSERT_TRUE(one && two);
    one->Invoke("start", nullptr, 0);
    two->Invoke("start", nullptr, 0);
    // Advance(0) starts the tweens without moving time.
    one->Advance(0);
    EXPECT_EQ(one->GetTime(), 0.0);
    EXPECT_EQ(one->FindNode("a")->x, 0.0f);
    // Catch-up is capped: 30 frames a second, at most 60 frames in one advance.
    one->Advance(1.2f, 60);
    two->Advance(0.6f, 60);
    two->Advance(0.6f, 60);
    for (const char* p : {"_root.a.x", "_root.a.y", "_root.b.alpha", "log"}) {
        const Value a = one->GetVariable(p), b = two->GetVariable(p);
        EXPECT_EQ(a, b) << p;
    }
    EXPECT_EQ(one->FindNode("a")->x, 100.0f);
    // The y tween is armed at 1.0 s, so at 1.2 s it is 0.4 of the way: 2 * 0.4 * 0.4 = 0.32, and
    // 0.32 * 50 = 16.
    EXPECT_NEAR(one->FindNode("a")->y, 16.0f, 1e-3f); // eased in, 0.2 s into 0.5 s
    EXPECT_EQ(one->GetVariable("log"), Value::String("a@1000 "));
    one->Advance(10.0f, 2); // two frames at most
    EXPECT_NEAR(one->GetTime(), 1.2 + 2.0 / 30.0, 1e-6);
    one->Advance(1.0f, 60);
    EXPECT_EQ(one->GetVariable("log"), Value::String("a@1000 y@1500 "));
    EXPECT_EQ(one->TweenCount(), 0u);
}

TEST_F(Script, EndlessTweenChainsStayBoundedPerAdvance) {
    auto view = View(R"(<sprite name="a"/>)", R"(
        n = 0
        local function again() n = n + 1 tween(_root.a, "x", n, 0, "linear", again) end
        function start() again() end)");
    ASSERT_NE(view, nullptr);
    view->Invoke("start", nullptr, 0);
    const auto start = std::chrono::steady_clock::now();
    view->Advance(0.1f);
    view->Advance(0.1f);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    // Two advances of 0.1 s are six frames. With one completion a frame n would stop near 7, so
    // more than 100 shows that a chain goes on inside a frame before it is cut off.
    EXPECT_GT(view->GetVariable("n").GetNumber(), 100.0);
    EXPECT_LE(view->TweenCount(), 1u);
}

TEST_F(Script, RestartBuildsAFreshTreeAndStateAtTimeZero) {
    auto view = View(R"(<sprite name="a" x="5"/>)", R"(
        count = 0
        function bump() count = count + 1 _root.a.x = 99 tween(_root.a, "y", 10, 1) end)");
    ASSERT_NE(view, nullptr);
    view->Invoke("bump", nullptr, 0);
    view->Advance(0.5f);
    // By now count is 1, x is 99 and a tween is halfway. Restart runs the script's top level again
    // and rebuilds the nodes from the XML, so the node is looked up anew below.
    view->Restart();
    EXPECT_EQ(view->GetTime(), 0.0);
    EXPECT_EQ(view->GetVariable("count"), Value::Number(0));
    EXPECT_EQ(view->FindNode("a")->x, 5.0f);
    EXPECT_EQ(view->TweenCount(), 0u);
}

TEST_F(Script, ARestartAskedFromInsideTheScriptWaitsForItToReturn) {
    class Restarter final : public ExternalInterface {
    public:
        void Callback(MovieView& view, const char*, const Value*, uint32_t, Value&) override {
            // Called while go is still running in the script state that a restart replaces, hence
            // the wait.
            view.Restart();
        }
    } host;
    auto view = View(R"(<sprite name="a"/>)", R"(
        count = 0
        function go() count = count + 1 ExternalInterface.call("restart") _root.a.x = 5 return count end)");
    ASSERT_NE(view, nullptr);
    view->SetExternalInterface(&host);
    EXPECT_EQ(view->Invoke("go", nullptr, 0), Value::Number(1));
    EXPECT_EQ(view->GetVariable("count"), Value::Number(0));
    // The 5 that go wrote after asking for the restart went to the old tree. The new one starts
    // from the XML, which gives no x, so it reads 0.
    EXPECT_EQ(view->FindNode("a")->x, 0.0f);
}

TEST_F(Script, RemovedObjectsFailGracefully) {
    auto view = View(R"(<sprite name="a"><sprite name="b"/></sprite>)", R"(
        function go() local b = _root.a.b _root.a:remove() return b.x end
        function traceIt() trace("hello", 1, true) end)");
    ASSERT_NE(view, nullptr);
    // The script still holds b when its parent is removed; reading b.x then raises an error, which
    // ends go with undefined.
    EXPECT_TRUE(view->Invoke("go", nullptr, 0).IsUndefined());
    EXPECT_TRUE(log.Has("the display object was removed")) << log.All();
    EXPECT_EQ(view->FindNode("a"), nullptr);
    view->Invoke("traceIt", nullptr, 0);
    EXPECT_TRUE(log.Has("trace: hello 1 true")) << log.All();
}

} // namespace
} // namespace amv::flash::test
