/*
 * Exercises the border between a movie's script and the game: script calls that post messages or
 * read game data, actions the game forces on a movie, and the helpers that convert arguments, find
 * images and files, build URLs and pass on log lines. The bridge tests share a world with one open
 * movie, "Screen". A posted message waits in the queue until world.messages.Update(), while a
 * directed or sent one arrives during the call, so checks must be placed accordingly. The helper
 * tests build their objects directly, without that world.
 */
#include "../UiTestSupport.h"

#include "RecordingLog.h"

#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/ScalarPropertyValues.h"
#include "properties/StringPropertyValues.h"
#include "properties/TokenPropertyValues.h"
#include "ui/gfx/GFxRALImageInfo.h"

#include <cmath>
#include <limits>

namespace {

using amv::flash::Value;
using gui_test::GuiWorld;
using gui_test::LayoutOptions;

// The types list gets an entry for every message heard, the payloads list just for those with a
// property map, so their indexes need not match. The smart pointer keeps a payload readable after
// its message has gone.
class Recorder final : public KRUListener {
public:
    using KRUListener::KRUListener;
    void OnMessage(KRMessage* message) override {
        types.push_back(message->GetTypeId());
        if (message->IsPropertyMapMessage()) {
            payloads.emplace_back(static_cast<KRPropertyMapMessage*>(message)->GetPayload());
        }
    }
    std::vector<int32_t> types;
    std::vector<KRIntrusivePointer<KRPropertyMap>> payloads;
};

class BridgeTest : public ::testing::Test {
protected:
    BridgeTest() {
        world.AddLayout("Screen", LayoutOptions{});
        world.Make();
        world.Open("Screen");
        movie = world.Movie("Screen");
        view = movie->GetView();
    }
    // The first argument names the game function the script should call, and the rest are passed
    // on to it. Its answer comes back as the result, undefined when, for instance, getGameData
    // finds nothing.
    Value Call(std::vector<Value> args) {
        return view->Invoke("call", args.data(), static_cast<uint32_t>(args.size()));
    }

    GuiWorld world;
    GUIMovie* movie = nullptr;
    amv::flash::MovieView* view = nullptr;
};

TEST_F(BridgeTest, GameMessagesFromTheMovie) {
    Recorder heard(&world.messages);
    world.messages.Subscribe(MsgType::GUIDialogBoxPoppedUp, &heard);
    world.messages.Subscribe(MsgType::GUIChangeColor, &heard);
    const std::string popped = R"(<Message type="GUIDialogBoxPoppedUp"/>)";
    Call({Value::String("sendGameMessage"), Value::String(popped)});
    Call({Value::String("sendGameMessage"), Value::String("<Message type=")}); // malformed
    Call({Value::String("sendGameMessage"),
          Value::String(R"(<Message type="NoSuch"/>)")}); // no type
    Call({Value::String("sendGameMessage"), Value::Number(3)});
    Call({Value::String("sendGameMessage"),
          Value::String("<M type=\"GUIDialogBoxPoppedUp\" x=\"" + std::string(70000, 'a') +
                        "\"/>")});    // huge
    EXPECT_TRUE(heard.types.empty()); // posted: delivered at the next message step
    world.messages.Update();
    EXPECT_EQ(heard.types, std::vector<int32_t>{MsgType::GUIDialogBoxPoppedUp});

    // With the movie's data: one argument does nothing, two copy the data in.
    heard.types.clear();
    KRPropertyMap::SetInt(*movie->GetData(), StringToken("Score"), 4);
    const std::string color = R"(<Message type="GUIChangeColor"/>)";
    Call({Value::String("SendGameMessageWithPropertyData"), Value::String(color)});
    // The extra argument is an undefined value: its presence is what counts, not what it holds.
    // The movie's data, with Score 4, then arrives in the payload.
    Call({Value::String("SendGameMessageWithPropertyData"), Value::String(color), Value()});
    world.messages.Update();
    ASSERT_EQ(heard.types, std::vector<int32_t>{MsgType::GUIChangeColor});
    EXPECT_EQ(*KRPropertyMap::FindValue<int32_t>(*heard.payloads.back(), StringToken("Score")), 4);
    EXPECT_STREQ(gui_props::GetToken(*heard.payloads.back(), "GUIName").CStr(), "Screen");
}

// Text a player typed is rarely ASCII: the script hands such a message over as a wide string,
// which reaches the game all the same (the booted park's name shows its text arrives whole).
TEST_F(BridgeTest, AMessageHoldingTextBeyondAsciiArrives) {
    Recorder heard(&world.messages);
    world.messages.Subscribe(MsgType::ZooHubGUIAction, &heard);
    Call({Value::String("sendGameMessage"),
          Value::WideString(
              u"<Message type=\"ZooHubGUIAction\"><Property name=\"ZooName\" "
              u"type=\"unicodestring\" val=\"Zoo \u00fcber \u52d5\u7269\"/></Message>")});
    world.messages.Update();
    EXPECT_EQ(heard.types, std::vector<int32_t>{MsgType::ZooHubGUIAction});
}

// Both 42 and 0 are listened to. 42.9 is cut to 42 and heard, whereas 4294967338 is 2^32 + 42,
// which would become 42 if merely narrowed to 32 bits, and must be dropped. The listener at 0
// would catch a bad number that ended up as 0, so NaN, infinity and the string "42" must add
// nothing, while -0.5 does truncate to 0 and is heard.
TEST_F(BridgeTest, DirectedMessagesGoToTheTruncatedTargetOrNowhere) {
    Recorder heard(&world.messages);
    world.messages.SubscribeTarget(42, MsgType::GUIDialogBoxPoppedUp, &heard);
    world.messages.SubscribeTarget(0, MsgType::GUIDialogBoxPoppedUp, &heard);
    const Value xml = Value::String(R"(<Message type="GUIDialogBoxPoppedUp"/>)");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        Value target;
        // A running total, not a count per case, so the order of the table matters: 1 through the
        // first five cases, 2 after -0.5.
        size_t heardAfter;
    };
    const Case cases[] = {
        {"42.9", Value::Number(42.9), 1},     {"NaN", Value::Number(nan), 1},
        {"infinity", Value::Number(inf), 1},  {"beyond 32 bits", Value::Number(4294967338.0), 1},
        {"a string", Value::String("42"), 1}, {"-0.5", Value::Number(-0.5), 2}};
    for (const Case& c : cases) {
        Call({Value::String("sendDirectedGameMessage"), xml, c.target});
        EXPECT_EQ(heard.types.size(), c.heardAfter) << c.what;
    }
}

TEST_F(BridgeTest, AMoviePostsABoundedNumberOfMessagesEachFrame) {
    Recorder heard(&world.messages);
    world.messages.Subscribe(MsgType::GUIDialogBoxPoppedUp, &heard);
    const Value xml = Value::String(R"(<Message type="GUIDialogBoxPoppedUp"/>)");
    for (int frame = 1; frame <= 2; ++frame) {
        // Of the 200 posts in a frame 64 are delivered, so the total is 64 after the first round
        // and 128 after the second.
        for (int i = 0; i < 200; ++i) {
            Call({Value::String("sendGameMessage"), xml});
        }
        world.messages.Update();
        EXPECT_EQ(heard.types.size(), 64u * static_cast<size_t>(frame));
        world.manager->Update(); // the next frame
    }
}

TEST_F(BridgeTest, GameDataByTypeName) {
    KRPropertyMap& data = *movie->GetData();
    KRPropertyMap::SetBool(data, StringToken("Flag"), true);
    KRPropertyMap::SetInt(data, StringToken("Count"), -3);
    KRPropertyMap::SetUnsignedIntValue(data, StringToken("Id"), 7u);
    KRPropertyMap::SetFloat(data, StringToken("Speed"), 1.5f);
    KRPropertyMap::SetUnicodeString(data, StringToken("Label"), KRUnicodeString(u"Über"));
    struct Case {
        const char* key;
        const char* type;
        Value expected;
    };
    // The type name has to match the stored type, as nothing is converted between them: Count is
    // an int, so asking for a double gives undefined, just as a missing key or an empty type name
    // does. Int, unsigned int and float reach the script as a Number, and 1.5 is exact in both
    // float and double.
    const Case cases[] = {{"Flag", "bool", Value::Boolean(true)},
                          {"Count", "int", Value::Number(-3)},
                          {"Id", "unsigned int", Value::Number(7)},
                          {"Speed", "float", Value::Number(1.5)},
                          {"Label", "string", Value::WideString(u"Über")},
                          {"Count", "double", Value()},
                          {"Missing", "int", Value()},
                          {"Count", "", Value()}};
    for (const Case& c : cases) {
        EXPECT_EQ(Call({Value::String("getGameData"), Value::String(c.key), Value::String(c.type)}),
                  c.expected)
            << c.key << " " << c.type;
    }
    EXPECT_EQ(Call({Value::String("getGameData"), Value::WideString(u"Count"),
                    Value::WideString(u"int")}),
              Value::Number(-3));
    EXPECT_EQ(Call({Value::String("getGameData"), Value::String("Count")}), Value());
}

TEST_F(BridgeTest, CloseRequestsAndCallsFromStrangersAndForcedActions) {
    // "sendCloseMeRequest" posts a "CloseGUI" for the calling movie.
    Call({Value::String("sendCloseMeRequest")});
    world.messages.Update();
    world.manager->Update();
    EXPECT_FALSE(movie->IsOpen());

    // A view that belongs to no movie is ignored.
    amv::flash::Ref<amv::flash::MovieDef> def = amv::flash::Ref<amv::flash::MovieDef>::Adopt(
        world.Host()->GetLoader().CreateMovie("rec.xml"));
    ASSERT_TRUE(def);
    auto stranger = def->CreateInstance();
    // Starting from the number 1 lets the check below show that the callback itself made the
    // result undefined. The empty queue then shows that the message was not posted.
    Value result = Value::Number(1);
    Value args[] = {Value::String(R"(<Message type="CloseGUI" GUIName="Screen"/>)")};
    world.Host()->GetExternalInterface().Callback(*stranger, "sendGameMessage", args, 1, result);
    EXPECT_TRUE(result.IsUndefined());
    EXPECT_EQ(world.messages.GetQueuedCount(), 0u);

    // The game calls a movie's function by name, with or without arguments.
    world.Open("Screen");
    KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
    KRPropertyMap::SetStringToken(*payload, StringToken("GUIName"), StringToken("Screen"));
    KRPropertyMap::SetStringToken(*payload, StringToken("GUIActionToForce"), StringToken("mark"));
    KRIntrusivePointer<KRPropertyVector> params(new KRPropertyVector());
    // The leading number is a type code that decides the conversion: 0 int, 3 bool, 4 string, 5
    // token, 6 unicode string. Code 12 also holds an int here, but the movie receives nil for it,
    // and the argument keeps its place in the list.
    params->AppendValue(0, KRPropertyValueRef::Make(new IntPropertyValue(5)));
    params->AppendValue(3, KRPropertyValueRef::Make(new BoolPropertyValue(true)));
    params->AppendValue(4, KRPropertyValueRef::Make(new StringPropertyValue(KRString("s"))));
    params->AppendValue(5, KRPropertyValueRef::Make(new StringTokenValue(StringToken("tok"))));
    params->AppendValue(6, KRPropertyValueRef::Make(new UnicodeStringValue(KRUnicodeString(u"w"))));
    params->AppendValue(12, KRPropertyValueRef::Make(new IntPropertyValue(1)));
    payload->Set(StringToken("GUIActionToForceParameters"),
                 KRPropertyValueRef::Make(new VectorPropertyValue(params.Get())));
    KRIntrusivePointer<KRMessage> force(
        new KRPropertyMapMessage(MsgType::ForceGUIAction, payload.Get()));
    world.messages.Send(force.Get());
    KRIntrusivePointer<KRPropertyMap> plain(new KRPropertyMap());
    KRPropertyMap::SetStringToken(*plain, StringToken("GUIActionToForce"), StringToken("mark"));
    KRIntrusivePointer<KRMessage> modal(
        new KRPropertyMapMessage(MsgType::ForceModalGUIAction, plain.Get()));
    world.messages.Send(modal.Get()); // no modal movie: nothing
    KRPropertyMap::SetStringToken(*plain, StringToken("GUIName"), StringToken("Screen"));
    KRIntrusivePointer<KRMessage> bare(
        new KRPropertyMapMessage(MsgType::ForceGUIAction, plain.Get()));
    world.messages.Send(bare.Get());
    // A message read from a file names the function as text, the key's type in the schema.
    plain->Set(StringToken("GUIActionToForce"),
               KRPropertyValueRef::Make(new StringPropertyValue(KRString("mark"))));
    world.messages.Send(bare.Get());
    // Five sends would be too many to expect here: four are made and three leave a mark. The first
    // carries six arguments, the modal one adds nothing, and the message without parameters is
    // logged with an empty list twice, once with the function named by a token and once by a
    // string.
    EXPECT_EQ(world.Log("Screen"), "init false,640,480;mark 5,true,s,tok,w,nil;mark ;mark ;");
}

// Keeps the address parts of each request, so a test can check both how an address was split and
// whether the provider was asked at all.
class PhotoProvider final : public IImageProvider {
public:
    const StringToken& GetName() const override { return name; }
    KRIntrusivePointer<KRURefCounted> GetTexture(const std::vector<std::string>& parts) override {
        asked.push_back(parts);
        return KRIntrusivePointer<KRURefCounted>(new gui_test::NamedTexture(u"photo"));
    }
    StringToken name{"photo"};
    std::vector<std::vector<std::string>> asked;
};

// Each element of an argument list becomes the kit value its type code names, whatever class
// of the code's family holds it; a code without a kit form, or a holder of another family,
// is undefined.
TEST(GuiArguments, TypeCodesBecomeTheirKitValues) {
    KRPropertyVector args;
    auto add = [&](int32_t code, KRPropertyValue* value) {
        args.AppendValue(code, KRPropertyValueRef::Make(value));
    };
    // The largest unsigned value must stay 4294967295 and not turn into -1. Floats are widened
    // unchanged: 0.1f is expected as its own widened value, which differs from the double 0.1, and
    // -3.0e9 lies outside the 32-bit integer range, so a detour through an int would lose it.
    add(1, new UnsignedIntPropertyValue(4294967295u));
    add(1, new UnsignedIntPropertyValue(0u));
    add(2, new FloatPropertyValue(0.1f));
    add(2, new FloatPropertyValue(-3.0e9f));
    add(10, new UnicodeStringTokenPropertyValue(UnicodeStringToken(u"Zo\u00eb \u2603")));
    add(10, new UnicodeStringTokenPropertyValue(UnicodeStringToken()));
    add(40044, new IdentifierPropertyValue(StringToken("Hut_Roof")));
    add(40044, new IdentifierPropertyValue(StringToken()));
    add(50003, new ResourcePropertyValue(UnicodeStringToken(u"materials/rock.krmat")));
    // From here on the elements become undefined: code 1 held by a float, code 40044 held by a
    // wide token, and code 11. They still fill their slots, so twelve arguments give twelve
    // values.
    add(1, new FloatPropertyValue(7.0f));
    add(40044, new UnicodeStringTokenPropertyValue(UnicodeStringToken(u"wide")));
    add(11, new FloatPropertyValue(1.0f));

    std::vector<Value> out(3, Value::Boolean(true)); // refilled, not appended to
    ConvertGuiArguments(args, out);
    const std::vector<Value> expected = {
        Value::Number(4294967295.0),
        Value::Number(0.0),
        Value::Number(static_cast<double>(0.1f)),
        Value::Number(-3.0e9),
        Value::WideString(u"Zo\u00eb \u2603"),
        Value::WideString(u""),
        Value::String("Hut_Roof"),
        Value::String(""),
        Value::WideString(u"materials/rock.krmat"),
        Value(),
        Value(),
        Value(),
    };
    ASSERT_EQ(out.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(out[i].GetType(), expected[i].GetType());
        EXPECT_TRUE(out[i] == expected[i]);
    }
}

TEST(GuiImageHooks, ImageAddressesReachTheirProvider) {
    PhotoProvider photo;
    GUIImageLoader loader;
    loader.RegisterProvider(&photo);
    amv::flash::Ref<amv::flash::ImageInfo> image =
        amv::flash::Ref<amv::flash::ImageInfo>::Adopt(loader.LoadImage("img://photo/3/1"));
    ASSERT_TRUE(image);
    ASSERT_EQ(photo.asked.size(), 1u);
    // Splitting at the slashes drops the empty piece inside "//". The scheme and the provider's
    // name stay in the list, so the provider's own parts start at index 2.
    EXPECT_EQ(photo.asked[0], (std::vector<std::string>{"img:", "photo", "3", "1"}));
    // Refused in turn: an address with no slash, an empty one, a provider that is not registered,
    // another scheme, and "img:" in the wrong place. The unchanged count at the end shows that the
    // provider was not asked for them.
    for (const char* address :
         {"img:photo", "", "img://editor/1", "file://photo/3", "photo/img:/x"}) {
        EXPECT_EQ(loader.LoadImage(address), nullptr) << address;
    }
    EXPECT_EQ(loader.LoadImage(nullptr), nullptr);
    EXPECT_EQ(photo.asked.size(), 1u);
}

TEST(GuiImageHooks, CommonLibrariesLendTheirImagesTheCommonFolder) {
    gui_test::MemoryGuiFiles files;
    files.raw[u"Common/Lib.xml"] = "<library/>";
    files.textures = {u"Common/Lib_3", u"Movies/Own_3"};
    GUIImageCreator creator(&files, {}, u"Common/");
    GUIFileOpener opener(&files, &creator, u"Common/");
    // The "common:" mark turns the request into Common/Lib.xml, and the creator then knows Lib as
    // a common name. The image cases below rely on that.
    EXPECT_NE(opener.OpenFile("Movies/common:Lib.xml"), nullptr);
    EXPECT_TRUE(files.Requested("raw Common/Lib.xml"));
    EXPECT_TRUE(creator.IsCommonName(u"Lib"));
    EXPECT_EQ(opener.OpenFile("Movies/Missing.xml"), nullptr);
    struct Case {
        const char* address;
        const char16_t* texture; // null: the placeholder
    };
    // Lib_3 is asked for under Movies/, where no such texture exists, and is found in Common/
    // because Lib is a common name. Own_3 stays in its own folder, and Other_3 exists in neither.
    const Case cases[] = {{"Movies/Lib_3.png", u"Common/Lib_3"},
                          {"Movies/Own_3.png", u"Movies/Own_3"},
                          {"Movies/Other_3.png", nullptr}};
    for (const Case& c : cases) {
        amv::flash::ImageCreateRequest request;
        request.address = c.address;
        // The low 16 bits are what remains of the width: 0x10020 gives 0x20, or 32, for the
        // placeholder too.
        request.targetWidth = 0x10020;
        request.targetHeight = 16;
        auto image = amv::flash::Ref<amv::flash::ImageInfo>::Adopt(creator.CreateImage(request));
        auto* texture = dynamic_cast<GFxRALImageInfo*>(image.Get());
        ASSERT_NE(texture, nullptr) << c.address;
        EXPECT_EQ(texture->Width(), 0x20u);
        auto* named = dynamic_cast<gui_test::NamedTexture*>(texture->GetResource());
        if (c.texture == nullptr) {
            EXPECT_EQ(named, nullptr) << c.address;
        } else {
            ASSERT_NE(named, nullptr) << c.address;
            EXPECT_EQ(named->path, c.texture);
        }
    }
}

TEST(GuiUrlBuilder, SharedResourcesResolveIntoTheCommonFolder) {
    gui_test::MemoryGuiFiles files;
    // Fonts is listed twice and the later entry wins, so glyphs/ replaces old/. The entry without
    // a name does not disturb the others.
    files.SetMap(u"Common.xml", R"(<Property type="propertymap">
      <Property name="GUICommonResourceMapList" type="propertyvector">
        <Property type="propertymap"><Property name="GUICommonResourceName" type="stringtoken" val="Fonts"/>
          <Property name="GUICommonResourceRelativeURL" type="string" val="old/"/></Property>
        <Property type="propertymap"><Property name="GUICommonResourceName" type="stringtoken" val="Fonts"/>
          <Property name="GUICommonResourceRelativeURL" type="string" val="glyphs/"/></Property>
        <Property type="propertymap"><Property name="GUICommonResourceRelativeURL" type="string" val="x/"/></Property>
      </Property></Property>)");
    KRIntrusivePointer<IKRPropertyContainer> config = files.RequestPropertyMap(u"Common.xml");
    GUIURLBuilder builder(u"UI/Common/", config.Get());
    // The name is matched without its extension: Fonts.xml finds Fonts, and the result is
    // UI/Common/ + glyphs/ + Fonts.xml, with UI/Menus/ left out. An unlisted file is joined to the
    // folder given, and an empty folder leaves the bare name.
    EXPECT_EQ(builder.BuildUrl({"Fonts.xml", "UI/Menus/"}), "UI/Common/glyphs/Fonts.xml");
    EXPECT_EQ(builder.BuildUrl({"Menu.lua", "UI/Menus/"}), "UI/Menus/Menu.lua");
    EXPECT_EQ(builder.BuildUrl({"Menu.lua", ""}), "Menu.lua");
}

TEST(GuiKitLog, EachKitLineIsALineOfTheGameLogCutToItsBuffer) {
    RecordingLog game;
    GuiKitLog log(&game);
    // The line has to be longer than the buffer, or the cut would not be tested. The expected
    // length is kLineBytes - 1, which leaves room for the terminating zero.
    const std::string longLine(2000, 'x');
    log.LogMessage("Menu.xml: script: run: Menu.lua:3: attempt to call a nil value");
    log.LogMessage(longLine.c_str());
    log.LogMessage(nullptr);
    ASSERT_EQ(game.lines.size(), 3u);
    EXPECT_EQ(game.lines[0], "Menu.xml: script: run: Menu.lua:3: attempt to call a nil value");
    EXPECT_EQ(game.lines[1], longLine.substr(0, GuiKitLog::kLineBytes - 1));
    EXPECT_EQ(game.lines[2], "");
    GuiKitLog unheard(nullptr);
    unheard.LogMessage("nobody listens"); // dropped
}

} // namespace
