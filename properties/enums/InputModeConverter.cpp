/*
 * Adds the listed input-mode names with their numbers during construction.
 */
#include "properties/enums/InputModeConverter.h"

InputModeConverter::InputModeConverter() {
#define AMV_INPUT_MODE_ROW(name, value) AddName(name, value);
#include "properties/enums/InputModeNames.inc"
#undef AMV_INPUT_MODE_ROW
}
