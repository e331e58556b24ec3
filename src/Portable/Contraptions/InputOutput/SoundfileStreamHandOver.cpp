#include "Portable/Contraptions/InputOutput/SoundfileStreamHandOver.h"

#include "DiskIO/ActiveMessagePort.h"
#include "DiskIO/ActiveMessageThreadContext.h"
#include "DiskIO/SoundfileEngine.h"
#include "DiskIO/SynchronousSoundfileOutputStream.h"
#include "DiskIO/Win32File.h"
#include "DiskIO/Win32IoParameters.h"

#include <array>
#include <chrono>
#include <semaphore>
#include <thread>

// The maker thread and its job cells. A cell goes free -> filling (claimed
// by a producer) -> ready (published) -> free (after the maker's work).
// Producers claim cells with one compare-and-swap and never wait; the maker
// sleeps on a semaphore that every published job releases.
class SoundfileStreamHandOver::Maker
{
public:
    enum Kind
    {
        makeInput,
        makeOutput,
        freeInput,
        freeOutput,
    };

    static Maker& instance()
    {
        static Maker maker;
        return maker;
    }

    // Any thread; never allocates or waits. False when every cell is taken.
    bool post(Kind kind, SoundfileStreamHandOver* owner, const Soundfile* soundfile, void* shell)
    {
        const std::size_t start = hint_.fetch_add(1, std::memory_order_relaxed);
        for (std::size_t i = 0; i < cells_.size(); ++i) {
            Cell& cell = cells_[(start + i) % cells_.size()];
            int expected = cellFree;
            if (!cell.state_.compare_exchange_strong(expected, cellFilling, std::memory_order_acquire))
                continue;
            cell.kind_ = kind;
            cell.owner_ = owner;
            if (soundfile != nullptr)
                cell.soundfile_ = *soundfile;
            cell.shell_ = shell;
            cell.state_.store(cellReady, std::memory_order_release);
            wake_.release();
            return true;
        }
        return false;
    }

    bool isIdle() const
    {
        for (const Cell& cell : cells_)
            if (cell.state_.load(std::memory_order_acquire) != cellFree)
                return false;
        return true;
    }

    void waitUntilIdle() const
    {
        while (!isIdle())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    ~Maker()
    {
        // At the process's end this static may go before the disk engine:
        // a later terminate must not reach for it.
        SoundfileEngine::setFreeingThreadWait(nullptr);
        stop_.store(true, std::memory_order_release);
        wake_.release();
        thread_.join();
    }

private:
    enum CellState
    {
        cellFree = 0,
        cellFilling = 1,
        cellReady = 2,
    };

    struct Cell
    {
        std::atomic<int> state_{cellFree};
        Kind kind_ = makeInput;
        SoundfileStreamHandOver* owner_ = nullptr;
        Soundfile soundfile_;
        void* shell_ = nullptr;
    };

    // The disk engine must not be taken apart under the streams this thread
    // still frees or makes.
    Maker() : thread_([this] { run(); })
    {
        SoundfileEngine::setFreeingThreadWait(&SoundfileStreamHandOver::waitUntilIdle);
    }

    void run()
    {
        for (;;) {
            wake_.acquire();
            bool worked = true;
            while (worked) {
                worked = false;
                for (Cell& cell : cells_) {
                    if (cell.state_.load(std::memory_order_acquire) != cellReady)
                        continue;
                    work(cell);
                    cell.soundfile_ = Soundfile();
                    cell.state_.store(cellFree, std::memory_order_release);
                    worked = true;
                }
            }
            if (stop_.load(std::memory_order_acquire))
                return;
        }
    }

    // A stream that appends takes the file's length when it begins: the
    // streams of the file's last take must first have written all they were
    // given, or the take would begin where the last one is still to end (and
    // an overwrite would have the last one's tail written over it). Bounded,
    // so that a disk that never answers holds up no other stream for long.
    static void waitForClosingWriters(const Soundfile& soundfile)
    {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (soundfile.closingWriterCount() > 0 && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }

    static void work(Cell& cell)
    {
        switch (cell.kind_) {
        case makeInput:
            try {
                cell.owner_->madeInput_ = InputSoundfileStream::create(
                    cell.soundfile_, SoundfileEngine::parameters(), SoundfileEngine::scheduler(),
                    SoundfileEngine::audioPort(), true, false);
            } catch (...) {
                cell.owner_->madeInput_.reset();
            }
            cell.owner_->answered_.store(true, std::memory_order_release);
            break;
        case makeOutput:
            waitForClosingWriters(cell.soundfile_);
            try {
                // The file object was made by the requester in the audio
                // context's arena, which this thread must not touch.
                auto* sink =
                    new SynchronousSoundfileOutputStream(cell.soundfile_, static_cast<File*>(cell.shell_));
                cell.owner_->madeOutput_ =
                    OutputSoundfileStream::create(SoundfileEngine::parameters(), SoundfileEngine::scheduler(),
                                                  SoundfileEngine::audioPort(), cell.soundfile_, sink);
            } catch (...) {
                cell.owner_->madeOutput_.reset();
            }
            cell.owner_->answered_.store(true, std::memory_order_release);
            break;
        case freeInput:
            delete static_cast<InputSoundfileStream*>(cell.shell_);
            break;
        case freeOutput:
            delete static_cast<OutputSoundfileStream*>(cell.shell_);
            break;
        }
    }

    // Far more than the streams the engines of one patch have in flight.
    std::array<Cell, 512> cells_;
    std::atomic<std::size_t> hint_{0};
    std::counting_semaphore<> wake_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

SoundfileStreamHandOver::SoundfileStreamHandOver()
{
    Maker::instance();
}

SoundfileStreamHandOver::~SoundfileStreamHandOver()
{
    if (outstanding_) {
        waitForAnswer();
        cancelled_ = true;
        take(false);
    }
}

bool SoundfileStreamHandOver::request(bool output, const Soundfile& soundfile)
{
    if (outstanding_ || soundfile.isNull() || !SoundfileEngine::isInitialised())
        return false;
    // An output stream's file object comes from the arena of the thread
    // that owns the audio context, this one, where the stream also ends.
    File* file = output ? Win32File::create(SoundfileEngine::audioPort().sender().arena()) : nullptr;
    if (!Maker::instance().post(output ? Maker::makeOutput : Maker::makeInput, this, &soundfile, file)) {
        File::destroy(file);
        return false;
    }
    outstanding_ = true;
    cancelled_ = false;
    return true;
}

bool SoundfileStreamHandOver::requestInput(const Soundfile& soundfile)
{
    return request(false, soundfile);
}

bool SoundfileStreamHandOver::requestOutput(const Soundfile& soundfile)
{
    return request(true, soundfile);
}

// Polls rather than being woken: the maker would otherwise touch the owner
// after publishing the answer, when the owner may already be gone.
void SoundfileStreamHandOver::waitForAnswer() const
{
    while (!answered_.load(std::memory_order_acquire))
        std::this_thread::sleep_for(std::chrono::microseconds(100));
}

bool SoundfileStreamHandOver::take(bool output)
{
    if (!outstanding_)
        return false;
    if (!answered_.load(std::memory_order_acquire)) {
        if (cancelled_ || !(output ? outputWaitsForDisk() : inputWaitsForDisk()))
            return false;
        waitForAnswer();
    }
    answered_.store(false, std::memory_order_relaxed);
    outstanding_ = false;
    if (cancelled_) {
        cancelled_ = false;
        retire(madeInput_);
        retire(madeOutput_);
        return false;
    }
    return true;
}

bool SoundfileStreamHandOver::takeInput(std::unique_ptr<InputSoundfileStream>& stream)
{
    if (!take(false))
        return false;
    stream = std::move(madeInput_);
    retire(madeOutput_);
    return true;
}

bool SoundfileStreamHandOver::takeOutput(std::unique_ptr<OutputSoundfileStream>& stream)
{
    if (!take(true))
        return false;
    stream = std::move(madeOutput_);
    retire(madeInput_);
    return true;
}

void SoundfileStreamHandOver::cancel()
{
    if (outstanding_)
        cancelled_ = true;
}

void SoundfileStreamHandOver::retire(std::unique_ptr<InputSoundfileStream>& stream)
{
    if (stream == nullptr)
        return;
    stream->terminate();
    InputSoundfileStream* shell = stream.release();
    if (!Maker::instance().post(Maker::freeInput, nullptr, nullptr, shell))
        delete shell;
}

void SoundfileStreamHandOver::retire(std::unique_ptr<OutputSoundfileStream>& stream)
{
    if (stream == nullptr)
        return;
    stream->terminate();
    OutputSoundfileStream* shell = stream.release();
    if (!Maker::instance().post(Maker::freeOutput, nullptr, nullptr, shell))
        delete shell;
}

bool SoundfileStreamHandOver::inputWaitsForDisk()
{
    return SoundfileEngine::isInitialised() &&
           SoundfileEngine::parameters().inputWaitsForDisk()->load(std::memory_order_acquire);
}

bool SoundfileStreamHandOver::outputWaitsForDisk()
{
    return SoundfileEngine::isInitialised() &&
           SoundfileEngine::parameters().outputWaitsForDisk()->load(std::memory_order_acquire);
}

void SoundfileStreamHandOver::waitUntilIdle()
{
    Maker::instance().waitUntilIdle();
}

bool SoundfileStreamHandOver::isIdle()
{
    return Maker::instance().isIdle();
}
