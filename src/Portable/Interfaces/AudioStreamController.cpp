/*
 * Keeps the controller's and the processor's pointers to each other in step, changing both in one
 * call while audio and preview are stopped.
 */
#include "Portable/Interfaces/AudioStreamController.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/Interfaces/AudioStreamProcessor.h"

AudioStreamController::AudioStreamController() = default;

AudioStreamController::~AudioStreamController() = default;

void AudioStreamController::attachProcessor(AudioStreamProcessor* processor)
{
    VL_ASSERT(!audioIsActive());
    VL_ASSERT(!soundfilePreviewIsActive());
    // Unlinking first also suits attaching the same processor again: its link is cleared here,
    // then set back below.
    if (processor_ != nullptr)
        processor_->controller_ = nullptr;
    processor_ = processor;
    if (processor_ != nullptr)
        processor_->controller_ = this;
}

void AudioStreamController::detachProcessor()
{
    VL_ASSERT(!audioIsActive());
    VL_ASSERT(!soundfilePreviewIsActive());
    if (processor_ != nullptr)
        processor_->controller_ = nullptr;
    processor_ = nullptr;
}
