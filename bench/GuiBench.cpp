/*
 * Times one frame of the GUI manager and one expansion of a localized text, each beside a floor
 * that does the essential work by direct calls. GuiFixture serves layouts, movie and script from
 * memory, creates 40 movies and opens ten by message, and its Feed writes the player input that
 * both frame benchmarks consume. TextFixture builds a string table byte by byte and gives it to
 * both the localizer and a bare table. The main function registers the GUI message types before a
 * benchmark runs and destroys the registries after the last one.
 */
#include "core/strings/KRUnicodeString.h"
#include "core/util/FrameClock.h"
#include "core/util/IFrameTimeSource.h"
#include "messages/GuiMessageTypes.h"
#include "messages/KRGUIMessage.h"
#include "messages/KRMessageFactory.h"
#include "messages/KRMessageManager.h"
#include "messages/KRMessageTypeRegistry.h"
#include "messages/MessageTypeIds.h"
#include "messages/MessageTypeModuleList.h"
#include "platform/flash/MovieView.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/StringPropertyValues.h"
#include "ui/GUIMovie.h"
#include "ui/GuiManager.h"
#include "ui/KRUITextLocalizer.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The interface against floors:
//   ManagerUpdate  GuiManager::Update over 40 movies (10 shown, the top one modal) and 4
//                  players' input records, against advancing the same 10 views, setting their
//                  viewports and feeding the modal one the same pointers and button directly;
//   Translate      a 200-character text holding 10 references expanded by the localizer,
//                  against the 10 table look-ups alone.
// Run with --benchmark_repetitions=10 and compare the medians and minimums.

namespace {

class StepClock final : public FrameClock {
public:
    // The source never moves, so the frame step is set by hand to 1/60 second, the same step the
    // floor passes to Advance.
    StepClock() : FrameClock(&m_source, 0) { SetDeltaTime(1.0f / 60.0f); }

private:
    class Still final : public IFrameTimeSource {
    public:
        uint32_t GetMilliseconds() override { return 0; }
    };
    Still m_source;
};

class Display final : public IDisplayProvider {
public:
    void GetDisplayRect(GuiRect& out) override { out = GuiRect{0, 0, 1280, 720}; }
};

KRPropertyValueRef* MapValue(KRPropertyMap* map) {
    return KRPropertyValueRef::Make(new MapPropertyValue(map));
}

// Serves maps and raw bytes from memory under exact path keys, so these requests need no disk. An
// unknown path gives an empty pointer or false, and a failed raw request leaves the output
// untouched.
class Resources final : public IGuiResources {
public:
    KRIntrusivePointer<IKRPropertyContainer>
    RequestPropertyMap(const std::u16string& path) override {
        const auto it = maps.find(path);
        return it != maps.end() ? KRIntrusivePointer<IKRPropertyContainer>(it->second.Get())
                                : KRIntrusivePointer<IKRPropertyContainer>();
    }
    bool RequestRaw(const std::u16string& path, std::vector<uint8_t>& out) override {
        const auto it = raw.find(path);
        if (it == raw.end()) {
            return false;
        }
        out.assign(it->second.begin(), it->second.end());
        return true;
    }
    KRIntrusivePointer<KRURefCounted> RequestTexture(const std::u16string&) override { return {}; }

    std::map<std::u16string, KRIntrusivePointer<KRPropertyMap>> maps;
    std::map<std::u16string, std::string> raw;
};

// The button lies inside the panel, so its offsets add up: x runs from 100 + 20 = 120 to 240 and y
// from 60 + 140 = 200 to 240 in the movie's 640 x 360 space.
const char kMovie[] = R"(<movie width="640" height="360" frameRate="30" script="m.lua">
  <sprite name="panel" x="100" y="60">
    <shape name="back" kind="rect" width="300" height="200" color="#c0203040"/>
    <shape name="button" kind="roundrect" x="20" y="140" width="120" height="40" radius="8" color="#ff80a0c0"/>
  </sprite>
</movie>)";
// Each handled action adds one to n, which the benchmarks read back as the "actions" counter.
const char kScript[] = R"(n = 0
function handleInputAction(a, p, s) n = n + 1 end
function initialize() end)";

struct GuiFixture {
    // The resources and input records are filled before the manager is created, since it may read
    // them as soon as it gets the context.
    GuiFixture() {
        resources.raw[u"m.xml"] = kMovie;
        resources.raw[u"m.lua"] = kScript;
        KRIntrusivePointer<KRPropertyVector> mapping(new KRPropertyVector());
        KRIntrusivePointer<KRPropertyMap> actions(new KRPropertyMap());
        KRIntrusivePointer<KRPropertyVector> actionList(new KRPropertyVector());
        auto* up = new KRPropertyMap();
        // Key 3 is the one Feed toggles in current[3]; the floor sends the same "Up" action by
        // hand.
        KRPropertyMap::SetInt(*up, StringToken("GUIKeyID"), 3);
        KRPropertyMap::SetStringToken(*up, StringToken("GUIKeyAction"), StringToken("Up"));
        actionList->AppendValue(16, MapValue(up));
        actions->Set(StringToken("GUIInputActions"),
                     KRPropertyValueRef::Make(new VectorPropertyValue(actionList.Get())));
        resources.maps[u"Input"] = actions;
        for (int i = 0; i < 40; ++i) {
            // Counting from 100 gives names of equal length, Movie100 to Movie139, and the first
            // layout is filed under LayoutMovie100. Widening character by character works because
            // the names are plain ASCII.
            const std::string name = "Movie" + std::to_string(100 + i);
            const std::u16string file = u"Layout" + std::u16string(name.begin(), name.end());
            KRIntrusivePointer<KRPropertyMap> layout(new KRPropertyMap());
            KRPropertyMap::SetStringToken(*layout, StringToken("GUILayoutType"),
                                          StringToken("flash"));
            auto* general = new KRPropertyMap();
            KRPropertyMap::SetFloat(*general, StringToken("GUIZDepth"), static_cast<float>(i));
            // Only the last movie is modal, and it also has the greatest depth, 39, so among the
            // ten shown it is the one on top.
            KRPropertyMap::SetBool(*general, StringToken("GUIModal"), i == 39);
            layout->Set(StringToken("GUIGeneralData"), MapValue(general));
            auto* flash = new KRPropertyMap();
            KRPropertyMap::SetStringToken(*flash, StringToken("GUIMovieFileName"),
                                          StringToken("m.xml"));
            KRPropertyMap::SetUnicodeString(*flash, StringToken("GUIInputActionFileName"),
                                            KRUnicodeString(u"Input"));
            layout->Set(StringToken("GUIFlashData"), MapValue(flash));
            resources.maps[file] = layout;
            auto* entry = new KRPropertyMap();
            KRPropertyMap::SetStringToken(*entry, StringToken("GUIName"),
                                          StringToken(name.c_str()));
            KRPropertyMap::SetUnicodeString(*entry, StringToken("GUIFileName"),
                                            KRUnicodeString(file.c_str()));
            mapping->AppendValue(16, MapValue(entry));
            names.push_back(name);
        }
        KRIntrusivePointer<KRPropertyMap> config(new KRPropertyMap());
        config->Set(StringToken("GUILayoutFileMapping"),
                    KRPropertyValueRef::Make(new VectorPropertyValue(mapping.Get())));
        resources.maps[u"Config/UI/GUIManagerConfig.xml"] = config;
        inputs.resize(4);
        // The context holds addresses of fixture members. They are declared before the manager and
        // so are destroyed after it, an order to keep when members are added. One StepClock serves
        // as both real and game time.
        GuiContext context;
        context.messages = &messages;
        context.messageFactory = &KRMessageFactory::Instance();
        context.display = &display;
        context.displaySettings = {1280, 720};
        context.resources = &resources;
        context.inputs = &inputs;
        context.realTimeClock = &clock;
        context.gameClock = &clock;
        context.locale = &locale;
        manager.reset(GuiManager::Create(context));
        manager->CreateAllMovies();
        // Opens Movie130 to Movie139 through the message bus and keeps their views in that order,
        // so views.back() belongs to the modal movie.
        for (int i = 30; i < 40; ++i) {
            KRIntrusivePointer<KRMessage> open(
                new KRGUIMessage(MsgType::OpenGUI, StringToken(names[i].c_str())));
            messages.Send(open.Get());
            views.push_back(
                dynamic_cast<GUIMovie*>(manager->FindMovie(StringToken(names[i].c_str())))
                    ->GetView());
        }
    }
    // Pointers that move and a button that toggles, as players' input does.
    void Feed(uint32_t frame) {
        for (size_t p = 0; p < inputs.size(); ++p) {
            // The remainders keep the pointers within the 1280 x 720 display: in frame 200 player
            // 0 is at x = 1400 % 1280 = 120 and y = 600.
            inputs[p].cursorX = static_cast<int32_t>((frame * 7 + p * 300) % 1280);
            inputs[p].cursorY = static_cast<int32_t>((frame * 3 + p * 150) % 720);
            // The button is down on every other frame, for players 0 and 2 on even frames and for
            // 1 and 3 on odd ones, so two players press in each frame.
            inputs[p].current[3] = (frame + p) % 2 == 0;
        }
    }

    KRMessageManager messages;
    Display display;
    Resources resources;
    std::vector<GuiInputRecord> inputs;
    StepClock clock;
    StringToken locale{"US"};
    std::unique_ptr<GuiManager> manager;
    std::vector<std::string> names;
    std::vector<amv::flash::MovieView*> views;
};

void BM_ManagerUpdate(benchmark::State& state) {
    GuiFixture fixture;
    uint32_t frame = 0;
    for (auto _ : state) {
        fixture.Feed(frame++);
        fixture.manager->Update();
    }
    // Set against the floor's counter, this shows whether the presses reached the script. The two
    // runs may differ in iterations, so compare the counts per iteration.
    state.counters["actions"] = fixture.views.back()->GetVariable("n").GetNumber();
}
BENCHMARK(BM_ManagerUpdate);

void BM_ManagerUpdateFloor(benchmark::State& state) {
    GuiFixture fixture;
    uint32_t frame = 0;
    amv::flash::Viewport viewport;
    viewport.bufferWidth = viewport.width = 1280;
    viewport.bufferHeight = viewport.height = 720;
    amv::flash::MovieView* modal = fixture.views.back();
    std::vector<amv::flash::Value> args{amv::flash::Value::String("Up"),
                                        amv::flash::Value::Number(0),
                                        amv::flash::Value::Boolean(true)};
    for (auto _ : state) {
        fixture.Feed(frame);
        for (amv::flash::MovieView* view : fixture.views) {
            view->Advance(1.0f / 60.0f, 2);
            view->SetViewport(viewport);
            view->SetBackgroundAlpha(0.0f);
        }
        for (size_t p = 0; p < fixture.inputs.size(); ++p) {
            GuiInputRecord& record = fixture.inputs[p];
            const auto x = static_cast<float>(record.cursorX);
            const auto y = static_cast<float>(record.cursorY);
            modal->SetMouseState(static_cast<uint32_t>(p), x, y, record.mouseButtons);
            modal->HandleMouseMove(static_cast<uint32_t>(p), x, y);
            // The action fires on the press, as the layout's input action asks.
            if (record.current[3] && !record.previous[3]) {
                args[1] = amv::flash::Value::Number(static_cast<double>(p));
                args[2] = amv::flash::Value::Boolean(record.current[3]);
                modal->Invoke("handleInputAction", args.data(), 3);
            }
            benchmark::DoNotOptimize(modal->HitTest(x, y));
            // Kept for last: the press test compares this frame with the one before, and copying
            // earlier would make the two equal, so no action would fire.
            record.previous = record.current;
        }
        ++frame;
    }
    state.counters["actions"] = modal->GetVariable("n").GetNumber();
}
BENCHMARK(BM_ManagerUpdateFloor);

// Ten names, each a short text, and a 200-character text that refers to each once.
struct TextFixture {
    TextFixture() {
        // The table starts with four header bytes, followed by ten records of 24 bytes: a
        // zero-padded 20-byte name and a 4-byte offset. The text area therefore begins at byte 4 +
        // 240 = 244.
        std::vector<uint8_t> bytes = {1, 0, 10, 0};
        std::u16string area;
        for (int i = 0; i < 10; ++i) {
            char name[20] = {};
            std::snprintf(name, sizeof(name), "UI_T_%02d", i);
            bytes.insert(bytes.end(), name, name + 20);
            // The offset counts 16-bit characters from the start of the text area and points at
            // the length character stored before the text. Each entry takes 1 + 5 characters, so
            // the name with i = 3 gets offset 18.
            const uint32_t offset = static_cast<uint32_t>(area.size());
            for (int b = 0; b < 4; ++b) {
                bytes.push_back(static_cast<uint8_t>(offset >> (8 * b)));
            }
            const std::u16string text =
                u"word" + std::u16string(1, static_cast<char16_t>(u'a' + i));
            area.push_back(static_cast<char16_t>(text.size()));
            area += text;
            names.emplace_back(name);
            // One piece such as "{id:UI_T_00} plain " has 19 characters, so ten make 190 and the
            // padding below adds ten dots.
            text16 += u"{id:" + std::u16string(name, name + std::strlen(name)) + u"} plain ";
        }
        for (char16_t c : area) {
            bytes.push_back(static_cast<uint8_t>(c));
            bytes.push_back(static_cast<uint8_t>(c >> 8));
        }
        while (text16.size() < 200) {
            text16 += u'.';
        }
        // The key carries the language as a folder, while AddTable gets the bare file name, so
        // this prefix must agree with the language member.
        file.raw[u"US/Bench.stb"] = std::string(bytes.begin(), bytes.end());
        localizer = std::make_unique<KRUITextLocalizer>(nullptr, &file, &language, nullptr);
        localizer->AddTable(u"Bench.stb");
        table.Load(bytes.data(), bytes.size());
    }
    Resources file;
    StringToken language{"US"};
    std::unique_ptr<KRUITextLocalizer> localizer;
    KRUIStringTable table;
    std::vector<StringToken> names;
    std::u16string text16;
};

void BM_Translate(benchmark::State& state) {
    TextFixture fixture;
    std::u16string out;
    for (auto _ : state) {
        fixture.localizer->Translate(fixture.text16, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["chars"] = static_cast<double>(fixture.text16.size());
}
BENCHMARK(BM_Translate);

void BM_TranslateFloor(benchmark::State& state) {
    TextFixture fixture;
    std::u16string out;
    for (auto _ : state) {
        // Ten look-ups make one iteration, matching the ten references in one Translate call.
        for (const StringToken& name : fixture.names) {
            fixture.table.Lookup(name, out);
            benchmark::DoNotOptimize(out.data());
        }
    }
}
BENCHMARK(BM_TranslateFloor);

} // namespace

int main(int argc, char** argv) {
    // A main of its own is needed because the message types must be registered before a fixture
    // sends OpenGUI. If the module list cannot be built, the program ends with 1 before it
    // registers or runs anything.
    MessageTypeModuleList modules;
    if (!modules.Build(new GuiMessageTypes(), nullptr, nullptr)) {
        return 1;
    }
    modules.RegisterAll(KRMessageTypeRegistry::Instance(), KRMessageFactory::Instance());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    KRMessageTypeRegistry::DestroyInstance();
    KRMessageFactory::DestroyInstance();
    return 0;
}
