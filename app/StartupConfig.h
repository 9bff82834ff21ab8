#pragma once

#include "app/CommandLine.h"
#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringToken.h"
#include "platform/gpu/GpuTypes.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class KRPlatform;
class KRUXMLDocument;
class KRUXMLElement;

// Display, language, sound, diagnostics and start-up choices read once from StartPC.cfg. The
// launcher writes the same file, so the element and attribute names are fixed. Lives for the
// whole run; only the locale and the volume change after loading (the player's own settings).
class StartupConfig {
public:
    StartupConfig();
    StartupConfig(const StartupConfig&) = delete;
    StartupConfig& operator=(const StartupConfig&) = delete;
    virtual ~StartupConfig();

    virtual int32_t GetPrecacheMode() const { return precacheMode; }
    virtual const KRUnicodeString& GetPackfilesFolder() const { return packfilesFolder; }
    virtual bool GetReportResourceErrors() const { return reportResourceErrors; }
    virtual bool GetCrashOnResourceErrors() const { return crashOnResourceErrors; }
    virtual bool GetLogResources() const { return logResources; }
    virtual const KRUnicodeString& GetDefaultSKU() const { return defaultSku; }
    virtual const std::vector<KRUnicodeString>& GetSKUs() const { return skus; }
    virtual bool GetWireframe() const { return wireframe; }
    virtual bool GetTrackResourceMemory() const { return trackResourceMemory; }
    // 0 never seeds the random generator, 1 always, 2 only without automation or a start-up
    // location.
    virtual int32_t GetRandomInitialization() const { return randomInitialization; }
    virtual const std::vector<KRUnicodeString>& GetAnimalFamilyManifests() const {
        return animalFamilyManifests;
    }
    virtual const StringToken& GetLocale() const { return locale; }
    // Letters, digits, '-' and '_' only, at most 16 of them: a locale joins package folder
    // names, so only such a name may become one.
    static bool IsPlainLocale(const char* text);
    virtual void SetLocale(const StringToken& value) { locale = value; }
    virtual void SetVolume(float value) { volume = value; }
    virtual float GetVolume() const { return volume; }
    virtual const StringToken& GetIntroMovie() const { return introMovie; }

    // Reads the player's copy when there is one, else the working folder's. False when
    // neither can be found or the one found is not well-formed XML: the "Aborting" box has
    // been shown and the game must end with -1 before it starts anything else.
    bool Load();
    // Applies the children of the "Config" element; unknown elements and attributes are
    // skipped, and an element given twice is applied twice.
    void Parse(const KRUXMLElement& config);

    int32_t fullscreen = 0;
    int32_t width = kDefaultWidth;
    int32_t height = kDefaultHeight;
    int32_t antiAliasing = 0;
    float aspectRatio = static_cast<float>(kDefaultWidth) / static_cast<float>(kDefaultHeight);
    float gamma = 1.0f;
    bool loadWithNoSound = false;
    bool vsync = false;
    int32_t precacheMode = 0;
    bool allowMessageBox = false;
    bool reportResourceErrors = false;
    bool crashOnResourceErrors = false;
    bool allowDebugStrings = false;
    bool logResources = false;
    bool wireframe = false;
    StringToken locale;
    std::vector<KRUnicodeString> skus;
    KRUnicodeString defaultSku;
    KRUnicodeString packfilesFolder;
    bool trackResourceMemory = false;
    bool saveAsXML = false;
    bool fastIntro = false;
    int32_t randomInitialization = 2;
    std::vector<KRUnicodeString> animalFamilyManifests;
    StartupLocation startupLocation;
    float volume = 1.0f;
    bool noForceFeedback = false;
    StringToken introMovie;

    static constexpr int32_t kDefaultWidth = 800;
    static constexpr int32_t kDefaultHeight = 600;
    // The widest and highest window and back buffer: the most the render device makes.
    static constexpr int32_t kMaxDisplaySize = static_cast<int32_t>(amv::gpu::kMaxSurfaceSize);
    // StartPC.cfg is a few hundred bytes; a file larger than this is not one (the launcher
    // keeps to the same bound).
    static constexpr uint32_t kMaxFileBytes = 4u << 20;
    // Gamma values outside these bounds give a black or white picture, not a correction.
    static constexpr float kMinGamma = 0.1f;
    static constexpr float kMaxGamma = 10.0f;
    // Eight SKU folders are more than any data set has; longer lists are cut.
    static constexpr size_t kMaxSkus = 8;
    static constexpr const char* kFileName = "StartPC.cfg";
    static constexpr const char* kDefaultLocale = "US";
    static constexpr const char* kDefaultIntroMovie = "data/00_Retail/BinkMovies/Intro_640.bik";

private:
    void ParseVideoConfig(const KRUXMLElement& element, KRPlatform* platform);
    void ParseSystem(const KRUXMLElement& element, KRPlatform* platform);
};

// "<documents>/My Games/Ambervale Demo/", where the player's copies of the game's files live.
// False, with out empty, when the documents folder cannot be told.
bool GetPlayerFolder(KRUnicodeString& out);

// A line for the player about the start (which file was read, what is wrong): on the
// platform's debug output where that is on, else straight on stderr.
void ReportStartupLine(const char* text);

// Loads path into document. When the file is missing or not well-formed (a file without a
// single element is not), shows the "Aborting" box (while the platform allows boxes) and
// answers false; the caller ends the program with -1.
bool LoadXMLFileOrAbort(KRUXMLDocument& document, const KRUnicodeString& path);

// The configuration of this run, read with a temporary set of XML node pools installed (the
// process set does not exist yet). Null when the file could not be read (the box has been
// shown); the caller owns the result.
StartupConfig* CreateStartupConfig(const CommandLine& commandLine);
