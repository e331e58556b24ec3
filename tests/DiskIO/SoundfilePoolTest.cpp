#include "DiskIO/SoundfilePool.h"

#include "DiskIO/DiskThreadsFixture.h"
#include "DiskIO/OneWayActiveMessage.h"
#include "DiskIO/SmallObjectAllocator.h"
#include "DiskIO/SoundfileFormatIdentifier.h"
#include "DiskIO/SoundfileTestSupport.h"
#include "DiskIO/SoxPeer.h"
#include "DiskIO/SynchronousSoundfileOutputStream.h"
#include "DiskIO/WaveSoundfileFormat.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

namespace {

// A wait for an identification, as the sample loader makes one.
class NotificationRequest final : public SoundfileFormatIdentifier::IdentificationNotificationRequest
{
public:
    NotificationRequest(SoundfileFormatIdentifier& identifier, const Soundfile& soundfile,
                        std::atomic<int>& done)
        : IdentificationNotificationRequest(identifier, soundfile), done_(done)
    {
    }
    void completed() override { ++done_; }

private:
    std::atomic<int>& done_;
};

class CancelNotification final : public OneWayActiveMessage
{
public:
    CancelNotification(SoundfileFormatIdentifier& identifier, NotificationRequest* request)
        : identifier_(identifier), request_(request)
    {
    }
    void execute() override { identifier_.cancelNotification(request_); }

private:
    SoundfileFormatIdentifier& identifier_;
    NotificationRequest* request_;
};

class SoundfilePoolTest : public DiskThreadsFixture
{
protected:
    std::string makeWave(const std::string& name)
    {
        const std::string file = path(name);
        runPeerCommand("sox -D -r 44100 -c 1 -n -b 16 " + shellQuoted(file) + " synth 100s sine 300");
        return file;
    }
};

TEST_F(SoundfilePoolTest, OnePathIsOneSoundfileIdentifiedOnce)
{
    startEngine();
    const std::string file = makeWave("one.wav");
    Soundfile first = pool_->soundfile(filePath(file));
    Soundfile second = pool_->soundfile(filePath(file));
    EXPECT_EQ(first.representation(), second.representation());
    EXPECT_EQ(counter(IoStatistics::SoundfilePool_SoundfileIdentificationsRequested), 1u);
    ASSERT_TRUE(pumpUntil([&] { return first.state() != Soundfile::sLoading; }));
    EXPECT_EQ(first.state(), Soundfile::sReady);
    EXPECT_EQ(&first.format(), &WaveSoundfileFormat::instance());
    EXPECT_EQ(first.frameCount(), 100u);
    EXPECT_TRUE(pumpUntil(
        [&] { return counter(IoStatistics::SoundfilePool_SoundfileIdentificationsCompleted) == 1u; }));
    EXPECT_EQ(pool_->soundfileCount(), 1);
    EXPECT_EQ(pool_->soundfileAt(0).representation(), first.representation());
    EXPECT_EQ(counter(IoStatistics::Soundfile_InstanceCount), 1u);

    EXPECT_TRUE(pool_->soundfile(PortableFilePath()).isNull());
    EXPECT_TRUE(
        pool_->createSoundfile(PortableFilePath(), 44100.0, 1, sfInt16, WaveSoundfileFormat::instance())
            .isNull());
    EXPECT_FALSE(pool_->contains(PortableFilePath()));
}

TEST_F(SoundfilePoolTest, AMissingFileEndsInErrorAndRelocationFindsItsNewPath)
{
    startEngine();
    Soundfile missing = identified(path("missing.wav"));
    EXPECT_EQ(missing.state(), Soundfile::sError);
    EXPECT_EQ(missing.errorCode(), IoError::FILE_NOT_FOUND);

    const std::string found = makeWave("found.wav");
    pool_->relocateSoundfile(missing, filePath(found));
    // The disk thread may have identified it already on a busy machine; the
    // error must be gone either way.
    EXPECT_TRUE(missing.state() == Soundfile::sLoading || missing.state() == Soundfile::sReady)
        << missing.state();
    ASSERT_TRUE(pumpUntil([&] { return missing.state() != Soundfile::sLoading; }));
    EXPECT_EQ(missing.state(), Soundfile::sReady);
    EXPECT_EQ(&missing.format(), &WaveSoundfileFormat::instance());
    EXPECT_EQ(missing.path(), filePath(found));
    // The disk thread counts an identification once its result is out.
    EXPECT_TRUE(pumpUntil(
        [&] { return counter(IoStatistics::SoundfilePool_SoundfileIdentificationsCompleted) == 2u; }));
}

// A document's file that was moved away and is put back at its old path:
// whoever asks for the path again (the file dialog, a drop, the editors)
// finds it on disk, and the document's own handle plays it. While it is
// still away, asking again changes nothing.
TEST_F(SoundfilePoolTest, AMissingFilePutBackAtItsPathIsFoundWhenAskedForAgain)
{
    startEngine();
    const std::string file = makeWave("restored.wav");
    const std::string away = path("away.wav");
    std::filesystem::rename(file, away);
    Soundfile held = identified(file);
    ASSERT_EQ(held.state(), Soundfile::sError);
    EXPECT_EQ(held.errorCode(), IoError::FILE_NOT_FOUND);

    Soundfile stillAway = pool_->soundfile(filePath(file));
    EXPECT_EQ(stillAway.representation(), held.representation());
    EXPECT_EQ(stillAway.state(), Soundfile::sError);
    EXPECT_EQ(counter(IoStatistics::SoundfilePool_SoundfileIdentificationsRequested), 1u);

    std::filesystem::rename(away, file);
    Soundfile back = pool_->soundfile(filePath(file));
    EXPECT_EQ(back.representation(), held.representation());
    ASSERT_TRUE(pumpUntil([&] { return back.state() != Soundfile::sLoading; }));
    EXPECT_EQ(held.state(), Soundfile::sReady);
    EXPECT_EQ(&held.format(), &WaveSoundfileFormat::instance());
    EXPECT_EQ(held.frameCount(), 100u);
    EXPECT_EQ(held.path(), filePath(file));
    EXPECT_EQ(pool_->soundfileCount(), 1);

    // Ready, it is handed out as it is.
    Soundfile later = pool_->soundfile(filePath(file));
    EXPECT_EQ(later.state(), Soundfile::sReady);
    EXPECT_EQ(counter(IoStatistics::SoundfilePool_SoundfileIdentificationsRequested), 2u);
}

// A file another program rewrote while the pool holds it no longer reads as
// its header says: a new request identifies it afresh, while the holders of
// the old sound file keep theirs as it was (their streams may be reading).
// A file left as it was, or rewritten by an output stream of our own (whose
// header follows what it writes), is handed out as it is.
TEST_F(SoundfilePoolTest, AFileRewrittenByAnotherProgramIsIdentifiedAfreshForNewRequests)
{
    startEngine();
    enum class Change
    {
        none,
        byAnotherProgram,
        byOurOwnStream,
    };
    const Change changes[] = {Change::none, Change::byAnotherProgram, Change::byOurOwnStream};
    for (const Change change : changes) {
        SCOPED_TRACE(static_cast<int>(change));
        const std::string file = makeWave("rewritten" + std::to_string(static_cast<int>(change)) + ".wav");
        Soundfile held = identified(file);
        ASSERT_EQ(held.state(), Soundfile::sReady);
        ASSERT_EQ(held.frameCount(), 100u);
        const uint64_t requested = counter(IoStatistics::SoundfilePool_SoundfileIdentificationsRequested);
        switch (change) {
        case Change::none:
            break;
        case Change::byAnotherProgram:
            runPeerCommand("sox -D -r 48000 -c 2 -n -b 32 -e floating-point " + shellQuoted(file) +
                           " synth 250s sine 300");
            break;
        case Change::byOurOwnStream: {
            SmallObjectAllocator arena;
            SynchronousSoundfileOutputStream stream(held, arena);
            ASSERT_EQ(stream.open(true), IoError::NO_ERROR);
            stream.close();
            ASSERT_EQ(held.frameCount(), 0u);
            break;
        }
        }

        Soundfile asked = pool_->soundfile(filePath(file));
        ASSERT_TRUE(pumpUntil([&] { return asked.state() != Soundfile::sLoading; }));
        ASSERT_EQ(asked.state(), Soundfile::sReady);
        if (change == Change::byAnotherProgram) {
            EXPECT_NE(asked.representation(), held.representation());
            EXPECT_EQ(asked.frameCount(), 250u);
            EXPECT_EQ(asked.channelCount(), 2);
            EXPECT_EQ(asked.sampleFormat(), sfFloat32);
            EXPECT_EQ(counter(IoStatistics::SoundfilePool_SoundfileIdentificationsRequested), requested + 1);
            // The holder's sound file is left as it was.
            EXPECT_EQ(held.frameCount(), 100u);
            EXPECT_EQ(held.channelCount(), 1);
            // The fresh one is shared from now on.
            EXPECT_EQ(pool_->soundfile(filePath(file)).representation(), asked.representation());
        } else {
            EXPECT_EQ(asked.representation(), held.representation());
            EXPECT_EQ(counter(IoStatistics::SoundfilePool_SoundfileIdentificationsRequested), requested);
        }
    }
}

// A file the pool holds stays in use under any name it has on disk: a
// symbolic link to it, a hard link, or a path through "..".
TEST_F(SoundfilePoolTest, AFileInUseIsFoundUnderItsOtherNames)
{
    startEngine();
    const std::string file = makeWave("held.wav");
    const std::string symbolic = path("symbolic.wav"), hard = path("hard.wav");
    std::filesystem::create_symlink(file, symbolic);
    std::filesystem::create_hard_link(file, hard);
    const std::string dotted = path("sub") + "/../held.wav";
    std::filesystem::create_directory(path("sub"));
    const std::string other = makeWave("other.wav");

    Soundfile playing = identified(symbolic);
    for (const std::string& name : {file, symbolic, hard, dotted}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(pool_->contains(filePath(name)));
        EXPECT_THROW(
            pool_->createSoundfile(filePath(name), 44100.0, 2, sfInt16, WaveSoundfileFormat::instance()),
            SoundfilePool::SoundfileCurrentlySuppliedException);
    }
    EXPECT_FALSE(pool_->contains(filePath(other)));
    EXPECT_FALSE(pool_->contains(filePath(path("absent.wav"))));

    playing = Soundfile();
    guiPort_->receiveReturned();
    EXPECT_FALSE(pool_->contains(filePath(file)));
}

TEST_F(SoundfilePoolTest, APathInUseCannotBeCreatedUntilItsLastHandleGoes)
{
    startEngine();
    const std::string file = makeWave("taken.wav");
    Soundfile playing = identified(file);
    try {
        pool_->createSoundfile(filePath(file), 44100.0, 2, sfInt16, WaveSoundfileFormat::instance());
        ADD_FAILURE() << "no exception";
    } catch (const SoundfilePool::SoundfileCurrentlySuppliedException& e) {
        EXPECT_STREQ(e.what(), "soundfile currently supplied");
        EXPECT_EQ(e.path(), file);
    }

    // Released on another thread: destroyed on the GUI thread when it next
    // receives its messages, and found until then.
    std::thread other([&playing] { playing = Soundfile(); });
    other.join();
    EXPECT_TRUE(pool_->contains(filePath(file)));
    EXPECT_THROW(pool_->createSoundfile(filePath(file), 44100.0, 2, sfInt16, WaveSoundfileFormat::instance()),
                 SoundfilePool::SoundfileCurrentlySuppliedException);
    guiPort_->receiveReturned();
    EXPECT_FALSE(pool_->contains(filePath(file)));
    EXPECT_EQ(counter(IoStatistics::Soundfile_InstanceCount), 0u);

    Soundfile created =
        pool_->createSoundfile(filePath(file), 44100.0, 2, sfInt16, WaveSoundfileFormat::instance());
    EXPECT_EQ(created.state(), Soundfile::sPendingCreation);
    EXPECT_EQ(created.channelCount(), 2);
    EXPECT_EQ(pool_->soundfileCount(), 1);
    // Released on the GUI thread: gone at once.
    created = Soundfile();
    EXPECT_EQ(pool_->soundfileCount(), 0);
}

TEST_F(SoundfilePoolTest, IdentificationRequestsComeBackWhenTheirSoundfileIsIdentified)
{
    startEngine();
    const std::string file = makeWave("wanted.wav");
    Soundfile ready = identified(file);
    Soundfile broken = identified(path("not-there.wav"));
    ASSERT_EQ(broken.state(), Soundfile::sError);
    SoundfileFormatIdentifier& identifier = pool_->identifier();

    std::atomic<int> readyDone{0}, loadingDone{0}, brokenDone{0};
    guiPort_->sendRoundTrip(new (guiContext_->arena()) NotificationRequest(identifier, ready, readyDone));
    EXPECT_TRUE(pumpUntil([&] { return readyDone == 1; })) << "a ready sound file answers at once";

    Soundfile loading = pool_->soundfile(filePath(makeWave("later.wav")));
    guiPort_->sendRoundTrip(new (guiContext_->arena()) NotificationRequest(identifier, loading, loadingDone));
    EXPECT_TRUE(pumpUntil([&] { return loadingDone == 1; }));
    EXPECT_EQ(loading.state(), Soundfile::sReady) << "it came back after the identification";

    // A sound file in error keeps the request until it is cancelled.
    auto* waiting = new (guiContext_->arena()) NotificationRequest(identifier, broken, brokenDone);
    guiPort_->sendRoundTrip(waiting);
    EXPECT_FALSE(pumpUntil([&] { return brokenDone == 1; }, std::chrono::milliseconds(100)));
    guiPort_->sendOneWay(new (guiContext_->arena()) CancelNotification(identifier, waiting));
    EXPECT_TRUE(pumpUntil([&] { return brokenDone == 1; }));
}

TEST_F(SoundfilePoolTest, DestroyingThePoolReturnsPendingIdentificationsUnprocessed)
{
    // The I/O thread starts only after the pool has sent its termination.
    startEngine(65536, 3800, 3800, false);
    const std::string file = makeWave("pending.wav");
    Soundfile pending = pool_->soundfile(filePath(file));
    std::atomic<int> done{0};
    guiPort_->sendRoundTrip(new (guiContext_->arena())
                                NotificationRequest(pool_->identifier(), pending, done));
    pool_.reset();
    startIoThread();
    ASSERT_TRUE(pumpUntil([&] { return counter(IoStatistics::IOOperator_InstanceCount) == 0; }));
    EXPECT_EQ(pending.state(), Soundfile::sLoading);
    EXPECT_EQ(done, 1) << "the waiting request is returned too";
    EXPECT_EQ(counter(IoStatistics::SoundfilePool_SoundfileIdentificationsCompleted), 0u);
    // The sound file outlives the pool and is deleted by its last release.
    pending = Soundfile();
}

} // namespace
