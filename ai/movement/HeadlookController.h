#pragma once

#include "core/math/Vector3.h"
#include "core/refs/EntityHandle.h"
#include "world/controllers/KRController.h"

#include <cstdint>
#include <functional>
#include <memory>

class Entity;
class FrameClock;
class HeadlookInfo;
class KRMessage;
class KRMessageManager;
class Matrix44;

// The graph variables the head-look writes; the animal's behaviour component in the game.
class IHeadlookGraph {
public:
    virtual ~IHeadlookGraph() = default;
    virtual void SetFloat(const char* name, float value) = 0;
    virtual void SetInt(const char* name, int32_t value) = 0;
    virtual void SetBool(const char* name, bool value) = 0;
    virtual bool GetFloat(const char* name, float& out) = 0;
};

// Turns the head bone a step toward a point. angles holds pan and tilt in degrees: on entry the
// previous frame's, on return the new ones within the solver's limits.
class IHeadTurnSolver {
public:
    virtual ~IHeadTurnSolver() = default;
    virtual void Turn(const Matrix44& world, const Vector3& target, float (&angles)[2],
                      float amount, bool toRest) = 0;
};

// Smooths what the animal looks at and turns its head there each frame, or hands the point to
// the graph's own head-look while the animal's "DelegateHeadlookToHavok" is set or absent.
class HeadlookController final : public KRController {
public:
    static constexpr float kFilter = 1.0f / 6.0f;
    static constexpr float kNoDistance = -999.0f;
    static constexpr float kStill = 0.0055f;

    enum Mode : int32_t { kMoving = 0, kNoTarget = 1, kStillTarget = 3 };

    struct Setup {
        KRMessageManager* messages = nullptr;
        uint32_t ownerValue = 0;
        EntityHandle owner;
        HeadlookInfo* info = nullptr;
        IHeadlookGraph* graph = nullptr;
        // Taken over when given; it then is the graph.
        std::unique_ptr<IHeadlookGraph> ownedGraph;
        FrameClock* clock = nullptr;
        // Null for animals whose graph alone turns the head.
        std::unique_ptr<IHeadTurnSolver> solver;
        // Where a target's head is; false leaves the target's own position.
        std::function<bool(Entity&, Vector3&)> headOf;
    };

    explicit HeadlookController(Setup setup);
    ~HeadlookController() override;

    void Update() override;
    void HandleMessage(KRMessage* message) override;

    int32_t GetMode() const { return m_mode; }
    const Vector3& GetSmoothedTarget() const { return m_smoothed; }
    const float (&GetAngles() const)[2] { return m_angles; }
    bool HasSolver() const { return m_solver != nullptr; }

private:
    void Filter(const Vector3& point);
    void Output(Entity& owner);

    EntityHandle m_owner;
    HeadlookInfo* m_info;
    std::unique_ptr<IHeadlookGraph> m_ownedGraph;
    IHeadlookGraph* m_graph;
    FrameClock* m_clock;
    std::unique_ptr<IHeadTurnSolver> m_solver;
    std::function<bool(Entity&, Vector3&)> m_headOf;
    float m_previousAngles[2] = {0.5f, 0.5f};
    float m_angles[2] = {0.0f, 0.0f};
    Vector3 m_raw;
    Vector3 m_smoothed;
    Vector3 m_level;
    Vector3 m_trend;
    bool m_targetChanged = false;
    float m_previousDistance = kNoDistance;
    Entity* m_previousTarget = nullptr;
    int32_t m_mode = kMoving;
    bool m_enabled = true;
};
