#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/refs/KRURefCounted.h"
#include "core/strings/StringToken.h"

#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

class FrameClock;
class IInputStateReader;
class IKRPropertyContainer;
class IMemoryReportSink;
class IRALDevice;
class KRMessageFactory;
class KRMessageManager;
class KRPlatform;
class PropertyMapFactory;

namespace amv::flash {
class Renderer;
}

// The display's rectangle; right and bottom serve as its width and height.
struct GuiRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

class IDisplayProvider {
public:
    virtual ~IDisplayProvider() = default;
    virtual void GetDisplayRect(GuiRect& out) = 0;
};

struct GuiDisplaySettings {
    uint32_t width = 0, height = 0;
};

// The files, maps and textures the interface reads, all synchronous. Paths are relative to
// the data root; the resource system keeps them inside it.
class IGuiResources {
public:
    virtual ~IGuiResources() = default;
    // Null when there is no such map.
    virtual KRIntrusivePointer<IKRPropertyContainer>
    RequestPropertyMap(const std::u16string& path) = 0;
    // The whole file; false when there is none.
    virtual bool RequestRaw(const std::u16string& path, std::vector<uint8_t>& out) = 0;
    // Null when there is no such texture.
    virtual KRIntrusivePointer<KRURefCounted> RequestTexture(const std::u16string& path) = 0;
    // The file's raw-data resource, kept while the caller reads it; null when there is none,
    // and always from sources that hand out copies only.
    virtual KRIntrusivePointer<KRURefCounted> RequestRawFile(const std::u16string& /*path*/) {
        return {};
    }
};

// Pictures the game draws at run time, addressed "img://<name>/...".
class IImageProvider {
public:
    virtual ~IImageProvider() = default;
    virtual const StringToken& GetName() const = 0;
    // Null when the provider has no picture for the parts ("img:", name, then its own).
    virtual KRIntrusivePointer<KRURefCounted> GetTexture(const std::vector<std::string>& parts) = 0;
};

// Makes the renderer the movies draw through; null while there is none.
class IGuiRendererFactory {
public:
    virtual ~IGuiRendererFactory() = default;
    // A new reference, or null when the renderer cannot start.
    virtual amv::flash::Renderer* CreateRenderer() = 0;
};

// One player's pointer and buttons, filled by the input side; the manager and the movies read
// it and reset the over-GUI flag and the previous buttons.
struct GuiInputRecord {
    static constexpr uint32_t kButtonCount = 11;
    int32_t cursorX = 0, cursorY = 0;
    std::bitset<kButtonCount> current;
    std::bitset<kButtonCount> previous;
    // Handed to the movie: 1 left, 2 right, 4 middle.
    uint32_t mouseButtons = 0;
    uint8_t inputFlag = 0;
    uint8_t overGui = 0;
};

// The keyboard's modifier bits as the movies get them: Shift 0x01, Ctrl 0x02, Alt 0x04 and
// the three locks 0x08, 0x10, 0x20.
class IKeyModifierSource {
public:
    virtual ~IKeyModifierSource() = default;
    virtual uint8_t GetModifiers() = 0;
};

// What the GUI system hands to GuiManager::Create. None is owned.
struct GuiContext {
    KRMessageManager* messages = nullptr;
    KRMessageFactory* messageFactory = nullptr;
    IDisplayProvider* display = nullptr;
    IRALDevice* device = nullptr;
    GuiDisplaySettings displaySettings;
    PropertyMapFactory* mapFactory = nullptr;
    IGuiResources* resources = nullptr;
    std::vector<GuiInputRecord>* inputs = nullptr;
    FrameClock* realTimeClock = nullptr;
    FrameClock* gameClock = nullptr;
    // The language's name: the folder of its texts and its font section.
    const StringToken* locale = nullptr;
    std::vector<IImageProvider*> imageProviders;
    IGuiRendererFactory* renderers = nullptr;
    KRPlatform* platform = nullptr;
    IKeyModifierSource* modifiers = nullptr;
    // The game's log: what the movie kit reports (script errors, refused scripts, malformed
    // movies) goes there, a line each.
    IMemoryReportSink* log = nullptr;
};
