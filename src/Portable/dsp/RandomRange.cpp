#include "Portable/dsp/RandomRange.h"

#include "Portable/Utility/MinimalStandardRandom.h"

double RandomRange::draw()
{
    const int32_t p = minimalStandardRandom();
    const double shared = (p - 1) * 4.656612877414201e-10;
    // The top bits below the sign of the seed (an arithmetic shift), as a
    // fraction of 2^15; then the seed steps modulo 2^32.
    const double own = ((seed_ >> 16) & 0x7fff) * (1.0 / 32768.0);
    seed_ = static_cast<int32_t>(static_cast<uint32_t>(seed_) * 1103515245u + 12345u);
    return (own * agreement_ + shared * (1.0 - agreement_)) * span_ + low_;
}
