#pragma once

#include "core/strings/StringToken.h"
#include "properties/IKRPropertyContainer.h"

#include <memory>
#include <new>
#include <utility>

// A new rule object, or null when memory runs out (no exception leaves the game's code).
template <class T, class... Args>
std::unique_ptr<T> MakeRule(Args&&... args) {
    return std::unique_ptr<T>(new (std::nothrow) T(std::forward<Args>(args)...));
}

// A factory of one kind from a function of the description. Factory is IComparisonFactory or
// IActionFactory.
template <class Factory, class Make>
class KindFactory final : public Factory {
public:
    explicit KindFactory(Make make) : m_make(std::move(make)) {}
    auto Create(IKRPropertyContainer& description)
        -> decltype(std::declval<Factory&>().Create(description)) override {
        return m_make(description);
    }

private:
    Make m_make;
};

template <class Factory, class Make>
std::unique_ptr<Factory> MakeKindFactory(Make make) {
    return std::unique_ptr<Factory>(new (std::nothrow) KindFactory<Factory, Make>(std::move(make)));
}
