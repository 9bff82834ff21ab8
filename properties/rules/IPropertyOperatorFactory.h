#pragma once

#include <cstdint>

class TransformModifier;

// Makes the property operators (transform modifiers) that models give their entities.
class IPropertyOperatorFactory {
public:
    virtual ~IPropertyOperatorFactory() = default;

    // 0 sway, 1 squash, 2 spin (at *speed, or a random speed when speed is null); null for any
    // other type. The caller owns the new modifier.
    virtual TransformModifier* Create(int32_t type, const float* speed) = 0;
};
