/*
 * Supplies the out-of-line virtual destructor of the handler base class.
 */
#include "properties/input/InputHandler.h"

InputHandler::~InputHandler() = default;
