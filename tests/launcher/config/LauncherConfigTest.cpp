/*
 * Checks the launcher's parts: reading, saving and syncing the start-up file, the language table
 * and its texts, the list of display modes and the button animation. The file tests write a text
 * into a temporary folder, load it through GameConfig, and after a save compare the result byte
 * for byte. Several also give the same text to StartupConfig, the game's own reader, because what
 * the launcher shows and writes must be what the game then uses. The display mode test sets global
 * headless state and puts it back at its end.
 */
#include "ScopedEnvironment.h"
#include "TempFolder.h"
#include "app/StartupConfig.h"
#include "core/xml/KRUXMLDocument.h"
#include "core/xml/KRUXMLElement.h"
#include "launcher/DisplayMode.h"
#include "launcher/FancyButton.h"
#include "launcher/GameConfig.h"
#include "launcher/LauncherLanguage.h"
#include "platform/os/SpecialFolders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

namespace {

// Binary mode keeps line ends as they are, which the byte for byte comparisons rely on. A file
// that cannot be opened reads as an empty string.
std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void Write(const std::string& path, const std::string& text) {
    // Replaces any earlier content. The temporary stream is closed at the end of the statement, so
    // the text is in the file before the caller goes on.
    std::ofstream(path, std::ios::binary) << text;
}

// Sets the access and modification times in whole seconds, so a test can make one file older than
// another without waiting.
void SetTime(const std::string& path, time_t when) {
    const utimbuf times{when, when};
    ASSERT_EQ(utime(path.c_str(), &times), 0);
}

// Goes four folders up from the fixtures: "/r/a/b/c/d" leads to "/r". The dots are resolved in the
// text alone, without looking at the disk.
std::string RepositoryRoot() {
    return std::filesystem::path(std::string(AMV_TEST_FIXTURES) + "/../../../..")
        .lexically_normal()
        .string();
}

// A template with two places to fill in, %MODE% and %W%. The comment and the Debug and VSync
// entries are there to be carried through unchanged by a save.
const char* const kConfig = R"(<?xml version="1.0" encoding="utf-8"?>
<!-- the player's start-up file -->
<Config>
  <Debug Log="true"/>
  <VideoMode mode="%MODE%"/>
  <VideoConfig Width="%W%" Height="768" VSync="true"/>
  <Language locale="DE"/>
</Config>
)";

std::string Config(const std::string& mode, const std::string& width) {
    std::string text = kConfig;
    // 6 and 3 are the lengths of "%MODE%" and "%W%", so exactly the placeholder is replaced.
    text.replace(text.find("%MODE%"), 6, mode);
    text.replace(text.find("%W%"), 3, width);
    return text;
}

TEST(GameConfigFile, ReadsModesSizesAndLocaleWithTheirDefaults) {
    TempFolder folder;
    const std::string path = folder / "StartPC.cfg";
    struct Case {
        const char* text; // whole file, or null for Config(mode, width)
        const char* mode;
        const char* width;
        bool fullScreen;
        int expectedWidth;
        const char* locale;
    };
    // The width is read from its leading digits, so "1024px" is 1024, and a negative value gives
    // 0. The limit is that of a 32-bit int: 2147483647 is accepted, while one more gives 0 instead
    // of being cut to the limit. Without a VideoMode element the game is windowed, and without a
    // Language element the locale is "US".
    const Case cases[] = {
        // The game takes only the exact "windowed" for a window.
        {nullptr, "WINDOWED", "1024", true, 1024, "DE"},
        {nullptr, "FullScreen", "1024px", true, 1024, "DE"},
        // The forms the game itself reads as a number.
        {nullptr, "windowed", " 1024 ", false, 1024, "DE"},
        {nullptr, "windowed", "+1024", false, 1024, "DE"},
        {nullptr, "windowed", "-1024", false, 0, "DE"},
        {nullptr, "fullscreen", "", true, 0, "DE"},
        {nullptr, "windowed", "9999999999999999999999999999999999999999", false, 0, "DE"},
        {nullptr, "windowed", "2147483648", false, 0, "DE"},
        {nullptr, "windowed", "2147483647", false, 2147483647, "DE"},
        {"<Config><VideoConfig Height=\"600\"/></Config>", "", "", false, 0, "US"},
        {"this is not XML <", "", "", false, 0, "US"},
        {"", "", "", false, 0, "US"},
    };
    for (const Case& c : cases) {
        Write(path, c.text != nullptr ? c.text : Config(c.mode, c.width));
        GameConfig config;
        const bool loaded = config.Load(path);
        SCOPED_TRACE(c.text != nullptr ? c.text : std::string(c.mode) + " " + c.width);
        EXPECT_EQ(config.IsFullScreen(), c.fullScreen);
        EXPECT_EQ(config.GetWidth(), c.expectedWidth);
        EXPECT_EQ(config.GetLocale(), c.locale);
        // Of the texts in the table just the "<Config>" one begins with '<': the broken text has
        // it at its end and the empty one not at all. So this picks the row that is well formed
        // and has a height.
        if (c.text != nullptr && std::string(c.text).find('<') == 0) {
            EXPECT_TRUE(loaded);
            EXPECT_EQ(config.GetHeight(), 600);
        }
    }
    // A failed load leaves a usable object with the defaults, so a caller can still ask it for
    // values.
    GameConfig missing;
    EXPECT_FALSE(missing.Load(folder / "none.cfg"));
    EXPECT_EQ(missing.GetHeight(), 0);
    EXPECT_FALSE(missing.IsFullScreen());
}

TEST(GameConfigFile, SaveChangesOrAddsOnlyTheChosenValuesAndKeepsTheRest) {
    TempFolder folder;
    const std::string path = folder / "StartPC.cfg";
    // Decoys: a commented-out entry and an element of the same name one level deeper.
    const std::string original =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!-- keep me <VideoConfig Width=\"1\"/> -->\n"
        "<Config>\n  <Debug Log=\"true\"><VideoConfig Width=\"2\"/></Debug>\n"
        "  <VideoMode mode='fullscreen'/>\n"
        "  <VideoConfig VSync=\"true\"   Width=\"800\" Note=\"a/b>c\"/>\n</Config>\n";
    // The Note value holds '/' and '>' inside its quotes, so code that ended the tag at the first
    // such character would put the new Height in the wrong place.
    Write(path, original);
    GameConfig config;
    ASSERT_TRUE(config.Load(path));
    config.SetWidth(1280);
    config.SetHeight(1024); // no Height attribute: it is added
    config.SetScreenMode(false);
    ASSERT_TRUE(config.Save(path));
    // Only the three values changed; everything else is the player's file byte for byte.
    std::string expected = original;
    // 12 is the length of fullscreen with its two quotes. The single quotes must survive the
    // change.
    expected.replace(expected.find("'fullscreen'"), 12, "'windowed'");
    // The decoys have the widths "1" and "2", so this search finds the real element; 11 is the
    // length of the whole attribute.
    expected.replace(expected.find("Width=\"800\""), 11, "Width=\"1280\"");
    // The match starts at the quote that closes Note, and + 1 steps past it, so the added
    // attribute is expected last in the tag, just before "/>".
    expected.insert(expected.find("\"/>\n</Config>") + 1, " Height=\"1024\"");
    EXPECT_EQ(Read(path), expected);
    GameConfig again;
    ASSERT_TRUE(again.Load(path));
    EXPECT_EQ(again.GetWidth(), 1280);
    EXPECT_EQ(again.GetHeight(), 1024);
    EXPECT_FALSE(again.IsFullScreen());
    // The way back is tested on the saved file, and the quotes are still single.
    again.SetScreenMode(true);
    ASSERT_TRUE(again.Save(path));
    EXPECT_NE(Read(path).find("mode='fullscreen'"), std::string::npos) << Read(path);

    // A file that did not load is never written over.
    Write(path, "<Config><VideoConfig Width=\"1024\"");
    GameConfig broken;
    // The text breaks off inside the VideoConfig tag, so it cannot be parsed.
    EXPECT_FALSE(broken.Load(path));
    broken.SetWidth(640);
    // Setting a value does not make up for the failed load: Save must refuse, or it would replace
    // a file whose content the launcher does not know.
    EXPECT_FALSE(broken.Save(path));
    EXPECT_EQ(Read(path), "<Config><VideoConfig Width=\"1024\"");

    // Nor is one whose root the game does not read as its configuration: the choice has no
    // place there, and a save that kept the file unchanged would drop it unsaid.
    Write(path, "<Settings><VideoMode mode=\"windowed\"/></Settings>");
    GameConfig foreign;
    // The text is well-formed XML, so loading succeeds and the refusal has to come from Save.
    ASSERT_TRUE(foreign.Load(path));
    foreign.SetScreenMode(true);
    EXPECT_FALSE(foreign.Save(path));
    EXPECT_EQ(Read(path), "<Settings><VideoMode mode=\"windowed\"/></Settings>");
}

// The launcher reads no SKU list: however long the game's start-up file makes it (the game
// cuts it when it reads the file), the launcher's save keeps it as the player wrote it.
// A hand-edited file may give an attribute or an element twice; the game's XML code reads the
// last attribute, and its reader applies each element in turn, so the last counts. The player's
// choice must be what is read afterwards.
TEST(GameConfigFile, AnAttributeOrElementGivenTwiceTakesTheChoiceWhereTheGameReadsIt) {
    TempFolder folder;
    const std::string path = folder / "StartPC.cfg";
    Write(path, "<Config>\n  <VideoMode mode=\"fullscreen\" mode=\"windowed\"/>\n"
                "  <VideoConfig Width=\"800\" Height=\"600\" Width=\"640\"/>\n</Config>\n");
    GameConfig config;
    ASSERT_TRUE(config.Load(path));
    config.SetWidth(1280);
    config.SetHeight(720);
    config.SetScreenMode(true);
    ASSERT_TRUE(config.Save(path));
    // Both copies of a doubled attribute get the new value, so the result does not depend on which
    // one a reader picks. Height occurs once and is changed in place.
    EXPECT_EQ(Read(path), "<Config>\n  <VideoMode mode=\"fullscreen\" mode=\"fullscreen\"/>\n"
                          "  <VideoConfig Width=\"1280\" Height=\"720\" Width=\"1280\"/>\n"
                          "</Config>\n");
    GameConfig again;
    ASSERT_TRUE(again.Load(path));
    EXPECT_EQ(again.GetWidth(), 1280);
    EXPECT_EQ(again.GetHeight(), 720);
    EXPECT_TRUE(again.IsFullScreen());
    // The game's own reader reads what the launcher wrote.
    KRUXMLDocument document;
    ASSERT_TRUE(document.Parse(Read(path).c_str()));
    // The steps from here on are the game's: find the Config element, then let StartupConfig read
    // it.
    const KRUXMLNode* root = document.FirstChildElement(StringToken("Config"));
    ASSERT_NE(root, nullptr);
    StartupConfig game;
    game.Parse(*root->ToElement());
    EXPECT_EQ(game.width, 1280);
    EXPECT_EQ(game.height, 720);

    // Two entries: the launcher shows and changes the one the game keeps.
    Write(path, "<Config>\n  <VideoConfig Width=\"800\" Height=\"600\"/>\n"
                "  <VideoConfig Width=\"1024\" Height=\"768\"/>\n</Config>\n");
    GameConfig twice;
    ASSERT_TRUE(twice.Load(path));
    // The second element wins, so the dialog shows 1024 and not 800.
    EXPECT_EQ(twice.GetWidth(), 1024);
    twice.SetWidth(1280);
    ASSERT_TRUE(twice.Save(path));
    // The first element keeps its 800 x 600, since the game overrides it anyway. In the second the
    // width alone changes and 768 stays.
    EXPECT_EQ(Read(path), "<Config>\n  <VideoConfig Width=\"800\" Height=\"600\"/>\n"
                          "  <VideoConfig Width=\"1280\" Height=\"768\"/>\n</Config>\n");
    KRUXMLDocument reread;
    ASSERT_TRUE(reread.Parse(Read(path).c_str()));
    StartupConfig second;
    second.Parse(*reread.FirstChildElement(StringToken("Config"))->ToElement());
    EXPECT_EQ(second.width, 1280);
}

// The options dialog shows the mode the game will start in, whatever the file's spelling.
TEST(GameConfigFile, TheScreenModeShownIsTheOneTheGameStartsIn) {
    TempFolder folder;
    const std::string path = folder / "StartPC.cfg";
    // The comparison is exact: other capitals, a leading space or a character reference (&#119;
    // stands for w) all mean full screen. A VideoMode without a mode is full screen too, whereas
    // no VideoMode at all is windowed. With two elements the last decides.
    const struct {
        const char* text;
        bool fullScreen;
    } cases[] = {
        {"<Config><VideoMode mode='windowed'/></Config>", false},
        {"<Config><VideoMode mode='WINDOWED'/></Config>", true},
        {"<Config><VideoMode mode='Windowed'/></Config>", true},
        {"<Config><VideoMode mode=' windowed'/></Config>", true},
        {"<Config><VideoMode mode='&#119;indowed'/></Config>", true},
        {"<Config><VideoMode mode='fullscreen'/></Config>", true},
        {"<Config><VideoMode/></Config>", true},
        {"<Config><VideoConfig Width='640'/></Config>", false},
        {"<Config><VideoMode mode='windowed'/><VideoMode mode='Windowed'/></Config>", true},
        {"<Config><VideoMode mode='FULL'/><VideoMode mode='windowed'/></Config>", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Write(path, c.text);
        GameConfig launcher;
        ASSERT_TRUE(launcher.Load(path));
        EXPECT_EQ(launcher.IsFullScreen(), c.fullScreen);
        KRUXMLDocument document;
        // The game's reader gets the very same text, so the last check of each round proves that
        // launcher and game agree, not just that the table is right about the launcher.
        ASSERT_TRUE(document.Parse(c.text));
        StartupConfig game;
        game.Parse(*document.FirstChildElement(StringToken("Config"))->ToElement());
        EXPECT_EQ(game.fullscreen, c.fullScreen ? 1 : 0);
    }
}

TEST(GameConfigFile, ALongSkuListIsKeptAsWrittenThroughASave) {
    TempFolder folder;
    const std::string path = folder / "StartPC.cfg";
    std::string skus = "<SKUs>";
    // Each entry has 12 characters plus its number, so the list comes to about 329,000 bytes: long
    // enough to show a limit on the list, yet within the size the launcher still loads.
    for (int i = 0; i < 20000; ++i) {
        skus += "<SKU>s" + std::to_string(i) + "</SKU>";
    }
    skus += "<SKU>Retail</SKU></SKUs>";
    std::string text = Config("windowed", "1024");
    // Goes inside the root, as its last child, so the file stays well formed.
    text.insert(text.find("</Config>"), skus + "\n");
    Write(path, text);
    GameConfig config;
    ASSERT_TRUE(config.Load(path));
    EXPECT_EQ(config.GetWidth(), 1024);
    EXPECT_EQ(config.GetLocale(), "DE");
    config.SetWidth(1280);
    ASSERT_TRUE(config.Save(path));
    std::string expected = text;
    expected.replace(expected.find("Width=\"1024\""), 12, "Width=\"1280\"");
    // Compares the whole file, so an entry lost or cut anywhere in the list would be noticed.
    EXPECT_EQ(Read(path), expected);
}

TEST(GameConfigFile, SyncCopiesTheWorkingFileOnlyOverAnOlderPlayersCopy) {
    TempFolder folder;
    // The override is needed just while the path is worked out, and the null afterwards withdraws
    // it so that later tests are not sent to this folder.
    amv::os::SetDocumentsFolderOverride((folder / "docs").c_str());
    const std::string path = GetLauncherConfigPath();
    amv::os::SetDocumentsFolderOverride(nullptr);
    ASSERT_EQ(path, folder / "docs/My Games/Ambervale Demo/StartPC.cfg");
    struct stat info {};
    // Nothing had made "docs" before, so asking for the path must have created the whole chain of
    // folders, which the first copy needs.
    EXPECT_EQ(stat((folder / "docs/My Games/Ambervale Demo").c_str(), &info), 0); // made
    const std::string working = folder / "working.cfg";
    Write(working, "working");
    // Only the order of the times matters: the working file is at 2,000,000, and the player's copy
    // is later put at 3,000,000 (newer) and at 1,000,000 (older).
    SetTime(working, 2000000);

    EXPECT_TRUE(SyncLauncherConfig(path, working)); // first run
    EXPECT_EQ(Read(path), "working");
    EXPECT_FALSE(SyncLauncherConfig(path, working)); // same time: kept

    Write(path, "player's");
    SetTime(path, 3000000);
    EXPECT_FALSE(SyncLauncherConfig(path, working)); // the player's is newer: kept
    EXPECT_EQ(Read(path), "player's");

    SetTime(path, 1000000);
    EXPECT_TRUE(SyncLauncherConfig(path, working)); // older: replaced
    EXPECT_EQ(Read(path), "working");

    // With no working file there is nothing to copy, and the player's file must not be emptied or
    // removed for it.
    EXPECT_FALSE(SyncLauncherConfig(path, folder / "missing.cfg"));
    EXPECT_EQ(Read(path), "working");
}

TEST(GameConfigFile, AFifoForEitherCopyIsNeitherWaitedOnNorReplaced) {
    // One round has the FIFO in place of the player's copy, the other in place of the working
    // file; the opposite side is an ordinary file.
    for (const bool playersCopy : {true, false}) {
        TempFolder folder;
        const std::string path = folder / "StartPC.cfg";
        const std::string working = folder / "working.cfg";
        Write(playersCopy ? working : path, "<Config/>");
        ASSERT_EQ(mkfifo((playersCopy ? path : working).c_str(), 0600), 0);
        // A read that waited for a writer would be ended by the alarm.
        const pid_t child = fork();
        // The attempt runs in a child process because opening a FIFO for reading normally waits
        // for a writer, and none ever comes; the test program itself would hang.
        ASSERT_GE(child, 0);
        if (child == 0) {
            // After five seconds SIGALRM ends the child. It has then not exited by itself, so
            // WIFEXITED is false in the parent and the test fails instead of hanging.
            alarm(5);
            GameConfig config;
            const bool synced = SyncLauncherConfig(path, working);
            // The exit code is 0 when the sync did nothing and loading the FIFO failed as well.
            // _exit skips the exit handlers and the output buffers inherited from the parent,
            // which would otherwise run or be written twice.
            _exit(!synced && !config.Load(playersCopy ? path : working) ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << playersCopy;
        struct stat info {};
        ASSERT_EQ(stat((playersCopy ? path : working).c_str(), &info), 0);
        // stat looks at the FIFO without opening it. An ordinary file here would mean that the
        // sync had written over it.
        EXPECT_TRUE(S_ISFIFO(info.st_mode)) << playersCopy;
    }
}

// The game reads no start-up file over its bound, and neither does the launcher; it says so.
TEST(GameConfigFile, AFileBeyondTheBoundIsNotReadWithALine) {
    TempFolder folder;
    const std::string path = folder / "StartPC.cfg";
    const std::string text = Config("windowed", "800");
    for (const size_t size :
         {size_t{StartupConfig::kMaxFileBytes}, size_t{StartupConfig::kMaxFileBytes} + 1}) {
        SCOPED_TRACE(size);
        // Spaces after the root element are legal XML, so both files have the same content and
        // differ by one byte in size: the first is exactly at the bound, the second one past it.
        Write(path, text + std::string(size - text.size(), ' '));
        GameConfig config;
        ::testing::internal::CaptureStderr();
        const bool loaded = config.Load(path);
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(loaded, size == StartupConfig::kMaxFileBytes);
        // A file that loads must print nothing, and a refused one must leave some text on the
        // error stream.
        EXPECT_EQ(said.empty(), loaded) << said;
        EXPECT_EQ(config.GetWidth(), loaded ? 800 : 0);
    }
}

TEST(LauncherLanguages, RowsLookupAndTheShippedTexts) {
    // The three arrays are parallel, and their order is also the one LauncherLanguageAt must give.
    // A language added to the table needs an entry in each, as the loop runs to the table's own
    // count.
    const char* const codes[] = {"US", "ES", "FR", "DE", "IT", "NL", "DK", "SE"};
    const int strings[] = {101, 201, 301, 401, 501, 601, 701, 801};
    const int bitmaps[] = {1100, 1400, 1500, 1200, 1600, 1700, 1300, 1800};
    for (uint32_t i = 0; i < kLauncherLanguageCount; ++i) {
        const LauncherLanguage row = LookupLauncherLanguage(codes[i]);
        EXPECT_EQ(row.stringBase, strings[i]) << codes[i];
        EXPECT_EQ(row.bitmapBase, bitmaps[i]) << codes[i];
        EXPECT_EQ(LauncherLanguageAt(i).code, codes[i]);
    }
    // The lookup wants the exact code: lower case, a longer text and an empty one all give the row
    // with both bases 0.
    for (const char* unknown : {"us", "XX", "", "USA"}) {
        const LauncherLanguage row = LookupLauncherLanguage(unknown);
        EXPECT_EQ(row.stringBase, 0) << unknown;
        EXPECT_EQ(row.bitmapBase, 0) << unknown;
    }

    LauncherStrings texts;
    ASSERT_TRUE(texts.Load(RepositoryRoot() + "/data/Launcher/LauncherStrings.xml"));
    EXPECT_EQ(texts.Count(), 88u); // eleven texts in eight languages
    const LauncherLanguage de = LookupLauncherLanguage("DE");
    // Offsets are not consecutive: there are eleven texts per language, yet 13 is in use and 1 is
    // a gap, which gives an empty string below.
    EXPECT_EQ(GetLauncherString(texts, de, 13),
              "Das Ambervale Demo Deinstallationsprogramm konnte nicht gestartet werden.");
    EXPECT_EQ(GetLauncherString(texts, LookupLauncherLanguage("US"), 0), "Ambervale Demo Launcher");
    // The French text has a no-break space (U+00A0) before the colon, so an ordinary space in the
    // data would fail here.
    EXPECT_EQ(GetLauncherString(texts, LookupLauncherLanguage("FR"), 5), "R\u00e9solution\u00a0:");
    EXPECT_EQ(GetLauncherString(texts, LookupLauncherLanguage("SE"), 4), "Helsk\u00e4rm");
    EXPECT_EQ(GetLauncherString(texts, de, 1), ""); // an offset without a text
    EXPECT_EQ(GetLauncherString(texts, LookupLauncherLanguage("us"), 0), ""); // base 0
}

TEST(LauncherDisplayModes, FilteredInOrderFirstOfEachSizeKept) {
    ScopedEnvironment video("SDL_VIDEODRIVER", "dummy");
    struct Case {
        std::vector<amv::dialog::DisplayModeRecord> reported;
        std::vector<std::pair<uint32_t, uint32_t>> offered;
    };
    // In the first list 640 x 480 is too small and the 8-bit 800 x 600 too shallow. The latter
    // does not use up its size, so the 32-bit one is still offered, in its later place. The
    // repeats of 1024 x 768 are dropped whatever their depth or rate. In the last list 4096 x 2160
    // fits, while a width of 4097 or a height of 8192 does not.
    const Case cases[] = {
        {{{640, 480, 32, 60},
          {1024, 768, 16, 60},
          {800, 600, 8, 60},
          {1280, 1024, 32, 60},
          {1024, 768, 32, 60},
          {800, 600, 32, 60},
          {1024, 768, 32, 75}},
         {{1024, 768}, {1280, 1024}, {800, 600}}},
        {{{640, 480, 32, 60}, {800, 600, 8, 60}, {799, 600, 32, 60}}, {}},
        // Beyond what the game's render device makes.
        {{{8192, 4320, 32, 60}, {4096, 2160, 16, 60}, {4097, 2160, 32, 60}, {3840, 8192, 32, 60}},
         {{4096, 2160}}},
    };
    for (const Case& c : cases) {
        amv::dialog::SetHeadlessDisplayModes(c.reported);
        std::vector<DisplayMode> modes;
        EnumerateDisplayModes(modes);
        std::vector<std::pair<uint32_t, uint32_t>> offered;
        for (const DisplayMode& m : modes) {
            offered.emplace_back(m.Width(), m.Height());
        }
        EXPECT_EQ(offered, c.offered);
        if (!modes.empty()) {
            // In both lists that offer anything the first kept mode is the 16-bit one, so a deeper
            // mode of the same size must not take its place.
            EXPECT_EQ(modes[0].BitsPerPixel(), 16u); // the first one reported stays
        }
    }
    // The reported modes are global, so the list set last would otherwise reach later tests.
    amv::dialog::ResetHeadlessDisplayModes();
}

TEST(LauncherButtons, HoverGrowsAboutTheCentreAndLaunchBobs) {
    FancyButton options("options");
    const ClientRect base{9, 146, 105, 24};
    // No bobbing for this button: the two zeros are where the launch button below has 5 and 0.4.
    // The growth limit is 1.2.
    options.Setup(nullptr, 0, 0, 1.2f, 0.0f, 0.0f, base);
    EXPECT_FALSE(options.Animate()); // at rest nothing moves
    options.OnMouseHover();
    for (int tick = 0; tick < 12; ++tick) {
        options.Animate();
        // The centres are compared doubled, in whole numbers. At rest 2 * 9 + 105 = 123; grown to
        // a width of 125 with half of the 20 taken off the left side, 2 * -1 + 125 is 123 again.
        // An odd growth cannot be halved evenly, hence the tolerance of 1.
        const ClientRect r = options.Rect();
        // Centred on the base rectangle, within the rounding of the halved growth.
        EXPECT_LE(std::abs((2 * r.left + r.width) - (2 * base.left + base.width)), 1);
        EXPECT_LE(std::abs((2 * r.top + r.height) - (2 * base.top + base.height)), 1);
    }
    EXPECT_NEAR(options.Scale(), 1.2f, 1e-3f);
    // The scale approaches 1.2 from below: trunc(105 * 1.19999) = 125.
    EXPECT_EQ(options.Rect().width, 125);
    EXPECT_EQ(options.Rect().height, 28); // trunc(24 * 1.2)
    options.OnMouseLeave();
    for (int tick = 0; tick < 30; ++tick) {
        options.Animate();
    }
    // Exact equality works although the scale shrinks gradually: a scale slightly above 1 already
    // truncates to the base size, as trunc(105 * 1.001) = 105.
    EXPECT_EQ(options.Rect(), base);

    FancyButton launch("launch");
    launch.Setup(nullptr, 0, 0, 1.2f, 5.0f, 0.4f, ClientRect{128, 127, 129, 44});
    std::vector<int> tops;
    for (int tick = 0; tick < 64; ++tick) {
        launch.Animate();
        tops.push_back(launch.Rect().top - 127);
        // The launch button is not hovered, so it moves up and down without changing its size.
        EXPECT_EQ(launch.Rect().height, 44);
    }
    // The swing has an amplitude of 5, but offsets are cut to whole pixels towards zero: 4.998
    // becomes 4, and likewise -4 on the other side.
    EXPECT_EQ(*std::max_element(tops.begin(), tops.end()), 4);
    EXPECT_EQ(*std::min_element(tops.begin(), tops.end()), -4);
    // Rising through zero about every 2 pi / 0.4 = 15.7 ticks.
    std::vector<int> rises;
    for (size_t i = 1; i < tops.size(); ++i) {
        // Several ticks in a row can have offset 0 because of the truncation. Asking for a step
        // from zero or below to above zero counts each rise once and ignores the way down.
        if (tops[i - 1] <= 0 && tops[i] > 0) {
            rises.push_back(static_cast<int>(i));
        }
    }
    // 64 ticks hold about 64 / 15.7 = 4 swings, so three rises are sure to be there, and they give
    // at least two distances to check.
    ASSERT_GE(rises.size(), 3u);
    for (size_t i = 1; i < rises.size(); ++i) {
        // Rises fall on whole ticks, so a distance is a whole number such as 15 or 16, and the
        // tolerance of 1 allows for both.
        EXPECT_NEAR(rises[i] - rises[i - 1], 15.7, 1.0);
    }
}

} // namespace
