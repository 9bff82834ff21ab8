#pragma once

#include "core/refs/KRIntrusivePointer.h"

#include <array>
#include <cstdint>

class IKRPropertyContainer;
class InputConfiguration;
class InputHandler;

// The input modes 0 to 30 and those a tool in the world runs under, in registration order.
inline constexpr int32_t kInputModeCount = 31;
inline constexpr std::array<int32_t, 20> kInWorldInputModes = {
    2, 4, 5, 7, 8, 6, 12, 24, 9, 15, 16, 17, 18, 19, 20, 26, 27, 28, 29, 30};
inline constexpr int32_t kThrowInputMode = 10;
inline constexpr int32_t kIntroMoviesInputMode = 3;

// The key that holds the rollover mode: the input profile's primary button, "LeftMouse".
inline constexpr uint32_t kPrimaryButtonKey = 256;

// The input files the modes are built from, in the order they load.
enum class InputFile : int32_t {
    InteractionParameters,
    TouchTheWorld,
    Hose,
    Brush,
    SoapyBrush,
    BubbleGun,
    Bottle,
    MuddyHand,
    PoopVac,
    AttackAnimalHandler,
    TreasureFinder,
    HypnoHand,
    SmokeCanister,
    ThrowData,
    OnCursorTouch,
    RolloverMode,
    BuildMode,
    DeleteMode,
    InactiveMode,
    GeneralMode,
    Camera,
    AnimalCaller,
    AnimalRepellent,
    PhysicsConfig,
};
inline constexpr int32_t kInputFileCount = 24;
extern const std::array<const char16_t*, kInputFileCount> kInputFileNames;

// Makes the handlers of the mode tables whose classes live elsewhere: by class name, for a
// player, over the input file that configures it (null for none). Without a maker of their
// own those slots hold a PendingHandler named after the class.
class IModeHandlerMaker {
public:
    virtual ~IModeHandlerMaker() = default;
    // Before the first Make: the configuration whose players' devices the handlers read.
    virtual void Attach(InputConfiguration& /*input*/) {}
    virtual KRIntrusivePointer<InputHandler> Make(const char* className, int32_t player,
                                                  IKRPropertyContainer* settings) = 0;
};
