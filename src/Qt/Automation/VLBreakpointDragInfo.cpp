/*
 * Holds the out-of-line destructor of the abstract drag state.
 */
#include "Qt/Automation/VLBreakpointDragInfo.h"

VLBreakpointDragInfo::~VLBreakpointDragInfo() = default;
