#include "properties/rules/RuleEngineOperators.h"

#include "properties/IKRPropertyContainer.h"

DescribedPropertyMapOperator::DescribedPropertyMapOperator(IKRPropertyContainer* description)
    : m_description(description) {}

DescribedPropertyMapOperator::~DescribedPropertyMapOperator() = default;
