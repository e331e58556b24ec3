/*
 * Drives a PrefetchQueue from the test thread against a real sound file whose reads pass through
 * an InjectedDisk, which can hold them at a gate, make them fail and count them. Each test builds
 * its queue with makeQueue, issues reads with request, and then either pumps until the queue or a
 * counter reaches the expected state or lets currentBuffer do the waiting. Buffers come off the
 * front with currentBuffer and releaseCurrentBuffer, and holdsFileData compares them with a copy
 * of the file loaded in SetUp. Tests that need a read caught midway must close the gate before the
 * first request and open it again before they wait for completion.
 */
#include "DiskIO/PrefetchQueue.h"

#include "DiskIO/DiskThreadsFixture.h"
#include "DiskIO/InjectedStreams.h"
#include "DiskIO/IoBufferRequest.h"
#include "DiskIO/SoxPeer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The queue's owner is the test thread, on the audio port; the disk is the
// real file behind a gate.
class PrefetchQueueTest : public DiskThreadsFixture
{
protected:
    // The base fixture and the engine come first because identifying the file and building queues
    // use them. The file is then written, identified and loaded whole, so a test can compare
    // whatever the queue delivers with bytes read by ordinary means.
    void SetUp() override
    {
        DiskThreadsFixture::SetUp();
        startEngine(32768);
        file_ = path("data.wav");
        runPeerCommand("sox -D -r 44100 -c 2 -n -b 16 " + shellQuoted(file_) + " synth 100000s whitenoise");
        source_ = identified(file_);
        ASSERT_EQ(source_.state(), Soundfile::sReady);
        std::ifstream in(file_, std::ios::binary);
        bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        disk_ = std::make_shared<InjectedDisk>();
    }

    void TearDown() override
    {
        // A test that stops at a failed assertion can leave a read held at the gate. Opening it
        // first lets that read finish before the base fixture tears down the threads, and the
        // Soundfile is dropped while they still exist.
        disk_->openGate();
        source_ = Soundfile();
        DiskThreadsFixture::TearDown();
    }

    // The queue is given the flag itself, not its value, so the argument must outlive the queue;
    // the fixture's noWait_ and wait_ do. Its stream shares disk_ with the fixture, which is how a
    // test controls and counts reads after the queue is built.
    std::unique_ptr<PrefetchQueue> makeQueue(const std::atomic<bool>& waitForDisk)
    {
        return std::make_unique<PrefetchQueue>(*audioPort_, waitForDisk,
                                               new InjectedInputStream(disk_, source_), *parameters_,
                                               *scheduler_, &listener_);
    }

    // Returns the bytes the queue issued. With the default maximum the buffer is the limit, so a
    // call yields BUFFER_DATA; a smaller maximum is returned as it is.
    uint32_t request(PrefetchQueue& queue, uint32_t position, uint32_t maximumBytes = UINT32_MAX)
    {
        return queue.request(position, 4, 0, systemMilliseconds(), 176400, maximumBytes);
    }

    bool holdsFileData(const IoBufferRequest& request) const
    {
        // Positions in requests count from the start of the sample data, while bytes_ also holds
        // the header, hence the added dataStart. The comparison covers as many bytes as the buffer
        // reports, so validity is a separate check.
        const std::size_t at = source_.dataStart() + request.filePosition();
        return std::memcmp(request.buffer().dataPtr(), bytes_.data() + at, request.buffer().size()) == 0;
    }

    std::string file_;
    Soundfile source_;
    std::vector<char> bytes_;
    std::shared_ptr<InjectedDisk> disk_;
    std::atomic<bool> noWait_{false};
    std::atomic<bool> wait_{true};
    CountingTerminationListener listener_;
};

// 32768-byte buffers hold 24576 bytes of data: 6144 stereo 16-bit frames.
constexpr uint32_t BUFFER_DATA = 24576;

TEST_F(PrefetchQueueTest, RequestsComeBackInOrderWithTheFileData)
{
    auto queue = makeQueue(noWait_);
    EXPECT_EQ(request(*queue, 0), BUFFER_DATA);
    EXPECT_EQ(request(*queue, BUFFER_DATA), BUFFER_DATA);
    EXPECT_EQ(request(*queue, 2 * BUFFER_DATA, 1000), 1000u) << "at most the bytes asked for";
    EXPECT_EQ(request(*queue, 400000), BUFFER_DATA);
    // Three full buffers and the short one: 3 * 24576 + 1000 = 74728 bytes.
    EXPECT_EQ(queue->prefetchedBytes(), 3 * BUFFER_DATA + 1000);
    EXPECT_EQ(queue->requestCount(), 4u);
    EXPECT_FALSE(queue->hasNoPendingReads());
    EXPECT_EQ(request(*queue, 0, 0), 0u) << "nothing is issued for no bytes";

    ASSERT_TRUE(pumpUntil([&] { return queue->hasNoPendingReads(); }));
    // A request is contiguous when it starts where the one before it ended. The first has no
    // predecessor, and the third ends at 49152 + 1000 = 50152, so the fourth, at 400000, is a
    // jump.
    const bool contiguous[] = {false, true, true, false};
    for (uint32_t i = 0; i < 4; ++i) {
        IoBufferRequest* current = queue->currentBuffer();
        ASSERT_NE(current, nullptr);
        EXPECT_EQ(current->sequenceNumber(), i);
        EXPECT_EQ(current->isContiguous(), contiguous[i]) << i;
        EXPECT_TRUE(current->isDataValid());
        EXPECT_TRUE(holdsFileData(*current)) << i;
        queue->releaseCurrentBuffer();
    }
    EXPECT_EQ(queue->currentBuffer(), nullptr);
    EXPECT_EQ(queue->prefetchedBytes(), 0u);
    EXPECT_EQ(counter(IoStatistics::PrefetchQueue_BytesCompleted), 3 * BUFFER_DATA + 1000);
    EXPECT_EQ(counter(IoStatistics::IOBufferRequest_InstanceCount), 0u);
}

TEST_F(PrefetchQueueTest, AFlushWhileReadsAreUnderWayCancelsThemWithoutWaiting)
{
    auto queue = makeQueue(noWait_);
    // Closed before the first request, so that no read can slip through and change the counts
    // below.
    disk_->closeGate();
    for (uint32_t i = 0; i < 5; ++i)
        request(*queue, i * BUFFER_DATA);
    ASSERT_TRUE(disk_->waitForTransferAtGate());

    // The disk holds the first read; the flush does not wait for it.
    queue->flush();
    EXPECT_TRUE(queue->hasNoPendingReads());
    EXPECT_EQ(queue->prefetchedBytes(), 0u);
    EXPECT_EQ(queue->currentBuffer(), nullptr);

    disk_->openGate();
    // Cancelled requests outlive the flush until the disk side hands them back, so the instance
    // count is what shows that all five are gone.
    ASSERT_TRUE(pumpUntil([&] { return counter(IoStatistics::IOBufferRequest_InstanceCount) == 0; }));
    EXPECT_EQ(disk_->transfers, 1) << "the others came back unread";
    // One buffer was read in vain, yet all five count as cancelled: 5 * 24576 = 122880 bytes.
    EXPECT_EQ(counter(IoStatistics::PrefetchQueue_BytesReadThenCancelled), BUFFER_DATA);
    EXPECT_EQ(counter(IoStatistics::PrefetchQueue_BytesCancelled), 5 * BUFFER_DATA);
    EXPECT_EQ(counter(IoStatistics::PrefetchQueue_BytesCompleted), 0u);
    EXPECT_EQ(counter(IoStatistics::PrefetchQueue_ActiveRequestCount), 0u);

    // The queue goes on after a flush.
    request(*queue, 7 * BUFFER_DATA);
    ASSERT_TRUE(pumpUntil([&] { return queue->hasNoPendingReads(); }));
    ASSERT_NE(queue->currentBuffer(), nullptr);
    EXPECT_TRUE(holdsFileData(*queue->currentBuffer()));
}

TEST_F(PrefetchQueueTest, ReleasingABufferStillBeingReadCancelsIt)
{
    auto queue = makeQueue(noWait_);
    disk_->closeGate();
    request(*queue, 0);
    request(*queue, BUFFER_DATA);
    ASSERT_TRUE(disk_->waitForTransferAtGate());
    ASSERT_NE(queue->currentBuffer(), nullptr);
    EXPECT_FALSE(queue->currentBuffer()->isDataValid()) << "the flag is clear: currentBuffer does not wait";
    queue->releaseCurrentBuffer();
    ASSERT_NE(queue->currentBuffer(), nullptr);
    EXPECT_EQ(queue->currentBuffer()->sequenceNumber(), 1u);

    disk_->openGate();
    ASSERT_TRUE(pumpUntil([&] { return queue->hasNoPendingReads(); }));
    // The released request is no longer the queue's pending read, so its return needs a wait of
    // its own. The one instance left is the current buffer.
    ASSERT_TRUE(pumpUntil([&] { return counter(IoStatistics::IOBufferRequest_InstanceCount) == 1; }));
    EXPECT_TRUE(queue->currentBuffer()->isDataValid());
    EXPECT_TRUE(holdsFileData(*queue->currentBuffer()));
    EXPECT_EQ(counter(IoStatistics::PrefetchQueue_BytesReadThenCancelled), BUFFER_DATA);
}

TEST_F(PrefetchQueueTest, AfterAReadErrorEveryLaterRequestFailsAtOnce)
{
    auto queue = makeQueue(noWait_);
    // Transfers count from 1: the first read succeeds, the second and those after it fail.
    disk_->failFromTransfer = 2;
    for (uint32_t i = 0; i < 3; ++i)
        request(*queue, i * BUFFER_DATA);
    ASSERT_TRUE(pumpUntil([&] { return queue->hasNoPendingReads(); }));
    EXPECT_EQ(queue->failureCode(), IoError::READ_ERROR);
    ASSERT_NE(queue->currentBuffer(), nullptr);
    EXPECT_TRUE(holdsFileData(*queue->currentBuffer())) << "the read before the failure is good";
    queue->releaseCurrentBuffer();
    EXPECT_EQ(queue->currentBuffer(), nullptr) << "the failed request has no data";

    // Compared with a snapshot because how many of the three requests reached the disk before the
    // failure was known is not fixed.
    const int transfers = disk_->transfers;
    request(*queue, 10 * BUFFER_DATA);
    ASSERT_TRUE(pumpUntil([&] { return queue->hasNoPendingReads(); }));
    EXPECT_EQ(disk_->transfers, transfers) << "a failed queue does not read again";
    EXPECT_EQ(queue->failureCode(), IoError::READ_ERROR);
    // The second and third requests and the one made after the failure: 73728 bytes, although the
    // last never reached the disk.
    EXPECT_EQ(counter(IoStatistics::PrefetchQueue_BytesReadFailed), 3 * BUFFER_DATA);
}

TEST_F(PrefetchQueueTest, TerminatingWhileAReadIsUnderWayFinishesAfterIt)
{
    auto queue = makeQueue(noWait_);
    disk_->closeGate();
    request(*queue, 0);
    request(*queue, BUFFER_DATA);
    ASSERT_TRUE(disk_->waitForTransferAtGate());
    // This must return while the gate is still closed; a destructor that waited for the read would
    // hang the test here.
    queue.reset();
    EXPECT_FALSE(pumpUntil([&] { return listener_.count == 1; }, std::chrono::milliseconds(50)))
        << "the termination waits for the read the disk holds";
    disk_->openGate();
    ASSERT_TRUE(pumpUntil([&] { return listener_.count == 1; }));
    EXPECT_EQ(counter(IoStatistics::IOBufferRequest_InstanceCount), 0u);
    EXPECT_EQ(counter(IoStatistics::PrefetchQueue_InstanceCount), 0u);
    // The second request was dropped without touching the disk.
    EXPECT_EQ(disk_->transfers, 1);
}

TEST_F(PrefetchQueueTest, WithTheWaitFlagCurrentBufferWaitsForTheData)
{
    auto queue = makeQueue(wait_);
    for (uint32_t i = 0; i < 10; ++i)
        request(*queue, i * BUFFER_DATA);
    // Nothing is pumped in this loop: currentBuffer itself has to bring each request to completion
    // before it returns.
    for (uint32_t i = 0; i < 10; ++i) {
        IoBufferRequest* current = queue->currentBuffer();
        ASSERT_NE(current, nullptr);
        ASSERT_TRUE(current->isDataValid());
        EXPECT_TRUE(holdsFileData(*current));
        queue->releaseCurrentBuffer();
    }
}

} // namespace
