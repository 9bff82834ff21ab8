// Banks loaded through the resource system from a data folder, as the game loads them: the
// start-up configuration, the alias list, precaching and unloading, a start that fails on a
// missing crucial bank, and the bank loader outliving the sound system.
#include "AudioTestSupport.h"

#include "../../resources/system/SystemTestSupport.h"

#include "audio/SoundBankPackageTable.h"
#include "messages/KRUListener.h"
#include "messages/MessageTypeIds.h"

namespace {

using namespace audio_test;
using amv_test::SystemWorld;

// Every bank event here lasts: a post answers a playing id only while its bank is loaded.
const char* const kInitBankXml = R"(<Bank name="init">
  <Sound name="Click" plugin="tone" frequency="1000" duration="30"/>
  <Event name="Play_Click"><Play target="Click"/></Event>
</Bank>)";
const char* const kMeadowBankXml = R"(<Bank name="Meadow">
  <Sound name="Bird" plugin="sine" frequency="660" duration="30"/>
  <Event name="Play_Bird"><Play target="Bird"/></Event>
</Bank>)";

std::string BankBytes(const char* xml) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(amv::tools::soundbank::BuildBank(xml, "Bank.xml", ".", bytes, error)) << error;
    return std::string(bytes.begin(), bytes.end());
}

std::string ManagerConfig(const std::vector<std::string>& crucial) {
    std::string xml = R"(<Property type="propertymap">
  <Property name="WWiseSoundManagerData" type="propertymap">
    <Property name="SoundBanksFileName" type="unicodestring" val="Config/Sound/SoundBanks.xml"/>
    <Property name="SoundBankFilePrefix" type="unicodestring" val="Sound/"/>
  </Property>
  <Property name="CrucialSoundBanks" type="propertyvector">)";
    for (const std::string& bank : crucial) {
        xml += R"(<Property type="stringtoken" val=")" + bank + R"("/>)";
    }
    return xml + "</Property></Property>";
}

const char* const kAliasList = R"(<Property type="propertymap">
  <Property name="SoundBanks" type="propertyvector">
    <Property type="propertypair">
      <Property name="Key" type="stringtoken" val="Meadow"/>
      <Property name="Value" type="stringtoken" val="Meadow.bnk"/>
    </Property>
  </Property>
</Property>)";

class FileServices final : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(amv::os::InstallPosixFileServices(m_table)); }
    void TearDown() override { UninstallFileServices(); }

private:
    DeviceTableDouble m_table{2, {{0, 0}, {1, 1}}};
};
[[maybe_unused]] ::testing::Environment* const g_fileServices =
    ::testing::AddGlobalTestEnvironment(new FileServices());

class BanksFromData : public ::testing::Test {
protected:
    void SetUp() override {
        KRMessageManager::SetInstance(&messages);
        WwiseSoundSystem::UseLoopbackOutput(true);
        world.folder.Write("data/US/Sound/US/init.bnk", BankBytes(kInitBankXml));
        world.folder.Write("data/US/Sound/US/Meadow.bnk", BankBytes(kMeadowBankXml));
        world.folder.Write("data/US/Config/Sound/US/SoundBanks.xml", kAliasList);
    }
    void TearDown() override {
        if (system != nullptr) {
            system->Term();
            system.reset();
        }
        messages.Update();
        KRMessageManager::SetInstance(nullptr);
    }
    void WriteConfig(const std::vector<std::string>& crucial) {
        world.folder.Write("data/US/Config/Sound/US/SoundManagerConfig.xml",
                           ManagerConfig(crucial));
    }
    bool Start() {
        system = std::make_unique<WwiseSoundSystem>(&world.Database(), &messages, &clock);
        system->SetLog([this](const std::string& line) { log.push_back(line); });
        return system->Init(&world.Database(), &world.system->GetFileSystem(), nullptr);
    }
    bool Plays(const char* event) {
        return system->GetEngine()->PostEvent(event, SoundGameObjectRegistry::kGlobalObject) != 0;
    }

    ScopedEnvironment noBackends{"ALSOFT_DRIVERS", "none"};
    SystemWorld world;
    KRMessageManager messages;
    StepClock clock;
    std::vector<std::string> log;
    std::unique_ptr<WwiseSoundSystem> system;
};

TEST_F(BanksFromData, AliasesPrecacheFromTheDataFolderAndUnloadFromTheKit) {
    WriteConfig({"init.bnk"});
    ASSERT_TRUE(Start()) << system->FailedInitStep();
    SoundBankManager& banks = system->GetBankManager();
    EXPECT_TRUE(banks.IsLoaded("init.bnk"));
    EXPECT_TRUE(Plays("Play_Click"));
    EXPECT_FALSE(Plays("Play_Bird"));

    system->PrecacheBanks({"Meadow"});
    system->Update();
    EXPECT_TRUE(banks.IsLoaded("Meadow.bnk"));
    EXPECT_TRUE(Plays("Play_Bird"));

    // Unloading drops the resource, whose bank leaves the kit; the init bank is never unloaded
    // by its resource.
    system->UnloadBanks({"Meadow"});
    EXPECT_FALSE(banks.IsLoaded("Meadow.bnk"));
    EXPECT_FALSE(Plays("Play_Bird"));
    banks.UnloadAll();
    EXPECT_TRUE(Plays("Play_Click"));
}

TEST_F(BanksFromData, AMissingCrucialBankFailsTheStartAfterTheMusicEngineAndTermCleansUp) {
    WriteConfig({"init.bnk", "Missing.bnk"});
    EXPECT_FALSE(Start());
    ASSERT_NE(system->FailedInitStep(), nullptr);
    EXPECT_STREQ(system->FailedInitStep(), "crucial banks");
    EXPECT_TRUE(amv::sound::MusicEngine::IsRunning());
    // The banks before and after the missing one were still tried.
    EXPECT_TRUE(system->GetBankManager().IsLoaded("init.bnk"));
    system->Term();
    EXPECT_FALSE(amv::sound::MusicEngine::IsRunning());
    system.reset();

    // The kit starts again afterwards, on the same resource system.
    WriteConfig({"init.bnk"});
    world.Database().ReleaseUnreferencedOfType(21);
    EXPECT_TRUE(Start()) << system->FailedInitStep();
    EXPECT_TRUE(Plays("Play_Click"));
}

TEST_F(BanksFromData, TheBankLoaderAndItsResourcesOutliveTheSoundSystem) {
    WriteConfig({"init.bnk"});
    ASSERT_TRUE(Start());
    // A bank resource someone else still holds when the sound system goes.
    ResourceHandle held;
    world.Database().Lookup(held, UnicodeStringToken(u"Sound/Meadow.bnk"), true,
                            SoundBankManager::kBankResourceType, nullptr);
    ASSERT_TRUE(held);
    system->Term();
    system.reset();

    held.Reset();
    world.Database().ReleaseUnreferencedOfType(SoundBankManager::kBankResourceType);
    ResourceHandle later;
    world.Database().Lookup(later, UnicodeStringToken(u"Sound/Meadow.bnk"), true,
                            SoundBankManager::kBankResourceType, nullptr);
    EXPECT_FALSE(later);

    // A new system on the same database has the loader load for it.
    ASSERT_TRUE(Start()) << system->FailedInitStep();
    system->PrecacheBanks({"Meadow"});
    system->Update();
    EXPECT_TRUE(system->GetBankManager().IsLoaded("Meadow.bnk"));
    EXPECT_TRUE(Plays("Play_Bird"));
}

const char* const kPondBankXml = R"(<Bank name="Pond">
  <Sound name="Frog" plugin="sine" frequency="220" duration="30"/>
  <Event name="Play_Frog"><Play target="Frog"/></Event>
</Bank>)";

class PrecachedCounter final : public KRUListener {
public:
    explicit PrecachedCounter(KRMessageManager* manager) : KRUListener(manager) {
        manager->Subscribe(MsgType::SoundBanksPrecached, this);
    }
    void OnMessage(KRMessage* /*message*/) override { ++count; }
    int count = 0;
};

// A backdrop that stops being shown before its sound sets are all in: what is still queued
// for it is not loaded after its banks went, and the drain is still announced.
TEST_F(BanksFromData, APackageRemovedWhileItsAliasesWaitLeavesThoseBanksOut) {
    world.folder.Write("data/US/Sound/US/Pond.bnk", BankBytes(kPondBankXml));
    WriteConfig({"init.bnk"});
    ASSERT_TRUE(Start()) << system->FailedInitStep();
    SoundBankManager& banks = system->GetBankManager();
    banks.SetAliases({{StringToken("Meadow"), StringToken("Meadow.bnk")},
                      {StringToken("Pond"), StringToken("Pond.bnk")}});
    PrecachedCounter precached(&messages);
    SoundBankPackageTable& packages = *system->GetBankPackageTable();
    packages.Add("Park", "Meadow");
    packages.Add("Park", "Pond");
    packages.Load("Park");
    system->Update();
    EXPECT_TRUE(banks.IsLoaded("Meadow.bnk"));

    packages.Remove("Park");
    system->Update();
    EXPECT_FALSE(banks.IsLoaded("Meadow.bnk"));
    EXPECT_FALSE(banks.IsLoaded("Pond.bnk"));
    EXPECT_FALSE(Plays("Play_Frog"));
    EXPECT_TRUE(system->IsPrecacheComplete());
    EXPECT_EQ(precached.count, 1);

    // Another package naming the same alias still gets it.
    packages.Add("Lake", "Pond");
    packages.Load("Lake");
    system->Update();
    EXPECT_TRUE(Plays("Play_Frog"));
    EXPECT_EQ(precached.count, 2);
    messages.Unsubscribe(MsgType::SoundBanksPrecached, &precached);
}

// One bank file reached by two bank names (with and without its extension) is two resources of
// one kit bank: the bank stays in the kit while either name holds it.
TEST_F(BanksFromData, ABankFileNamedTwoWaysStaysWhileEitherNameHoldsIt) {
    WriteConfig({"init.bnk"});
    ASSERT_TRUE(Start()) << system->FailedInitStep();
    SoundBankManager& banks = system->GetBankManager();
    banks.SetAliases({{StringToken("Meadow"), StringToken("Meadow.bnk")},
                      {StringToken("Field"), StringToken("Meadow")}});
    EXPECT_TRUE(banks.LoadAliasedBanks({"Meadow", "Field"}));
    EXPECT_TRUE(banks.IsLoaded("Meadow.bnk"));
    EXPECT_TRUE(banks.IsLoaded("Meadow"));
    system->UnloadBanks({"Field"});
    EXPECT_TRUE(banks.IsLoaded("Meadow.bnk"));
    EXPECT_TRUE(Plays("Play_Bird"));
    system->UnloadBanks({"Meadow"});
    EXPECT_FALSE(Plays("Play_Bird"));
    // Loaded again after both went, it plays again.
    EXPECT_TRUE(banks.LoadAliasedBanks({"Field"}));
    EXPECT_TRUE(Plays("Play_Bird"));
}

// Bank names are UTF-8 as data gives them; the file on disk has the same name.
TEST_F(BanksFromData, ABankNamedBeyondAsciiLoadsFromItsFile) {
    world.folder.Write("data/US/Sound/US/M\xC3\xA9t\xC3\xA9o\xC3\x9F.bnk",
                       BankBytes(kMeadowBankXml));
    WriteConfig({"init.bnk"});
    ASSERT_TRUE(Start()) << system->FailedInitStep();
    SoundBankManager& banks = system->GetBankManager();
    EXPECT_TRUE(banks.LoadBank("M\xC3\xA9t\xC3\xA9o\xC3\x9F.bnk"));
    EXPECT_TRUE(Plays("Play_Bird"));
}

// A global sound event's kit name is read as UTF-16 and hashed as the bank hashes it, from UTF-8.
TEST_F(BanksFromData, AGlobalSoundEventNamedBeyondAsciiPlays) {
    world.folder.Write("data/US/Sound/US/init.bnk", BankBytes(R"(<Bank name="init">
  <Sound name="Click" plugin="tone" frequency="1000" duration="30"/>
  <Event name=")"
                                                              "Cloch\xC3\xA9_\xC3\x9F"
                                                              R"("><Play target="Click"/></Event>
</Bank>)"));
    world.folder.Write("data/US/Config/Sound/US/SoundManagerConfig.xml",
                       R"(<Property type="propertymap">
  <Property name="WWiseSoundManagerData" type="propertymap">
    <Property name="SoundBankFilePrefix" type="unicodestring" val="Sound/"/>
  </Property>
  <Property name="CrucialSoundBanks" type="propertyvector">
    <Property type="stringtoken" val="init.bnk"/>
  </Property>
  <Property name="GlobalSoundEvents" type="propertyvector">
    <Property type="propertypair">
      <Property name="Key" type="stringtoken" val="Ring"/>
      <Property name="Value" type="unicodestring" val=")"
                       "Cloch\xC3\xA9_\xC3\x9F"
                       R"("/>
    </Property>
  </Property>
</Property>)");
    ASSERT_TRUE(Start()) << system->FailedInitStep();
    system->PostGlobalSoundEvent(StringToken("Ring"));
    system->GetEngine()->RenderAudio();
    EXPECT_EQ(system->GetEngine()->ActiveVoiceCount(), 1u);
    // The same event by its 8-bit name, as game code posts it.
    EXPECT_TRUE(Plays("Cloch\xC3\xA9_\xC3\x9F"));
}

} // namespace
