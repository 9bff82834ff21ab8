// The input modes and tools of every player, their hotkeys and the listeners that switch them.
#include "core/strings/StringToken.h"
#include "input/ActiveHandlerList.h"
#include "input/HotkeyMessages.h"
#include "input/InputConfiguration.h"
#include "input/InputModeListeners.h"
#include "input/InputModeTables.h"
#include "input/PlayerInputDevice.h"
#include "input/SettingOverrideRegistry.h"
#include "input/handlers/HandlerGroup.h"
#include "input/handlers/HotkeyHandlers.h"
#include "input/handlers/MessageHandlers.h"
#include "input/handlers/ModeSwitchHandlers.h"
#include "input/handlers/PendingHandler.h"
#include "input/handlers/RumbleHandlers.h"
#include "input/handlers/ToolHandlerMaker.h"
#include "input/pointer/GUISoundResponses.h"
#include "input/pointer/PlayerCursorController.h"
#include "input/pointer/PointerHandlerMaker.h"
#include "input/pointer/PointerInteractionTarget.h"
#include "messages/KRMessageFactory.h"
#include "messages/MessageTypeIds.h"
#include "physics/PhysicsWorld.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/input/HotkeyTable.h"
#include "properties/input/HotkeyTableLoader.h"

#include <algorithm>

// The order of the names must follow the values of InputFile: BuildModesAndTools loads them front
// to back into m_inputFiles, and FileMap casts the enum value to an index there. A name put in the
// middle without a matching enum value would hand every handler after it a neighbour's settings.
const std::array<const char16_t*, kInputFileCount> kInputFileNames = {
    u"Input/InteractionParameters.xml",
    u"Input/TouchTheWorld.xml",
    u"Input/Hose.xml",
    u"Input/Brush.xml",
    u"Input/SoapyBrush.xml",
    u"Input/BubbleGun.xml",
    u"Input/Bottle.xml",
    u"Input/MuddyHand.xml",
    u"Input/PoopVac.xml",
    u"Input/AttackAnimalHandler.xml",
    u"Input/TreasureFinder.xml",
    u"Input/HypnoHand.xml",
    u"Input/SmokeCanister.xml",
    u"Throwing/ThrowData.xml",
    u"Input/OnCursorTouch.xml",
    u"Input/RolloverMode.xml",
    u"Input/BuildMode.xml",
    u"Input/DeleteMode.xml",
    u"Input/InactiveMode.xml",
    u"Input/GeneralMode.xml",
    u"Input/Camera.xml",
    u"Input/AnimalCaller.xml",
    u"Input/AnimalRepellent.xml",
    u"Config/Physics/PhysicsConfig.xml",
};

namespace {

// The value each player's pointer-scan map starts with; modes that list the layer override work on
// another one.
constexpr int32_t kPointerScanLayer = 14;
// The override's layer when InteractionParameters.xml gives no CollisionLayer.
constexpr int32_t kBuildCursorLayer = 30;
constexpr const char16_t* kGlobalHotkeys = u"ui/hotkeys/global.xml";
constexpr const char16_t* kInWorldHotkeys = u"ui/hotkeys/inworld.xml";
constexpr const char16_t* kIntroMovieHotkeys = u"ui/hotkeys/intromovies.xml";
constexpr const char16_t* kChallengeExitHotkeys = u"ui/hotkeys/exitbuttoninchallenge.xml";
constexpr const char16_t* kExhibitExitHotkeys = u"ui/hotkeys/exitbuttoninexhibit.xml";

// The end of the maker chain when the services supply no maker of their own. It answers any class
// name with a PendingHandler that carries the name, so the tables are built in full and
// GetWaitingHandlerCount can find these handlers by their type.
class PendingHandlerMaker final : public IModeHandlerMaker {
public:
    KRIntrusivePointer<InputHandler> Make(const char* className, int32_t /*player*/,
                                          IKRPropertyContainer* /*settings*/) override {
        return KRIntrusivePointer<InputHandler>(new PendingHandler(className));
    }
};

} // namespace

// Builds one player's modes: every handler made once, kept by the configuration, and
// registered under each mode that lists it.
class InputModeTableBuilder {
public:
    // The player's device, handler set and pointer-scan map must exist before this runs, since the
    // set and the map are used without a test. The builder itself lives for one Build call only;
    // what it makes is kept by the configuration.
    InputModeTableBuilder(InputConfiguration& input, int32_t player, IModeHandlerMaker& maker)
        : m_input(input), m_player(player), m_maker(maker), m_device(input.GetDevice(player)),
          m_set(input.GetHandlerSet(player)), m_manager(input.GetManager()) {}

    void Build();

private:
    using File = InputFile;

    IKRPropertyContainer* FileMap(File file) const {
        return m_input.GetInputFile(static_cast<int32_t>(file));
    }
    // The counted pointer lasts only for this call. The raw pointer given back stays good because
    // the configuration keeps the handler, so the mode sets and groups can list it without owning
    // it.
    InputHandler* Keep(InputHandler* handler) {
        return m_input.Own(KRIntrusivePointer<InputHandler>(handler));
    }
    // A handler of a class kept elsewhere.
    InputHandler* Other(const char* className, IKRPropertyContainer* settings = nullptr) {
        // Each call asks the maker anew. A handler that several modes are to share must therefore
        // be made once and its pointer reused, as BuildModes does with its locals.
        return m_input.Own(m_maker.Make(className, m_player, settings));
    }
    InputHandler* Other(const char* className, File file) {
        return Other(className, FileMap(file));
    }
    void Add(int32_t mode, InputHandler* handler) { m_set->Add(mode, handler, 0); }
    void AddInWorld(InputHandler* handler) {
        for (const int32_t mode : kInWorldInputModes) {
            Add(mode, handler);
        }
    }
    // The first name is for activation, the second for deactivation. Pairs of a whole mode end in
    // "general", while the pressed pair of a tool group ends in "toolready", because the tool is
    // still in hand when the button goes up.
    InputHandler* Pair(const char* onActivate, const char* onDeactivate) {
        return Keep(new InteractionModePairHandler(m_manager, m_player, StringToken(onActivate),
                                                   StringToken(onDeactivate)));
    }
    InputHandler* Messages(int32_t onActivate, int32_t onDeactivate) {
        return Keep(new MessagePairHandler(m_manager, onActivate, onDeactivate));
    }
    ButtonSwitchGroup* Switch() {
        auto* group = new ButtonSwitchGroup(m_device, &m_input.GetActionButtons(),
                                            InputConfiguration::kActionButton, 2);
        Keep(group);
        return group;
    }
    // A tool's group: the button switch with the pressed pair, and the shared tool pair.
    HandlerGroup* ToolGroup(const char* pressedMode, InputHandler* extra = nullptr) {
        // Two pairs are nested here. For ToolGroup("groom") the names run "toolready" on entering
        // the mode, "groom" while the button is down, "toolready" again on release and "general"
        // on leaving.
        ButtonSwitchGroup* buttonSwitch = Switch();
        auto* group = new HandlerGroup(buttonSwitch);
        Keep(group);
        group->AddToSwitch(Pair(pressedMode, "toolready"));
        // Null for every tool but the hose, so AddToSwitch has to accept null.
        group->AddToSwitch(extra);
        // One pair serves all of a player's tool groups. BuildSharedObjects must have made it by
        // now, or the group would be given null.
        group->Add(m_toolPair, false);
        return group;
    }
    // The rollover group the tool graph builder makes by the operation's name.
    HandlerGroup* RolloverGroup(const char* operation, File file) {
        auto* group = new HandlerGroup();
        Keep(group);
        // The operation's name travels as a class name through the maker chain, exactly like that
        // of an ordinary handler, so a maker in the chain has to know the name for the group to do
        // its work.
        group->Add(Other(operation, file), true);
        return group;
    }
    InputHandler* Relay(int32_t to) {
        // The relay sits behind the button and turns PaintBuildItem into the given message for
        // this player: BuildNextItemInSlot in mode 12, DeleteItemInSlot in mode 24. One painting
        // message thus serves both building and deleting.
        ButtonSwitchGroup* buttonSwitch = Switch();
        buttonSwitch->AddPressed(
            Keep(new PlayerMessageRelay(m_manager, MsgType::PaintBuildItem, to, m_player)));
        return buttonSwitch;
    }
    void AddCursorParticles(File file, int32_t mode) {
        IKRPropertyContainer* map = FileMap(file);
        // A key counts only when its holder has a value, and a null map has no keys. A file that
        // names both particle systems gives the mode two handlers, one that names a single system
        // gives one, and one that names neither gives none.
        const auto has = [map](const char* key) {
            const KRPropertyValueRef* value = map != nullptr ? map->Get(StringToken(key)) : nullptr;
            return value != nullptr && value->HasValue();
        };
        if (has("CursorPSysName")) {
            Add(mode, Other("ButtonParticleHandler", map));
        }
        if (has("CollisionPSysName")) {
            Add(mode, Other("ButtonParticleHandler", map));
        }
    }

    void BuildSharedObjects();
    void BuildModes();

    InputConfiguration& m_input;
    int32_t m_player;
    IModeHandlerMaker& m_maker;
    PlayerInputDevice* m_device;
    PlayerInputHandlerSet* m_set;
    KRMessageManager* m_manager;
    InputHandler* m_toolPair = nullptr;
    // The in-world four, which modes 10, 11, 13 and 14 list too.
    InputHandler* m_pointSource = nullptr;
    InputHandler* m_rotationMask = nullptr;
    InputHandler* m_cameraButtons = nullptr;
    InputHandler* m_lockOn = nullptr;
};

// BuildSharedObjects has to come first: the tool groups and modes 10, 11, 13 and 14 read the
// members it sets, which are null until then. The in-world modes get the shared four after
// BuildModes has filled the numbered modes.
void InputModeTableBuilder::Build() {
    BuildSharedObjects();
    BuildModes();
    AddInWorld(m_pointSource);
    AddInWorld(m_rotationMask);
    AddInWorld(m_cameraButtons);
    AddInWorld(m_lockOn);
}

void InputModeTableBuilder::BuildSharedObjects() {
    // The pointer-scan map picks on layer 14 until a mode's override says otherwise.
    KRPropertyMap::SetInt(*m_input.GetPointerScanMap(m_player), StringToken("CollisionLayer"),
                          kPointerScanLayer);
    m_pointSource = Other("CursorWorldPointSource");
    m_rotationMask = Other("RotationMaskHandler");
    m_cameraButtons = Other("CameraButtonsHandler");
    m_lockOn = Other("LockOnHandler");
    // Shared by the tool groups of modes 5, 6, 7, 8 and 19.
    m_toolPair = Pair("toolready", "general");
    // The listener writes straight into this player's entry of m_interactionModes, so the entry
    // must stay at its address for as long as the listener lives.
    m_input.m_interactionListeners.push_back(std::make_unique<InteractionModeListener>(
        m_manager, &m_input.m_interactionModes[m_player], m_player));
    // m_entityRemoval is null when the pointer services have no builder. The spawner then still
    // works, but leaves an item that nobody picked up where it is.
    m_input.m_toolWellSpawners.push_back(
        std::make_unique<ToolWellItemSpawner>(m_manager, m_player, m_input.m_entityRemoval.get()));
    // Without a way to remove entities nothing can go back into the tool well, so neither the
    // holder nor the listener is made. The holder is pushed first because the listener takes its
    // raw pointer from the back of the list; that pointer outlasts the list's growth for later
    // players, as the list holds owning pointers and not the holders themselves.
    if (m_input.m_entityRemoval != nullptr) {
        m_input.m_carriedHolders.push_back(std::make_unique<LatchCarriedEntityHolder>(
            m_input.GetTargetLatch(m_player), m_manager));
        m_input.m_toolWellReturns.push_back(std::make_unique<ToolWellReturnListener>(
            m_manager, m_input.m_entityRemoval.get(), m_player,
            m_input.m_carriedHolders.back().get()));
    }

    // These two run in every mode.
    ActiveHandlerList& active = m_input.GetActiveHandlers();
    active.Add(Keep(new RumbleOnChangeHandler(m_input.m_services.rumble, m_device, m_player)));
    active.Add(Other("HitRecordHandler"));
}

void InputModeTableBuilder::BuildModes() {
    IKRPropertyContainer* const interaction = FileMap(File::InteractionParameters);
    // Starts at 30 and is replaced only if the interaction parameters hold a CollisionLayer of
    // their own.
    int32_t buildLayer = kBuildCursorLayer;
    if (interaction != nullptr) {
        KRPropertyMap::GetInt(*interaction, StringToken("CollisionLayer"), buildLayer);
    }
    // Made once and listed by modes 6, 12, 24 and 30. It works on the same scan map that
    // BuildSharedObjects set to 14, so with no value in the file these modes pick on layer 30
    // instead.
    InputHandler* const layerOverride = Keep(new PropertyOverrideHandler(
        m_input.GetPointerScanMap(m_player), StringToken("CollisionLayer"), buildLayer));
    // The handlers made from here to the pick-up handler are each listed by more than one mode.
    // The modes share the object and so whatever state it holds; making a second one for a mode
    // would split that state.
    InputHandler* const adapter = Other("ControllerActionAdapter");
    InputHandler* const hand = Other("PlainStrokeToolHandler");
    InputHandler* const rolloverParticles = Other("HitEffectHandler");
    InputHandler* const firstMeshModifier = Other("RolloverMeshModifierHandler");
    // A second object of the same class on purpose of sharing: the first serves modes 2 and 18,
    // this one modes 6 and 14, so the two pairs of modes do not share one modifier.
    InputHandler* const secondMeshModifier = Other("RolloverMeshModifierHandler");
    InputHandler* const generalCursor = Other("IdleCursorHandler", File::GeneralMode);
    InputHandler* const heldInteraction = Other("HeldObjectInteractionHandler");
    InputHandler* const thrower = Other("ThrowHandler");
    InputHandler* const pickUp = Other("PickUpHandler");

    // 0: a modal screen; 1: input off.
    if (m_player != 0) {
        // Player 0 gets no opacity handler for modal screens; the other players do.
        Add(0, Other("CursorOpacityHandler"));
    }
    Add(0, Other("IdleCursorHandler", m_input.m_modalCursorMap.Get()));
    Add(1, Other("IdleCursorHandler", File::InactiveMode));

    // 2 and 18: the hand, and a magic moment without the long press.
    InputHandler* const general[] = {
        Other("EntityCursorHandler"), hand, adapter, rolloverParticles, firstMeshModifier,
        Other("LockOnSoundHandler")};
    for (InputHandler* handler : general) {
        Add(2, handler);
    }
    // The pointer's entity may keep the long press for itself ("OverridesActionButtonClick").
    PointerHandlerMaker* const pointer = m_input.GetPointerHandlers();
    const IPointerTargetEntity* const target =
        pointer != nullptr ? pointer->GetTarget(m_player) : nullptr;
    Add(2, Keep(new RolloverTimeoutHandler(m_device, target, m_input.m_services.clock, m_manager,
                                           m_player, FileMap(File::TouchTheWorld))));
    Add(2, generalCursor);
    for (InputHandler* handler : general) {
        Add(18, handler);
    }
    Add(18, generalCursor);
    // Mode 18 is mode 2's list with the rollover timeout left out and this pair added. A handler
    // put into the array above reaches both modes; one meant for a single mode must be added on
    // its own.
    Add(18, Pair("magicmoment", "general"));

    // 5, 7, 8: the brushes.
    Add(5, ToolGroup("groom"));
    Add(5, Other("BrushToolHandler", File::Brush));
    Add(5, Other("ActiveCursorHandler", File::Brush));
    Add(5, Other("IdleCursorHandler", File::Brush));
    Add(5, adapter);
    Add(7, ToolGroup("groom"));
    Add(7, Other("BrushToolHandler", File::SoapyBrush));
    Add(7, Other("IdleCursorHandler", File::SoapyBrush));
    Add(7, Other("ActiveCursorHandler", File::SoapyBrush));
    Add(7, adapter);
    Add(8, ToolGroup("groom"));
    Add(8, Other("BrushToolHandler", File::MuddyHand));
    Add(8, Other("IdleCursorHandler", File::MuddyHand));
    Add(8, Other("ActiveCursorHandler", File::MuddyHand));
    Add(8, adapter);
    // Of the three brushes only the muddy hand also announces by message that its mode begins and
    // ends.
    Add(8, Messages(MsgType::SpecialToolModeEntered, MsgType::SpecialToolModeExited));

    // 6: the hose.
    Add(6, ToolGroup("wash", Other("HitEffectHandler")));
    // The hose has two rollover groups made from the same file, this one for build slots and a
    // later one for pushing. Each group is its own object, so they are listed separately.
    Add(6, RolloverGroup("ToolGraphBuilder::BuildSlot", File::Hose));
    Add(6, Other("StrokeToolHandler", File::Hose));
    Add(6, Other("ActiveCursorHandler", File::Hose));
    Add(6, adapter);
    Add(6, layerOverride);
    Add(6, RolloverGroup("ToolGraphBuilder::Push", File::Hose));
    Add(6, secondMeshModifier);
    Add(6, Other("IdleCursorHandler", File::Hose));
    AddCursorParticles(File::Hose, 6);

    // 9: the bubble gun.
    Add(9, Other("BubbleGunHandler", File::BubbleGun));
    Add(9, Other("IdleCursorHandler", File::BubbleGun));

    // 10 and 11: carrying an object, with and without the throw extras.
    Add(10, heldInteraction);
    Add(10, thrower);
    Add(10, m_rotationMask);
    Add(10, m_pointSource);
    Add(10, pickUp);
    Add(10, m_lockOn);
    Add(10, Other("HeldEntityResponseHandler", File::OnCursorTouch));
    Add(10, rolloverParticles);
    // Mode 11 keeps four of mode 10's eight handlers. It leaves out the rotation mask, the
    // lock-on, the held entity's response and the rollover particles. The four are the same
    // objects, so both modes work with the same held-object state.
    Add(11, heldInteraction);
    Add(11, thrower);
    Add(11, m_pointSource);
    Add(11, pickUp);

    // 12: build mode.
    Add(12, Other("IdleCursorHandler", File::BuildMode));
    Add(12, Other("BuildItemCursorOpacityHandler"));
    Add(12, Pair("build", "general"));
    Add(12, Messages(MsgType::BuildModeEntered, MsgType::BuildModeExited));
    Add(12, Relay(MsgType::BuildNextItemInSlot));
    Add(12, adapter);
    Add(12, layerOverride);

    // 13: touching the world; 14: rollover.
    Add(13, Other("TouchObjectHandler", File::TouchTheWorld));
    Add(13, adapter);
    Add(13, Other("DelayedReleaseHandler"));
    Add(13, m_pointSource);
    Add(14, adapter);
    Add(14, Other("HitEffectHandler"));
    Add(14, Keep(new InputModeFallbackHandler(m_device, kPrimaryButtonKey, m_manager, m_player)));
    Add(14, Other("IdleCursorHandler", File::RolloverMode));
    Add(14, Pair("rollover", "general"));
    Add(14, secondMeshModifier);
    Add(14, m_rotationMask);
    Add(14, hand);
    Add(14, m_pointSource);
    Add(14, m_cameraButtons);

    // 15, 16: the animal caller and repellent.
    ISoundSystem* const sound = m_input.m_services.sound;
    Add(15, Keep(new ButtonMessageHandler(m_device, m_manager, MsgType::AnimalCallerActivated,
                                          sound, StringToken("Play_Toy_AnimalCaller"))));
    Add(15, Other("IdleCursorHandler", File::AnimalCaller));
    Add(15, Other("ActiveCursorHandler", File::AnimalCaller));
    Add(16, Keep(new ButtonMessageHandler(m_device, m_manager, MsgType::AnimalRepellentActivated,
                                          sound, StringToken("Play_Toy_AnimalRepellent"))));
    Add(16, Other("IdleCursorHandler", File::AnimalRepellent));
    Add(16, Other("ActiveCursorHandler", File::AnimalRepellent));

    // 17: the bottle.
    ButtonSwitchGroup* const bottle = Switch();
    // A bare switch and not a ToolGroup: mode 17 has no interaction mode of its own to set, so it
    // lists neither a pressed pair nor the shared tool pair.
    bottle->AddPressed(Keep(new BottleHandler(m_manager)));
    Add(17, bottle);
    Add(17, Other("IdleCursorHandler", File::Bottle));
    Add(17, Other("ActiveCursorHandler", File::Bottle));
    Add(17, Other("PlainStrokeToolHandler", File::Bottle));

    // 19: the medical scanner; 20: the attack magic moment.
    Add(19, ToolGroup("scan"));
    // The scanner reads the brush's file, as kInputFileNames has none for it. A change to
    // Brush.xml therefore reaches mode 19 as well as mode 5.
    Add(19, Other("ScannerToolHandler", File::Brush));
    Add(19, adapter);
    Add(20, Other("AttackAnimalHandler", File::AttackAnimalHandler));
    Add(20, generalCursor);
    Add(20, Keep(new RumblePairHandler(m_input.m_services.rumble, m_player,
                                       StringToken("BeginContinuousRumbleHard"),
                                       StringToken("EndContinuousRumbleHard"))));

    // 24: delete mode; 25: the animal editor's turntable; 26: the camera.
    Add(24, Other("IdleCursorHandler", File::DeleteMode));
    Add(24, Pair("delete", "general"));
    Add(24, Messages(MsgType::DeleteModeEntered, MsgType::DeleteModeExited));
    Add(24, Relay(MsgType::DeleteItemInSlot));
    Add(24, adapter);
    Add(24, layerOverride);
    Add(25, Other("TurntableHandler"));
    Add(26, Other("IdleCursorHandler", File::Camera));
    Add(26, Keep(new TakePhotoHandler(m_device, &m_input.GetActionButtons(),
                                      InputConfiguration::kActionButton, m_manager, m_player)));
    Add(26, Messages(MsgType::PhotoModeEntered, MsgType::PhotoModeExited));

    // 27 to 30: the droppings vacuum, the sleep tool, the treasure finder, the smoke canister.
    Add(27, RolloverGroup("ToolGraphBuilder::Droppings", File::PoopVac));
    Add(27, Other("IdleCursorHandler", File::PoopVac));
    Add(27, Other("ActiveCursorHandler", File::PoopVac));
    Add(27, Keep(new ButtonMessageHandler(m_device, m_manager, MsgType::PoopVacActivated, sound,
                                          StringToken())));
    Add(28, RolloverGroup("ToolGraphBuilder::MessageAndSound", File::HypnoHand));
    Add(28, Other("IdleCursorHandler", File::HypnoHand));
    Add(28, Other("ActiveCursorHandler", File::HypnoHand));
    Add(28, Other("ButtonParticleHandler", File::HypnoHand));
    Add(29, adapter);
    // The group is kept in a local because two more handlers join the rollover one before it is
    // listed. Mode 29 then sees the three as a single entry.
    HandlerGroup* const treasure =
        RolloverGroup("ToolGraphBuilder::Performance", File::TreasureFinder);
    treasure->Add(Other("EntityCursorHandler", File::TreasureFinder), true);
    treasure->Add(Pair("TreasureFinderMode", "general"), true);
    Add(29, treasure);
    Add(29, Other("IdleCursorHandler", File::TreasureFinder));
    Add(29, Other("ActiveCursorHandler", File::TreasureFinder));
    Add(30, RolloverGroup("ToolGraphBuilder::BuildSlotWithSound", File::SmokeCanister));
    Add(30, Other("IdleCursorHandler", File::SmokeCanister));
    Add(30, Other("ActiveCursorHandler", File::SmokeCanister));
    Add(30, layerOverride);
    AddCursorParticles(File::SmokeCanister, 30);
}

// The caller's counted pointer is often a temporary, so the reference kept by AddOwnedHandler is
// what holds the handler alive once this returns. Handlers go through here before their raw
// pointer is listed anywhere.
InputHandler* InputConfiguration::Own(const KRIntrusivePointer<InputHandler>& handler) {
    AddOwnedHandler(handler.Get());
    return handler.Get();
}

// Told by the handler's type, so no maker has to report what it could not make. The pending
// handlers of the hotkeys and of the exit button count too, since they are owned the same way.
size_t InputConfiguration::GetWaitingHandlerCount() const {
    return static_cast<size_t>(
        std::count_if(m_ownedHandlers.begin(), m_ownedHandlers.end(), [](const auto& handler) {
            return dynamic_cast<const PendingHandler*>(handler.Get()) != nullptr;
        }));
}

// The waiting handlers are part of the total: with 200 owned and 3 of them pending the line says
// 200 handlers and 3 waiting, not 197. With none waiting the last part is left out.
std::string InputConfiguration::DescribeModes() const {
    const size_t waiting = GetWaitingHandlerCount();
    std::string line = "input modes: " + std::to_string(kInputModeCount) + " modes, " +
                       std::to_string(m_ownedHandlers.size()) + " handlers";
    if (waiting > 0) {
        line += ", " + std::to_string(waiting) + " waiting (stand-in)";
    }
    return line;
}

// The index is an InputFile value. Until BuildModesAndTools has filled the list every index gives
// null.
IKRPropertyContainer* InputConfiguration::GetInputFile(int32_t index) const {
    return index >= 0 && static_cast<size_t>(index) < m_inputFiles.size()
               ? m_inputFiles[index].Get()
               : nullptr;
}

// Gives a reference to the live entry, which InteractionModeListener overwrites, so a caller that
// needs the mode as it was must copy it. The static empty token keeps the reference valid for a
// player out of range.
const StringToken& InputConfiguration::GetInteractionMode(int32_t player) const {
    static const StringToken none;
    return player >= 0 && static_cast<size_t>(player) < m_interactionModes.size()
               ? m_interactionModes[player]
               : none;
}

IKRPropertyContainer* InputConfiguration::GetPointerScanMap(int32_t player) const {
    return player >= 0 && static_cast<size_t>(player) < m_pointerScanMaps.size()
               ? m_pointerScanMaps[player].Get()
               : nullptr;
}

// The position in sets is the player's ID, so the order of m_handlerSets matters. The listeners
// and the modal lock each keep a copy of these plain pointers; the sets must all exist before this
// call and outlive the listeners.
void InputConfiguration::CreateGlobalListeners() {
    KRMessageManager* manager = GetManager();
    PlayerHandlerSets sets;
    for (const auto& set : m_handlerSets) {
        sets.push_back(set.get());
    }
    m_modeListener = std::make_unique<InputModeMessageListener>(
        manager, sets, std::make_unique<ModalInputLock>(manager, sets));
    m_saveListener = std::make_unique<InputModeSaveListener>(manager, sets);
    m_exclusiveListener =
        std::make_unique<ExclusiveInputModeListener>(manager, m_services.playerCount);
    m_toolSelector = std::make_unique<ToolSelector>(manager);
}

HotkeyTable* InputConfiguration::LoadHotkeyTable(const char16_t* file) {
    // Held by owning pointer so that the address given out stays the same while later loads make
    // the list grow; the hotkey handlers are created over that address.
    m_hotkeyTables.push_back(std::make_unique<HotkeyTable>());
    HotkeyTable* table = m_hotkeyTables.back().get();
    // Without resources the table stays empty, and the handlers over it are still made.
    if (m_services.resources != nullptr) {
        HotkeyMessageFactory messages(m_services.messageFactory != nullptr
                                          ? m_services.messageFactory
                                          : &KRMessageFactory::Instance());
        HotkeyTableLoader loader(*m_services.resources, messages);
        // A missing file leaves the table empty.
        loader.Load(*table, UnicodeStringToken(file));
    }
    return table;
}

void InputConfiguration::LoadHotkeys() {
    // The tables are loaded once and shared by the players, while the handlers are made per table
    // and player: two players share three tables and have six handlers.
    HotkeyTable* global = LoadHotkeyTable(kGlobalHotkeys);
    HotkeyTable* inWorld = LoadHotkeyTable(kInWorldHotkeys);
    HotkeyTable* introMovies = LoadHotkeyTable(kIntroMovieHotkeys);
    KRMessageManager* manager = GetManager();
    HotkeyHandlerFactory& factory =
        m_services.hotkeyHandlers != nullptr ? *m_services.hotkeyHandlers : m_hotkeyHandlers;
    const auto make = [&](HotkeyTable* table, PlayerInputDevice* device) {
        KRIntrusivePointer<InputHandler> handler = factory.Create(table, manager, device);
        // The factory may make none. A pending handler then takes its place, so that no null
        // pointer gets into the mode sets and the waiting count shows the gap.
        if (handler == nullptr) {
            handler = KRIntrusivePointer<InputHandler>(new PendingHandler("HotkeyHandler"));
        }
        return Own(handler);
    };
    for (size_t player = 0; player < m_handlerSets.size(); ++player) {
        PlayerInputDevice* device = m_devices[player].get();
        PlayerInputHandlerSet& set = *m_handlerSets[player];
        // The global hotkeys go to the list of active handlers and not into a mode set, so a mode
        // switch does not touch them. The in-world handler is one object listed under every
        // in-world mode.
        m_activeHandlers->Add(make(global, device));
        InputHandler* inWorldHandler = make(inWorld, device);
        for (const int32_t mode : kInWorldInputModes) {
            set.Add(mode, inWorldHandler, 0);
        }
        set.Add(kIntroMoviesInputMode, make(introMovies, device), 0);
    }
    LoadExitButtonHotkeys();
}

void InputConfiguration::LoadExitButtonHotkeys() {
    HotkeyTable* challenge = LoadHotkeyTable(kChallengeExitHotkeys);
    HotkeyTable* exhibit = LoadHotkeyTable(kExhibitExitHotkeys);
    // The two tables go in by different ways: the challenge table with the factory, the exhibit
    // table with Create. The factory is a member and is given a null service when no challenge
    // service exists.
    m_exitButtons = std::make_unique<ExitButtonHandlerFactory>(challenge, m_services.challenges);
    KRIntrusivePointer<InputHandler> handler =
        m_exitButtons->Create(exhibit, GetManager(), m_devices.front().get());
    if (handler == nullptr) {
        handler = KRIntrusivePointer<InputHandler>(new PendingHandler("ExitButtonHandler"));
    }
    InputHandler* exitButton = Own(handler);
    // Only the first player gets the exit button, so there must be at least one device and one
    // handler set by now.
    PlayerInputHandlerSet& set = *m_handlerSets.front();
    for (const int32_t mode : kInWorldInputModes) {
        set.Add(mode, exitButton, 0);
    }
    // The throw mode is added by hand because the loop covers only the in-world modes.
    set.Add(kThrowInputMode, exitButton, 0);
}

void InputConfiguration::BuildModesAndTools() {
    // Emptied first, because the entries are found by position: a second run that appended would
    // leave the old maps at the front.
    m_inputFiles.clear();
    for (const char16_t* name : kInputFileNames) {
        KRIntrusivePointer<IKRPropertyContainer> map = m_loader->Load(UnicodeStringToken(name));
        if (map == nullptr) {
            // The handlers made from a missing file take their own defaults.
            map = KRIntrusivePointer<IKRPropertyContainer>(new KRPropertyMap());
        }
        // Pushed for a missing file too. Skipping one would move every later map to the wrong
        // index.
        m_inputFiles.push_back(map);
    }
    // Never null here, since the loop above pushed a map for every name. The kill flag is on
    // unless the file says otherwise.
    IKRPropertyContainer* physics = GetInputFile(static_cast<int32_t>(InputFile::PhysicsConfig));
    SetPenetrationKillFlag(
        KRPropertyMap::GetOrAddBool(*physics, StringToken("PenetrationKillEnabled"), true));
    m_penetrationFlagSet = true;

    // Settings made in code, as the modal screens have no input file. Each player's mode 0 cursor
    // handler is made from this one map.
    m_modalCursorMap = KRIntrusivePointer<IKRPropertyContainer>(new KRPropertyMap());
    KRPropertyMap::SetStringToken(*m_modalCursorMap, StringToken("IdleCursor"),
                                  StringToken("General"));

    // The makers form a chain: the pointer maker is asked first, then the tool maker, then the
    // services' maker or this one. It is built from the back, each new maker taking the current
    // "other" as its successor. This object lives on the stack, which is why the links are cut at
    // the end.
    PendingHandlerMaker pending;
    IModeHandlerMaker* other =
        m_services.handlerMaker != nullptr ? m_services.handlerMaker : &pending;
    // The tool maker needs the pointer services as well as the tools; with tools alone it is not
    // made.
    if (m_services.pointer != nullptr && m_services.tools != nullptr) {
        m_toolHandlers = std::make_unique<ToolHandlerMaker>(*this, *m_services.tools, other);
        other = m_toolHandlers.get();
    }
    if (m_services.pointer != nullptr) {
        m_pointerHandlers = std::make_unique<PointerHandlerMaker>(*this, *m_services.pointer);
        m_pointerHandlers->SetFallback(other);
    }
    // The front of the chain. Without pointer services that is simply the services' maker or the
    // pending one.
    IModeHandlerMaker& maker =
        m_pointerHandlers != nullptr ? static_cast<IModeHandlerMaker&>(*m_pointerHandlers) : *other;
    // Has to stand before the players' tables are built: BuildSharedObjects hands it to the tool
    // well listeners, and makes no return listener while it is null.
    if (m_services.pointer != nullptr && m_services.pointer->builder != nullptr) {
        m_entityRemoval = std::make_unique<BuildServicesEntityRemoval>(m_services.pointer->builder);
    }
    // The camera handlers' maker reaches each player's device.
    other->Attach(*this);
    // Player 0's first-person camera runs in every in-world mode.
    InputHandler* firstPerson = Own(maker.Make("FirstPersonCameraHandler", 0, nullptr));
    for (const int32_t mode : kInWorldInputModes) {
        m_handlerSets.front()->Add(mode, firstPerson, 0);
    }
    for (int32_t player = 0; player < GetPlayerCount(); ++player) {
        InputModeTableBuilder(*this, player, maker).Build();
    }
    // Both makers stay as members after this function, but the chain may end in the local pending
    // maker. Clearing the links keeps them from pointing at an object that is gone.
    if (m_pointerHandlers != nullptr) {
        m_pointerHandlers->SetFallback(nullptr);
    }
    if (m_toolHandlers != nullptr) {
        m_toolHandlers->SetNext(nullptr);
    }
}

// Runs after BuildModesAndTools, which makes the pointer and tool makers tested here; called
// earlier, it would leave out the interaction triggers and the tool listeners.
void InputConfiguration::CreatePointerListeners() {
    KRMessageManager* manager = GetManager();
    if (m_pointerHandlers != nullptr) {
        // The pointer maker exists only when the pointer services do, so they are read here
        // without another test. The address of the first interaction mode stands for the whole
        // row, one entry per player.
        m_interactionTriggers = std::make_unique<InteractionTriggerListener>(
            manager, m_services.pointer->entities, &m_interactionModes.front(),
            &m_pointerHandlers->GetDispatch());
    }
    if (m_toolHandlers != nullptr) {
        m_toolHandlers->CreateListeners();
    }
    // Kept here until the GUI system takes them over.
    m_guiSounds =
        std::make_unique<GUISoundResponses>(manager, m_services.sound, m_services.resources);
    // Made without pointer services too, then with no movies.
    m_playerCursor = std::make_unique<PlayerCursorController>(
        manager, m_services.pointer != nullptr ? m_services.pointer->movies : nullptr,
        GetPlayerCount());
}
