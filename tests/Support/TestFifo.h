#pragma once

#include <chrono>
#include <fcntl.h>
#include <functional>
#include <future>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

// A FIFO made at a path for a test, to check that code which opens files by
// name never waits on one for a peer that will not come.
class TestFifo
{
public:
    explicit TestFifo(std::string path) : path_(std::move(path))
    {
        made_ = ::mkfifo(path_.c_str(), 0666) == 0;
    }
    ~TestFifo() { ::unlink(path_.c_str()); }

    TestFifo(const TestFifo&) = delete;
    TestFifo& operator=(const TestFifo&) = delete;

    bool made() const { return made_; }
    const std::string& path() const { return path_; }

    // Runs call on a thread of its own and tells whether it returned by
    // itself. One that is still waiting after a generous grace period is
    // released by opening the FIFO from this side (an open for reading and
    // writing is the peer that any waiting open needs), so that a fault
    // fails the test instead of hanging it; the answer is then false. The
    // call must not throw.
    bool returnsWithoutAPeer(const std::function<void()>& call) const
    {
        std::future<void> done = std::async(std::launch::async, call);
        if (done.wait_for(std::chrono::seconds(20)) == std::future_status::ready) {
            done.get();
            return true;
        }
        const int peer = ::open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        // A call that goes on to read the FIFO sees its end once the peer
        // is gone.
        done.wait_for(std::chrono::seconds(20));
        if (peer >= 0)
            ::close(peer);
        done.wait();
        return false;
    }

private:
    std::string path_;
    bool made_ = false;
};

} // namespace testsupport
