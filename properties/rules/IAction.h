#pragma once

#include <memory>

class IKRPropertyContainer;

// The "then" of a data-built rule: one step that changes something. Owned by its rule.
class IAction {
public:
    virtual ~IAction() = default;
    virtual void Execute() = 0;
};

class IActionFactory {
public:
    virtual ~IActionFactory() = default;
    // Null when the description cannot make one (the fault is reported).
    virtual std::unique_ptr<IAction> Create(IKRPropertyContainer& description) = 0;
};
