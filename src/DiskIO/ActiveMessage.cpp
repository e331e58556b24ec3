/*
 * Gives messages an out-of-line virtual destructor, so deleting through the base works.
 */
#include "DiskIO/ActiveMessage.h"

ActiveMessage::~ActiveMessage() = default;
