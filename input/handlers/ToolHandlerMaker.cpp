/*
 * Builds input handlers by class name for one player at a time, wires them to the configuration's
 * shared services, and passes a name it does not know to the next maker in the chain. Make tries
 * the pick-up handler first, then the graph-builder prefix, then the stroke tools, then the
 * remaining names. Helpers that handlers receive as raw pointers stay in this object's members, so
 * it has to outlive the handlers that use them. The helper vectors hold unique_ptrs, so their
 * growth does not move an object already handed out. CreateListeners is a separate step that sets
 * up message listeners rather than mode handlers.
 */
#include "input/handlers/ToolHandlerMaker.h"

#include "core/strings/StringToken.h"
#include "input/ActiveHandlerList.h"
#include "input/InputConfiguration.h"
#include "input/PlayerInputDevice.h"
#include "input/SettingOverrideRegistry.h"
#include "input/handlers/CarryHandlers.h"
#include "input/handlers/HandlerGroup.h"
#include "input/handlers/HeldEntityResponseHandler.h"
#include "input/handlers/ToolModeHandlers.h"
#include "input/helpers/ThrowImpulses.h"
#include "input/pointer/PointerHandlerMaker.h"
#include "input/pointer/PointerHits.h"
#include "input/tools/GroomBrush.h"
#include "input/tools/StrokeOperators.h"
#include "input/tools/StrokeTools.h"
#include "input/tools/ToolGraphBuilder.h"
#include "properties/KRPropertyMap.h"
#include "render/particles/ParticleSystemDef.h"

#include <cstring>

// The impulse factory and the carry mover maker are built once here and shared by the handlers of
// different players. The clock and render size are read from the configuration at this point, so
// they have to be in its services already.
ToolHandlerMaker::ToolHandlerMaker(InputConfiguration& input, const ToolHandlerServices& services,
                                   IModeHandlerMaker* next)
    : m_input(input), m_services(services), m_next(next),
      m_impulses(std::make_unique<ThrowImpulseFactory>(input.GetServices().clock,
                                                       input.GetServices().renderSize)),
      m_movers(std::make_unique<BinderCarryMoverMaker>(services.binders)) {}

// Expects the pointer maker, world services and device to be present, which Make checks before
// calling. Returns null for an operation it does not know.
KRIntrusivePointer<InputHandler>
ToolHandlerMaker::MakeRolloverGroup(const char* operation, int32_t player,
                                    IKRPropertyContainer* settings) {
    using Handler = KRIntrusivePointer<InputHandler>;
    PointerHandlerMaker* pointer = m_input.GetPointerHandlers();
    const PointerServices* world = m_input.GetServices().pointer;
    // The particle cache and graph builder are made on the first call, for whichever player comes
    // first, and reused after that. This waits until now because the builder needs the pointer
    // maker's dispatch.
    if (m_graphs == nullptr) {
        m_particles = std::make_unique<ParticleSystemCache>(world->particles);
        ToolGraphServices graph;
        graph.buttons = &m_input.GetActionButtons();
        graph.clock = m_input.GetServices().clock;
        graph.messages = m_input.GetManager();
        graph.sound = m_input.GetServices().sound;
        graph.rumble = m_input.GetServices().rumble;
        graph.particles = m_particles.get();
        graph.buildWorld = m_services.buildWorld;
        graph.buildables = m_services.buildables;
        graph.cameras = world->cameras;
        graph.interactions = &pointer->GetDispatch();
        m_graphs = std::make_unique<ToolGraphBuilder>(graph);
    }
    // The picker is stored before its raw address is given to a graph, so it stays alive after
    // this call returns.
    m_pickers.push_back(std::make_unique<PointerEntityPicker>(pointer->GetScanner(player)));
    IEntityPicker* picker = m_pickers.back().get();
    IPlayerInputDevice* device = m_input.GetDevice(player);
    const int32_t button = InputConfiguration::kActionButton;
    const auto is = [operation](const char* name) { return std::strcmp(operation, name) == 0; };
    if (is("Push")) {
        return Handler(m_graphs->Push(picker, settings, device, button, {}));
    }
    if (is("MessageAndSound")) {
        return Handler(m_graphs->MessageAndSound(picker, settings, device, button));
    }
    if (is("BuildSlot")) {
        return Handler(m_graphs->BuildSlot(picker, settings, device, button, player));
    }
    if (is("BuildSlotWithSound")) {
        return Handler(m_graphs->BuildSlotWithSound(picker, settings, device, button, player));
    }
    if (is("Droppings")) {
        return Handler(m_graphs->Droppings(picker, settings, device, button, player));
    }
    if (is("Performance")) {
        return Handler(m_graphs->Performance(picker, settings, device, button, player));
    }
    // No operation matched, so nothing was given the picker. It is still the last element, and
    // removing it leaves the earlier ones in place.
    m_pickers.pop_back();
    return Handler();
}

// Defined here because the unique_ptr members point to types the header only declares; destroying
// them needs the full definitions.
ToolHandlerMaker::~ToolHandlerMaker() = default;

// Searches in order of creation and returns the first listener stored for the player.
HeldObjectRumbleListener* ToolHandlerMaker::GetHeldRumble(int32_t player) const {
    for (const auto& [owner, listener] : m_heldRumbles) {
        if (owner == player) {
            return listener.get();
        }
    }
    return nullptr;
}

// Only forwards the call: this maker already holds its configuration from the constructor.
void ToolHandlerMaker::Attach(InputConfiguration& input) {
    if (m_next != nullptr) {
        m_next->Attach(input);
    }
}

// A null result means that neither this maker nor the chain behind it produced a handler for the
// name.
KRIntrusivePointer<InputHandler> ToolHandlerMaker::Make(const char* className, int32_t player,
                                                        IKRPropertyContainer* settings) {
    using Handler = KRIntrusivePointer<InputHandler>;
    const auto is = [className](const char* name) { return std::strcmp(className, name) == 0; };
    PointerHandlerMaker* pointer = m_input.GetPointerHandlers();
    const PointerServices* world = m_input.GetServices().pointer;
    PlayerInputDevice* device = m_input.GetDevice(player);
    const auto next = [&] {
        return m_next != nullptr ? m_next->Make(className, player, settings) : Handler();
    };
    // Each handler made below needs these three, so without any one of them even a name known here
    // goes to the next maker.
    if (pointer == nullptr || world == nullptr || device == nullptr) {
        return next();
    }
    KRMessageManager* messages = m_input.GetManager();
    if (is("PickUpHandler")) {
        // The point source is itself a handler from the pointer maker. The cast gives null if that
        // maker returned nothing or another type, and the wrapper is created either way.
        Handler source = pointer->Make("CursorWorldPointSource", player, nullptr);
        m_points.push_back(std::make_unique<CursorCarryPointSource>(
            dynamic_cast<CursorWorldPointSource*>(source.Get())));
        auto* pickUp =
            new PickUpHandler(messages, player, m_input.GetTargetLatch(player), world->entities,
                              m_points.back().get(), m_movers.get(), world->casts);
        Handler kept(pickUp);
        // Stored under the player's number so that GetHeldRumble can find it; the pick-up handler
        // gets only the raw pointer.
        m_heldRumbles.emplace_back(player, std::make_unique<HeldObjectRumbleListener>(
                                               messages, m_input.GetServices().rumble, player));
        pickUp->AddSubHandler(m_heldRumbles.back().second.get());
        return kept;
    }
    static constexpr char kGraphPrefix[] = "ToolGraphBuilder::";
    // The array's size includes the terminating zero, hence the minus one: 18 characters are
    // compared and then skipped, so "ToolGraphBuilder::Push" becomes the operation "Push".
    if (std::strncmp(className, kGraphPrefix, sizeof(kGraphPrefix) - 1) == 0) {
        Handler group = MakeRolloverGroup(className + sizeof(kGraphPrefix) - 1, player, settings);
        // An unknown operation is offered to the next maker under its full class name, prefix
        // included.
        return group != nullptr ? group : next();
    }
    // Null here only says that the name is not a stroke tool, so the search goes on.
    if (Handler tool = MakeStrokeTool(className, player, settings); tool != nullptr) {
        return tool;
    }
    if (is("BubbleGunHandler")) {
        Handler source = pointer->Make("CursorWorldPointSource", player, nullptr);
        m_points.push_back(std::make_unique<CursorCarryPointSource>(
            dynamic_cast<CursorWorldPointSource*>(source.Get())));
        return Handler(new BubbleGunHandler(device, m_input.GetServices().clock, messages,
                                            world->cameras, m_points.back().get(), m_services.drops,
                                            settings));
    }
    if (is("AttackAnimalHandler")) {
        return Handler(new AttackAnimalHandler(messages, device, m_input.GetServices().clock,
                                               m_services.gestures, settings));
    }
    if (is("HeldEntityResponseHandler")) {
        return Handler(new HeldEntityResponseHandler(
            device, m_services.gestures, m_input.GetServices().clock, settings, player,
            world->surfaces, m_input.GetTargetLatch(player)));
    }
    if (is("TouchObjectHandler")) {
        return Handler(new TouchObjectHandler(
            messages, player, device, m_input.GetServices().clock, world->entities,
            m_services.gestures, m_input.GetPointer(player), world->surfaces, settings));
    }
    if (is("ThrowHandler")) {
        // Null when the input file is absent or is not a property map; the handler is still made
        // and receives that null.
        auto* throwData = dynamic_cast<KRPropertyMap*>(
            m_input.GetInputFile(static_cast<int32_t>(InputFile::ThrowData)));
        auto* thrower = new ThrowHandler(messages, player, m_input.GetTargetLatch(player),
                                         m_impulses.get(), throwData, device, world->cameras);
        thrower->SetGuiInput(&m_input);
        return Handler(thrower);
    }
    return next();
}

// Expects the same null checks as MakeRolloverGroup. Names are tested before anything is created,
// so a foreign name leaves no unused motion source or surface behind.
KRIntrusivePointer<InputHandler> ToolHandlerMaker::MakeStrokeTool(const char* className,
                                                                  int32_t player,
                                                                  IKRPropertyContainer* settings) {
    using Handler = KRIntrusivePointer<InputHandler>;
    const auto is = [className](const char* name) { return std::strcmp(className, name) == 0; };
    if (!is("BrushToolHandler") && !is("StrokeToolHandler") && !is("PlainStrokeToolHandler") &&
        !is("ScannerToolHandler")) {
        return Handler();
    }
    PointerHandlerMaker* pointer = m_input.GetPointerHandlers();
    const PointerServices* world = m_input.GetServices().pointer;
    const InputConfigurationServices& services = m_input.GetServices();
    IPlayerInputDevice* device = m_input.GetDevice(player);
    // Each call adds a new motion source and a new surface, so two tools of one player get
    // separate ones. Both are stored because the parts below carry raw pointers to them.
    m_motions.push_back(
        std::make_unique<CursorMotionSource>(device, services.clock, world->cameras));
    m_surfaces.push_back(std::make_unique<MeshStrokeSurface>(m_services.meshes));
    GroomTrackerServices tracker;
    tracker.clock = services.clock;
    tracker.picker = pointer->GetScanner(player);
    tracker.surface = m_surfaces.back().get();
    tracker.cameras = world->cameras;
    tracker.textures = world->particles;
    // The brush and the stroke tools receive this same factory, so a change to the tracker
    // services above affects all four tool names.
    const StrokeTrackerFactory trackers = MakeGroomTrackerFactory(tracker);
    if (is("BrushToolHandler")) {
        BrushToolParts parts;
        parts.device = device;
        parts.player = player;
        parts.rumble = services.rumble;
        parts.sounds = services.sound;
        parts.motion = m_motions.back().get();
        parts.clock = services.clock;
        parts.settings = settings;
        // Borrowed from the stroke handler, so changing that constant changes the brush as well.
        parts.touchType = StrokeToolHandler::kTouchType;
        return Handler(BrushToolBuilder(trackers).Build(parts));
    }
    StrokeToolParts parts;
    parts.device = device;
    parts.player = player;
    parts.motion = m_motions.back().get();
    parts.clock = services.clock;
    parts.messages = m_input.GetManager();
    parts.sounds = services.sound;
    parts.rumble = services.rumble;
    parts.cameras = world->cameras;
    parts.settings = settings;
    if (is("StrokeToolHandler")) {
        return Handler(new StrokeToolHandler(trackers, parts));
    }
    // Absent settings are what selects petting: null passes true, and a tool with its own settings
    // passes false.
    if (is("PlainStrokeToolHandler")) {
        // The hand pets; the bottle only touches.
        return Handler(new PlainStrokeToolHandler(trackers, parts, settings == nullptr));
    }
    // Only the scanner is left here, since the name test at the top let four names through and
    // three have returned.
    IScannerSymptoms* symptoms = m_services.symptoms;
    if (symptoms == nullptr) {
        if (m_symptoms == nullptr) {
            m_symptoms = std::make_unique<NullScannerSymptoms>();
        }
        symptoms = m_symptoms.get();
    }
    // Requested for each scanner made; the local reference keeps the container alive through the
    // constructor call.
    KRIntrusivePointer<IKRPropertyContainer> tuning =
        m_input.GetLoader().Load(UnicodeStringToken(u"Input/Scanning.pmp"));
    return Handler(
        new ScannerToolHandler(trackers, parts, tuning.Get(), symptoms, m_services.scannerCursor));
}

// Meant to run once: a second call would replace the sound listener but add another push listener
// for each player. Entity sounds are set up even without a pointer, while the push listeners need
// both the pointer maker and the world services.
void ToolHandlerMaker::CreateListeners() {
    PointerHandlerMaker* pointer = m_input.GetPointerHandlers();
    const PointerServices* world = m_input.GetServices().pointer;
    KRMessageManager* messages = m_input.GetManager();
    m_sounds = std::make_unique<EntitySoundListener>(messages, m_input.GetServices().sound,
                                                     world != nullptr ? world->entities : nullptr);
    if (pointer == nullptr || world == nullptr) {
        return;
    }
    for (int32_t player = 0; player < m_input.GetPlayerCount(); ++player) {
        KRIntrusivePointer<InputHandler> made = pointer->Make("HitRecordHandler", player, nullptr);
        auto* record = dynamic_cast<HitRecordHandler*>(made.Get());
        // A player without a hit record gets no push listener, so GetPointerForceCount can be
        // lower than the player count.
        if (record == nullptr) {
            continue;
        }
        // The local reference ends with this loop turn while the listener below keeps a pointer
        // into the record, so the configuration is given the handler to own first.
        m_input.AddOwnedHandler(record);
        m_input.GetActiveHandlers().Add(record);
        m_forces.push_back(std::make_unique<PointerForceListener>(messages, world->entities,
                                                                  &record->GetRecord()));
    }
}
