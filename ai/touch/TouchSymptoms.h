#pragma once

#include <memory>

class EntityHandle;
class IKRPropertyContainer;
class KRMessageManager;
class KRPropertyVector;
struct Vector3;

// What the touch reactions drive of an animal's symptoms: the manager that spawns them and the
// scanner display that shows the touched point. An animal without a symptom state gets the
// do-nothing ones below.

class ISymptomManagerController {
public:
    virtual ~ISymptomManagerController() = default;
    virtual void Update() = 0;
};

class IScannerDisplay {
public:
    virtual ~IScannerDisplay() = default;
    virtual void SetScanPoint(const Vector3& point) = 0;
    virtual void SetEnabled(bool enabled) = 0;
    virtual void UpdateDistance() = 0;
    virtual void ChooseTarget() = 0;
    virtual void ClearTarget() = 0;
    virtual void Show(bool show) = 0;
};

// The game's symptom registry: each animal's symptom state, made from its "TouchTargets" (may
// be null) and dropped again, and the per-animal manager and scanner.
class ISymptomRegistry {
public:
    virtual ~ISymptomRegistry() = default;
    virtual void CreateSymptomState(const EntityHandle& animal, KRPropertyVector* touchTargets) = 0;
    virtual void UnregisterSymptomState(const EntityHandle& animal) = 0;
    virtual std::unique_ptr<ISymptomManagerController>
    CreateManager(KRMessageManager* messages, const EntityHandle& animal,
                  IKRPropertyContainer& description) = 0;
    virtual std::unique_ptr<IScannerDisplay> CreateScanner(const EntityHandle& animal) = 0;
};

class NullSymptomManagerController final : public ISymptomManagerController {
public:
    void Update() override {}
};

class NullScannerDisplay final : public IScannerDisplay {
public:
    void SetScanPoint(const Vector3&) override {}
    void SetEnabled(bool) override {}
    void UpdateDistance() override {}
    void ChooseTarget() override {}
    void ClearTarget() override {}
    void Show(bool) override {}
};
