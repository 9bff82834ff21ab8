#include "input/handlers/ToolHandlerMaker.h"

#include "input/ActiveHandlerList.h"
#include "input/InputConfiguration.h"
#include "input/PlayerInputDevice.h"
#include "input/handlers/CarryHandlers.h"
#include "input/helpers/ThrowImpulses.h"
#include "input/pointer/PointerHandlerMaker.h"
#include "input/pointer/PointerHits.h"
#include "properties/KRPropertyMap.h"

#include <cstring>

ToolHandlerMaker::ToolHandlerMaker(InputConfiguration& input, const ToolHandlerServices& services,
                                   IModeHandlerMaker* next)
    : m_input(input), m_services(services), m_next(next),
      m_impulses(std::make_unique<ThrowImpulseFactory>(input.GetServices().clock,
                                                       input.GetServices().renderSize)),
      m_movers(std::make_unique<BinderCarryMoverMaker>(services.binders)) {}

ToolHandlerMaker::~ToolHandlerMaker() = default;

void ToolHandlerMaker::Attach(InputConfiguration& input) {
    if (m_next != nullptr) {
        m_next->Attach(input);
    }
}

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
    if (pointer == nullptr || world == nullptr || device == nullptr) {
        return next();
    }
    KRMessageManager* messages = m_input.GetManager();
    if (is("PickUpHandler")) {
        Handler source = pointer->Make("CursorWorldPointSource", player, nullptr);
        m_points.push_back(std::make_unique<CursorCarryPointSource>(
            dynamic_cast<CursorWorldPointSource*>(source.Get())));
        return Handler(new PickUpHandler(messages, player, m_input.GetTargetLatch(player),
                                         world->entities, m_points.back().get(), m_movers.get(),
                                         world->casts));
    }
    if (is("ThrowHandler")) {
        auto* throwData = dynamic_cast<KRPropertyMap*>(
            m_input.GetInputFile(static_cast<int32_t>(InputFile::ThrowData)));
        return Handler(new ThrowHandler(messages, player, m_input.GetTargetLatch(player),
                                        m_impulses.get(), throwData, device, world->cameras));
    }
    return next();
}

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
        if (record == nullptr) {
            continue;
        }
        m_input.AddOwnedHandler(record);
        m_input.GetActiveHandlers().Add(record);
        m_forces.push_back(std::make_unique<PointerForceListener>(messages, world->entities,
                                                                  &record->GetRecord()));
    }
}
