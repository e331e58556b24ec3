#include "DiskIO/ActiveMessagePort.h"
#include "DiskIO/ActiveMessageQueue.h"
#include "DiskIO/ActiveMessageThreadContext.h"
#include "DiskIO/OneWayActiveMessage.h"
#include "DiskIO/ReturnableRoundTripActiveMessage.h"
#include "DiskIO/SmallObjectAllocator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// What happened to the messages of one test. Counters are atomic because
// the threaded test counts from several threads.
struct Tally
{
    std::atomic<int> executed{0};
    std::atomic<int> completed{0};
    std::atomic<int> destroyed{0};
    // Messages freed or completed on a thread that did not own their home
    // context.
    std::atomic<int> wrongThread{0};
    std::vector<int> order; // single-threaded tests only
};

class Note : public OneWayActiveMessage
{
public:
    Note(Tally& tally, ActiveMessageThreadContext& home, int id) : tally_(tally), home_(home), id_(id) {}
    ~Note() override
    {
        if (!home_.isOwnedByCurrentThread())
            ++tally_.wrongThread;
        ++tally_.destroyed;
    }
    void execute() override
    {
        ++tally_.executed;
        if (recordOrder)
            tally_.order.push_back(id_);
    }
    bool recordOrder = true;

private:
    Tally& tally_;
    ActiveMessageThreadContext& home_;
    int id_;
};

// A round trip whose execute may keep it (as an operator keeps requests in
// its pending list) instead of returning it at once.
class Ping : public ReturnableRoundTripActiveMessage
{
public:
    Ping(Tally& tally, ActiveMessageThreadContext& home, int id, std::vector<Ping*>* keep = nullptr)
        : tally_(tally), home_(home), id_(id), keep_(keep)
    {
    }
    ~Ping() override
    {
        if (!home_.isOwnedByCurrentThread())
            ++tally_.wrongThread;
        ++tally_.destroyed;
    }
    void execute() override
    {
        ++tally_.executed;
        answer_ = id_ * 2;
        if (recordOrder)
            tally_.order.push_back(id_);
        if (keep_ != nullptr)
            keep_->push_back(this);
        else
            returnToSender();
    }
    void completed() override
    {
        if (!home_.isOwnedByCurrentThread() || answer_ != id_ * 2)
            ++tally_.wrongThread;
        ++tally_.completed;
    }
    bool recordOrder = true;

private:
    Tally& tally_;
    ActiveMessageThreadContext& home_;
    int id_;
    int answer_ = 0;
    std::vector<Ping*>* keep_;
};

// The container through which a shared object is destroyed on its owner's
// thread.
class Container : public ActiveMessage
{
public:
    Container(std::atomic<int>& destroyedOnOwner, std::atomic<int>& wrongThread,
              ActiveMessageThreadContext& owner)
        : destroyedOnOwner_(destroyedOnOwner), wrongThread_(wrongThread), owner_(owner)
    {
    }
    void receive() override
    {
        if (owner_.isOwnedByCurrentThread())
            ++destroyedOnOwner_;
        else
            ++wrongThread_;
        delete this;
    }

private:
    std::atomic<int>& destroyedOnOwner_;
    std::atomic<int>& wrongThread_;
    ActiveMessageThreadContext& owner_;
};

// Two contexts on the test thread: a sender and a receiver.
class ActiveMessageTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        ActiveMessageThreadContext::destroy(receiver);
        ActiveMessageThreadContext::destroy(sender);
        EXPECT_EQ(tally.wrongThread, 0);
    }

    Note* note(int id) { return new (sender->arena()) Note(tally, *sender, id); }
    Ping* ping(int id, std::vector<Ping*>* keep = nullptr)
    {
        return new (sender->arena()) Ping(tally, *sender, id, keep);
    }

    Tally tally;
    ActiveMessageThreadContext* sender = ActiveMessageThreadContext::create();
    ActiveMessageThreadContext* receiver = ActiveMessageThreadContext::create();
};

TEST_F(ActiveMessageTest, OneWayMessagesGoHomeInRecyclersOfTenAndFlushFreesTheRest)
{
    {
        ActiveMessagePort port(*sender, receiver->queue());
        for (int i = 0; i < 13; ++i)
            EXPECT_TRUE(port.sendOneWay(note(i)));

        // Nothing comes home until the tenth message has been executed.
        for (int i = 0; i < 9; ++i)
            receiver->queue().pop()->receive();
        EXPECT_TRUE(sender->queue().isEmpty());
        receiver->queue().pop()->receive();
        EXPECT_FALSE(sender->queue().isEmpty());

        receiver->queue().executeAll();
        EXPECT_EQ(tally.order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
        EXPECT_EQ(tally.destroyed, 0);

        // One recycler came home with the first ten; the last three wait in
        // the second, which the port still holds.
        port.receiveReturned();
        EXPECT_EQ(tally.destroyed, 10);
        EXPECT_TRUE(sender->queue().isEmpty());

        port.flush();
        EXPECT_EQ(tally.destroyed, 13);
    }
    // Every block went back to the arena, which keeps one free chunk.
    delete note(99);
    EXPECT_EQ(sender->arena().chunkCount(sizeof(Note) + sizeof(void*)), 1u);
}

TEST_F(ActiveMessageTest, AKeptRoundTripCompletesOnlyAfterItIsReturned)
{
    std::vector<Ping*> kept;
    ActiveMessagePort port(*sender, receiver->queue());
    port.sendRoundTrip(ping(1));
    port.sendRoundTrip(ping(2, &kept));
    receiver->queue().executeAll();
    EXPECT_EQ(tally.executed, 2);
    ASSERT_EQ(kept.size(), 1u);

    port.receiveReturned();
    EXPECT_EQ(tally.completed, 1);
    EXPECT_EQ(tally.destroyed, 1);

    kept.front()->returnToSender();
    EXPECT_EQ(tally.completed, 1);
    sender->executeAll();
    EXPECT_EQ(tally.completed, 2);
    EXPECT_EQ(tally.destroyed, 2);
    port.flush();
}

TEST_F(ActiveMessageTest, PostedMessagesThatDoNotFitWaitAndArriveInOrder)
{
    // The destination holds two messages; the sender never blocks.
    ActiveMessageQueue small(3);
    ActiveMessagePort port(*sender, small);
    for (int i = 0; i < 3; ++i)
        port.postOneWay(note(i));
    port.postRoundTrip(ping(3));
    port.postOneWay(note(4));
    EXPECT_TRUE(sender->hasPendingSends());

    small.executeAll();
    EXPECT_EQ(tally.order, (std::vector<int>{0, 1}));
    // Nothing overtakes what is pending, even when there is room again.
    port.postOneWay(note(5));
    small.executeAll();
    EXPECT_EQ(tally.order, (std::vector<int>{0, 1}));

    while (sender->hasPendingSends()) {
        port.receiveReturned();
        small.executeAll();
    }
    port.receiveReturned();
    EXPECT_EQ(tally.order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(tally.completed, 1);
    port.flush();
    EXPECT_EQ(tally.destroyed, 6);
}

TEST_F(ActiveMessageTest, FlushTakesBackWhatWasNeverSentToAStoppedDestination)
{
    ActiveMessageQueue small(3);
    {
        ActiveMessagePort port(*sender, small);
        for (int i = 0; i < 12; ++i)
            port.postOneWay(note(i));
        port.postRoundTrip(ping(12));
        small.executeAll(); // the destination runs twice, then stops
        EXPECT_EQ(tally.executed, 2);

        port.flush();
        EXPECT_FALSE(sender->hasPendingSends());
        EXPECT_EQ(tally.executed, 2);
        EXPECT_EQ(tally.completed, 0);
        EXPECT_EQ(tally.destroyed, 13);
    }
    EXPECT_TRUE(small.isEmpty());
}

TEST_F(ActiveMessageTest, DeferredDestructionRunsAtOnceOnTheOwnerAndLaterElsewhere)
{
    std::atomic<int> destroyedOnOwner{0};
    std::atomic<int> wrong{0};
    auto* here = new (receiver->arena()) Container(destroyedOnOwner, wrong, *receiver);
    receiver->deferDestruction(here);
    EXPECT_EQ(destroyedOnOwner, 1);

    auto* there = new (receiver->arena()) Container(destroyedOnOwner, wrong, *receiver);
    auto* posted = new (receiver->arena()) Container(destroyedOnOwner, wrong, *receiver);
    std::thread other([&] {
        receiver->deferDestruction(there);
        // The releasing thread's own context keeps it if it must; here the
        // owner's queue has room.
        ActiveMessageThreadContext* own = ActiveMessageThreadContext::create();
        receiver->deferDestruction(posted, *own);
        EXPECT_FALSE(own->hasPendingSends());
        ActiveMessageThreadContext::destroy(own);
    });
    other.join();
    EXPECT_EQ(destroyedOnOwner, 1);
    receiver->executeAll();
    EXPECT_EQ(destroyedOnOwner, 3);
    EXPECT_EQ(wrong, 0);
}

TEST_F(ActiveMessageTest, ClaimingMovesOwnership)
{
    EXPECT_TRUE(sender->isOwnedByCurrentThread());
    std::thread([&] {
        EXPECT_FALSE(sender->isOwnedByCurrentThread());
        sender->claim();
        EXPECT_TRUE(sender->isOwnedByCurrentThread());
    }).join();
    EXPECT_FALSE(sender->isOwnedByCurrentThread());
    sender->claim();
    EXPECT_TRUE(sender->isOwnedByCurrentThread());
}

TEST(ActiveMessageDeathTest, MisuseIsCaught)
{
    Tally tally;
    EXPECT_DEATH(
        {
            auto* context = ActiveMessageThreadContext::create();
            ActiveMessageQueue destination(8);
            ActiveMessagePort port(*context, destination);
            port.sendOneWay(new (context->arena()) Note(tally, *context, 0));
            destination.executeAll();
            // destroyed without flush
        },
        "Assertion failed: oneWayMessageRecycler_ == 0");
    EXPECT_DEATH(
        {
            auto* context = ActiveMessageThreadContext::create();
            ActiveMessageQueue destination(8);
            std::vector<Ping*> kept;
            ActiveMessagePort port(*context, destination);
            port.sendRoundTrip(new (context->arena()) Ping(tally, *context, 0, &kept));
            destination.executeAll();
            kept.front()->returnToSender();
            kept.front()->returnToSender();
        },
        "Assertion failed: returnTo_ != 0");
    EXPECT_DEATH(
        {
            auto* context = ActiveMessageThreadContext::create();
            {
                ActiveMessageQueue destination(8);
                ActiveMessagePort port(*context, destination);
                port.sendRoundTrip(new (context->arena()) Ping(tally, *context, 0));
            }
        },
        "Assertion failed: messages_.isEmpty\\(\\)");
}

// Three threads in the engine's roles: a GUI thread and an audio thread send
// one-way and round-trip messages to a worker thread that has only a queue
// (like the I/O thread). The audio thread never blocks: its queue is small,
// so its sends often wait and are retried on its next pass. It also releases
// objects that the GUI thread owns, which must die on the GUI thread. At
// shutdown every message is back home and freed there, and every queue is
// empty.
TEST(ActiveMessageThreadsTest, ThreeThreadPingPongFreesEverythingAtHome)
{
    constexpr int messagesPerSender = 1500;
    constexpr int containers = 300;
    constexpr int inFlightLimit = 64;

    Tally guiTally;
    Tally audioTally;
    std::atomic<int> containersDestroyed{0};
    std::atomic<int> containersWrong{0};

    // The worker: receives until a terminate message arrives.
    struct Terminate : ActiveMessage
    {
        void receive() override { stop.store(true); }
        std::atomic<bool> stop{false};
    };
    ActiveMessageQueue workerQueue(16);
    Terminate terminate;
    // The worker starts once the audio thread's first burst has overrun its
    // queue, so the retry path is always taken.
    std::atomic<bool> workerMayStart{false};
    bool audioHadToWait = false;
    std::thread worker([&] {
        while (!workerMayStart.load())
            std::this_thread::yield();
        while (!terminate.stop.load()) {
            workerQueue.waitForMessage(20);
            workerQueue.executeAll();
        }
        workerQueue.executeAll();
    });

    ActiveMessageThreadContext* gui = ActiveMessageThreadContext::create();
    ActiveMessageThreadContext* audio = ActiveMessageThreadContext::create();
    auto guiPort = std::make_unique<ActiveMessagePort>(*gui, workerQueue);
    auto audioPort = std::make_unique<ActiveMessagePort>(*audio, workerQueue);

    std::vector<ActiveMessage*> shared;
    for (int i = 0; i < containers; ++i)
        shared.push_back(new (gui->arena()) Container(containersDestroyed, containersWrong, *gui));

    std::thread audioThread([&] {
        int sent = 0;
        int released = 0;
        while (audioTally.completed.load() < messagesPerSender / 2 || audio->hasPendingSends() ||
               released < containers) {
            // One callback: claim the context, receive what came back, send
            // a few more.
            audio->claim();
            audioPort->receiveReturned();
            const int burst = sent == 0 ? 24 : 4;
            for (int k = 0; k < burst && sent < messagesPerSender; ++k, ++sent) {
                if (sent % 2 == 0) {
                    auto* n = new (audio->arena()) Note(audioTally, *audio, sent);
                    n->recordOrder = false;
                    audioPort->postOneWay(n);
                } else {
                    auto* p = new (audio->arena()) Ping(audioTally, *audio, sent);
                    p->recordOrder = false;
                    audioPort->postRoundTrip(p);
                }
            }
            if (released < containers)
                gui->deferDestruction(shared[std::size_t(released++)], *audio);
            if (!workerMayStart.load()) {
                audioHadToWait = audio->hasPendingSends();
                workerMayStart.store(true);
            }
            std::this_thread::yield();
        }
    });

    int sent = 0;
    while (sent < messagesPerSender || guiTally.completed.load() < messagesPerSender / 2 ||
           containersDestroyed.load() < containers) {
        guiPort->receiveReturned();
        const int inFlight = sent / 2 - guiTally.completed.load();
        if (sent < messagesPerSender && inFlight < inFlightLimit) {
            if (sent % 2 == 0) {
                auto* n = new (gui->arena()) Note(guiTally, *gui, sent);
                n->recordOrder = false;
                guiPort->sendOneWay(n);
            } else {
                auto* p = new (gui->arena()) Ping(guiTally, *gui, sent);
                p->recordOrder = false;
                guiPort->sendRoundTrip(p);
            }
            ++sent;
        } else {
            gui->queue().waitForMessage(5);
        }
    }
    audioThread.join();

    workerQueue.push(&terminate);
    worker.join();

    // The GUI thread takes over the audio context's housekeeping.
    audio->claim();
    guiPort->flush();
    audioPort->flush();
    guiPort.reset();
    audioPort.reset();

    EXPECT_TRUE(workerQueue.isEmpty());
    EXPECT_TRUE(gui->queue().isEmpty());
    EXPECT_TRUE(audio->queue().isEmpty());
    ActiveMessageThreadContext::destroy(gui);
    ActiveMessageThreadContext::destroy(audio);

    for (Tally* t : {&guiTally, &audioTally}) {
        EXPECT_EQ(t->executed, messagesPerSender);
        EXPECT_EQ(t->completed, messagesPerSender / 2);
        EXPECT_EQ(t->destroyed, messagesPerSender);
        EXPECT_EQ(t->wrongThread, 0);
    }
    EXPECT_TRUE(audioHadToWait);
    EXPECT_EQ(containersDestroyed, containers);
    EXPECT_EQ(containersWrong, 0);
}

} // namespace
