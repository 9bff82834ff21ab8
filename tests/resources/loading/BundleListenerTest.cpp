/*
 * Checks how ResourceBundleListener turns bundle messages into calls on the load queue.
 * ResourceBundleRequests sends the messages through a KRMessageManager, the listener looks for the
 * named file below the packages folder, and RecordingQueue writes down the calls that result as
 * lines of text. The files are real ones in a temporary folder, so the search order of the SKU
 * folders can be observed. Refused names and missing bundles are read from the log, where the
 * tests compare the wording and order of the lines.
 */
#include "LoadingTestSupport.h"

#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "messages/ResourceBundleMessages.h"
#include "resources/loading/IResourceBundleSettings.h"
#include "resources/loading/ResourceBundleListener.h"

namespace {

using namespace amv_test;

class RecordingQueue final : public IResourceBundleQueue {
public:
    // Calls become text in the order they arrive, so one comparison covers the kind of call, its
    // arguments and its place in the sequence.
    void AddBundle(KRUnicodeString name, const KRUnicodeString& path) override {
        calls.push_back("add " + Narrow(name) + " " + Narrow(path));
    }
    void RemoveBundle(const KRUnicodeString& name) override {
        calls.push_back("remove " + Narrow(name));
    }
    void BlockUntilLoaded(const UnicodeStringToken& name,
                          KRIntrusivePointer<IKRPropertyContainer> description,
                          float minimumSeconds) override {
        // std::to_string prints six decimals, so 2.5 reads 2.500000. The ending " described"
        // appears when a description object came with the call.
        calls.push_back("block " + Narrow(KRUnicodeString(name.CStr())) + " " +
                        std::to_string(minimumSeconds) + (description ? " described" : ""));
    }
    static std::string Narrow(const KRUnicodeString& text) {
        KRString narrow;
        narrow.AssignWide(text.CStr());
        return narrow.CStr();
    }
    std::vector<std::string> calls;
};

class Settings final : public IResourceBundleSettings {
public:
    int32_t GetPrecacheMode() const override { return mode; }
    const KRUnicodeString& GetPackfilesFolder() const override { return folder; }
    const std::vector<KRUnicodeString>& GetSKUs() const override { return skus; }
    StringToken GetLocale() const override { return locale; }
    // In mode 0 the listener drops adds and removes; the tests start with 1 so that they get
    // through.
    int32_t mode = 1;
    KRUnicodeString folder;
    std::vector<KRUnicodeString> skus;
    // Gives the suffix of the locale folders: SKU A with locale en is looked for in A_en.
    StringToken locale{"en"};
};

struct ListenerWorld {
    // The body runs after all members are built, so the listener already exists when the folder
    // and the SKUs are filled in. It has to read the settings when a message arrives, and the
    // tests rely on that when they change them midway.
    ListenerWorld() {
        settings.folder = WideText(folder / "packs/");
        settings.skus = {WideText("A"), WideText("B")};
    }
    // The listener just looks for the file, so its content does not matter.
    void Touch(const std::string& path) { folder.Write("packs/" + path, "x"); }
    std::string Path(const std::string& relative) { return folder / ("packs/" + relative); }

    TempFolder folder;
    KRMessageManager manager;
    RecordingQueue queue;
    Settings settings;
    RecordingLogSink log;
    // Gets the manager, queue, settings and log declared above it, so it has to stay below them:
    // members are built from top to bottom.
    ResourceBundleListener listener{&manager, queue, settings, &log};
    ResourceBundleRequests requests{&manager};
};

// Registered while globals are initialised, before the tests run. GoogleTest takes ownership of
// the object, and the variable exists just to make the call happen.
[[maybe_unused]] ::testing::Environment* const kFileServices =
    ::testing::AddGlobalTestEnvironment(new FileServicesEnvironment());

} // namespace

TEST(ResourceBundleListener, FindsPlainSkuFoldersBeforeLocaleOnesInConfigurationOrder) {
    struct Case {
        const char* what;
        std::vector<std::string> files;
        const char* expected; // below the packages folder; null: not found
    };
    // All plain folders come before all locale folders, so B beats A_en although A is configured
    // first. C is not a configured SKU, so a file there is not found.
    const Case cases[] = {
        {"only B with the locale", {"B_en/x.pak"}, "B_en/x.pak"},
        {"A and B", {"A/x.pak", "B/x.pak"}, "A/x.pak"},
        {"plain B before A with the locale", {"A_en/x.pak", "B/x.pak"}, "B/x.pak"},
        {"A with and without the locale", {"A_en/x.pak", "A/x.pak"}, "A/x.pak"},
        {"nowhere", {"C/x.pak"}, nullptr},
    };
    for (const Case& c : cases) {
        ListenerWorld w;
        for (const std::string& file : c.files) {
            w.Touch(file);
        }
        // Neither a removal nor a null message may disturb the search that follows.
        w.requests.RemoveBundle(Name("x.pak"));
        w.manager.Send(nullptr);
        KRUnicodeString path;
        // The last argument chooses the pass: false looks in the plain folders, true in those with
        // the locale. The second pass runs when the first finds nothing, so path keeps the plain
        // match.
        const bool found =
            w.listener.FindBundleFile(path, w.settings.folder, WideText("x.pak"), false) ||
            w.listener.FindBundleFile(path, w.settings.folder, WideText("x.pak"), true);
        EXPECT_EQ(found, c.expected != nullptr) << c.what;
        if (c.expected != nullptr) {
            EXPECT_EQ(RecordingQueue::Narrow(path), w.Path(c.expected)) << c.what;
        }
    }
}

TEST(ResourceBundleListener, MessagesDriveTheQueueAndModeZeroOnlyPassesBlocks) {
    ListenerWorld w;
    w.Touch("B/x.pak");
    // One request leads to two calls on the queue: the add with the path found, then the block
    // that waits for it.
    w.requests.AddBundle(Name("x.pak"), StringToken("SettingBundleLoaded"));
    w.requests.RemoveBundle(Name("x.pak"));
    EXPECT_EQ(w.queue.calls,
              (std::vector<std::string>{"add x.pak " + w.Path("B/x.pak"),
                                        "block x.pak 0.000000 described", "remove x.pak"}));

    w.queue.calls.clear();
    // With mode 0 the add and the remove vanish, but the block still goes through, so whoever
    // waits for the notice can still be served.
    w.settings.mode = 0;
    w.requests.AddBundle(Name("x.pak"), StringToken("SettingBundleLoaded"));
    w.requests.RemoveBundle(Name("x.pak"));
    EXPECT_EQ(w.queue.calls, std::vector<std::string>{"block x.pak 0.000000 described"});

    // The minimum time is read with the name and the description.
    w.queue.calls.clear();
    KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
    KRPropertyMap::SetFloat(*payload, StringToken("MinimumBlockingTime"), 2.5f);
    KRPropertyMap::SetUnicodeString(*payload, StringToken("ResourceName"), WideText("y.pak"));
    // This message is put together by hand and carries no description, so the expected line lacks
    // the ending " described".
    KRPropertyMapMessage block(MsgType::BlockUntilResourceBundleLoaded, payload.Get());
    w.manager.Send(&block);
    EXPECT_EQ(w.queue.calls, std::vector<std::string>{"block y.pak 2.500000"});
}

TEST(ResourceBundleListener, NamesThatAreNotPlainFileNamesAreRefusedAndMissingBundlesLogged) {
    ListenerWorld w;
    // Placed beside the packages folder. From the SKU folder A the name ../../secret.pak would
    // lead to this file, so the add has to be stopped by the name and not by a missing file.
    w.folder.Write("secret.pak", "x");
    w.Touch("A/ok.pak");
    w.settings.skus = {WideText("../.."), WideText("A"), WideText("A/../..")};
    for (const char* name : {"../../secret.pak", "..", "A/ok.pak", "..\\secret.pak", ""}) {
        w.requests.AddBundle(Name(name), StringToken("SettingBundleLoaded"));
    }
    // Only blocks came through; every add was refused.
    for (const std::string& call : w.queue.calls) {
        // rfind with position 0 matches at the start of the text alone, which makes this a test
        // for the prefix.
        EXPECT_EQ(call.rfind("block", 0), 0u) << call;
    }
    // Exactly one line for each of the five names. The two bad SKU folders are not mentioned yet,
    // because a refused name never gets as far as the folder search.
    EXPECT_EQ(w.log.texts.size(), 5u);
    EXPECT_EQ(w.log.texts[0],
              "Resource bundle name refused (not a plain file name): ../../secret.pak\n");

    // SKU names that leave the folder are passed over; the plain one is used.
    w.queue.calls.clear();
    w.log.texts.clear();
    w.requests.AddBundle(Name("ok.pak"), StringToken("SettingBundleLoaded"));
    ASSERT_FALSE(w.queue.calls.empty());
    EXPECT_EQ(w.queue.calls[0], "add ok.pak " + w.Path("A/ok.pak"));
    // Both bad folders are reported in configuration order, although the good one stands between
    // them.
    EXPECT_EQ(w.log.texts,
              (std::vector<std::string>{
                  "Resource bundle SKU folder refused (not a plain folder name): ../..\n",
                  "Resource bundle SKU folder refused (not a plain folder name): A/../..\n"}));

    // A bundle found nowhere names the places tried.
    w.log.texts.clear();
    w.settings.skus = {WideText("A"), WideText("B")};
    w.requests.AddBundle(Name("gone.pak"), StringToken("SettingBundleLoaded"));
    const std::string folder = w.folder / "packs/";
    // The line lists the places in the order they were searched: A and B plain, then A and B with
    // the locale.
    EXPECT_EQ(w.log.texts,
              std::vector<std::string>{"Resource bundle not found: gone.pak (tried " + folder +
                                       "A/gone.pak " + folder + "B/gone.pak " + folder +
                                       "A_en/gone.pak " + folder + "B_en/gone.pak)\n"});
}

// A refused SKU folder is said once however many bundles are asked for, and each bundle found
// nowhere gets one line naming every place tried, in order.
TEST(ResourceBundleListener, RefusedSkusAreSaidOnceAndEachMissingBundleInOneLine) {
    ListenerWorld w;
    w.settings.skus.clear();
    for (int i = 0; i < 16; ++i) {
        // Even numbers give names that leave the folder, such as ../s0, and odd ones plain names,
        // such as s1, so there are eight of each.
        w.settings.skus.push_back(WideText((i % 2 == 0 ? "../s" : "s") + std::to_string(i)));
    }
    const std::vector<std::string> bundles = {"one.pak", "two.pak", "three.pak"};
    for (const std::string& name : bundles) {
        w.requests.AddBundle(Name(name), StringToken("SettingBundleLoaded"));
    }
    // Eight refused folders and three missing bundles. Repeating the refusals for each bundle
    // would give 24 + 3 lines.
    ASSERT_EQ(w.log.texts.size(), 8u + 3u);
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(w.log.texts[i],
                  "Resource bundle SKU folder refused (not a plain folder name): ../s" +
                      std::to_string(2 * i) + "\n");
    }
    const std::string folder = w.folder / "packs/";
    for (size_t b = 0; b < bundles.size(); ++b) {
        const std::string& name = bundles[b];
        std::string expected = "Resource bundle not found: " + name + " (tried";
        // The suffix is the outer loop because the plain folders are all tried before the locale
        // ones. With the odd SKUs alone that makes 16 places in a line.
        for (const char* suffix : {"", "_en"}) {
            for (int i = 1; i < 16; i += 2) {
                expected += " " + folder + "s" + std::to_string(i) + suffix + "/" + name;
            }
        }
        // The refusals fill the first eight lines, since the search for the first bundle already
        // passes over every SKU; the missing bundles follow from index 8.
        EXPECT_EQ(w.log.texts[8 + b], expected + ")\n");
    }
}
