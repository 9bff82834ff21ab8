#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "input/IGUISystemFactory.h"
#include "ui/GuiTypes.h"

#include <memory>
#include <string>
#include <vector>

class ActiveHandlerList;
class ConsoleRegistry;
class EditorImageProvider;
class FrameClock;
class GFxRendererFactory;
class GameWindow;
class GuiKeyModifiers;
class GuiManager;
class GuiResourceSystem;
class IEditorThumbnailSet;
class IMemoryReportSink;
class IGuiTextService;
class IInstanceThumbnails;
class IPhotoImageSet;
class IRALDevice;
class ISceneOverlay;
class InputHandler;
class KRMessageFactory;
class KRMessageManager;
class KRPlatform;
class KRUITextLocalizer;
class OpenGuiCommand;
class PhotoImageProvider;
class PlaceholderTextureRef;
class PropertyMapFactory;
class ResourceSystem;
class ThumbnailImageProvider;
struct RALDeviceSettings;

// The player cursor object of the GUI system.
class IGUICursorObject {
public:
    virtual ~IGUICursorObject() = default;
};

// Makes the per-player GUI objects and the cursor object; the input configuration's.
class IPlayerGUIFactory {
public:
    virtual ~IPlayerGUIFactory() = default;
    virtual std::unique_ptr<IGUICursorObject>
    CreateCursor(KRMessageManager* messages, GuiManager* manager, int32_t playerCount) = 0;
    // A handler of the player's GUI input; null makes none.
    virtual KRIntrusivePointer<InputHandler> CreatePlayerGUI(GuiManager* manager,
                                                             std::vector<GuiInputRecord>* inputs,
                                                             IGUICursorObject* cursor,
                                                             int32_t playerIndex) = 0;
};

// Something the GUI system updates after its manager, every frame.
class IGUIUpdatable {
public:
    virtual ~IGUIUpdatable() = default;
    virtual void Update() = 0;
};

// The game's GUI system: owns the GUI manager, the players' GUI inputs and objects, the cursor
// object and the "opengui" command, hands the picture providers to the manager, and updates
// the manager and its updatables once a frame.
class GUISystem final : public IGUISystem {
public:
    // None is owned; null members leave out what needs them.
    struct Services {
        KRMessageManager* messages = nullptr;
        KRMessageFactory* messageFactory = nullptr;
        GameWindow* window = nullptr;
        IRALDevice* device = nullptr;
        const RALDeviceSettings* displaySettings = nullptr;
        PropertyMapFactory* mapFactory = nullptr;
        ResourceSystem* resources = nullptr;
        FrameClock* realTimeClock = nullptr;
        FrameClock* gameClock = nullptr;
        StringToken locale;
        ConsoleRegistry* console = nullptr;
        KRPlatform* platform = nullptr;
        ActiveHandlerList* activeHandlers = nullptr;
        IPlayerGUIFactory* players = nullptr;
        int32_t playerCount = 1;
        IInstanceThumbnails* thumbnails = nullptr;
        PlaceholderTextureRef* placeholder = nullptr;
        IPhotoImageSet* photos = nullptr;
        IEditorThumbnailSet* editorThumbnails = nullptr;
        // The game's log, for the movie kit's lines.
        IMemoryReportSink* log = nullptr;
        // For tests: the manager's context before it is made (providers included).
        std::vector<IImageProvider*>* providersHandedOver = nullptr;
    };

    explicit GUISystem(const Services& services);
    ~GUISystem() override;
    GUISystem(const GUISystem&) = delete;
    GUISystem& operator=(const GUISystem&) = delete;

    void Update() override;
    bool TakesClickAt(int32_t x, int32_t y) const override;
    // Appends unless the object is there already.
    void AddUpdatable(IGUIUpdatable* object);
    // The first match goes; nothing when absent.
    void RemoveUpdatable(IGUIUpdatable* object);
    const std::vector<IGUIUpdatable*>& GetUpdatables() const { return m_updatables; }

    // Null when the manager could not be made.
    GuiManager* GetManager() const { return m_manager.get(); }
    GuiResourceSystem* GetResources() const { return m_resources.get(); }
    KRUITextLocalizer* GetLocalizer() const;
    IGuiTextService* GetTextService() const;
    ISceneOverlay* GetOverlay() const;
    size_t GetPlayerGUICount() const { return m_players.size(); }
    IGUICursorObject* GetCursor() const { return m_cursor.get(); }
    // "gui: <n> movies, <k> text tables, language US, renderer ready|not ready".
    std::string Describe() const;

private:
    class WindowDisplay;

    KRMessageManager* m_messages;
    StringToken m_locale;
    std::unique_ptr<WindowDisplay> m_display;
    std::unique_ptr<GuiResourceSystem> m_resources;
    std::unique_ptr<GuiKeyModifiers> m_modifiers;
    std::vector<GuiInputRecord> m_inputs;
    std::unique_ptr<ThumbnailImageProvider> m_thumbnailProvider;
    std::unique_ptr<PhotoImageProvider> m_photoProvider;
    std::unique_ptr<EditorImageProvider> m_editorProvider;
    // Before the manager: the renderer it makes lives in the manager's host.
    std::unique_ptr<GFxRendererFactory> m_renderers;
    std::unique_ptr<GuiManager> m_manager;
    std::unique_ptr<IGUICursorObject> m_cursor;
    std::vector<KRIntrusivePointer<InputHandler>> m_players;
    std::vector<IGUIUpdatable*> m_updatables;
    std::unique_ptr<OpenGuiCommand> m_command;
    ActiveHandlerList* m_activeHandlers;
};
