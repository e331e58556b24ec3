// A plug-in that records what the host gives it (TestPluginLog): its answers
// during construction and opening, the time information, pin answers and
// thread kind and floating-point mode of every block, and every MIDI event. Audio passes through
// unchanged (two inputs, two outputs). It asks for the real pin connections,
// keeps its state in chunks, and its parameter names try the host's naming
// rules (blanks around, too long, exactly 31, all blank, a properties label
// that wins, one that is not terminated, a repeated name).

#include "VST/Plugins/TestPlugin.h"
#include "VST/Plugins/TestPluginLog.h"

#include <memory>

namespace {

std::vector<std::string> parameterNames()
{
    return {"  Level   ",
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn",
            "abcdefghijklmnopqrstuvwxyz01234",
            "        ",
            "Plain",
            "Fallback",
            "  Level   "};
}

class LoggingPlugin final : public testplugin::Plugin
{
public:
    explicit LoggingPlugin(AudioMasterCallback host)
        : Plugin(host, 0x564C4731, 2, 2, effFlagsProgramChunks, parameterNames()), log_(new TestPluginLog)
    {
        log_->entryVersion = callHost(audioMasterVersion);
        log_->entryWantMidi = callHost(audioMasterWantMidi, 0, 1);
        log_->entrySampleRate = callHost(audioMasterGetSampleRate);
        log_->entryBlockSize = callHost(audioMasterGetBlockSize);
        log_->entryCurrentProcessLevel = callHost(audioMasterGetCurrentProcessLevel);
        if (auto* folder = reinterpret_cast<const char*>(callHost(audioMasterGetDirectory)))
            std::strncpy(log_->entryDirectory, folder, TestPluginLog::textLength - 1);
    }

    const TestPluginLog* log() const { return log_.get(); }

protected:
    intptr_t dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) override
    {
        switch (opcode) {
        case effOpen: {
            char text[] = "Velmora.dynamicAudioMasterPinConnected=true";
            log_->openDynamicPins = callHost(audioMasterCanDo, 0, 0, text);
            log_->openVendorAnswer = callHost(audioMasterGetVendorString, 0, 0, log_->openVendor);
            callHost(audioMasterGetProductString, 0, 0, log_->openProduct);
            log_->openVendorVersion = callHost(audioMasterGetVendorVersion);
            log_->openNumAutomatable = callHost(audioMasterGetNumAutomatableParameters);
            log_->openReplaceOrAccumulate = callHost(audioMasterWillReplaceOrAccumulate);
            return 0;
        }
        case effProcessEvents: {
            ++log_->processEventsCalls;
            const auto* events = static_cast<const VstEvents*>(ptr);
            for (int32_t i = 0; i < events->numEvents && log_->eventCount < TestPluginLog::maxEvents; ++i) {
                const VstEvent* event = events->events[i];
                if (event->type != VstMidiEvent::midiType)
                    continue;
                log_->events[log_->eventCount] = *reinterpret_cast<const VstMidiEvent*>(event);
                log_->eventBlock[log_->eventCount] = log_->blockCount;
                ++log_->eventCount;
            }
            return 1;
        }
        case effCanDo:
            return std::strcmp(static_cast<const char*>(ptr), "receiveVstMidiEvent") == 0 ? 1 : 0;
        case effGetParamName:
            // Fills all the room hosts are told to give for a text, as
            // plug-ins that copy with the buffer's full length do.
            if (index >= 0 && index < effect_.numParams && ptr != nullptr) {
                std::strncpy(static_cast<char*>(ptr),
                             parameterNames_[static_cast<std::size_t>(index)].c_str(),
                             kVstSafeStringBuffer - 1);
                return 1;
            }
            return 0;
        case effGetParameterProperties: {
            auto* properties = static_cast<VstParameterProperties*>(ptr);
            if (index == 4) {
                std::strcpy(properties->label, "Labelled");
                return 1;
            }
            if (index == 5) {
                std::memset(properties->label, 'X', VstParameterProperties::labelLength);
                return 1;
            }
            return 0;
        }
        default:
            return Plugin::dispatch(opcode, index, value, ptr, opt);
        }
    }

    void processBlock(float** inputs, float** outputs, int32_t frames) override
    {
        if (log_->blockCount < TestPluginLog::maxBlocks) {
            const int32_t block = log_->blockCount;
            log_->sseControl[block] = _mm_getcsr();
            log_->frames[block] = frames;
            const auto* time = reinterpret_cast<const VstTimeInfo*>(callHost(audioMasterGetTime, 0, 0xFF00));
            log_->timeAnswered[block] = time != nullptr;
            if (time != nullptr)
                log_->time[block] = *time;
            for (int32_t pin = 0; pin < 2; ++pin) {
                log_->inputPins[block][pin] = callHost(audioMasterPinConnected, pin, 0);
                log_->outputPins[block][pin] = callHost(audioMasterPinConnected, pin, 1);
            }
            log_->processLevel[block] = callHost(audioMasterGetCurrentProcessLevel);
            ++log_->blockCount;
        }
        for (int32_t c = 0; c < 2; ++c)
            for (int32_t i = 0; i < frames; ++i)
                outputs[c][i] = inputs[c][i];
    }

private:
    std::unique_ptr<TestPluginLog> log_;
};

} // namespace

VELMORA_TEST_PLUGIN_EXPORTS

extern "C" [[gnu::visibility("default")]] const TestPluginLog* velmoraTestLoggingPluginLog(AEffect* effect)
{
    return static_cast<LoggingPlugin*>(testplugin::Plugin::of(effect))->log();
}

extern "C" [[gnu::visibility("default")]] AEffect* VSTPluginMain(AudioMasterCallback host)
{
    return testplugin::makeInstance<LoggingPlugin>(host);
}
