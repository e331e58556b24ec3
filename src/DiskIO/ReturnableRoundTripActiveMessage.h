#pragma once

#include "DiskIO/RoundTripActiveMessage.h"

// A round-trip message that its receiver keeps for a while (in an operator's
// pending list, say) and returns later with returnToSender.
class ReturnableRoundTripActiveMessage : public RoundTripActiveMessage
{
};
