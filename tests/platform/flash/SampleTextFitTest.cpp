#include "FlashTestSupport.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <tuple>

// Every text of the sample screens at its longest, in US and UK English: the labels as the
// string tables give them and the player's texts (a park's name of 32 characters, an animal's of
// 20, a story of 256, a folder's path) stay inside their nodes and off their neighbours.
namespace amv::flash::test::sample_text_fit {
namespace {

// The game's string tables of one language, keys inside texts replaced, "{n}" a new line.
class Tables final : public Translator {
public:
    bool Translate(const std::u16string& key, std::u16string& out) override {
        out = Expand(key, 0);
        return out != key;
    }
    std::u16string Expand(const std::u16string& text, int depth) const {
        std::u16string out;
        size_t at = 0;
        while (at < text.size()) {
            const size_t open = text.find(u'{', at);
            const size_t close = open == std::u16string::npos ? open : text.find(u'}', open);
            if (close == std::u16string::npos) {
                out += text.substr(at);
                break;
            }
            out += text.substr(at, open - at);
            const std::u16string inner = text.substr(open + 1, close - open - 1);
            if (inner == u"n") {
                out += u'\n';
            } else if (inner.rfind(u"id:", 0) == 0 && depth < 4 &&
                       words.count(WideToUtf8(inner.substr(3))) != 0) {
                out += Expand(words.at(WideToUtf8(inner.substr(3))), depth + 1);
            } else {
                out += text.substr(open, close - open + 1);
            }
            at = close + 1;
        }
        return out;
    }
    // The key of the longest text of one line.
    std::string Longest() const {
        std::string longest;
        size_t most = 0;
        for (const auto& [key, text] : words) {
            const std::u16string shown = Expand(text, 0);
            if (shown.find(u'\n') == std::u16string::npos && shown.size() > most) {
                most = shown.size();
                longest = key;
            }
        }
        return longest;
    }
    std::map<std::string, std::u16string> words;
};

// Every shown text with a width is given the text.
void GiveEveryText(ViewNode& node, const std::u16string& text) {
    if (!node.visible || node.role == ButtonRole::Over || node.role == ButtonRole::Down ||
        node.role == ButtonRole::Hit) {
        return;
    }
    if (node.kind == NodeKind::Text && node.width > 0) {
        node.text = text;
        node.textDirty = true;
    }
    for (const auto& child : node.children) {
        GiveEveryText(*child, text);
    }
}

std::u16string Repeat(char16_t c, size_t n) {
    return std::u16string(n, c);
}

// The longest a player may make them: "W", the widest letter, throughout.
const std::string kParkName = WideToUtf8(Repeat(u'W', 32));
const std::string kAnimalName = WideToUtf8(Repeat(u'W', 20));

std::string Story() {
    std::string story;
    while (story.size() < 256) {
        story += "Likes the pond and sleeps by the warm stones of the wall. ";
    }
    return story.substr(0, 256);
}

std::string LongPath() {
    return "/home/" + std::string(40, 'k') + "/.local/share/Ambervale/Exported animals/" +
           std::string(60, 'p');
}

Value S(const std::string& s) {
    return Value::String(s);
}
Value N(double n) {
    return Value::Number(n);
}
Value B(bool b) {
    return Value::Boolean(b);
}

struct Call {
    const char* function;
    std::vector<Value> args;
};

// A screen and what the game tells it before it is looked at.
struct Screen {
    const char* folder;
    const char* movie;
    std::vector<Call> calls;
};

std::vector<Screen> Screens() {
    const std::string story = Story();
    return {
        {"MainMenu",
         "MainMenuMovie",
         {{"showSlotContent", {N(0), S(kParkName), S(""), B(true)}}, {"updateUI", {}}}},
        {"ZooHub",
         "ZooHubMovie",
         {{"setTokenCount", {N(99999)}}, {"setZooData", {S(kParkName), N(0)}}, {"updateUI", {}}}},
        {"AnimalEditorScreen", "AnimalEditorScreenMovie", {{"setAnimalName", {S(kAnimalName)}}}},
        {"AnimalInfoScreen",
         "AnimalInfoScreenMovie",
         {{"setContext", {N(1)}},
          {"setAnimalInfo", {S(kAnimalName), N(99999), S(story), N(0)}},
          {"updateUI", {}}}},
        // Over the park the panel stands above the tool well, its parts closer: a full page of
        // locked, new favourites (a short name each, so none is shrunk) and the page's arrows
        // still clear of each other and of the family's name and Back.
        {"AnimalInfoScreen",
         "AnimalInfoScreenMovie",
         {{"setContext", {N(0)}},
          {"setAnimalInfo", {S(kAnimalName), N(99999), S(story), N(0)}},
          {"setStarAnimal", {B(true)}},
          {"setAnimalLayoutData", {S(""), S(""), S(kParkName)}},
          {"addFavorite", {S(""), S("Golden ball"), S(""), N(0), B(true), S(""), N(0), B(true)}},
          {"addFavorite", {S(""), S("Golden ball"), S(""), N(0), B(true), S(""), N(0), B(true)}},
          {"addFavorite", {S(""), S("Golden ball"), S(""), N(0), B(true), S(""), N(0), B(true)}},
          {"addFavorite", {S(""), S("Golden ball"), S(""), N(0), B(true), S(""), N(0), B(true)}},
          {"addFavorite", {S(""), S("Golden ball"), S(""), N(0), B(true), S(""), N(0), B(true)}},
          {"addFavorite", {S(""), S("Golden ball"), S(""), N(0), B(true), S(""), N(0), B(true)}},
          {"addFavorite", {S(""), S("Golden ball"), S(""), N(0), B(true), S(""), N(0), B(true)}},
          {"updateUI", {}}}},
        {"PhotoBrowser",
         "PhotoBrowserMovie",
         {{"addPhoto",
           {S("img://photo/1"), S(""), S(kAnimalName + " " + kParkName), N(1), N(0), B(false)}},
          {"addPhoto",
           {S("img://photo/2"), S(""), S(kAnimalName + " " + kParkName), N(2), N(0), B(false)}},
          {"setTotalPhotoSlots", {N(99)}},
          {"updateUI", {}}}},
        {"ErrorMessage",
         "ErrorMessageMovie",
         {{"setMessageText", {S("{id:UI_FOLDER_NOT_SHOWN}" + LongPath())}},
          {"setButton", {N(0), S("{id:UI_OK}")}},
          {"updateUI", {}}}},
        {"AnimalGallery",
         "AnimalGalleryMovie",
         {{"setCurrentContext", {N(1)}},
          {"setTokenCount", {N(99999)}},
          {"addImportItem", {S(kAnimalName), S("")}},
          {"addImportItem", {S(kAnimalName), S("")}},
          {"updateUI", {}}}},
        // Nothing to bring in: the words that say so under the banner, the tokens apart.
        {"AnimalGallery",
         "AnimalGalleryMovie",
         {{"setCurrentContext", {N(1)}}, {"setTokenCount", {N(99999)}}, {"updateUI", {}}}},
        {"AnimalGallery",
         "AnimalGalleryMovie",
         {{"addGalleryItem",
           {S(kAnimalName), S(""), S(""), B(false), B(false), B(true), S(kAnimalName), N(99999)}},
          {"addGalleryItem",
           {S(kAnimalName), S(""), S(""), B(false), B(false), B(false), S(kAnimalName), N(99999)}},
          {"updateUI", {}}}},
        {"ExhibitHub",
         "ExhibitHubMovie",
         {{"setTokenCount", {N(99999)}},
          {"addExhibitAnimal", {S(""), S(kAnimalName), N(99999), S("a"), B(true)}},
          {"addExhibitAnimal", {S(""), S(kAnimalName), N(99999), S("b"), B(false)}},
          {"updateCurrentAnimalData", {S(""), S(kAnimalName), N(99999), S("a"), B(true)}},
          {"updateUI", {}}}},
        {"ToolWellPanel",
         "ToolWellPanelMovie",
         {{"setTokenCount", {N(99999)}},
          {"updateHeartCounter",
           {B(true), N(99999), S(kAnimalName), N(0), S("a"), S(story), B(true)}}}},
        // The running challenge's box: a score and medal marks of four figures each, an hour
        // less a second to go.
        {"ToolWellPanel",
         "ToolWellPanelMovie",
         {{"loadChallengeStatusOverlay", {B(true), N(9999), N(9999), N(9999)}},
          {"updateChallengeStatusOverlay", {N(9999), N(3599), B(true), N(0.5)}}}},
        {"TerravueCards",
         "TerravueCardsMovie",
         {{"addAnimalMenuItem", {S(""), S(kAnimalName), N(0), B(false), N(0), N(99999), B(true)}},
          {"addAnimalMenuItem", {S(""), S(kAnimalName), N(1), B(false), N(0), N(99999), B(true)}},
          {"loadCardDetail", {S(kAnimalName), N(0), N(2), B(false), S(""), B(false)}},
          {"updateUI", {}}}},
        {"TallyScreen",
         "TallyScreenMovie",
         {{"setTitle", {S(kParkName)}},
          {"addExhibitAnimal", {S(""), S(kAnimalName), N(99999), S("a"), B(true)}},
          {"addExhibitAnimal", {S(""), S(kAnimalName), N(99999), S("b"), B(true)}},
          {"updateUI", {}}}},
        {"ExhibitPauseScreen",
         "ExhibitPauseScreenMovie",
         {{"addExhibitAnimal", {S(""), S(kAnimalName), N(99999), S("a"), B(true)}},
          {"addExhibitAnimal", {S(""), S(kAnimalName), N(99999), S("b"), B(false)}},
          {"updateUI", {}}}},
        {"FamilyHub", "FamilyHubMovie", {{"setExhibitName", {S(kParkName)}}, {"updateUI", {}}}},
        {"StatsScreen", "StatsScreenMovie", {{"setScreenName", {S(kParkName)}}, {"updateUI", {}}}},
    };
}

// A text drawn: where its glyphs lie on the stage.
struct Drawn {
    std::string path;
    RectF ink;
};

bool Overlap(const RectF& a, const RectF& b) {
    // Half a pixel of antialiasing may touch.
    return a.left + 0.5f < b.right && b.left + 0.5f < a.right && a.top + 0.5f < b.bottom &&
           b.top + 0.5f < a.bottom;
}

// Walks the shown nodes (a button's up state only), checks each text against its own box and
// gathers the ink for the neighbours' check.
void CheckTexts(const ViewNode& node, float x, float y, float sx, float sy,
                std::vector<Drawn>& drawn) {
    if (!node.visible || node.alpha <= 0.0f || node.role == ButtonRole::Over ||
        node.role == ButtonRole::Down || node.role == ButtonRole::Hit) {
        return;
    }
    x += node.x * sx;
    y += node.y * sy;
    sx *= node.scaleX;
    sy *= node.scaleY;
    if (node.kind == NodeKind::Text && !node.glyphs.empty()) {
        RectF ink{1e9f, 1e9f, -1e9f, -1e9f};
        for (const GlyphBatch& batch : node.glyphs) {
            for (const BitmapDesc& q : batch.quads) {
                ink.left = std::min(ink.left, q.coords.left);
                ink.top = std::min(ink.top, q.coords.top);
                ink.right = std::max(ink.right, q.coords.right);
                ink.bottom = std::max(ink.bottom, q.coords.bottom);
            }
        }
        const std::string shown = WideToUtf8(node.shown);
        EXPECT_GE(ink.left, -1.0f) << node.Path() << " \"" << shown << "\"";
        EXPECT_LE(ink.right, node.width + 1.0f)
            << node.Path() << " \"" << shown << "\" is " << ink.right << " wide in " << node.width;
        if (node.height > 0) {
            EXPECT_LE(ink.bottom, node.height + 1.0f) << node.Path() << " \"" << shown << "\"";
        }
        const RectF placed{x + ink.left * sx, y + ink.top * sy, x + ink.right * sx,
                           y + ink.bottom * sy};
        // Templates kept off the stage are nobody's neighbours.
        if (Overlap(placed, RectF{0.0f, 0.0f, 640.0f, 480.0f})) {
            drawn.push_back(Drawn{node.Path(), placed});
        }
    }
    for (const auto& child : node.children) {
        CheckTexts(*child, x, y, sx, sy, drawn);
    }
}

// The ink of a text's glyphs in its own box; false when nothing is drawn.
bool InkOf(const ViewNode& text, RectF& ink) {
    ink = RectF{1e9f, 1e9f, -1e9f, -1e9f};
    bool any = false;
    for (const GlyphBatch& batch : text.glyphs) {
        for (const BitmapDesc& q : batch.quads) {
            ink.left = std::min(ink.left, q.coords.left);
            ink.right = std::max(ink.right, q.coords.right);
            any = true;
        }
    }
    return any;
}

// The narrowest strip of face each shown button's label leaves on its left and right.
struct LabelMargin {
    std::string label;
    float margin;
    float faceWidth;
};

void GatherLabelMargins(const ViewNode& node, std::vector<LabelMargin>& out) {
    if (!node.visible || node.role == ButtonRole::Over || node.role == ButtonRole::Down ||
        node.role == ButtonRole::Hit) {
        return;
    }
    if (node.role == ButtonRole::Up) {
        const ViewNode* face = nullptr;
        const ViewNode* label = nullptr;
        for (const auto& child : node.children) {
            if (child->name == "face" && child->shape != nullptr && child->visible) {
                face = child.get();
            } else if (child->name == "label" && child->kind == NodeKind::Text && child->visible) {
                label = child.get();
            }
        }
        RectF ink{};
        if (face != nullptr && label != nullptr && InkOf(*label, ink)) {
            const float faceLeft = face->x;
            const float faceRight = face->x + face->shape->width * face->scaleX;
            const float left = label->x + ink.left * label->scaleX - faceLeft;
            const float right = faceRight - (label->x + ink.right * label->scaleX);
            out.push_back(LabelMargin{label->Path() + " \"" + WideToUtf8(label->shown) + "\"",
                                      std::min(left, right), faceRight - faceLeft});
        }
    }
    for (const auto& child : node.children) {
        GatherLabelMargins(*child, out);
    }
}

class SampleTextFit : public KitTest {
protected:
    void LoadTables(const std::string& language) {
        tables.words.clear();
        const std::filesystem::path folder = std::filesystem::path(AMV_TEST_FIXTURES) /
                                             "../../../../tools/stringtable/samples" / language;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            std::ifstream in(entry.path(), std::ios::binary);
            std::stringstream bytes;
            bytes << in.rdbuf();
            const std::string text = bytes.str();
            Element root;
            std::string error;
            ASSERT_TRUE(reader.Read(reinterpret_cast<const uint8_t*>(text.data()), text.size(), 16,
                                    root, error))
                << entry.path() << ": " << error;
            for (const Element& s : root.children) {
                if (const std::string* id = s.Find("id")) {
                    tables.words[*id] = Utf8ToWide(s.text);
                }
            }
        }
        ASSERT_FALSE(tables.words.empty()) << folder;
        loader.SetTranslator(&tables);
    }

    // Opens the screen, tells it the calls and checks every text it shows.
    std::unique_ptr<MovieView> Check(const std::string& folder, const std::string& movie,
                                     const std::vector<Call>& calls,
                                     const std::u16string& everyText = std::u16string(),
                                     const std::string& script = std::string()) {
        std::unique_ptr<MovieView> view = OpenSample(folder, movie, nullptr, script);
        if (view == nullptr) {
            ADD_FAILURE() << movie;
            return view;
        }
        view->Advance(1.0f / 30.0f);
        for (const Call& call : calls) {
            std::vector<Value> args = call.args;
            view->Invoke(call.function, args.data(), static_cast<uint32_t>(args.size()));
        }
        if (!everyText.empty()) {
            GiveEveryText(*view->Root(), everyText);
        }
        view->Advance(1.0f / 30.0f);
        ExpectFits(*view);
        return view;
    }

    // Every shown text inside its box and off the others.
    static void ExpectFits(MovieView& view) {
        std::vector<Drawn> drawn;
        CheckTexts(*view.Root(), 0.0f, 0.0f, 1.0f, 1.0f, drawn);
        for (size_t i = 0; i < drawn.size(); ++i) {
            for (size_t j = i + 1; j < drawn.size(); ++j) {
                EXPECT_FALSE(Overlap(drawn[i].ink, drawn[j].ink))
                    << drawn[i].path << " over " << drawn[j].path;
            }
        }
    }

    static size_t Quads(const ViewNode& node) {
        size_t quads = 0;
        for (const GlyphBatch& batch : node.glyphs) {
            quads += batch.quads.size();
        }
        return quads;
    }

    Tables tables;
};

// The player's texts at their longest on the screens that show them.
TEST_F(SampleTextFit, ThePlayersLongestTextsStayInsideTheirBoxes) {
    for (const char* language : {"US", "UK"}) {
        LoadTables(language);
        for (const Screen& screen : Screens()) {
            SCOPED_TRACE(std::string(language) + " " + screen.movie);
            Check(screen.folder, screen.movie, screen.calls);
        }
        // A name being typed, at its longest, is shrunk, never cut: the player sees all of it.
        for (const auto& [folder, movie, field, name] :
             {std::tuple{"ZooHub", "ZooHubMovie", "nameField.up.label", kParkName},
              std::tuple{"AnimalEditorScreen", "AnimalEditorScreenMovie", "nameField.up.label",
                         kAnimalName}}) {
            SCOPED_TRACE(std::string(language) + " " + movie);
            for (const Screen& screen : Screens()) {
                if (std::string(screen.movie) == movie) {
                    const std::unique_ptr<MovieView> view =
                        Check(screen.folder, screen.movie, screen.calls);
                    ASSERT_NE(view, nullptr);
                    const ViewNode* node = view->FindNode(field);
                    ASSERT_NE(node, nullptr);
                    ASSERT_EQ(WideToUtf8(node->shown), name);
                    EXPECT_EQ(Quads(*node), name.size());
                }
            }
        }
    }
}

// A player types a park's and an animal's name past their bounds in their fields: what is kept,
// and the typing mark after it, show whole inside the field.
TEST_F(SampleTextFit, ANameTypedToItsBoundShowsWholeInItsField) {
    LoadTables("UK");
    struct Field {
        const char* folder;
        const char* movie;
        std::vector<Call> calls;
        float x, y;
        size_t bound;
    };
    const Field fields[] = {
        {"ZooHub",
         "ZooHubMovie",
         {{"setContext", {N(1)}},
          {"setZooData", {S("{id:UI_DEFAULTZOO}"), N(0)}},
          {"updateUI", {}}},
         320.0f,
         66.0f,
         32},
        {"AnimalEditorScreen", "AnimalEditorScreenMovie", {}, 515.0f, 69.0f, 20},
    };
    for (const Field& field : fields) {
        SCOPED_TRACE(field.movie);
        std::unique_ptr<MovieView> view = Check(field.folder, field.movie, field.calls);
        ASSERT_NE(view, nullptr);
        Click(*view, field.x, field.y);
        for (int i = 0; i < 40; ++i) {
            view->HandleChar('W');
        }
        view->Advance(1.0f / 30.0f);
        const ViewNode* label = view->FindNode("nameField.up.label");
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(WideToUtf8(label->shown), std::string(field.bound, 'W') + "_");
        EXPECT_EQ(Quads(*label), field.bound + 1);
        ExpectFits(*view);
    }
}

// Every screen as it opens, each of its shown texts given the longest label of the tables, in
// both languages: shrunk, wrapped or cut, it stays in its box and off its neighbours.
TEST_F(SampleTextFit, EveryTextOfEveryScreenHoldsTheLongestLabelInBothLanguages) {
    const std::filesystem::path ui =
        std::filesystem::path(AMV_TEST_FIXTURES) / "../../../../data/data/Retail/UI";
    // Folder, movie and script.
    std::set<std::tuple<std::string, std::string, std::string>> movies;
    for (const auto& dir : std::filesystem::directory_iterator(ui)) {
        const std::string folder = dir.path().filename().string();
        const std::string xml = ReadSample("UI/" + folder + "/Retail/" + folder + "Movie.xml");
        const size_t at = xml.find("script=\"");
        if (!xml.empty() && at != std::string::npos) {
            const size_t from = at + 8;
            const std::string script = xml.substr(from, xml.find('"', from) - from);
            movies.emplace(folder, folder + "Movie", script);
        }
    }
    ASSERT_GT(movies.size(), 25u);
    // The sample's own menu, beside the screens.
    movies.emplace("Flash", "SampleMenu", "SampleMenu.lua");
    for (const char* language : {"US", "UK"}) {
        LoadTables(language);
        const std::u16string longest = u"{id:" + Utf8ToWide(tables.Longest()) + u"}";
        for (const auto& [folder, movie, script] : movies) {
            SCOPED_TRACE(std::string(language) + " " + movie);
            Check(folder, movie, {}, longest, script);
        }
    }
}

// Every button's own label, in both languages, leaves a strip of its face on either side: a
// label that fills its button reads as running off it.
TEST_F(SampleTextFit, EveryButtonsLabelKeepsAMarginOfItsFace) {
    // At least a twentieth of the face's width, and never under 4 pixels.
    const auto least = [](float faceWidth) { return std::max(4.0f, faceWidth / 20.0f); };
    const std::filesystem::path ui =
        std::filesystem::path(AMV_TEST_FIXTURES) / "../../../../data/data/Retail/UI";
    std::set<std::tuple<std::string, std::string, std::string>> movies;
    for (const auto& dir : std::filesystem::directory_iterator(ui)) {
        const std::string folder = dir.path().filename().string();
        const std::string xml = ReadSample("UI/" + folder + "/Retail/" + folder + "Movie.xml");
        const size_t at = xml.find("script=\"");
        if (!xml.empty() && at != std::string::npos) {
            const size_t from = at + 8;
            movies.emplace(folder, folder + "Movie", xml.substr(from, xml.find('"', from) - from));
        }
    }
    ASSERT_GT(movies.size(), 25u);
    size_t labels = 0;
    for (const char* language : {"US", "UK"}) {
        LoadTables(language);
        for (const auto& [folder, movie, script] : movies) {
            SCOPED_TRACE(std::string(language) + " " + movie);
            std::unique_ptr<MovieView> view = OpenSample(folder, movie, nullptr, script);
            ASSERT_NE(view, nullptr);
            view->Advance(1.0f / 30.0f);
            view->Advance(1.0f / 30.0f);
            std::vector<LabelMargin> margins;
            GatherLabelMargins(*view->Root(), margins);
            labels += margins.size();
            for (const LabelMargin& m : margins) {
                EXPECT_GE(m.margin, least(m.faceWidth)) << m.label;
            }
        }
    }
    EXPECT_GT(labels, 100u);
}

// The launcher's options dialog, each of its texts given the longest of the launcher's strings
// in any of its languages.
TEST_F(SampleTextFit, TheLaunchersOptionsHoldTheLongestLauncherString) {
    const std::string root = std::string(AMV_TEST_FIXTURES) + "/../../../../data/Launcher/";
    const auto read = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    };
    const std::string strings = read(root + "LauncherStrings.xml");
    Element table;
    std::string error;
    ASSERT_TRUE(reader.Read(reinterpret_cast<const uint8_t*>(strings.data()), strings.size(), 16,
                            table, error))
        << error;
    std::u16string longest;
    for (const Element& e : table.children) {
        const std::string* text = e.Find("text");
        if (text != nullptr && text->find('\n') == std::string::npos &&
            Utf8ToWide(*text).size() > longest.size()) {
            longest = Utf8ToWide(*text);
        }
    }
    ASSERT_GT(longest.size(), 20u);
    files.files["Options.xml"] = read(root + "Options.xml");
    files.files["Options.lua"] = read(root + "Options.lua");
    Ref<MovieDef> def = Ref<MovieDef>::Adopt(loader.CreateMovie("Options.xml"));
    ASSERT_TRUE(def) << log.All();
    std::unique_ptr<MovieView> view = def->CreateInstance();
    view->Advance(1.0f / 30.0f);
    GiveEveryText(*view->Root(), longest);
    view->Advance(1.0f / 30.0f);
    ExpectFits(*view);
}

} // namespace
} // namespace amv::flash::test::sample_text_fit
