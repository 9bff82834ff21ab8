/*
 * Reads adult and baby size limits from a property container and carries a size from one range to
 * the proportional place in the other. The conversion reads both ranges, measures the size as a
 * fraction of one and applies that fraction to the other. A small predicate on container entries
 * follows at the end.
 */
#include "properties/rules/AnimalScaleRanges.h"

#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"

namespace {

// Read through the container's own lookup, so that an entity answers from its description too.
void ReadRange(const IKRPropertyContainer& map, const char* minKey, const char* maxKey, float& min,
               float& max) {
    // The null fallback tells an absent key from a stored value. Each end defaults on its own, so
    // a container with only a maximum of 1.4 gives the range 1.0 to 1.4.
    const float* low = map.GetValueOrDefault<float>(StringToken(minKey), nullptr);
    const float* high = map.GetValueOrDefault<float>(StringToken(maxKey), nullptr);
    min = low != nullptr ? *low : 1.0f;
    max = high != nullptr ? *high : 1.0f;
}

} // namespace

void GetAdultAnimalScaleRange(const IKRPropertyContainer& map, float& min, float& max) {
    ReadRange(map, "AdultAnimalMinScale", "AdultAnimalMaxScale", min, max);
}

void GetBabyAnimalScaleRange(const IKRPropertyContainer& map, float& min, float& max) {
    ReadRange(map, "BabyAnimalMinScale", "BabyAnimalMaxScale", min, max);
}

void GetAnimalScaleRange(const IKRPropertyContainer& map, float& min, float& max) {
    // A missing flag counts as an adult.
    const bool* baby = map.GetValueOrDefault<bool>(StringToken("IsBabyAnimal"), nullptr);
    if (baby != nullptr && *baby) {
        GetBabyAnimalScaleRange(map, min, max);
    } else {
        GetAdultAnimalScaleRange(map, min, max);
    }
}

float AnimalScaleFraction(float scale, float min, float max) {
    // An empty range has no inside to measure: every size sits at its bottom.
    const float span = max - min;
    // Nothing is clamped: in the range 0.8 to 1.2, a size of 1.4 gives 1.5.
    return span != 0.0f ? (scale - min) / span : 0.0f;
}

float ConvertAnimalScaleBetweenAges(const IKRPropertyContainer& map, float scale) {
    float adultMin = 1.0f;
    float adultMax = 1.0f;
    float babyMin = 1.0f;
    float babyMax = 1.0f;
    GetAdultAnimalScaleRange(map, adultMin, adultMax);
    GetBabyAnimalScaleRange(map, babyMin, babyMax);
    // The size alone decides the direction; "IsBabyAnimal" is not read. With adults 0.8 to 1.2 and
    // babies 0.4 to 0.6, an adult size of 1.1 has the fraction 0.75 and becomes 0.55.
    if (adultMin <= scale && scale <= adultMax) {
        return babyMin + (babyMax - babyMin) * AnimalScaleFraction(scale, adultMin, adultMax);
    }
    // Every size outside the adult range is measured as a baby's. With the same ranges 0.5 becomes
    // 1.0, while 0.7, which lies in neither, has the fraction 1.5 and becomes 1.4.
    return adultMin + AnimalScaleFraction(scale, babyMin, babyMax) * (adultMax - adultMin);
}

bool EntityNameFilter::Test(IKRPropertyContainer& container) {
    const KRPropertyValueRef* entry = container.Get(m_name);
    // An entry that exists but holds no value does not pass.
    return entry != nullptr && entry->HasValue();
}
