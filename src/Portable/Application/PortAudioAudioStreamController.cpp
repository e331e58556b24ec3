#include "Portable/Application/PortAudioAudioStreamController.h"

#include "Portable/Application/AudioDriverCrashAvoidance.h"
#include "Portable/Application/AudioStreamCallback.h"
#include "Portable/Application/HostApiStreamParameters.h"
#include "Portable/Application/PortAudioAudioStreamProcessorException.h"
#include "Portable/Application/StreamChannelConfiguration.h"
#include "Portable/Foundation/Assert.h"
#include "Portable/Foundation/ProgramLog.h"
#include "Portable/Interfaces/AudioStreamProcessor.h"
#include "Portable/Interfaces/PersistentSettingsStoreException.h"
#include "Portable/Settings/AsioEnabled.h"
#include "Portable/Settings/AudioSettings.h"
#include "Portable/Settings/AudioSettingsPersistence.h"
#include "Portable/Settings/HostApiSpecificAudioSettings.h"
#include "Portable/Settings/SettingsNotSavedText.h"
#include "Win32/Audio/AsioAudioSettings.h"
#include "Win32/Audio/AudioHostApiDevices.h"
#include "Win32/Audio/DirectSoundAudioSettings.h"
#include "Win32/Audio/JackServerWatch.h"
#include "Win32/Audio/WindowsMultimediaAudioSettings.h"
#include "Win32/AudioLibraryMessages/AudioLibraryMessages.h"
#include "Win32/Win32Process.h"

#include <portaudio.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

const char* const noOutputDeviceText =
    "No audio output devices are selected.\r\nCheck the Audio Output settings.";
// Why the selected slot has nothing to play to, where the reason is not the
// user's choice of output pairs.
const char* const noAlsaDeviceText =
    "No ALSA audio output device was found.\r\n"
    "Check that a sound card is connected, or choose JACK on the Audio Driver page of the Settings dialog box.";
const char* const jackNotEnabledText =
    "No ALSA audio output device was found, and JACK is not enabled although a JACK server is running.\r\n"
    "Enable JACK support on the Audio Driver page of the Settings dialog box.";
const char* const jackNotRunningText = "The JACK server is not running.";
const char* const jackStartedLaterText =
    "The JACK server was started after the audio system.\r\n"
    "Reset Audio on the Audio Driver page of the Settings dialog box to use it.";

// The slots of the settings record, in the order buildSettings appends them.
constexpr int32_t alsaDefaultSlot = 1;
const char* const jackStoppedText = "The JACK server stopped while Velmora was using it.\r\n"
                                    "JACK can be used again once Velmora has been restarted.";
const char* const deviceEndedText = "The audio device ended the stream.\r\n"
                                    "Check the device, then switch audio off and on again.";
const char* const cannotReinitialiseText =
    "The audio system cannot be restarted: the JACK server stopped while Velmora was connected to it.\r\n"
    "Restart Velmora to restart the audio system.";

// Time between aborting a stream and closing it, for drivers that still
// touch the stream's buffers just after the abort returned.
constexpr std::chrono::milliseconds abortToCloseTime(50);

using UsageFlags = std::array<bool, StreamChannelConfiguration::SLOT_COUNT>;

enum class InitialisationGuard
{
    launch,
    reset,
    enableJack,
};

} // namespace

struct PortAudioAudioStreamController::Implementation
{
    explicit Implementation(PortAudioAudioStreamController& owner) : controller(owner) {}

    PortAudioAudioStreamController& controller;
    std::unique_ptr<AudioSettings> settings;
    bool portAudioInitialised = false;
    std::unique_ptr<JackServerWatch> jackWatch;
    // The library's JACK side lost its server: it must never be shut down
    // (nor a stream of it closed) in this process any more.
    bool jackLost = false;

    PaStream* stream = nullptr;
    bool streamIsFull = false;
    bool streamIsJack = false;
    bool streamStarted = false;
    // The stream that currentTime reads, and the number of readers inside
    // the library with it: closing waits until none is.
    std::atomic<PaStream*> timeStream{nullptr};
    std::atomic<int32_t> timeReaders{0};
    // The time stream is a JACK one: its time is the callback's clock
    // (AudioStreamCallback::setStampsFromClock says why).
    std::atomic<bool> timeFromClock{false};
    // Counts the streams opened; currentTime's readers learn from it that a
    // new stream's time has begun.
    std::atomic<uint32_t> streamGeneration{0};

    double inputLatencySeconds = 0.0;
    double outputLatencySeconds = 0.0;
    double inputLatencyFrames = 0.0;
    double outputLatencyFrames = 0.0;

    // Audio is switched on (the processor was told the stream runs), whether
    // or not a stream plays; failure says why none does.
    bool audioWanted = false;
    std::string failure;

    // The configuration the open stream was built from (device lists and
    // maps; empty while none is open).
    StreamChannelConfiguration current;
    // Owned; replaced when a lost JACK stream takes the old one with it.
    std::unique_ptr<AudioStreamCallback> callback = std::make_unique<AudioStreamCallback>();

    AudioStreamProcessor* processor() const { return controller.processor(); }

    // Asks the server itself (see JackServerWatch::serverAnswers): called
    // just before the library's JACK side is used.
    bool jackIsLost()
    {
        if (jackWatch && !jackWatch->serverAnswers())
            jackLost = true;
        return jackLost;
    }

    // 1 while the stream runs; anything else once the host API ended it.
    bool streamRuns() const { return stream != nullptr && Pa_IsStreamActive(stream) == 1; }

    bool streamEndedByHost() const { return stream != nullptr && streamStarted && !streamRuns(); }

    const char* endedText() const { return streamIsJack ? jackStoppedText : deviceEndedText; }

    void initialisePortAudio(InitialisationGuard guard)
    {
        // The library's ALSA and JACK sides report every device they cannot
        // open; without a sound card that is dozens of lines.
        routeAudioLibraryMessagesToLog();
        // The guard lives in the settings store. A store that cannot be
        // written (a file where its folder should be, a full disk) must not
        // keep audio, or the program, from starting: the library then starts
        // unguarded, with JACK only if the check had admitted it already.
        try {
            switch (guard) {
            case InitialisationGuard::launch:
                AudioDriverCrashAvoidance::launchCheck();
                break;
            case InitialisationGuard::reset:
                AudioDriverCrashAvoidance::setResetFlag();
                break;
            case InitialisationGuard::enableJack:
                AudioDriverCrashAvoidance::setEnableAsioFlag();
                break;
            }
        } catch (const PersistentSettingsStoreException& e) {
            logUnrecordedGuard(e);
        }
        // A host API that throws out of its initialisation leaves the library
        // uninitialised; every stream operation then reports that.
        try {
            portAudioInitialised = Pa_Initialize() == paNoError;
        } catch (...) {
            portAudioInitialised = false;
        }
        restoreNormalPriorityClass();
        try {
            switch (guard) {
            case InitialisationGuard::launch:
                AudioDriverCrashAvoidance::clearLaunchFlag();
                break;
            case InitialisationGuard::reset:
                AudioDriverCrashAvoidance::clearResetFlag();
                break;
            case InitialisationGuard::enableJack:
                AudioDriverCrashAvoidance::clearEnableAsioFlag();
                break;
            }
        } catch (const PersistentSettingsStoreException& e) {
            logUnrecordedGuard(e);
        }
        if (portAudioInitialised && Pa_HostApiTypeIdToHostApiIndex(paJACK) >= 0)
            jackWatch = std::make_unique<JackServerWatch>();
    }

    static void logUnrecordedGuard(const PersistentSettingsStoreException& failure)
    {
        const std::string where = failure.filePath().empty() ? std::string("no settings folder")
                                                             : "the settings file " + failure.filePath();
        ProgramLog::writeOnce(
            "audio driver guard not recorded",
            "the audio driver guard could not be recorded in " + where + " (" +
                (failure.reason().empty() ? std::string(failure.what()) : failure.reason()) +
                "); audio starts without it");
    }

    void terminatePortAudio()
    {
        const bool lost = jackIsLost();
        jackWatch.reset();
        if (portAudioInitialised && !lost)
            Pa_Terminate();
        portAudioInitialised = false;
        restoreNormalPriorityClass();
    }

    void buildSettings()
    {
        settings = std::make_unique<AudioSettings>();
        // This platform has no window manager switch for the audio threads.
        settings->setDwmMmcssSwitchAvailable(false);
        settings->appendHostApiSettings(std::make_unique<WindowsMultimediaAudioSettings>());
        settings->appendHostApiSettings(std::make_unique<DirectSoundAudioSettings>());
        settings->appendHostApiSettings(std::make_unique<AsioAudioSettings>());
        // ALSA's default device is where a desktop's sound server (or the
        // card itself) plays: the slot a fresh start uses.
        settings->setDefaultHostApi(alsaDefaultSlot);
        readAudioSettings(*settings);
    }

    // Why nothing can play: the text for a selected slot that offers no
    // output pair with a device (empty when one does).
    std::string noOutputReason() const
    {
        if (controller.hasOutputDevice())
            return {};
        const HostApiSpecificAudioSettings* hostApi = settings->selectedHostApiSettings();
        if (const auto* jack = dynamic_cast<const AsioAudioSettings*>(hostApi)) {
            if (jack->countDevices() > 0)
                return noOutputDeviceText;
            return jackServerIsRunning() ? jackStartedLaterText : jackNotRunningText;
        }
        bool alsaHasDevice = true;
        if (const auto* hardware = dynamic_cast<const WindowsMultimediaAudioSettings*>(hostApi))
            alsaHasDevice = hardware->outputDeviceCount() > 0;
        else if (const auto* plug = dynamic_cast<const DirectSoundAudioSettings*>(hostApi))
            alsaHasDevice = plug->countOutputDevices() > 0;
        if (hostApi == nullptr || alsaHasDevice)
            return noOutputDeviceText;
        // No ALSA device: the way to sound that is left is JACK.
        if (!asioEnabled())
            return jackServerIsRunning() ? jackNotEnabledText : noAlsaDeviceText;
        return jackServerIsRunning() ? noAlsaDeviceText : jackNotRunningText;
    }

    void publishTimeStream(PaStream* s, bool fromClock)
    {
        timeFromClock.store(fromClock);
        streamGeneration.fetch_add(1);
        timeStream.store(s);
    }

    void withdrawTimeStream()
    {
        timeStream.store(nullptr);
        while (timeReaders.load() != 0)
            std::this_thread::yield();
    }

    void usage(UsageFlags& input, UsageFlags& output, UsageFlags& preview) const
    {
        input.fill(false);
        output.fill(false);
        preview.fill(false);
        if (AudioStreamProcessor* p = processor()) {
            p->getUsedInputChannels(input.data(), StreamChannelConfiguration::SLOT_COUNT);
            p->getUsedOutputChannels(output.data(), StreamChannelConfiguration::SLOT_COUNT);
            p->getUsedPreviewChannels(preview.data(), StreamChannelConfiguration::SLOT_COUNT);
        }
    }

    // The output device list of the first output pair that names a device,
    // with that pair's channels as the ones to open (empty when no pair
    // names one).
    static StreamDeviceList idleOutputDevices(const HostApiSpecificAudioSettings& hostApi)
    {
        for (int32_t p = 0; p < HostApiSpecificAudioSettings::PAIR_COUNT; ++p) {
            const int32_t device = hostApi.outputPair(p).device;
            if (device < 0 || device >= hostApi.outputDeviceCount())
                continue;
            UsageFlags unused;
            UsageFlags pair;
            unused.fill(false);
            pair.fill(false);
            pair[static_cast<std::size_t>(2 * p)] = true;
            pair[static_cast<std::size_t>(2 * p + 1)] = true;
            StreamChannelConfiguration seed;
            seed.buildFull(hostApi, unused.data(), pair.data(), unused.data());
            return seed.outputDevices;
        }
        return {};
    }

    // Opens and starts a stream of every used channel (full) or of the
    // preview channels alone. Throws with nothing left open.
    void openStream(bool full)
    {
        VL_ASSERT_MSG(stream == nullptr, "paStream_ == 0");
        const HostApiSpecificAudioSettings* hostApi = settings->selectedHostApiSettings();
        // A record may select no host API at all; nothing can be opened then.
        if (hostApi == nullptr)
            throw PortAudioAudioStreamProcessorException(noOutputReason());
        const bool jack = dynamic_cast<const AsioAudioSettings*>(hostApi) != nullptr;
        // The library would answer with an error of its own that does not
        // say what happened ("Insufficient memory").
        if (jack && jackIsLost())
            throw PortAudioAudioStreamProcessorException(jackStoppedText);

        const double sampleRate = settings->sampleRate();
        const PaStreamFlags flags = settings->ditherOutput() ? paNoFlag : paDitherOff;

        UsageFlags inputUsage;
        UsageFlags outputUsage;
        UsageFlags previewUsage;
        usage(inputUsage, outputUsage, previewUsage);
        StreamChannelConfiguration configuration;
        if (full) {
            configuration.buildFull(*hostApi, inputUsage.data(), outputUsage.data(), previewUsage.data());
            // A patch that uses no channel yet (a new document, or none) would
            // give a stream with neither input nor output, which the library
            // refuses as an invalid device. Audio still runs then, silent on
            // the first output pair's channels; the patch's own channels join
            // when a refresh finds them.
            if (configuration.inputDevices.empty() && configuration.outputDevices.empty()) {
                const StreamDeviceList idle = idleOutputDevices(*hostApi);
                if (!idle.empty()) {
                    configuration = StreamChannelConfiguration();
                    configuration.buildFull(*hostApi, inputUsage.data(), outputUsage.data(), previewUsage.data(),
                                            StreamDeviceList(), idle);
                }
            }
        } else {
            configuration.buildPreviewOnly(*hostApi, previewUsage.data());
        }

        const HostApiStreamParameters parameters = computeHostApiStreamParameters(
            *hostApi, configuration.inputDevices, configuration.outputDevices, sampleRate);
        VL_ASSERT(parameters.framesPerCallback > 0);
        callback->prepare(configuration, full, parameters.output.channelCount, parameters.faultDetection,
                          parameters.framesPerCallback, sampleRate, processor());
        // Set while no callback runs; a full stream exists only while audio
        // is switched on.
        callback->setAudioActive(full);
        callback->setStampsFromClock(jack);

        PaStream* opened = nullptr;
        const PaError openError =
            Pa_OpenStream(&opened, parameters.input.channelCount > 0 ? &parameters.input : nullptr,
                          parameters.output.channelCount > 0 ? &parameters.output : nullptr, sampleRate,
                          static_cast<unsigned long>(parameters.framesPerCallback), flags,
                          &AudioStreamCallback::portAudioCallback, callback.get());
        restoreNormalPriorityClass();
        if (openError != paNoError) {
            callback->setAudioActive(false);
            throw PortAudioAudioStreamProcessorException(openError);
        }
        stream = opened;
        streamIsFull = full;
        streamIsJack = jack;
        streamStarted = false;
        publishTimeStream(opened, jack);

        try {
            if (const PaStreamInfo* info = Pa_GetStreamInfo(opened)) {
                inputLatencySeconds = info->inputLatency;
                outputLatencySeconds = info->outputLatency;
                inputLatencyFrames = info->inputLatency * info->sampleRate;
                outputLatencyFrames = info->outputLatency * info->sampleRate;
            }
            callback->setOutputTimeLatency(outputLatencySeconds);
            if (AudioStreamProcessor* p = processor())
                p->streamStarted();
            const PaError startError = Pa_StartStream(opened);
            restoreNormalPriorityClass();
            if (startError != paNoError)
                throw PortAudioAudioStreamProcessorException(startError);
            streamStarted = true;
        } catch (...) {
            closeStream();
            throw;
        }
        current = configuration;
    }

    // Closes the stream, if one is open. A JACK stream whose server went
    // away is left to the library as it is: stopping it would wait ten
    // minutes for a callback that never comes, and closing it would end the
    // process.
    void closeStream()
    {
        PaStream* closing = stream;
        stream = nullptr;
        withdrawTimeStream();
        callback->setAudioActive(false);
        if (closing != nullptr) {
            if (streamIsJack && (jackIsLost() || (streamStarted && Pa_IsStreamActive(closing) != 1))) {
                jackLost = true;
                abandonCallback();
            } else {
                const auto aborted = std::chrono::steady_clock::now();
                Pa_AbortStream(closing);
                std::this_thread::sleep_until(aborted + abortToCloseTime);
                // A server that died just before the abort is told to the
                // watch a few milliseconds later, by when the abort has
                // returned; closing would then unregister the ports on a
                // server that is gone, which the library answers by ending
                // the process.
                if (streamIsJack && jackIsLost())
                    abandonCallback();
                else
                    Pa_CloseStream(closing);
            }
        }
        streamStarted = false;
        inputLatencySeconds = 0.0;
        outputLatencySeconds = 0.0;
        inputLatencyFrames = 0.0;
        outputLatencyFrames = 0.0;
        callback->setOutputTimeLatency(0.0);
        restoreNormalPriorityClass();
        current.inputDevices.clear();
        current.outputDevices.clear();
    }

    // The library's thread of a lost JACK stream is never joined, and its
    // callback may still be reached from it: the callback object goes with
    // the stream, kept for the rest of the process, and later streams get a
    // new one (with the preview switch as it was). The kept one lets go of
    // the processor first (a block under way in it is waited for), since
    // the engine may be destroyed while the library's thread lives on.
    void abandonCallback()
    {
        static auto* abandoned = new std::vector<std::unique_ptr<AudioStreamCallback>>();
        const bool preview = callback->previewActive();
        callback->detachProcessor();
        abandoned->push_back(std::move(callback));
        callback = std::make_unique<AudioStreamCallback>();
        callback->setPreviewActive(preview);
    }

    // The full stream stopped playing while audio stays switched on: the
    // processor hears that the stream stopped, and the state says why.
    void failAudio(const std::string& why)
    {
        if (AudioStreamProcessor* p = processor())
            p->streamWillStop();
        closeStream();
        if (AudioStreamProcessor* p = processor())
            p->streamStopped();
        failure = why;
    }

    // A full stream that the host API ended is closed (as far as the library
    // allows) and audio goes to the failed state. A preview-only one stays
    // until the preview stops.
    void noticeEndedStream()
    {
        if (streamEndedByHost() && streamIsFull)
            failAudio(endedText());
    }

    // Opens a full stream for audio, telling the processor as starting audio
    // does. A failure while audio is switched on becomes the failed state's
    // reason.
    void startFullStream()
    {
        if (AudioStreamProcessor* p = processor())
            p->streamWillStart(settings->sampleRate());
        try {
            openStream(true);
        } catch (const AudioStreamProcessorException& e) {
            if (audioWanted)
                failure = e.what();
            throw;
        }
        audioWanted = true;
        failure.clear();
        if (AudioStreamProcessor* p = processor())
            p->streamRunning();
    }

    bool usedOutputPairNamesDevice() const
    {
        const HostApiSpecificAudioSettings* hostApi = settings->selectedHostApiSettings();
        if (hostApi == nullptr)
            return false;
        UsageFlags inputUsage;
        UsageFlags outputUsage;
        UsageFlags previewUsage;
        usage(inputUsage, outputUsage, previewUsage);
        for (int32_t p = 0; p < HostApiSpecificAudioSettings::PAIR_COUNT; ++p) {
            const int32_t device = hostApi->outputPair(p).device;
            if ((outputUsage[static_cast<std::size_t>(2 * p)] ||
                 outputUsage[static_cast<std::size_t>(2 * p + 1)]) &&
                device >= 0 && device < hostApi->outputDeviceCount())
                return true;
        }
        return false;
    }

    // A JACK server runs at the one rate it was started at, and the library
    // opens no stream at another: settings that select the JACK slot with
    // such a rate are refused, in the library's words, before anything is
    // saved or stopped. Saved, the rate would stand in the settings as
    // though it were in effect and be asked for again at every start. The
    // library answers from the server's rate alone, opening nothing; a
    // server that is gone is left to the start, which says so.
    void refuseRateTheServerDoesNotRun(const AudioSettings& next)
    {
        const auto* jack = dynamic_cast<const AsioAudioSettings*>(next.selectedHostApiSettings());
        if (jack == nullptr || !portAudioInitialised || jackIsLost())
            return;
        for (int32_t p = 0; p < HostApiSpecificAudioSettings::PAIR_COUNT; ++p) {
            const int32_t device = jack->outputPair(p).device;
            if (device < 0 || device >= jack->outputDeviceCount())
                continue;
            PaStreamParameters output{};
            output.device = jack->outputDeviceId(device);
            output.channelCount = 1;
            output.sampleFormat = paFloat32 | paNonInterleaved;
            if (Pa_IsFormatSupported(nullptr, &output, next.sampleRate()) == paInvalidSampleRate)
                throw PortAudioAudioStreamProcessorException(paInvalidSampleRate);
            return;
        }
    }

    void reinitialise(InitialisationGuard guard)
    {
        if (jackIsLost())
            throw PortAudioAudioStreamProcessorException(cannotReinitialiseText);
        const bool wasOn = audioWanted;
        if (wasOn)
            controller.stopAudio();
        // A preview-only stream goes with the library; its preview finds no
        // stream to close when it stops.
        closeStream();
        terminatePortAudio();
        initialisePortAudio(guard);
        buildSettings();
        if (wasOn)
            controller.startAudio();
    }
};

PortAudioAudioStreamController::PortAudioAudioStreamController()
    : implementation_(std::make_unique<Implementation>(*this))
{
    implementation_->initialisePortAudio(InitialisationGuard::launch);
    implementation_->buildSettings();
}

PortAudioAudioStreamController::~PortAudioAudioStreamController()
{
    Implementation& d = *implementation_;
    d.closeStream();
    d.terminatePortAudio();
}

AudioSettings* PortAudioAudioStreamController::currentSettings()
{
    return implementation_->settings->clone().release();
}

void PortAudioAudioStreamController::releaseSettings(AudioSettings* settings)
{
    delete settings;
}

void PortAudioAudioStreamController::applySettings(const AudioSettings& settings)
{
    Implementation& d = *implementation_;
    const int32_t selected = settings.selectedHostApi();
    VL_ASSERT(
        selected == HostApiSpecificAudioSettings::DEVICE_INDEX_NONE ||
        (selected >= 0 && selected < d.settings->countHostApis() && selected < settings.countHostApis()));
    std::unique_ptr<AudioSettings> next = d.settings->clone();
    next->setSelectedHostApi(selected);
    next->setSampleRate(settings.sampleRate());
    next->setDitherOutput(settings.ditherOutput());
    if (next->dwmMmcssSwitchAvailable())
        next->setDisableDwmMmcssScheduling(settings.disableDwmMmcssScheduling());
    // Only the selected host API's object is taken; the others keep theirs.
    if (selected >= 0)
        next->hostApiSettings(selected)->assign(*settings.hostApiSettings(selected));
    d.refuseRateTheServerDoesNotRun(*next);
    // Saved before anything changes, so that settings the store cannot keep
    // are not applied at all: audio goes on as it was.
    try {
        writeAudioSettings(*next);
    } catch (const PersistentSettingsStoreException& e) {
        throw PortAudioAudioStreamProcessorException(settingsNotSavedText("audio settings", e));
    }

    d.noticeEndedStream();
    const bool wasOn = d.audioWanted;
    if (wasOn)
        stopAudio();
    d.settings = std::move(next);
    if (wasOn && hasOutputDevice()) {
        // Audio stays switched on when the new settings cannot play (a device
        // that went away): the failed state says why, and the next settings
        // that can play start it again.
        d.audioWanted = true;
        startAudio();
    }
}

void PortAudioAudioStreamController::reinitialiseAudioSystem()
{
    implementation_->reinitialise(InitialisationGuard::reset);
}

void PortAudioAudioStreamController::reinitialiseForAsio()
{
    implementation_->reinitialise(InitialisationGuard::enableJack);
}

double PortAudioAudioStreamController::currentTime()
{
    Implementation& d = *implementation_;
    d.timeReaders.fetch_add(1);
    PaStream* s = d.timeStream.load();
    double time = 0.0;
    if (s != nullptr)
        time = d.timeFromClock.load() ? AudioStreamCallback::monotonicSeconds() : Pa_GetStreamTime(s);
    d.timeReaders.fetch_sub(1);
    return time;
}

uint32_t PortAudioAudioStreamController::streamGeneration()
{
    return implementation_->streamGeneration.load();
}

void PortAudioAudioStreamController::refreshStreamConfiguration()
{
    Implementation& d = *implementation_;
    d.noticeEndedStream();
    if (!d.audioWanted)
        return;

    if (d.stream != nullptr && d.streamIsFull) {
        const HostApiSpecificAudioSettings* hostApi = d.settings->selectedHostApiSettings();
        VL_ASSERT(hostApi != nullptr);
        UsageFlags inputUsage;
        UsageFlags outputUsage;
        UsageFlags previewUsage;
        d.usage(inputUsage, outputUsage, previewUsage);
        // From the current lists, so that channels no longer used stay open
        // and only a channel not yet open reopens the stream.
        StreamChannelConfiguration next;
        next.buildFull(*hostApi, inputUsage.data(), outputUsage.data(), previewUsage.data(),
                       d.current.inputDevices, d.current.outputDevices);
        if (!d.current.differsForStream(next))
            return;
        d.closeStream();
        try {
            d.openStream(true);
        } catch (const AudioStreamProcessorException& e) {
            // The stream that played is gone and none replaces it.
            d.failAudio(e.what());
            throw;
        }
        return;
    }

    // Audio is on but nothing plays: try again, unless a preview holds a
    // stream of its own (the retry then waits until it stops).
    if (d.stream == nullptr && d.usedOutputPairNamesDevice())
        d.startFullStream();
}

bool PortAudioAudioStreamController::hasOutputDevice() const
{
    const HostApiSpecificAudioSettings* hostApi = implementation_->settings->selectedHostApiSettings();
    if (hostApi == nullptr)
        return false;
    for (int32_t p = 0; p < HostApiSpecificAudioSettings::PAIR_COUNT; ++p) {
        const int32_t device = hostApi->outputPair(p).device;
        if (device >= 0 && device < hostApi->outputDeviceCount())
            return true;
    }
    return false;
}

bool PortAudioAudioStreamController::audioIsActive() const
{
    return streamState() == AudioStreamState::audio;
}

void PortAudioAudioStreamController::startAudio()
{
    Implementation& d = *implementation_;
    VL_ASSERT_MSG(!d.callback->previewActive(), "soundfilePreviewIsActive_ == false");
    d.noticeEndedStream();
    if (audioIsActive())
        return;
    if (!hasOutputDevice())
        throw PortAudioAudioStreamProcessorException(d.noOutputReason());
    d.startFullStream();
}

std::string PortAudioAudioStreamController::noOutputReason() const
{
    return implementation_->noOutputReason();
}

void PortAudioAudioStreamController::stopAudio()
{
    Implementation& d = *implementation_;
    VL_ASSERT_MSG(!d.callback->previewActive(), "soundfilePreviewIsActive_ == false");
    d.noticeEndedStream();
    if (!d.audioWanted)
        return;
    if (d.stream != nullptr) {
        if (AudioStreamProcessor* p = processor())
            p->streamWillStop();
        d.closeStream();
        d.audioWanted = false;
        if (AudioStreamProcessor* p = processor())
            p->streamStopped();
    } else {
        // The processor heard that the stream stopped when it failed.
        d.audioWanted = false;
    }
    d.failure.clear();
}

float PortAudioAudioStreamController::cpuLoad() const
{
    const Implementation& d = *implementation_;
    if (d.stream == nullptr || !d.portAudioInitialised)
        return 0.0f;
    return static_cast<float>(Pa_GetStreamCpuLoad(d.stream));
}

bool PortAudioAudioStreamController::soundfilePreviewIsActive() const
{
    return implementation_->callback->previewActive();
}

void PortAudioAudioStreamController::startSoundfilePreview()
{
    Implementation& d = *implementation_;
    VL_ASSERT_MSG(!d.callback->previewActive(), "soundfilePreviewIsActive_ == false");
    d.noticeEndedStream();
    AudioStreamProcessor* p = processor();
    if (p != nullptr)
        p->previewWillStart(d.settings->sampleRate());
    if (d.stream != nullptr && d.streamIsFull) {
        // The preview buses are part of the running stream.
        d.callback->setPreviewActive(true);
    } else {
        if (p != nullptr)
            p->streamWillStart(d.settings->sampleRate());
        d.openStream(false);
        d.callback->setPreviewActive(true);
        if (p != nullptr)
            p->streamRunning();
    }
    if (p != nullptr)
        p->previewStarted();
    VL_ASSERT_MSG(d.callback->previewActive(), "soundfilePreviewIsActive_ == true");
}

void PortAudioAudioStreamController::stopSoundfilePreview()
{
    Implementation& d = *implementation_;
    VL_ASSERT_MSG(d.callback->previewActive(), "soundfilePreviewIsActive_ == true");
    d.noticeEndedStream();
    AudioStreamProcessor* p = processor();
    if (p != nullptr)
        p->previewWillStop();
    if (d.stream != nullptr && d.streamIsFull) {
        // Once the lock is taken no callback is inside the preview.
        d.callback->setPreviewActive(false);
    } else if (d.stream != nullptr) {
        if (p != nullptr)
            p->streamWillStop();
        d.closeStream();
        d.callback->setPreviewActive(false);
        if (p != nullptr)
            p->streamStopped();
    } else {
        // The stream the preview ran in failed earlier.
        d.callback->setPreviewActive(false);
    }
    if (p != nullptr)
        p->previewStopped();
    VL_ASSERT_MSG(!d.callback->previewActive(), "soundfilePreviewIsActive_ == false");
}

std::unique_lock<std::mutex> PortAudioAudioStreamController::lockPreview()
{
    return implementation_->callback->lockPreview();
}

AudioStreamState PortAudioAudioStreamController::streamState() const
{
    const Implementation& d = *implementation_;
    if (d.audioWanted)
        return d.stream != nullptr && d.streamIsFull && d.streamRuns() ? AudioStreamState::audio
                                                                       : AudioStreamState::failed;
    if (d.stream != nullptr)
        return d.streamEndedByHost() ? AudioStreamState::failed : AudioStreamState::previewOnly;
    return AudioStreamState::closed;
}

std::string PortAudioAudioStreamController::streamFailure() const
{
    const Implementation& d = *implementation_;
    if (streamState() != AudioStreamState::failed)
        return {};
    // An ended stream that no operation has noticed yet.
    if (d.streamEndedByHost())
        return d.endedText();
    return d.failure;
}

double PortAudioAudioStreamController::inputLatencySeconds() const
{
    return implementation_->inputLatencySeconds;
}

double PortAudioAudioStreamController::outputLatencySeconds() const
{
    return implementation_->outputLatencySeconds;
}

double PortAudioAudioStreamController::outputTimeLatencySeconds() const
{
    return implementation_->callback->outputTimeLatency();
}

double PortAudioAudioStreamController::inputLatencyFrames() const
{
    return implementation_->inputLatencyFrames;
}

double PortAudioAudioStreamController::outputLatencyFrames() const
{
    return implementation_->outputLatencyFrames;
}
