#pragma once

#include "core/strings/StringToken.h"
#include "properties/rules/IPredicate.h"

#include <cstdint>

class IKRPropertyContainer;

// The sizes an animal family allows its adults and its babies; a missing key is 1.0.
void GetAdultAnimalScaleRange(const IKRPropertyContainer& map, float& min, float& max);
void GetBabyAnimalScaleRange(const IKRPropertyContainer& map, float& min, float& max);
// The baby range for a baby ("IsBabyAnimal"), else the adult range.
void GetAnimalScaleRange(const IKRPropertyContainer& map, float& min, float& max);
// Where a size lies in its range, 0 at the bottom and 1 at the top; an empty range gives 0.
float AnimalScaleFraction(float scale, float min, float max);
// A size moved to the same place in the other age's range. A size inside the adult range
// counts as an adult's, even when the baby range holds it too.
float ConvertAnimalScaleBetweenAges(const IKRPropertyContainer& map, float scale);

// Passes the containers that have an entry under its name, whatever the value.
class EntityNameFilter final : public IPredicate {
public:
    static constexpr int32_t kKind = 26;

    explicit EntityNameFilter(const StringToken& name) : m_name(name) {}
    bool Test(IKRPropertyContainer& container);
    bool Evaluate(IKRPropertyContainer& container) override { return Test(container); }
    int32_t GetKind() const { return kKind; }

private:
    StringToken m_name;
};
