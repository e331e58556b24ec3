#pragma once

// Shared parts of the engine tests: probe contraptions that record what the
// engine's callback does to a patch, and a fixture that makes the engine in a
// settings folder of its own.

#include "PatchTestSupport.h"

#include "Portable/Application/RealTimeEngine.h"
#include "Portable/Application/RealTimeEngineImplementation.h"
#include "Portable/Settings/MidiAndSyncSettings.h"
#include "Portable/Settings/NetworkSyncSettings.h"
#include "Support/LentSettings.h"
#include "Support/PrivateJackServer.h"
#include "Win32/Midi/MidiInputQueues.h"
#include "Win32/Midi/MidiSystem.h"
#include "Win32/SettingsFolderFixture.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace enginetest {

using namespace patchtest;

// Records, in order, each control period's start (as -1) and each chunk's
// length. Preallocated: it runs on the audio thread too.
class ChunkProbeSP : public SignalProcessor
{
public:
    static constexpr int32_t capacity = 4096;

    ChunkProbeSP(const char* typeName, ContraptionContext* context) : SignalProcessor(typeName, context, 0, 1, 0, 0)
    {
    }
    void updateParameters() override { record(-1); }
    void process(const ProcessIo& io) override
    {
        const int32_t n = SignalVector::currentVectorLength();
        float* out = *io.output(0);
        for (int32_t i = 0; i < n; ++i)
            out[i] = 0.0f;
        record(n);
    }
    std::vector<int32_t> log() const
    {
        const int32_t n = count_.load(std::memory_order_acquire);
        return std::vector<int32_t>(log_.begin(), log_.begin() + n);
    }
    void clear() { count_.store(0); }

private:
    void record(int32_t value)
    {
        const int32_t n = count_.load(std::memory_order_relaxed);
        if (n < capacity) {
            log_[static_cast<std::size_t>(n)] = value;
            count_.store(n + 1, std::memory_order_release);
        }
    }
    std::array<int32_t, capacity> log_{};
    std::atomic<int32_t> count_{0};
};

// Writes a constant ("Value") to its one outlet.
class ConstantSP : public SignalProcessor
{
public:
    ConstantSP(const char* typeName, ContraptionContext* context) : SignalProcessor(typeName, context, 0, 1, 0, 0) {}
    void process(const ProcessIo& io) override
    {
        float* out = *io.output(0);
        const float v = value_.load(std::memory_order_relaxed);
        for (int32_t i = 0; i < SignalVector::currentVectorLength(); ++i)
            out[i] = v;
    }
    std::atomic<float> value_{0.0f};
};

// Counts the note-ons that reach MIDI input port 3 of the patch within the
// chunks, as a MIDI input contraption would read them. Its silent outlet
// puts it into the schedule.
class MidiProbeSP : public SignalProcessor
{
public:
    static constexpr int32_t port = 3;
    MidiProbeSP(const char* typeName, ContraptionContext* context) : SignalProcessor(typeName, context, 0, 1, 0, 0)
    {
    }
    void process(const ProcessIo& io) override
    {
        float* out = *io.output(0);
        for (int32_t i = 0; i < SignalVector::currentVectorLength(); ++i)
            out[i] = 0.0f;
        MidiInputQueues* queues = patchOf(*this).midiInputQueues();
        if (queues == nullptr || !queues->anyEvents())
            return;
        const VstEvents& events = queues->events(port);
        for (int32_t i = 0; i < events.numEvents; ++i) {
            const unsigned char status = vstEventStatusByte(events.events[i]);
            if ((status & 0xF0) == 0x90)
                noteOns_.fetch_add(1, std::memory_order_relaxed);
        }
    }
    std::atomic<int32_t> noteOns_{0};
};

// A settings folder of the test's own, MIDI over JACK, and the engine made
// and unmade by the test (JACK clients point at no server until a test starts
// one).
class EngineFixture : public SettingsFolderFixture
{
protected:
    void SetUp() override
    {
        SettingsFolderFixture::SetUp();
        server_ = std::make_unique<testsupport::PrivateJackServer>(serverOptions());
        setMidiSystem(MidiSystem::jack);
    }

    // What the private JACK server runs with; a fixture that needs long
    // periods asks for them here.
    virtual testsupport::JackServerOptions serverOptions() const
    {
        return testsupport::JackServer::DEFAULT_OPTIONS;
    }

    void TearDown() override
    {
        destroyEngine();
        patch_.reset();
        server_.reset();
        setMidiSystem(defaultMidiSystem());
        SettingsFolderFixture::TearDown();
    }

    void makeEngine()
    {
        RealTimeEngine::initialise();
        engine_ = RealTimeEngine::instance();
    }

    void destroyEngine()
    {
        if (engine_ == nullptr)
            return;
        RealTimeEngine::terminate();
        engine_ = nullptr;
    }

    RealTimeEngineImplementation& impl() { return engine_->implementation(); }

    // A patch linked to the engine.
    VLPatch& linkPatch()
    {
        patch_ = std::make_unique<VLPatch>();
        engine_->setPatch(patch_.get());
        return *patch_;
    }

    // Changes a copy of the engine's MIDI-and-sync settings and applies it.
    void applyMidi(const std::function<void(MidiAndSyncSettings&)>& change)
    {
        auto& source = engine_->midiAndSyncSettingsSource();
        LentSettings<MidiAndSyncSettings> settings(source);
        change(*settings);
        source.applySettings(*settings);
    }

    void applyNetwork(const std::function<void(NetworkSyncSettings&)>& change)
    {
        auto& source = engine_->networkSyncSettingsSource();
        LentSettings<NetworkSyncSettings> settings(source);
        change(*settings);
        source.applySettings(*settings);
    }

    // Every MIDI device of the settings set to none.
    static void noDevices(MidiAndSyncSettings& settings)
    {
        for (int32_t i = 0; i < MidiAndSyncSettings::SLOT_COUNT; ++i) {
            settings.setControllerDevice(i, DeviceDescriptor::none());
            settings.setOutputDevice(i, DeviceDescriptor::none());
        }
        settings.setSyncInDevice(DeviceDescriptor::none());
        settings.setSyncOutDevice(DeviceDescriptor::none());
    }

    // The message of what call throws, or "<nothing thrown>".
    static std::string thrown(const std::function<void()>& call)
    {
        try {
            call();
        } catch (const RealTimeEngineException& e) {
            return e.what();
        }
        return "<nothing thrown>";
    }

    std::unique_ptr<testsupport::PrivateJackServer> server_;
    RealTimeEngine* engine_ = nullptr;
    std::unique_ptr<VLPatch> patch_;
};

} // namespace enginetest
