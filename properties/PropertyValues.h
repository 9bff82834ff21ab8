#pragma once

// Every value class in one include, for code that builds or inspects values of many kinds.
#include "properties/KRPropertyValue.h"
#include "properties/ListPropertyValues.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/ScalarPropertyValues.h"
#include "properties/StringPropertyValues.h"
#include "properties/TokenPropertyValues.h"
