// The time from process start to the main window's first paint, for the
// real `velmora` beside a minimal Qt main window program
// (velmora_minimal_main_window), both started the same way on an Xvfb of
// this benchmark's own (1024x768x24).
//
// How a paint is seen, without touching either program: the benchmark is an
// X client of the same server. Before a program starts it asks for the
// server's DAMAGE reports on the root window (raw rectangles: every drawing
// into any window, as it happens) and for the creation and mapping of
// top-level windows. The first paint is the first damage, after the window
// whose name contains "Untitled" was mapped, that falls inside that window.
// Both toolkit windows have no background, so mapping alone draws nothing;
// the damage is the program's own pixels arriving. The clock runs from just
// before the process is spawned to the moment the damage report is read.
//
// Started the same way: the same environment for both, with a temporary
// XDG_CONFIG_HOME, XDG_DATA_HOME and XDG_CACHE_HOME, a session bus address
// that does not answer, and JACK_NO_START_SERVER=1. The program's start-up
// settings have audio off (its own first-start default is audio on), so no
// audio device is opened and nothing waits on one; no JACK server runs.
// Each program is ended by asking its window to close (WM_DELETE_WINDOW),
// as a window manager's close button does.
//
// Checks before timing: for each program, its window is found and fills the
// screen, its first paint is seen and the window's pixels (XGetImage) read
// at once hold at least two colours (the damage was the program's drawing,
// not a cleared background), and half a second later at least three:
// really painted, not a blank or cleared area. A timed round that sees no paint ends the run too.
// Rounds alternate which program goes first; figures are medians. Target:
// velmora at most 3 times the minimal window's time.

#include "Portable/Settings/StartupActionsSettings.h"
#include "Support/Median.h"
#include "Win32/Settings/Win32Registry.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int rounds = 9;
constexpr int screenWidth = 1024;
constexpr int screenHeight = 768;
constexpr auto paintDeadline = std::chrono::seconds(30);

[[noreturn]] void fail(const std::string& why)
{
    std::fprintf(stderr, "first paint bench: %s\n", why.c_str());
    std::exit(1);
}

using benchstats::median;

pid_t spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
            const posix_spawn_file_actions_t* actions = nullptr)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& entry : environment)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], actions, nullptr, argv.data(), envp.data()) != 0)
        fail("cannot start " + arguments[0]);
    return pid;
}

// Waits for the process to end, at most the given time; kills it after.
void reap(pid_t pid, std::chrono::milliseconds patience)
{
    const Clock::time_point end = Clock::now() + patience;
    int status = 0;
    while (Clock::now() < end) {
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::fprintf(stderr, "first paint bench: process %d did not end when asked; killed\n", static_cast<int>(pid));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
}

// An Xvfb of the benchmark's own, on the first free display number.
class VirtualDisplay
{
public:
    VirtualDisplay()
    {
        int ends[2];
        if (::pipe(ends) != 0)
            fail("no pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, ends[0]);
        const std::string size = std::to_string(screenWidth) + "x" + std::to_string(screenHeight) + "x24";
        pid_ = spawn({"Xvfb", "-displayfd", std::to_string(ends[1]), "-screen", "0", size, "-nolisten", "tcp"},
                     std::vector<std::string>(environ, environ + countEnvironment()), &actions);
        posix_spawn_file_actions_destroy(&actions);
        ::close(ends[1]);
        std::string number;
        char c = 0;
        while (::read(ends[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(ends[0]);
        if (number.empty())
            fail("Xvfb did not start (install xvfb: scripts/setup.sh)");
        name_ = ":" + number;
    }
    ~VirtualDisplay()
    {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    const std::string& name() const { return name_; }

private:
    static std::size_t countEnvironment()
    {
        std::size_t count = 0;
        while (environ[count] != nullptr)
            ++count;
        return count;
    }
    pid_t pid_ = 0;
    std::string name_;
};

int ignoreErrors(Display*, XErrorEvent*)
{
    // A window that went away between its report and a question about it.
    return 0;
}

// What one start showed: the time to the first paint, the window, its size.
struct Paint
{
    double seconds = 0.0;
    Window window = 0;
    int width = 0;
    int height = 0;
};

// The benchmark's own connection to the server, watching for paints.
class PaintWatcher
{
public:
    explicit PaintWatcher(const std::string& displayName)
    {
        display_ = XOpenDisplay(displayName.c_str());
        if (display_ == nullptr)
            fail("cannot open display " + displayName);
        XSetErrorHandler(ignoreErrors);
        int error = 0;
        if (!XDamageQueryExtension(display_, &damageEventBase_, &error))
            fail("the X server has no DAMAGE extension");
        root_ = DefaultRootWindow(display_);
        XSelectInput(display_, root_, SubstructureNotifyMask);
        damage_ = XDamageCreate(display_, root_, XDamageReportRawRectangles);
        XSync(display_, False);
    }
    ~PaintWatcher()
    {
        XDamageDestroy(display_, damage_);
        XCloseDisplay(display_);
    }

    // Throws away what was reported so far (the previous program's end).
    void drain()
    {
        XSync(display_, False);
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
        }
    }

    // The first paint of the window named "Untitled..." after start; nothing
    // when none came before the deadline.
    std::optional<Paint> waitForFirstPaint(Clock::time_point start)
    {
        Window window = 0;
        XRectangle area{};
        const Clock::time_point deadline = start + paintDeadline;
        while (Clock::now() < deadline) {
            if (XPending(display_) == 0) {
                pollfd descriptor{ConnectionNumber(display_), POLLIN, 0};
                ::poll(&descriptor, 1, 50);
                continue;
            }
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == MapNotify && window == 0 && isMainWindow(event.xmap.window)) {
                XWindowAttributes attributes{};
                if (XGetWindowAttributes(display_, event.xmap.window, &attributes) == 0)
                    continue;
                window = event.xmap.window;
                area = {static_cast<short>(attributes.x), static_cast<short>(attributes.y),
                        static_cast<unsigned short>(attributes.width), static_cast<unsigned short>(attributes.height)};
            } else if (event.type == damageEventBase_ + XDamageNotify && window != 0) {
                const auto& damage = reinterpret_cast<const XDamageNotifyEvent&>(event);
                if (damage.area.width > 0 && damage.area.height > 0 && overlaps(damage.area, area)) {
                    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
                    return Paint{seconds, window, area.width, area.height};
                }
            }
        }
        return std::nullopt;
    }

    // How many colours the window shows now (up to 16 counted).
    int coloursIn(const Paint& paint)
    {
        XImage* image = XGetImage(display_, paint.window, 0, 0, static_cast<unsigned>(paint.width),
                                  static_cast<unsigned>(paint.height), AllPlanes, ZPixmap);
        if (image == nullptr)
            return 0;
        std::set<unsigned long> colours;
        for (int y = 0; y < paint.height && colours.size() < 16; y += 3)
            for (int x = 0; x < paint.width && colours.size() < 16; x += 3)
                colours.insert(XGetPixel(image, x, y));
        XDestroyImage(image);
        return static_cast<int>(colours.size());
    }

    // Asks the window to close as a window manager's close button does.
    void askToClose(Window window)
    {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, window, False, NoEventMask, &event);
        XFlush(display_);
    }

private:
    bool isMainWindow(Window window)
    {
        char* name = nullptr;
        if (XFetchName(display_, window, &name) == 0 || name == nullptr)
            return false;
        const bool named = std::strstr(name, "Untitled") != nullptr;
        XFree(name);
        return named;
    }

    static bool overlaps(const XRectangle& a, const XRectangle& b)
    {
        return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
    }

    Display* display_ = nullptr;
    Window root_ = 0;
    Damage damage_ = 0;
    int damageEventBase_ = 0;
};

struct Bench
{
    std::string root;
    std::vector<std::string> environment;

    explicit Bench(const std::string& displayName)
    {
        std::string pattern = (fs::temp_directory_path() / "velmora-first-paint-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            fail("cannot make a temporary folder");
        root = pattern;
        for (const char* folder : {"/config", "/data", "/cache"})
            fs::create_directories(root + folder);

        // The program reads its settings from XDG_CONFIG_HOME/velmora.
        Win32Registry::setSettingsFolder(root + "/config/velmora");
        StartupActionsSettings startup;
        startup.setEnableAudio(false);
        writeStartupActionsSettings(startup);
        Win32Registry::setSettingsFolder(std::string());

        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string text = *entry;
            const std::string key = text.substr(0, text.find('='));
            if (key != "DISPLAY" && key != "WAYLAND_DISPLAY" && key != "QT_QPA_PLATFORM" &&
                key != "VELMORA_CONFIG_DIR" && key.rfind("XDG_", 0) != 0 && key != "DBUS_SESSION_BUS_ADDRESS")
                environment.push_back(text);
        }
        environment.insert(environment.end(),
                           {"DISPLAY=" + displayName, "QT_QPA_PLATFORM=xcb", "XDG_CONFIG_HOME=" + root + "/config",
                            "XDG_DATA_HOME=" + root + "/data", "XDG_CACHE_HOME=" + root + "/cache",
                            "DBUS_SESSION_BUS_ADDRESS=unix:path=" + root + "/no-session-bus",
                            "JACK_NO_START_SERVER=1"});
    }
    ~Bench() { fs::remove_all(root); }

    // One start of the program to its first paint, then its end. With check,
    // the window's size and pixels are checked first.
    Paint start(PaintWatcher& watcher, const char* program, bool check) const
    {
        watcher.drain();
        // Output goes to a log: a program's messages must not stall it.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string log = root + "/program.log";
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        const Clock::time_point started = Clock::now();
        const pid_t pid = spawn({program}, environment, &actions);
        posix_spawn_file_actions_destroy(&actions);
        const std::optional<Paint> paint = watcher.waitForFirstPaint(started);
        if (!paint) {
            ::kill(pid, SIGKILL);
            reap(pid, std::chrono::milliseconds(5000));
            fail(std::string("no first paint of a window named Untitled from ") + program + " (see " + log + ")");
        }
        if (check) {
            // What the first damage left: the program's pixels, not a
            // cleared area (which would mean the window had a background
            // the server painted at its mapping).
            const int first = watcher.coloursIn(*paint);
            if (first < 2)
                fail(std::string(program) + ": the first damage left one colour; it was not the program's paint");
            if (paint->width != screenWidth || paint->height != screenHeight)
                fail(std::string(program) + ": the window is " + std::to_string(paint->width) + "x" +
                     std::to_string(paint->height) + ", not the screen");
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            const int colours = watcher.coloursIn(*paint);
            if (colours < 3)
                fail(std::string(program) + ": the window shows " + std::to_string(colours) +
                     " colour(s); it was not painted");
            std::printf("  checked %s: %dx%d, first paint after %.1f ms showing %d+ colours, %d+ colours later\n",
                        fs::path(program).filename().c_str(), paint->width, paint->height, 1e3 * paint->seconds,
                        first, colours);
        }
        watcher.askToClose(paint->window);
        reap(pid, std::chrono::milliseconds(10000));
        return *paint;
    }
};

} // namespace

int main()
{
    const VirtualDisplay server;
    PaintWatcher watcher(server.name());
    const Bench bench(server.name());

    std::printf("first paint under Xvfb %dx%d, medians of %d interleaved rounds (wall clock from spawn)\n",
                screenWidth, screenHeight, rounds);
    // Checks before timing (these starts also warm the file caches).
    bench.start(watcher, VELMORA_PROGRAM, true);
    bench.start(watcher, MINIMAL_MAIN_WINDOW_PROGRAM, true);

    std::vector<double> program, minimal;
    for (int round = 0; round < rounds; ++round) {
        if (round % 2 == 0) {
            program.push_back(bench.start(watcher, VELMORA_PROGRAM, false).seconds);
            minimal.push_back(bench.start(watcher, MINIMAL_MAIN_WINDOW_PROGRAM, false).seconds);
        } else {
            minimal.push_back(bench.start(watcher, MINIMAL_MAIN_WINDOW_PROGRAM, false).seconds);
            program.push_back(bench.start(watcher, VELMORA_PROGRAM, false).seconds);
        }
    }
    const double ratio = median(program) / median(minimal);
    std::printf("  velmora              %8.1f ms   minimal Qt main window %8.1f ms   ratio %.2f (target <= 3) %s\n",
                1e3 * median(program), 1e3 * median(minimal), ratio, ratio <= 3.0 ? "met" : "NOT MET");
    return 0;
}
