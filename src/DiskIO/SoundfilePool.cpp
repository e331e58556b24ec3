#include "DiskIO/SoundfilePool.h"

#include "DiskIO/ActiveMessagePort.h"
#include "DiskIO/ActiveMessageThreadContext.h"
#include "DiskIO/IoOperator.h"
#include "DiskIO/IoScheduler.h"
#include "DiskIO/IoStatistics.h"
#include "DiskIO/MillisecondClock.h"
#include "DiskIO/RoundTripActiveMessage.h"
#include "DiskIO/SoundfileContainer.h"
#include "DiskIO/SoundfileFormat.h"
#include "DiskIO/SoundfileFormatIdentifier.h"
#include "DiskIO/SoundfileRepresentation.h"
#include "DiskIO/Win32File.h"
#include "Portable/Foundation/Assert.h"
#include "Portable/Foundation/PortableFilePath.h"

#include <algorithm>
#include <deque>
#include <filesystem>
#include <system_error>
#include <vector>

#include <sys/stat.h>

SoundfileFormatIdentifier::~SoundfileFormatIdentifier() = default;

SoundfileFormatIdentifier::IdentificationNotificationRequest::~IdentificationNotificationRequest() = default;

void SoundfileFormatIdentifier::IdentificationNotificationRequest::execute()
{
    identifier_.requestNotification(this);
}

class LoadSoundfileInfoMessage;
class SoundfileDestroyer;

namespace {

// The size and modification time of the file at native path; false when
// they cannot be read.
bool readFileStamp(const std::string& native, uint64_t& size, int64_t& modifiedNanoseconds)
{
    struct stat status
    {
    };
    if (::stat(native.c_str(), &status) != 0)
        return false;
    size = static_cast<uint64_t>(status.st_size);
    modifiedNanoseconds = static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    return true;
}

} // namespace

// Identifies the sound files of the pool on the I/O thread, one per step.
class SoundfilePoolOperator final : public IoOperator, public SoundfileFormatIdentifier
{
public:
    SoundfilePoolOperator(IoScheduler& scheduler, IoStatistics& statistics)
        : IoOperator(scheduler), statistics_(statistics)
    {
    }
    // GUI thread, after the termination.
    ~SoundfilePoolOperator() override = default;

    void execute() override;
    SchedulingDescriptor schedulingClass() override { return {3, systemMilliseconds(), 0}; }

    void requestNotification(IdentificationNotificationRequest* request) override;
    void cancelNotification(IdentificationNotificationRequest* request) override;

    void addPending(LoadSoundfileInfoMessage* message)
    {
        pending_.push_back(message);
        makeReady();
    }
    void terminate(RoundTripActiveMessage* message);

private:
    IoStatistics& statistics_;
    std::deque<LoadSoundfileInfoMessage*> pending_;
    std::vector<IdentificationNotificationRequest*> requests_;
};

class LoadSoundfileInfoMessage final : public ReturnableRoundTripActiveMessage
{
public:
    LoadSoundfileInfoMessage(SoundfilePoolOperator& op, File* file, const Soundfile& soundfile)
        : operator_(op), file_(file), soundfile_(soundfile)
    {
    }
    ~LoadSoundfileInfoMessage() override { File::destroy(file_); }

    void execute() override { operator_.addPending(this); }
    void completed() override {}

    File& file() const { return *file_; }
    Soundfile& soundfile() { return soundfile_; }

private:
    SoundfilePoolOperator& operator_;
    File* file_;
    Soundfile soundfile_;
};

class SoundfilePool::SoundfilePoolImpl
{
public:
    SoundfilePoolImpl(IoScheduler& scheduler, ActiveMessagePort& port)
        : port_(port), context_(port.sender()), statistics_(scheduler.statistics()),
          operator_(std::make_unique<SoundfilePoolOperator>(scheduler, scheduler.statistics()))
    {
    }

    ~SoundfilePoolImpl();

    struct Entry
    {
        SoundfileRepresentation* representation;
        SoundfileDestroyer* destroyer;
    };

    // The first sound file of path that still describes the file on disk.
    // One that a stream could not read is not handed out again: whoever asks
    // for the path now (choosing or dropping the file again, a play that
    // tries it again) has it looked at afresh, while the streams that may
    // still read the old one keep it as it is.
    Soundfile find(const PortableFilePath& path) const
    {
        for (const Entry& entry : soundfiles_) {
            if (entry.representation->path() == path) {
                Soundfile soundfile = Soundfile::acquireIfAlive(entry.representation);
                if (!soundfile.isNull() && soundfile.unreadableCode() == IoError::NO_ERROR &&
                    !isRewrittenElsewhere(soundfile))
                    return soundfile;
            }
        }
        return Soundfile();
    }

    // A file identified once and since rewritten by another program (its
    // size or modification time changed, and no output stream of ours has
    // written it) no longer reads as its header says: a new read must not
    // be given that header. Its holders keep it as it is, since streams may
    // be reading it.
    static bool isRewrittenElsewhere(const Soundfile& soundfile)
    {
        if (soundfile.state() != Soundfile::sReady || !soundfile.fileStampKnown() || soundfile.writtenHere())
            return false;
        uint64_t size = 0;
        int64_t modified = 0;
        if (!readFileStamp(soundfile.path().toNativePath(), size, modified))
            return false;
        return size != soundfile.fileStampSize() || modified != soundfile.fileStampModified();
    }

    // A file held under another name (a link, or a name with "..") is the
    // same file: writing it would change what the document plays.
    bool contains(const PortableFilePath& path) const
    {
        if (std::any_of(soundfiles_.begin(), soundfiles_.end(),
                        [&](const Entry& entry) { return entry.representation->path() == path; }))
            return true;
        std::error_code error;
        const std::filesystem::path native(path.toNativePath());
        if (!std::filesystem::exists(native, error))
            return false;
        return std::any_of(soundfiles_.begin(), soundfiles_.end(), [&](const Entry& entry) {
            std::error_code ignored;
            return std::filesystem::equivalent(native, entry.representation->path().toNativePath(), ignored);
        });
    }

    // Only a sound file whose identification is over is touched: one still
    // loading has an identification on its way, and the I/O thread writes it.
    static bool isMissingButOnDisk(const Soundfile& soundfile)
    {
        if (soundfile.state() != Soundfile::sError)
            return false;
        switch (soundfile.errorCode()) {
        case IoError::FILE_NOT_FOUND:
        case IoError::CANNOT_ACCESS_FILE:
        case IoError::OTHER_SYSTEM_ERROR:
            break;
        default:
            return false;
        }
        std::error_code error;
        return std::filesystem::exists(std::filesystem::path(soundfile.path().toNativePath()), error);
    }

    SoundfileDestroyer* makeDestroyer();
    void add(const Soundfile& soundfile, SoundfileDestroyer* destroyer);
    void identify(const Soundfile& soundfile);
    void remove(SoundfileRepresentation* representation);

    ActiveMessagePort& port_;
    ActiveMessageThreadContext& context_;
    IoStatistics& statistics_;
    std::unique_ptr<SoundfilePoolOperator> operator_;
    std::vector<Entry> soundfiles_;
};

// The container of one sound file: takes its representation when the last
// handle goes, on whatever thread, and destroys it on the GUI thread.
class SoundfileDestroyer final : public ActiveMessage, public SoundfileContainer
{
public:
    SoundfileDestroyer(SoundfilePool::SoundfilePoolImpl* pool, ActiveMessageThreadContext& guiContext)
        : pool_(pool), guiContext_(guiContext)
    {
    }

    void destroy(SoundfileRepresentation* representation) override
    {
        representation_ = representation;
        guiContext_.deferDestruction(this);
    }

    // GUI thread.
    void receive() override
    {
        if (pool_ != nullptr)
            pool_->remove(representation_);
        delete representation_;
        delete this;
    }

    // The pool is gone; sound files still held are deleted without it.
    void detach() { pool_ = nullptr; }

private:
    SoundfilePool::SoundfilePoolImpl* pool_;
    ActiveMessageThreadContext& guiContext_;
    SoundfileRepresentation* representation_ = nullptr;
};

namespace {

class TerminateMessage final : public RoundTripActiveMessage
{
public:
    explicit TerminateMessage(SoundfilePool::SoundfilePoolImpl* pool) : pool_(pool) {}
    void execute() override { pool_->operator_->terminate(this); }
    void completed() override { delete pool_; }

private:
    SoundfilePool::SoundfilePoolImpl* pool_;
};

} // namespace

// ---------------------------------------------------------------------------
// The I/O thread's side

void SoundfilePoolOperator::execute()
{
    VL_ASSERT_MSG(!pending_.empty(), "!pending_.empty()");
    LoadSoundfileInfoMessage* message = pending_.front();
    pending_.pop_front();
    Soundfile& soundfile = message->soundfile();
    File& file = message->file();

    const std::string native = soundfile.path().toNativePath();
    IoError::ErrorCode code = file.open(native, true, false);
    if (code != IoError::NO_ERROR) {
        soundfile.setError(code);
    } else {
        // Taken before the header is read, so that a rewrite racing with
        // the identification shows as a change at the next request.
        uint64_t size = 0;
        int64_t modified = 0;
        if (readFileStamp(native, size, modified))
            soundfile.setFileStamp(size, modified);
        SoundfileFormat::identify(file, soundfile);
        file.close();
    }

    SoundfileRepresentation* identified = soundfile.representation();
    for (auto i = requests_.begin(); i != requests_.end();) {
        if ((*i)->soundfile().representation() == identified) {
            IdentificationNotificationRequest* request = *i;
            i = requests_.erase(i);
            request->returnToSender();
        } else {
            ++i;
        }
    }
    statistics_.add(IoStatistics::SoundfilePool_SoundfileIdentificationsCompleted, 1);
    soundfile = Soundfile();
    message->returnToSender();
    if (pending_.empty())
        makeNotReady();
}

void SoundfilePoolOperator::requestNotification(IdentificationNotificationRequest* request)
{
    if (request->soundfile().state() == Soundfile::sReady)
        request->returnToSender();
    else
        requests_.push_back(request);
}

void SoundfilePoolOperator::cancelNotification(IdentificationNotificationRequest* request)
{
    auto i = std::find(requests_.begin(), requests_.end(), request);
    if (i == requests_.end())
        return;
    requests_.erase(i);
    request->returnToSender();
}

void SoundfilePoolOperator::terminate(RoundTripActiveMessage* message)
{
    makeNotReady();
    while (!pending_.empty()) {
        LoadSoundfileInfoMessage* last = pending_.back();
        pending_.pop_back();
        last->returnToSender();
    }
    while (!requests_.empty()) {
        IdentificationNotificationRequest* last = requests_.back();
        requests_.pop_back();
        last->returnToSender();
    }
    message->returnToSender();
}

// ---------------------------------------------------------------------------
// The GUI thread's side

SoundfilePool::SoundfilePoolImpl::~SoundfilePoolImpl()
{
    for (const Entry& entry : soundfiles_) {
        entry.destroyer->detach();
        statistics_.add(IoStatistics::Soundfile_InstanceCount, -1);
    }
}

SoundfileDestroyer* SoundfilePool::SoundfilePoolImpl::makeDestroyer()
{
    return new (context_.arena()) SoundfileDestroyer(this, context_);
}

void SoundfilePool::SoundfilePoolImpl::add(const Soundfile& soundfile, SoundfileDestroyer* destroyer)
{
    statistics_.add(IoStatistics::Soundfile_InstanceCount, 1);
    soundfiles_.push_back(Entry{soundfile.representation(), destroyer});
}

void SoundfilePool::SoundfilePoolImpl::identify(const Soundfile& soundfile)
{
    statistics_.add(IoStatistics::SoundfilePool_SoundfileIdentificationsRequested, 1);
    port_.sendRoundTrip(new (context_.arena()) LoadSoundfileInfoMessage(
        *operator_, Win32File::create(context_.arena()), soundfile));
}

void SoundfilePool::SoundfilePoolImpl::remove(SoundfileRepresentation* representation)
{
    auto i = std::find_if(soundfiles_.begin(), soundfiles_.end(),
                          [&](const Entry& entry) { return entry.representation == representation; });
    if (i == soundfiles_.end())
        return;
    soundfiles_.erase(i);
    statistics_.add(IoStatistics::Soundfile_InstanceCount, -1);
}

SoundfilePool::SoundfilePool(IoScheduler& scheduler, ActiveMessagePort& guiPort)
    : impl_(new SoundfilePoolImpl(scheduler, guiPort))
{
}

SoundfilePool::~SoundfilePool()
{
    impl_->port_.receiveReturned();
    impl_->port_.sendRoundTrip(new (impl_->context_.arena()) TerminateMessage(impl_));
}

Soundfile SoundfilePool::soundfile(const PortableFilePath& path)
{
    if (path.isEmpty())
        return Soundfile();
    impl_->port_.receiveReturned();
    Soundfile found = impl_->find(path);
    if (!found.isNull()) {
        // A file that could not be opened may have been put back or made
        // readable since; whoever asks for it now (locating it, dropping it)
        // must find it, and the document's handle with it.
        if (impl_->isMissingButOnDisk(found)) {
            found.resetForPath(path);
            impl_->identify(found);
        }
        return found;
    }

    SoundfileDestroyer* destroyer = impl_->makeDestroyer();
    Soundfile soundfile = Soundfile::createForReading(path, destroyer);
    impl_->add(soundfile, destroyer);
    impl_->identify(soundfile);
    return soundfile;
}

Soundfile SoundfilePool::createSoundfile(const PortableFilePath& path, double sampleRate, int channelCount,
                                         int sampleFormat, const SoundfileFormat& format)
{
    if (path.isEmpty())
        return Soundfile();
    if (impl_->contains(path))
        throw SoundfileCurrentlySuppliedException(path.toNativePath());
    impl_->port_.receiveReturned();
    SoundfileDestroyer* destroyer = impl_->makeDestroyer();
    Soundfile soundfile =
        Soundfile::createForCreation(path, destroyer, format, sampleRate, channelCount, sampleFormat);
    impl_->add(soundfile, destroyer);
    return soundfile;
}

bool SoundfilePool::contains(const PortableFilePath& path) const
{
    return !path.isEmpty() && impl_->contains(path);
}

void SoundfilePool::relocateSoundfile(Soundfile& soundfile, const PortableFilePath& path)
{
    VL_ASSERT_MSG(!path.isEmpty(), "!path.isEmpty()");
    soundfile.resetForPath(path);
    impl_->port_.receiveReturned();
    impl_->identify(soundfile);
}

int SoundfilePool::soundfileCount() const
{
    return int(impl_->soundfiles_.size());
}

Soundfile SoundfilePool::soundfileAt(int index) const
{
    VL_ASSERT(index >= 0 && std::size_t(index) < impl_->soundfiles_.size());
    return Soundfile::acquireIfAlive(impl_->soundfiles_[std::size_t(index)].representation);
}

SoundfileFormatIdentifier& SoundfilePool::identifier()
{
    return *impl_->operator_;
}
