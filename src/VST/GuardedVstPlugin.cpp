#include "VST/GuardedVstPlugin.h"

#include "VST/VstFaultGuard.h"
#include "VST/VstHostCallback.h"
#include "Win32/Win32Process.h"

#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// A crashed instance is never called again, not even to close it: whatever
// it holds stays allocated for good. The leak checker is told so for exactly
// this object (and what it reaches), so that every other instance left open
// is still reported.
void abandonCrashedInstance([[maybe_unused]] AEffect* effect)
{
#if defined(__SANITIZE_ADDRESS__)
    if (effect != nullptr)
        __lsan_ignore_object(effect);
#endif
}

} // namespace

GuardedVstPlugin::GuardedVstPlugin(const std::string& dllPath, VstEntryPoint entryPoint)
    : entryPoint_(entryPoint)
{
    crashRecord_.setFileName(dllPath.c_str());
}

GuardedVstPlugin::~GuardedVstPlugin()
{
    if (isHealthy())
        close();
    else
        abandonCrashedInstance(effect_);
}

bool GuardedVstPlugin::close()
{
    if (effect_ == nullptr || !isHealthy())
        return true;
    const ForeignCallFloatingPointState floatingPointState;
    intptr_t ignored = 0;
    return dispatcher(ignored, effClose, 0, 0, nullptr, 0.0F);
}

bool GuardedVstPlugin::claimFault()
{
    // The plug-in's floating-point state is still in force after a jump out
    // of its code.
    resetFpuControlWord();
    return crashState_.fetch_add(1, std::memory_order_acq_rel) + 1 == 0;
}

bool GuardedVstPlugin::callEntryPoint()
{
    VstFaultGuard::Frame frame;
    AEffect* result = nullptr;
    const VstEntryPoint entry = entryPoint_;
    if (VstFaultGuard::run([&] { result = entry(vstHostCallback); }, frame)) {
        effect_ = result;
        return true;
    }
    effect_ = nullptr;
    if (!claimFault())
        return true;
    crashRecord_.setEntryPointFault(frame.fault, frame.hasContext ? &frame.context : nullptr);
    return false;
}

bool GuardedVstPlugin::dispatcher(intptr_t& result, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                  float opt)
{
    VstFaultGuard::Frame frame;
    AEffect* const effect = effect_;
    intptr_t answer = result;
    if (VstFaultGuard::run([&] { answer = effect->dispatcher(effect, opcode, index, value, ptr, opt); },
                           frame)) {
        result = answer;
        // The instance freed itself: whoever sent the close, it is not sent
        // again when this object goes.
        if (opcode == effClose)
            effect_ = nullptr;
        return true;
    }
    if (!claimFault())
        return true;
    crashRecord_.setDispatcherFault(frame.fault, frame.hasContext ? &frame.context : nullptr, opcode, index,
                                    value, ptr, opt);
    return false;
}

bool GuardedVstPlugin::processAccumulating(float** inputs, float** outputs, int32_t frames)
{
    VstFaultGuard::Frame frame;
    AEffect* const effect = effect_;
    if (VstFaultGuard::run([&] { effect->process(effect, inputs, outputs, frames); }, frame))
        return true;
    if (!claimFault())
        return true;
    crashRecord_.setProcessFault(frame.fault, frame.hasContext ? &frame.context : nullptr, inputs, outputs,
                                 frames);
    return false;
}

bool GuardedVstPlugin::processReplacing(float** inputs, float** outputs, int32_t frames)
{
    VstFaultGuard::Frame frame;
    AEffect* const effect = effect_;
    if (VstFaultGuard::run([&] { effect->processReplacing(effect, inputs, outputs, frames); }, frame))
        return true;
    if (!claimFault())
        return true;
    crashRecord_.setProcessReplacingFault(frame.fault, frame.hasContext ? &frame.context : nullptr, inputs,
                                          outputs, frames);
    return false;
}

bool GuardedVstPlugin::setParameter(int32_t index, float value)
{
    VstFaultGuard::Frame frame;
    AEffect* const effect = effect_;
    if (VstFaultGuard::run([&] { effect->setParameter(effect, index, value); }, frame))
        return true;
    if (!claimFault())
        return true;
    crashRecord_.setSetParameterFault(frame.fault, frame.hasContext ? &frame.context : nullptr, index, value);
    return false;
}

bool GuardedVstPlugin::getParameter(float& value, int32_t index)
{
    VstFaultGuard::Frame frame;
    AEffect* const effect = effect_;
    float answer = value;
    if (VstFaultGuard::run([&] { answer = effect->getParameter(effect, index); }, frame)) {
        value = answer;
        return true;
    }
    if (!claimFault())
        return true;
    crashRecord_.setGetParameterFault(frame.fault, frame.hasContext ? &frame.context : nullptr, index);
    return false;
}

intptr_t GuardedVstPlugin::dispatcherOrThrow(int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                             float opt)
{
    if (!isHealthy())
        return 0;
    intptr_t result = 0;
    if (!dispatcher(result, opcode, index, value, ptr, opt))
        raiseCrash();
    return result;
}

float GuardedVstPlugin::getParameterOrThrow(int32_t index)
{
    if (!isHealthy())
        return 0.0F;
    float value = 0.0F;
    if (!getParameter(value, index))
        raiseCrash();
    return value;
}

void GuardedVstPlugin::raiseCrash()
{
    if (VstPluginAsychronousCrashListener* listener = vstCrashListener.load(std::memory_order_acquire))
        listener->crashed(effect_, crashRecord_);
    throw VstPluginCrashException(crashRecord_);
}

std::string GuardedVstPlugin::parameterName(int32_t index)
{
    // A VST 2 plug-in may describe the parameter in full; its label wins
    // when it is filled and terminated within its field.
    if (vstVersion_ >= 2) {
        VstParameterProperties properties;
        std::memset(&properties, 0, sizeof properties);
        if (isHealthy() && dispatcherOrThrow(effGetParameterProperties, index, 0, &properties) != 0) {
            const void* terminator = std::memchr(properties.label, '\0', VstParameterProperties::labelLength);
            if (terminator != nullptr && properties.label[0] != '\0')
                return std::string(properties.label);
        }
    }

    // Plug-ins write more than the interface's 8 characters here, up to the
    // 256 bytes hosts are expected to give; the buffer has room for that and
    // stays terminated.
    constexpr std::size_t bufferBytes = kVstSafeStringBuffer;
    char buffer[bufferBytes + 1];
    std::memset(buffer, 0, sizeof buffer);
    if (!isHealthy())
        return std::string();
    dispatcherOrThrow(effGetParamName, index, 0, buffer);
    buffer[bufferBytes] = '\0';

    // The names documents keep are made by exactly this rule: skip leading
    // blanks among the first limit characters; a terminator at or before
    // position limit ends the name with its trailing blanks; a longer name is
    // cut after position limit and loses its trailing blanks.
    const std::size_t limit = vstVersion_ < 2 ? 8 : 31;
    std::size_t first = 0;
    while (first < limit && buffer[first] == ' ')
        ++first;
    if (first == limit || buffer[first] == '\0')
        return std::string();
    const std::size_t length = std::strlen(buffer);
    if (length <= limit)
        return std::string(buffer + first, length - first);
    std::size_t end = limit + 1;
    while (end > first && buffer[end - 1] == ' ')
        --end;
    return std::string(buffer + first, end - first);
}
