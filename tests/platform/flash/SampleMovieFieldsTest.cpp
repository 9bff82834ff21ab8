#include "FlashTestSupport.h"

#include <filesystem>
#include <fstream>
#include <sstream>

// The sample data's typed fields and paged lists, played by the kit alone: the zoo hub's park
// name and families, the animal editor's name, grid and way out. Clicks and characters reach the
// movies as the game hands them over.
namespace amv::flash::test {
namespace {

// The game messages a movie posts, as their XML.
class Posts final : public ExternalInterface {
public:
    void Callback(MovieView&, const char* method, const Value* args, uint32_t count,
                  Value& result) override {
        result = Value();
        if (std::string(method) == "sendGameMessage" && count >= 1) {
            xml.push_back(args[0].GetType() == Value::Type::WideString
                              ? WideToUtf8(args[0].GetWide())
                              : args[0].GetString());
        }
    }
    // The posts that name the message type, taken.
    std::vector<std::string> Take(const std::string& type) {
        std::vector<std::string> found;
        for (const std::string& line : xml) {
            if (line.find("type=\"" + type + "\"") != std::string::npos) {
                found.push_back(line);
            }
        }
        xml.clear();
        return found;
    }
    std::vector<std::string> xml;
};

class SampleMovieFields : public KitTest {
protected:
    // The movie's script is "<movie>.lua" unless named.
    std::unique_ptr<MovieView> Open(const std::string& folder, const std::string& movie,
                                    std::string script = std::string()) {
        return OpenSample(folder, movie, &posts, script);
    }
    static void Type(MovieView& view, const std::u32string& text) {
        for (const char32_t c : text) {
            view.HandleChar(static_cast<uint32_t>(c));
        }
    }
    static std::string Text(const Value& value) {
        return value.GetType() == Value::Type::WideString ? WideToUtf8(value.GetWide())
                                                          : value.GetString();
    }
    static std::string Text(MovieView& view, const char* path) {
        return Text(view.GetVariable(path));
    }
    static bool Shown(MovieView& view, const char* path) {
        return view.GetVariable(path).GetBool();
    }
    // No script error: the sample's placeholder bitmaps are the only lines.
    void TearDown() override {
        for (const std::string& line : log.lines) {
            EXPECT_NE(line.find(": no image"), std::string::npos) << line;
        }
    }
    static void Call(MovieView& view, const char* function, std::vector<Value> args = {}) {
        view.Invoke(function, args.data(), static_cast<uint32_t>(args.size()));
    }

    Posts posts;
};

// Characters of one, two, three and four bytes.
const std::u32string kMixed = U"A\u00e9\u52d5\U0001F418";

// Every movie of the data loads with the library, runs its script and draws its first frame with
// nothing in the log: a script that does not parse, or stops at its first line, fails here
// rather than only in the screen a walk happens to open.
TEST_F(SampleMovieFields, EveryMovieOfTheDataLoadsAndRunsItsScript) {
    const std::filesystem::path ui =
        std::filesystem::path(AMV_TEST_FIXTURES) / "../../../../data/data/Retail/UI";
    int movies = 0;
    for (const auto& folder : std::filesystem::directory_iterator(ui)) {
        const std::string name = folder.path().filename().string();
        const std::filesystem::path retail = folder.path() / "Retail";
        if (!std::filesystem::is_directory(retail)) {
            continue;
        }
        for (const auto& file : std::filesystem::directory_iterator(retail)) {
            const std::string xml = file.path().filename().string();
            const std::string text = file.path().extension() == ".xml"
                                         ? ReadSample("UI/" + name + "/Retail/" + xml)
                                         : std::string();
            const size_t named = text.find("script=\"");
            if (text.find("<movie") == std::string::npos || named == std::string::npos) {
                continue;
            }
            const std::string script =
                text.substr(named + 8, text.find('"', named + 8) - (named + 8));
            log.lines.clear();
            std::unique_ptr<MovieView> view = Open(name, file.path().stem().string(), script);
            ASSERT_NE(view, nullptr) << xml;
            view->Advance(1.0f / 30.0f);
            view->Display();
            // The kit alone has no images to give; anything else in the log is the script's.
            for (const std::string& line : log.lines) {
                EXPECT_NE(line.find(": no image"), std::string::npos) << line;
            }
            ++movies;
        }
    }
    EXPECT_GE(movies, 32);
}

// The typing every field shares, called as a movie that imports the library calls it.
TEST_F(SampleMovieFields, TheLibraryTypesWholeCharactersWithinABoundInCharacters) {
    ShareTheLibrary();
    auto view = View(R"(<import address="common:SharedLibrary.xml"/>)", "x = 0");
    ASSERT_NE(view, nullptr);
    // The text, the character and its code, the bound (0: none) and the text typed (nullptr:
    // refused).
    const struct {
        const char* text;
        const char* character;
        double code;
        double limit;
        const char* typed;
    } typing[] = {
        {"ab", "c", 'c', 3, "abc"},
        {"abc", "d", 'd', 3, nullptr},
        // Five bytes are two characters: a third fits.
        {"\xc3\xa9\xe5\x8b\x95", "\xf0\x9f\x90\x98", 0x1f418, 3,
         "\xc3\xa9\xe5\x8b\x95\xf0\x9f\x90\x98"},
        {"\xc3\xa9\xe5\x8b\x95\xf0\x9f\x90\x98", "A", 'A', 3, nullptr},
        {"", "\b", 8, 3, nullptr},
        {"", "\r", 13, 0, nullptr},
        {"", "\x7f", 127, 3, nullptr},
        {"", "ab", 'a', 3, nullptr},
        {"", "\xc3", 0xc3, 3, nullptr},
        // Braces would begin a text reference wherever the text is shown.
        {"a", "{", '{', 3, nullptr},
        {"a", "}", '}', 0, nullptr},
        // A text that cannot be counted is full.
        {"\xff", "a", 'a', 3, nullptr},
        {"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", "y", 'y', 0,
         "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxy"},
    };
    for (const auto& c : typing) {
        SCOPED_TRACE(std::string(c.text) + " + " + c.character);
        const Value args[] = {Value::String(c.text), Value::String(c.character),
                              Value::Number(c.code), Value::Number(c.limit)};
        const Value typed = view->Invoke("withCharacter", args, c.limit > 0 ? 4 : 3);
        if (c.typed == nullptr) {
            EXPECT_TRUE(typed.IsUndefined()) << Text(typed);
        } else {
            EXPECT_EQ(Text(typed), c.typed);
        }
    }

    const struct {
        const char* text;
        const char* shorter;
    } erasing[] = {
        {"", ""},
        {"ab", "a"},
        {"a\xf0\x9f\x90\x98", "a"},
        {"\xc3\xa9", ""},
    };
    for (const auto& c : erasing) {
        const Value text = Value::String(c.text);
        EXPECT_EQ(Text(view->Invoke("withoutLastCharacter", &text, 1)), c.shorter) << c.text;
    }

    // A key in a field: Backspace erases, a character joins, and a key that changes nothing
    // (Return, Backspace in an empty field, a refused character) answers nothing.
    const struct {
        const char* text;
        const char* character;
        double code;
        const char* typed;
    } keys[] = {
        {"a\xf0\x9f\x90\x98", "\b", 8, "a"}, {"", "\b", 8, nullptr},    {"ab", "c", 'c', "abc"},
        {"abc", "d", 'd', nullptr},          {"ab", "\r", 13, nullptr},
    };
    for (const auto& c : keys) {
        SCOPED_TRACE(std::string(c.text) + " + " + std::to_string(c.code));
        const Value args[] = {Value::String(c.text), Value::String(c.character),
                              Value::Number(c.code), Value::Number(3)};
        const Value typed = view->Invoke("typedText", args, 4);
        if (c.typed == nullptr) {
            EXPECT_TRUE(typed.IsUndefined()) << Text(typed);
        } else {
            EXPECT_EQ(Text(typed), c.typed);
        }
    }

    // Markup goes escaped, other characters as they are.
    const Value escaped[] = {Value::String("<&\"\xc3\xa9t\xc3\xa9\">"), Value(),
                             Value::Number(2.5)};
    EXPECT_EQ(Text(view->Invoke("escapeXml", &escaped[0], 1)),
              "&lt;&amp;&quot;\xc3\xa9t\xc3\xa9&quot;&gt;");
    EXPECT_EQ(Text(view->Invoke("escapeXml", &escaped[1], 1)), "");
    EXPECT_EQ(Text(view->Invoke("escapeXml", &escaped[2], 1)), "2.5");
}

// The paging every list shares: a page's items, its label and the arrows' turn, stopping at the
// ends or wrapping round, for lists that fill their last page, leave it short or are empty.
TEST_F(SampleMovieFields, TheLibraryPagesAListWithinItsPages) {
    ShareTheLibrary();
    auto view = View(R"(<import address="common:SharedLibrary.xml"/>)", R"(
function paged(count, page, size, step, wraps, offset)
  local first, last, pages = pageItems(count, page, size)
  return string.format("%d..%d of %d, %s, to %d, at %d from %d to %d, kept %d", first, last,
    pages, pageLabel(page, pages), turnedPage(page, step, pages, wraps), pageOfOffset(offset, size),
    pageStartOf(offset, size), turnedOffset(offset, step, count, size, wraps),
    offsetWithin(offset, count))
end
function lines(count, page, size)
  local list = {}
  for i = 1, count do
    list[i] = "l" .. i
  end
  return pageLines(list, page, size)
end)");
    ASSERT_NE(view, nullptr);
    // The list's length, the page, the page size, the turn and whether it wraps, an item's
    // offset from the list's start; the page's items, its label, the page turned to, the page
    // of the offset, that page's start, the start of the page the offset turns to and the
    // offset kept in the list.
    const struct {
        double count, page, size, step;
        bool wraps;
        double offset;
        const char* paged;
    } cases[] = {
        {0, 1, 3, 1, false, 0, "1..0 of 1, 1 / 1, to 1, at 1 from 0 to 0, kept 0"},
        {0, 1, 3, -1, true, 0, "1..0 of 1, 1 / 1, to 1, at 1 from 0 to 0, kept 0"},
        {2, 1, 3, 1, true, 2, "1..2 of 1, 1 / 1, to 1, at 1 from 0 to 0, kept 0"},
        {6, 2, 3, 1, false, 3, "4..6 of 2, 2 / 2, to 2, at 2 from 3 to 3, kept 3"},
        {6, 2, 3, 1, true, 5, "4..6 of 2, 2 / 2, to 1, at 2 from 3 to 0, kept 5"},
        {7, 1, 3, 1, false, 6, "1..3 of 3, 1 / 3, to 2, at 3 from 6 to 6, kept 6"},
        {7, 1, 3, -1, false, 0, "1..3 of 3, 1 / 3, to 1, at 1 from 0 to 0, kept 0"},
        {7, 1, 3, -1, true, 0, "1..3 of 3, 1 / 3, to 3, at 1 from 0 to 6, kept 0"},
        {7, 3, 3, 1, false, 0, "7..7 of 3, 3 / 3, to 3, at 1 from 0 to 3, kept 0"},
        {7, 3, 3, 1, true, 0, "7..7 of 3, 3 / 3, to 1, at 1 from 0 to 3, kept 0"},
        {17, 2, 8, -1, false, 8, "9..16 of 3, 2 / 3, to 1, at 2 from 8 to 0, kept 8"},
        // A page left beyond a list refilled shorter comes back within it.
        {4, 5, 3, 0, false, 0, "13..4 of 2, 5 / 2, to 2, at 1 from 0 to 0, kept 0"},
        {4, 5, 3, 0, true, 0, "13..4 of 2, 5 / 2, to 1, at 1 from 0 to 0, kept 0"},
        // An offset beyond the list turns on from the first page.
        {12, 1, 6, 1, true, 14, "1..6 of 2, 1 / 2, to 2, at 3 from 12 to 0, kept 0"},
    };
    for (const auto& c : cases) {
        const Value args[] = {Value::Number(c.count),  Value::Number(c.page),
                              Value::Number(c.size),   Value::Number(c.step),
                              Value::Boolean(c.wraps), Value::Number(c.offset)};
        EXPECT_EQ(Text(view->Invoke("paged", args, 6)), c.paged)
            << c.count << " items, " << c.size << " a page, page " << c.page << ", turn " << c.step
            << (c.wraps ? " wrapping" : " stopping");
    }

    // A page's lines: a full page, a short last one, an empty list, a page past the end.
    const struct {
        double count, page, size;
        const char* lines;
    } pages[] = {
        {5, 1, 2, "l1\nl2"},
        {5, 3, 2, "l5"},
        {0, 1, 3, ""},
        {4, 3, 2, ""},
    };
    for (const auto& c : pages) {
        const Value args[] = {Value::Number(c.count), Value::Number(c.page), Value::Number(c.size)};
        EXPECT_EQ(Text(view->Invoke("lines", args, 3)), c.lines)
            << c.count << " items, " << c.size << " a page, page " << c.page;
    }
}

// The backstory goes to the game as it was typed, in UTF-8, with its markup escaped; a control
// character is no part of it.
TEST_F(SampleMovieFields, TheInfoPanelSendsTheTypedBackstoryAsItIs) {
    auto panel = Open("AnimalInfoScreen", "AnimalInfoScreenMovie");
    ASSERT_NE(panel, nullptr);
    // The editor's panel, where the backstory is written.
    Call(*panel, "setContext", {Value::Number(4)});
    Call(*panel, "setAnimalInfo",
         {Value::String("Rex"), Value::Number(3), Value::String("Old"), Value::Number(0)});
    Call(*panel, "updateUI");
    Click(*panel, 510, 180);
    Type(*panel, U"\b\b\b\u00c9t\u00e9 <ok> \U0001F418\x7f\r");
    const std::vector<std::string> sent = posts.Take("ChangeBackstory");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].find("val=\"\xc3\x89t\xc3\xa9 &lt;ok&gt; \xf0\x9f\x90\x98\"/>"),
              std::string::npos)
        << sent[0];
    EXPECT_EQ(Text(*panel, "_root.backstory.text"), "\xc3\x89t\xc3\xa9 <ok> \xf0\x9f\x90\x98");
}

TEST_F(SampleMovieFields, TheParkIsNamedByTypingBoundedInCharacters) {
    auto hub = Open("ZooHub", "ZooHubMovie");
    ASSERT_NE(hub, nullptr);
    Call(*hub, "setContext", {Value::Number(1)});
    Call(*hub, "setZooData", {Value::String("{id:UI_DEFAULTZOO}"), Value::Number(0)});
    Call(*hub, "updateUI");
    // Characters reach the field only once it is clicked.
    const std::string before = Text(*hub, "_root.nameField.up.label.text");
    hub->HandleChar('x');
    EXPECT_EQ(Text(*hub, "_root.nameField.up.label.text"), before);
    EXPECT_TRUE(posts.xml.empty());
    Click(*hub, 320, 66);
    // The default name is a text id: typing starts from nothing.
    EXPECT_EQ(Text(*hub, "_root.nameField.up.label.text"), "_");
    std::u32string typed;
    for (int i = 0; i < 10; ++i) {
        typed += kMixed;
    }
    Type(*hub, typed);
    // 32 characters are kept (80 bytes), whatever their size in bytes.
    std::u32string kept = typed.substr(0, 32);
    std::string keptUtf8;
    for (const char32_t c : kept) {
        std::u16string unit;
        if (c >= 0x10000) {
            unit.push_back(static_cast<char16_t>(0xd800 + ((c - 0x10000) >> 10)));
            unit.push_back(static_cast<char16_t>(0xdc00 + ((c - 0x10000) & 0x3ff)));
        } else {
            unit.push_back(static_cast<char16_t>(c));
        }
        keptUtf8 += WideToUtf8(unit);
    }
    EXPECT_EQ(Text(*hub, "_root.nameField.up.label.text"), keptUtf8 + "_");
    // Backspace takes a whole character: the last kept one is four bytes long.
    Type(*hub, U"\b");
    const std::string shorter = keptUtf8.substr(0, keptUtf8.size() - 4);
    EXPECT_EQ(Text(*hub, "_root.nameField.up.label.text"), shorter + "_");
    EXPECT_TRUE(posts.Take("ZooHubGUIAction").empty());
    // Return keeps it, and only then is it sent.
    Type(*hub, U"\r");
    std::vector<std::string> named = posts.Take("ZooHubGUIAction");
    ASSERT_EQ(named.size(), 1u);
    EXPECT_NE(named[0].find("val=\"ZooNameChanged\""), std::string::npos);
    EXPECT_NE(named[0].find("val=\"" + shorter + "\""), std::string::npos) << named[0];
    EXPECT_EQ(Text(*hub, "_root.nameField.up.label.text"), shorter);

    // Markup characters travel escaped; Escape drops what was typed; an emptied field keeps the
    // name.
    const struct {
        std::u32string keys;
        const char* sent;
        const char* shown;
    } cases[] = {
        {U"\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b<&\"Ok\">\r",
         "&lt;&amp;&quot;Ok&quot;&gt;", "<&\"Ok\">"},
        {U"more\x1b", nullptr, "<&\"Ok\">"},
        {U"\b\b\b\b\b\b\b\r", nullptr, "<&\"Ok\">"},
    };
    for (const auto& c : cases) {
        Click(*hub, 320, 66);
        Type(*hub, c.keys);
        named = posts.Take("ZooHubGUIAction");
        if (c.sent == nullptr) {
            EXPECT_TRUE(named.empty()) << named.front();
        } else {
            ASSERT_EQ(named.size(), 1u);
            EXPECT_NE(named[0].find(std::string("val=\"") + c.sent + "\""), std::string::npos)
                << named[0];
        }
        EXPECT_EQ(Text(*hub, "_root.nameField.up.label.text"), c.shown);
    }
    hub->HandleChar('x');
    EXPECT_EQ(Text(*hub, "_root.nameField.up.label.text"), "<&\"Ok\">");
}

TEST_F(SampleMovieFields, TheZooHubPagesItsFamiliesAndShowsItsTokens) {
    auto hub = Open("ZooHub", "ZooHubMovie");
    ASSERT_NE(hub, nullptr);
    Call(*hub, "setContext", {Value::Number(1)});
    for (int i = 0; i < 5; ++i) {
        const std::string id = "Family" + std::to_string(i);
        Call(*hub, "addFamilyItem",
             {Value::String(id.c_str()), Value::String(id.c_str()), Value::Boolean(false),
              Value::Number(0), Value::Number(0), Value::Number(0), Value::String(""),
              Value::String(""), Value::String("")});
    }
    Call(*hub, "setTokenCount", {Value::Number(75), Value::Number(0)});
    Call(*hub, "updateUI");
    EXPECT_TRUE(Shown(*hub, "_root.tokens.visible"));
    EXPECT_EQ(Text(*hub, "_root.tokens.text"), "{id:UI_ZOOHUB_TOKENS} 75");
    EXPECT_EQ(Text(*hub, "_root.familyPage.text"), "1 / 2");
    EXPECT_TRUE(Shown(*hub, "_root.family3.visible"));
    // The next page holds the fifth family alone, which a click chooses.
    Click(*hub, 500, 200);
    EXPECT_EQ(Text(*hub, "_root.familyPage.text"), "2 / 2");
    EXPECT_EQ(Text(*hub, "_root.family0.up.label.text"), "Family4");
    EXPECT_FALSE(Shown(*hub, "_root.family1.visible"));
    Click(*hub, 320, 122);
    const std::vector<std::string> chosen = posts.Take("ZooHubGUIAction");
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_NE(chosen[0].find("val=\"Family4\""), std::string::npos);
    // Round to the first page; a first visit shows no tokens and no way but into a family.
    Click(*hub, 140, 200);
    EXPECT_EQ(Text(*hub, "_root.family0.up.label.text"), "Family0");
    Call(*hub, "setContext", {Value::Number(0)});
    Call(*hub, "updateUI");
    EXPECT_FALSE(Shown(*hub, "_root.tokens.visible"));
    EXPECT_FALSE(Shown(*hub, "_root.awards.visible"));
    EXPECT_FALSE(Shown(*hub, "_root.familyPrev.visible"));
}

TEST_F(SampleMovieFields, TheEditorAsksForItsAnimalOnOpeningAndNamesItInCharacters) {
    auto editor = Open("AnimalEditorScreen", "AnimalEditorScreenMovie");
    ASSERT_NE(editor, nullptr);
    Call(*editor, "initialize", {Value::Boolean(false), Value::Number(640), Value::Number(480)});
    EXPECT_EQ(posts.Take("AnimalEditorGetSliderPosition").size(), 1u);
    Call(*editor, "setAnimalName", {Value::String("Rex")});
    editor->HandleChar('x');
    EXPECT_TRUE(posts.Take("ChangeAnimalEditorName").empty());
    EXPECT_EQ(Text(*editor, "_root.nameField.up.label.text"), "Rex");
    Click(*editor, 515, 69);
    std::u32string typed;
    for (int i = 0; i < 8; ++i) {
        typed += kMixed;
    }
    Type(*editor, U"\b\b\b" + typed);
    std::vector<std::string> sent = posts.Take("ChangeAnimalEditorName");
    ASSERT_FALSE(sent.empty());
    // Twenty characters, 50 bytes: five times the four mixed ones.
    std::string twenty;
    for (int i = 0; i < 5; ++i) {
        twenty += "A\xc3\xa9\xe5\x8b\x95\xf0\x9f\x90\x98";
    }
    EXPECT_NE(sent.back().find("val=\"" + twenty + "\""), std::string::npos) << sent.back();
    Type(*editor, U"\r");
    EXPECT_EQ(Text(*editor, "_root.nameField.up.label.text"), twenty);
    editor->HandleChar('x');
    EXPECT_EQ(Text(*editor, "_root.nameField.up.label.text"), twenty);
}

TEST_F(SampleMovieFields, TheEditorWarnsBeforeLeavingChangesUnsaved) {
    auto editor = Open("AnimalEditorScreen", "AnimalEditorScreenMovie");
    ASSERT_NE(editor, nullptr);
    Call(*editor, "initialize", {Value::Boolean(false), Value::Number(640), Value::Number(480)});
    posts.xml.clear();
    EXPECT_FALSE(Shown(*editor, "_root.unsaved.visible"));
    Call(*editor, "setAnimalChanged");
    EXPECT_TRUE(Shown(*editor, "_root.unsaved.visible"));
    // Done warns once; Done again leaves.
    Click(*editor, 574, 411);
    EXPECT_TRUE(posts.Take("ExitedAnimalEditor").empty());
    EXPECT_EQ(Text(*editor, "_root.status.text"), "{id:UI_ED_LEAVE_ASK}");
    Click(*editor, 574, 411);
    EXPECT_EQ(posts.Take("ExitedAnimalEditor").size(), 1u);
    // Saved, it leaves at once.
    Call(*editor, "initialize", {Value::Boolean(false), Value::Number(640), Value::Number(480)});
    Call(*editor, "setAnimalChanged");
    Click(*editor, 70, 411);
    EXPECT_EQ(posts.Take("SaveAnimalInEditor").size(), 1u);
    EXPECT_FALSE(Shown(*editor, "_root.unsaved.visible"));
    Click(*editor, 574, 411);
    EXPECT_EQ(posts.Take("ExitedAnimalEditor").size(), 1u);
}

TEST_F(SampleMovieFields, TheEditorsListsReachTheirLastItems) {
    auto editor = Open("AnimalEditorScreen", "AnimalEditorScreenMovie");
    ASSERT_NE(editor, nullptr);
    Call(*editor, "initialize", {Value::Boolean(false), Value::Number(640), Value::Number(480)});
    for (int i = 0; i < 10; ++i) {
        const std::string name = "Part" + std::to_string(i);
        Call(*editor, "addPart",
             {Value::String("img://editor/0"), Value::String(name.c_str()), Value::Boolean(false),
              Value::String("")});
    }
    for (int i = 0; i < 8; ++i) {
        const std::string name = "Cat" + std::to_string(i);
        Call(*editor, "addCategory",
             {Value::String(""), Value::String(name.c_str()), Value::String(name.c_str())});
        Call(*editor, "addAnimalColor",
             {Value::Number(i / 8.0), Value::Number(0), Value::Number(0)});
    }
    for (int i = 0; i < 14; ++i) {
        Call(*editor, "addPaletteColor",
             {Value::Number(i / 14.0), Value::Number(0), Value::Number(0)});
    }
    posts.xml.clear();
    Call(*editor, "updateUI");
    std::vector<std::string> icons = posts.Take("AnimalEditorPrepareIcons");
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_NE(icons[0].find("\"MinValueInt\" type=\"int\" val=\"0\""), std::string::npos);
    EXPECT_NE(icons[0].find("\"MaxValueInt\" type=\"int\" val=\"7\""), std::string::npos);
    EXPECT_EQ(Text(*editor, "_root.gridPage.text"), "1 / 2");
    // The grid's second page: its icons asked for, its second cell the tenth part.
    Click(*editor, 370, 210);
    icons = posts.Take("AnimalEditorPrepareIcons");
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_NE(icons[0].find("\"MinValueInt\" type=\"int\" val=\"8\""), std::string::npos);
    EXPECT_NE(icons[0].find("\"MaxValueInt\" type=\"int\" val=\"9\""), std::string::npos);
    EXPECT_FALSE(Shown(*editor, "_root.cell2.visible"));
    Click(*editor, 224, 102);
    std::vector<std::string> chosen = posts.Take("ChangeAnimalEditorPart");
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_NE(chosen[0].find("val=\"Part9\""), std::string::npos);
    // The categories' second page, its first button the seventh category.
    Click(*editor, 105, 257);
    EXPECT_EQ(Text(*editor, "_root.categoryPage.text"), "2 / 2");
    Click(*editor, 65, 55);
    chosen = posts.Take("ChangeAnimalEditorCategory");
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_NE(chosen[0].find("val=\"Cat6\""), std::string::npos);
    // The colours' second page: its first swatch is colour 6, which a palette colour of the
    // palette's second page then changes. The colours panel opens in the grid's place first.
    Click(*editor, 448, 103);
    Click(*editor, 630, 133);
    Click(*editor, 434, 133);
    Click(*editor, 630, 174);
    EXPECT_EQ(Text(*editor, "_root.palettePage.text"), "2 / 2");
    Click(*editor, 434, 161);
    chosen = posts.Take("GUIChangeColor");
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_NE(chosen[0].find("\"GUIButtonIndex\" type=\"int\" val=\"6\""), std::string::npos)
        << chosen[0];
    EXPECT_NE(chosen[0].find("val=\"0.857142857\""), std::string::npos) << chosen[0];

    // A grid of pattern sets marks the ones not seen yet.
    for (const bool isNew : {false, true}) {
        Call(*editor, "addPatternSet",
             {Value::String("img://editor/0"), Value::String("SET"), Value::Boolean(false),
              Value::String(""), Value::Boolean(isNew)});
    }
    Call(*editor, "updateUI");
    EXPECT_EQ(Text(*editor, "_root.cell0.up.label.text"), "");
    EXPECT_EQ(Text(*editor, "_root.cell1.up.label.text"), "{id:UI_ED_NEW}");
    EXPECT_FALSE(Shown(*editor, "_root.gridNext.visible"));
}

} // namespace
} // namespace amv::flash::test
