#include "Portable/dsp/Wavetable.h"

Wavetable::Wavetable(uint32_t size)
    : size_(size), samples_(std::make_unique<float[]>(static_cast<std::size_t>(size) + 2))
{
}

Wavetable::~Wavetable() = default;
