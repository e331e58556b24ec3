// The program's application, started by a test as a user starts the program,
// that runs the enable-JACK wizard's probe over its real engine; the audio
// library's initialisation can be made to stop inside that probe and wait
// there to be killed, as a driver that hangs makes the program stop.
//
// usage: wizard_probe_child FOLDER start|probe|hold
// FOLDER is the settings folder. Every mode starts the application, prints
// "host api: " + the display name of the host API its audio settings chose
// (or "(none)") and "jack enabled: 0|1", then:
//   start  ends the application.
//   probe  runs the wizard, clicks Next and, once the probe returned,
//          Finish; prints "wizard answered: 0|1" and ends the application.
//   hold   runs the wizard and clicks Next; the audio library's
//          initialisation inside the probe prints "inside the probe" and
//          never returns.
// Run with QT_QPA_PLATFORM=offscreen.

#include "Portable/Application/Core/VelmoraApplication.h"
#include "Portable/Application/PortAudioAudioStreamController.h"
#include "Portable/Application/RealTimeEngine.h"
#include "Portable/Settings/AsioEnabled.h"
#include "Portable/Settings/AudioSettings.h"
#include "Portable/Settings/HostApiSpecificAudioSettings.h"
#include "Qt/Dialogs/EnableAsioWizard.h"
#include "Win32/Settings/Win32Registry.h"

#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPushButton>

#include <portaudio.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

namespace {

bool holdInProbe = false;
int initialisations = 0;

// Clicks the wizard's Next (later Finish) button each time the wizard shows
// it enabled, until the wizard has gone.
void clickThroughWizard()
{
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [] {
        auto* wizard = qobject_cast<EnableAsioWizard*>(QApplication::activeModalWidget());
        if (wizard == nullptr)
            return;
        auto* next = wizard->findChild<QPushButton*>(QStringLiteral("nextButton"));
        if (next != nullptr && next->isEnabled())
            next->click();
    });
    timer->start(50);
}

} // namespace

// The linker sends the application's calls of the audio library's
// initialisation here (--wrap).
extern "C" PaError __real_Pa_Initialize(void);
extern "C" PaError __wrap_Pa_Initialize(void)
{
    // The first initialisation is the launch's; the next is the probe's.
    if (holdInProbe && ++initialisations > 1) {
        std::printf("inside the probe\n");
        std::fflush(stdout);
        for (;;)
            ::pause();
    }
    return __real_Pa_Initialize();
}

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    const std::string mode = argv[2];
    if (mode != "start" && mode != "probe" && mode != "hold")
        return 2;
    Win32Registry::setSettingsFolder(argv[1]);
    holdInProbe = mode == "hold";
    QApplication application(argc, argv);
    VelmoraApplication* velmora = VelmoraApplication::create();
    if (velmora == nullptr || RealTimeEngine::instance() == nullptr)
        return 3;

    PortAudioAudioStreamController& controller = RealTimeEngine::instance()->streamController();
    AudioSettings* settings = controller.currentSettings();
    const HostApiSpecificAudioSettings* chosen = settings->selectedHostApiSettings();
    std::printf("host api: %s\n", chosen != nullptr ? chosen->hostApiDisplayName().c_str() : "(none)");
    controller.releaseSettings(settings);
    std::printf("jack enabled: %d\n", asioEnabled() ? 1 : 0);
    std::fflush(stdout);

    if (mode != "start") {
        clickThroughWizard();
        const bool answered = execEnableAsioWizard(nullptr);
        std::printf("wizard answered: %d\n", answered ? 1 : 0);
        std::fflush(stdout);
    }
    delete velmora;
    return 0;
}
