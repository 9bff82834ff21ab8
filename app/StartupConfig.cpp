#include "app/StartupConfig.h"

#include "app/pools/XMLNodePoolSet.h"
#include "core/platform/FileServiceCodes.h"
#include "core/platform/FileServiceRegistries.h"
#include "core/platform/IFileQuery.h"
#include "core/platform/KRPlatform.h"
#include "core/platform/SpecialFolder.h"
#include "core/strings/KRString.h"
#include "core/xml/KRUXMLDocument.h"
#include "core/xml/KRUXMLElement.h"
#include "properties/PropertyErrorSink.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>

namespace {

// The file services of loose files answer every path question at start-up.
constexpr uint32_t kLooseFileServices = 0;

bool IsNamed(const KRUXMLElement& element, const char* name) {
    return std::strcmp(element.Value(), name) == 0;
}

bool FileExists(const KRUnicodeString& path) {
    IFileQuery* query = GetFileQuery(kLooseFileServices);
    bool exists = false;
    return query != nullptr && query->Exists(path.CStr(), exists) == kFileStatusSuccess && exists;
}

// The text of a node's first child, when that child holds character data.
bool FirstNodeText(const KRUXMLElement& element, KRUnicodeString& out) {
    const KRUXMLNode* first = element.FirstChild();
    if (first == nullptr ||
        (first->GetKind() != KRUXMLNode::kText && first->GetKind() != KRUXMLNode::kCData)) {
        return false;
    }
    out.AssignNarrow(first->Value());
    return true;
}

// The texts of the children's first nodes, in document order; a child without text adds no
// empty name.
void ReadNameList(const KRUXMLElement& element, std::vector<KRUnicodeString>& out) {
    out.clear();
    for (const KRUXMLNode* child = element.FirstChild(); child != nullptr;
         child = child->NextSibling()) {
        const KRUXMLElement* item = child->ToElement();
        KRUnicodeString text;
        if (item != nullptr && FirstNodeText(*item, text)) {
            out.push_back(text);
        }
    }
}

// Like ReadNameList, but at most kMaxSkus names are kept: every loose file is looked for in
// each ordered pair of SKU folders, so a long list multiplies the work of every look-up. A cut
// keeps the first names, which are searched first, and the last one, which stands for the
// current SKU when "DefaultSKU" names none.
void ReadSkuList(const KRUXMLElement& element, std::vector<KRUnicodeString>& out) {
    out.clear();
    size_t count = 0;
    KRUnicodeString last;
    for (const KRUXMLNode* child = element.FirstChild(); child != nullptr;
         child = child->NextSibling()) {
        const KRUXMLElement* item = child->ToElement();
        KRUnicodeString text;
        if (item == nullptr || !FirstNodeText(*item, text)) {
            continue;
        }
        ++count;
        if (out.size() < StartupConfig::kMaxSkus - 1) {
            out.push_back(text);
        } else {
            last = text;
        }
    }
    if (count >= StartupConfig::kMaxSkus) {
        out.push_back(last);
    }
    if (count > StartupConfig::kMaxSkus) {
        ReportPropertyError("%s: SKUs lists %zu names, more than %zu; using the first %zu and the "
                            "last.",
                            StartupConfig::kFileName, count, StartupConfig::kMaxSkus,
                            StartupConfig::kMaxSkus - 1);
    }
}

bool HasElement(const KRUXMLNode& document) {
    for (const KRUXMLNode* child = document.FirstChild(); child != nullptr;
         child = child->NextSibling()) {
        if (child->ToElement() != nullptr) {
            return true;
        }
    }
    return false;
}

// Every value the reader does not take as written is reported, quoting what the file says
// and what the game uses instead.
void WarnFallback(const char* element, const char* attribute, const char* written,
                  const char* reason, const char* instead) {
    ReportPropertyError("%s: %s %s=\"%s\" %s; %s.", StartupConfig::kFileName, element, attribute,
                        written, reason, instead);
}

// A size nobody can display would divide by zero in the aspect ratio; such a value gives the
// size the file would get without it. A size beyond what the device makes would only fail the
// device's creation: it becomes the largest the device makes.
int32_t ReadSize(const KRUXMLElement& element, const char* attribute, int32_t fallback) {
    const char* written = element.Attribute(StringToken(attribute), nullptr);
    if (written == nullptr) {
        return fallback;
    }
    const int32_t value = element.IntAttribute(StringToken(attribute), fallback);
    if (value > 0 && value <= StartupConfig::kMaxDisplaySize) {
        return value;
    }
    char instead[32];
    if (value > StartupConfig::kMaxDisplaySize) {
        std::snprintf(instead, sizeof(instead), "using %d", StartupConfig::kMaxDisplaySize);
        WarnFallback("VideoConfig", attribute, written, "is more than the device can show",
                     instead);
        return StartupConfig::kMaxDisplaySize;
    }
    std::snprintf(instead, sizeof(instead), "using %d", fallback);
    WarnFallback("VideoConfig", attribute, written, "is not a usable size", instead);
    return fallback;
}

// Booleans are "true" or "1"; every other text reads as false, so anything but the four
// usual words is reported.
bool ReadBool(const KRUXMLElement& element, const char* elementName, const char* attribute,
              bool fallback) {
    const char* written = element.Attribute(StringToken(attribute), nullptr);
    if (written == nullptr) {
        return fallback;
    }
    const bool value = element.BoolAttribute(StringToken(attribute), fallback);
    if (std::strcmp(written, "true") != 0 && std::strcmp(written, "1") != 0 &&
        std::strcmp(written, "false") != 0 && std::strcmp(written, "0") != 0) {
        WarnFallback(elementName, attribute, written, "is not true or false", "using false");
    }
    return value;
}

// Whether the text starts as a decimal number does (the reader takes that start), whatever the
// process's locale.
bool StartsWithNumber(const char* text) {
    const char* c = text;
    while (*c == ' ' || *c == '\t') {
        ++c;
    }
    if (*c == '+' || *c == '-') {
        ++c;
    }
    if (*c == '.') {
        ++c;
    }
    return *c >= '0' && *c <= '9';
}

// A number in [low, high], else the fallback: text that is no number would read as 0 (a
// black picture, a silent game) and has surely not been meant.
float ReadFloat(const KRUXMLElement& element, const char* elementName, const char* attribute,
                float fallback, float low, float high) {
    const char* written = element.Attribute(StringToken(attribute), nullptr);
    if (written == nullptr) {
        return fallback;
    }
    const float value = element.FloatAttribute(StringToken(attribute), fallback);
    if (StartsWithNumber(written) && std::isfinite(value) && value >= low && value <= high) {
        return value;
    }
    char instead[32];
    std::snprintf(instead, sizeof(instead), "using %g", static_cast<double>(fallback));
    char reason[64];
    std::snprintf(reason, sizeof(reason), "is not a number from %g to %g", static_cast<double>(low),
                  static_cast<double>(high));
    WarnFallback(elementName, attribute, written, reason, instead);
    return fallback;
}

} // namespace

bool StartupConfig::IsPlainLocale(const char* text) {
    size_t length = 0;
    for (const char* c = text; *c != 0; ++c, ++length) {
        const bool plain = (*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z') ||
                           (*c >= '0' && *c <= '9') || *c == '-' || *c == '_';
        if (!plain || length >= 16) {
            return false;
        }
    }
    return length > 0;
}

StartupConfig::StartupConfig() : locale(kDefaultLocale), introMovie(kDefaultIntroMovie) {}

StartupConfig::~StartupConfig() = default;

bool StartupConfig::Load() {
    KRUnicodeString path;
    KRUnicodeString playerPath;
    if (GetPlayerFolder(playerPath)) {
        KRUnicodeString fileName;
        fileName.AssignNarrow(kFileName);
        playerPath.Append(fileName);
        if (FileExists(playerPath)) {
            path = playerPath;
        }
    }
    if (path.IsEmpty()) {
        path.AssignNarrow(kFileName);
    }

    // The player learns which of the two copies the game runs on.
    KRString shown;
    shown.AssignWide(path.CStr());
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(shown.CStr(), error);
    const std::string where = error ? std::string(shown.CStr()) : absolute.string();
    // Read whole and parsed, a file of any size would hold the start and its memory.
    const uintmax_t bytes = std::filesystem::file_size(shown.CStr(), error);
    if (!error && bytes > kMaxFileBytes) {
        ReportStartupLine(("StartPC.cfg: '" + where + "' is " + std::to_string(bytes) +
                           " bytes, more than the " + std::to_string(kMaxFileBytes) +
                           " a start-up file may be; it is not read, and every setting keeps "
                           "its default.")
                              .c_str());
        return true;
    }
    KRUXMLDocument document;
    if (!LoadXMLFileOrAbort(document, path)) {
        return false;
    }
    ReportStartupLine(("Start-up configuration: '" + where + "'").c_str());
    const KRUXMLNode* root = document.FirstChildElement(StringToken("Config"));
    if (root != nullptr && root->ToElement() != nullptr) {
        Parse(*root->ToElement());
    } else {
        ReportStartupLine(("StartPC.cfg: '" + where +
                           "' has no \"Config\" element; every setting keeps its default.")
                              .c_str());
    }
    return true;
}

void StartupConfig::Parse(const KRUXMLElement& config) {
    KRPlatform* platform = GetPlatform();
    for (const KRUXMLNode* node = config.FirstChild(); node != nullptr;
         node = node->NextSibling()) {
        const KRUXMLElement* element = node->ToElement();
        if (element == nullptr) {
            continue;
        }
        const KRUXMLElement& e = *element;
        if (IsNamed(e, "VideoMode")) {
            const char* mode = e.Attribute(StringToken("mode"), nullptr);
            fullscreen = mode != nullptr && std::strcmp(mode, "windowed") == 0 ? 0 : 1;
            if (mode != nullptr && fullscreen != 0 && std::strcmp(mode, "fullscreen") != 0) {
                WarnFallback("VideoMode", "mode", mode, "is not \"windowed\" or \"fullscreen\"",
                             "using full screen");
            }
        } else if (IsNamed(e, "VideoConfig")) {
            ParseVideoConfig(e, platform);
        } else if (IsNamed(e, "Sound")) {
            loadWithNoSound = ReadBool(e, "Sound", "loadWithNoSound", false);
            SetVolume(ReadFloat(e, "Sound", "volume", GetVolume(), 0.0f, 1.0f));
        } else if (IsNamed(e, "ForceFeedback")) {
            noForceFeedback = ReadBool(e, "ForceFeedback", "noForceFeedback", false);
        } else if (IsNamed(e, "Language")) {
            locale = e.TokenAttribute(StringToken("locale"), StringToken(kDefaultLocale));
            const char* written = e.Attribute(StringToken("locale"), nullptr);
            if (written != nullptr && !IsPlainLocale(written)) {
                // The locale becomes part of package folder names.
                WarnFallback("Language", "locale", written, "is not a plain locale name",
                             "using \"US\"");
                locale = StringToken(kDefaultLocale);
            }
        } else if (IsNamed(e, "Precache")) {
            const char* type = e.Attribute(StringToken("type"), nullptr);
            if (type != nullptr && std::strcmp(type, "load") == 0) {
                precacheMode = 1;
            } else if (type != nullptr && std::strcmp(type, "none") != 0) {
                char instead[48];
                std::snprintf(instead, sizeof(instead), "the precache mode stays %d", precacheMode);
                WarnFallback("Precache", "type", type, "is not \"load\" or \"none\"", instead);
            }
            e.UnicodeAttribute(StringToken("packfilesFolder"), packfilesFolder, KRUnicodeString());
        } else if (IsNamed(e, "DefaultSKU")) {
            if (!FirstNodeText(e, defaultSku)) {
                defaultSku.Clear();
            }
        } else if (IsNamed(e, "SKUs")) {
            ReadSkuList(e, skus);
        } else if (IsNamed(e, "AnimalFamilyManifests")) {
            ReadNameList(e, animalFamilyManifests);
        } else if (IsNamed(e, "System")) {
            ParseSystem(e, platform);
        } else if (IsNamed(e, "Debug")) {
            fastIntro = ReadBool(e, "Debug", "fastIntro", fastIntro);
            // Not kept here: the platform alone decides what a focus change does.
            const bool disableAppFocus = ReadBool(e, "Debug", "disableAppFocus", false);
            if (platform != nullptr) {
                platform->SetAppFocusDisabled(disableAppFocus);
            }
        } else if (IsNamed(e, "RandomInitialization")) {
            const char* type = e.Attribute(StringToken("type"), "");
            if (std::strcmp(type, "Force") == 0) {
                randomInitialization = 1;
            } else if (std::strcmp(type, "IfNoAutomation") == 0) {
                randomInitialization = 2;
            } else {
                randomInitialization = 0;
                if (type[0] != 0) {
                    WarnFallback("RandomInitialization", "type", type,
                                 "is not \"Force\" or \"IfNoAutomation\"", "never seeding");
                }
            }
        } else if (IsNamed(e, "StartupLocation")) {
            const char* setting = e.Attribute(StringToken("setting"), nullptr);
            if (setting != nullptr && setting[0] != '\0') {
                startupLocation.SetSetting(setting);
            }
            startupLocation.SetInstance(
                e.TokenAttribute(StringToken("instance"), StringToken::Empty()));
        } else if (IsNamed(e, "IntroMovie")) {
            introMovie = e.TokenAttribute(StringToken("filename"), StringToken(kDefaultIntroMovie));
        }
    }
}

void StartupConfig::ParseVideoConfig(const KRUXMLElement& element, KRPlatform* platform) {
    int32_t defaultWidth = kDefaultWidth;
    int32_t defaultHeight = kDefaultHeight;
    if (platform != nullptr) {
        platform->GetDefaultScreenSize(defaultWidth, defaultHeight);
        // A display larger than the device makes still gets a window the device can fill.
        defaultWidth = std::min(defaultWidth, kMaxDisplaySize);
        defaultHeight = std::min(defaultHeight, kMaxDisplaySize);
    }
    width = ReadSize(element, "Width", defaultWidth);
    height = ReadSize(element, "Height", defaultHeight);
    antiAliasing = ReadBool(element, "VideoConfig", "AA", false) ? 1 : 0;
    aspectRatio = static_cast<float>(width) / static_cast<float>(height);
    vsync = ReadBool(element, "VideoConfig", "VSync", false);
    gamma = ReadFloat(element, "VideoConfig", "GammaCorrection", 1.0f, kMinGamma, kMaxGamma);
    wireframe = ReadBool(element, "VideoConfig", "Wireframe", false);
}

void StartupConfig::ParseSystem(const KRUXMLElement& element, KRPlatform* platform) {
    allowMessageBox = ReadBool(element, "System", "allowMessageBox", allowMessageBox);
    reportResourceErrors =
        ReadBool(element, "System", "reportResourceErrors", reportResourceErrors);
    crashOnResourceErrors =
        ReadBool(element, "System", "crashOnResourceErrors", crashOnResourceErrors);
    allowDebugStrings = ReadBool(element, "System", "allowDebugStrings", allowDebugStrings);
    logResources = ReadBool(element, "System", "logResources", logResources);
    trackResourceMemory = ReadBool(element, "System", "trackResourceMemory", trackResourceMemory);
    saveAsXML = ReadBool(element, "System", "saveAsXML", saveAsXML);
    if (platform != nullptr) {
        platform->SetMessageBoxesEnabled(allowMessageBox);
        platform->SetDebugStringsAllowed(allowDebugStrings);
    }
}

bool GetPlayerFolder(KRUnicodeString& out) {
    out.Clear();
    GetSpecialFolder(kSpecialFolderDocuments, out);
    if (out.IsEmpty()) {
        // Without a documents folder the player's path would hang off the file system's
        // root; there is no player's copy then.
        out.Clear();
        return false;
    }
    out.AppendChars(u"/My Games/Ambervale Demo/");
    return true;
}

void ReportStartupLine(const char* text) {
    KRPlatform* platform = GetPlatform();
    if (platform != nullptr && platform->AreDebugStringsAllowed()) {
        platform->DebugString(text);
        platform->DebugString("\n");
    } else {
        std::fprintf(stderr, "%s\n", text);
        std::fflush(stderr);
    }
}

bool LoadXMLFileOrAbort(KRUXMLDocument& document, const KRUnicodeString& path) {
    const bool exists = FileExists(path);
    // Text without a single element (plain words, random bytes) is no XML document either.
    if (exists && KRUXMLDocument::LoadFile(kLooseFileServices, document, path.CStr()) &&
        document.ParseSucceeded() && HasElement(document)) {
        return true;
    }
    // Built by pieces rather than formatted into a fixed buffer: a path of any length fits.
    KRUnicodeString text;
    std::error_code error;
    if (exists && !std::filesystem::is_regular_file(std::filesystem::path(path.CStr()), error)) {
        // A FIFO or a device in its place is never read (it could block the start for ever).
        text.AssignCString(u"'");
        text.Append(path);
        text.AppendChars(u"' is not a regular file.");
    } else if (exists) {
        text.AssignCString(u"Error parsing XML in '");
        text.Append(path);
        text.AppendChars(u"'.");
    } else {
        text.AssignCString(u"Could not find '");
        text.Append(path);
        text.AppendChars(u"'.\nConsider changing your working folder?");
    }
    if (KRPlatform* platform = GetPlatform()) {
        platform->MessageBox(u"Aborting", text.CStr(), kMessageBoxOk, kMessageBoxIconWarning);
    }
    return false;
}

StartupConfig* CreateStartupConfig(const CommandLine& /*commandLine*/) {
    // The document is gone before the set: no node outlives the pools it came from.
    StartupXMLNodePoolSet pools;
    XMLNodePools* previous = GetActiveXMLNodePools();
    SetActiveXMLNodePools(&pools);
    auto* config = new (std::nothrow) StartupConfig();
    if (config != nullptr && !config->Load()) {
        delete config;
        config = nullptr;
    }
    SetActiveXMLNodePools(previous);
    return config;
}
