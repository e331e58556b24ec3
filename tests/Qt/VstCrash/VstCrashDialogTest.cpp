// The plug-in crash dialog in its two forms (with gallery pictures), its copy
// button, the displayer that turns queued crashes of real plug-in instances
// into one dialog each, and a fault in a plug-in's code outside the guarded
// calls, which ends the program after its emergency copy and report.

#include "Qt/VstCrash/VstCrashDialogs.h"
#include "Qt/VstCrash/VstCrashGuard.h"
#include "Qt/VstCrash/VstCrashInformationDialog.h"

#include "Portable/Application/RealTimeEngine.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/Settings/AppearanceSettings.h"
#include "Support/AppearanceSchemes.h"
#include "Support/DiesOfFault.h"
#include "Support/ScratchFolder.h"
#include "Support/XvfbServerNumber.h"
#include "VST/Plugins/TestPluginFaults.h"
#include "VST/VstCrashNotification.h"
#include "VST/VstFaultGuard.h"
#include "VST/VstSPTestSupport.h"

#include <QtCore/QDir>
#include <QtCore/QTimer>
#include <QtGui/QClipboard>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include <csignal>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace {

// Turns the fault on through the function the plug-in library itself exports, so the switch is set
// in the same loaded module that runs the instance. A caller that names no opcode passes -1. The
// assertions return from this helper only: after a failed lookup the calling test goes on with no
// fault set.
void setFault(AEffect* effect, TestPluginFault fault, TestPluginCall call, int32_t opcode = -1)
{
    // RTLD_NOLOAD gives a handle only when the library is already in the process, so an instance
    // of the plug-in has to exist before this is called. Without one the handle is null and the
    // assertion reports it, instead of a fresh load hiding the mistake.
    void* handle = dlopen(VELMORA_TEST_GAIN_PLUGIN, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    auto setFaultProc = reinterpret_cast<TestPluginSetFaultProc>(dlsym(handle, kTestPluginSetFaultSymbol));
    ASSERT_NE(setFaultProc, nullptr);
    setFaultProc(effect, TestPluginFaultSwitch{fault, call, opcode});
    // Even with RTLD_NOLOAD a successful dlopen adds a reference. This gives back that one and
    // leaves the reference held for the instance.
    dlclose(handle);
}

// Returns the bytes as they are on disk. A file that cannot be opened gives an empty string, so a
// missing file shows up as a failed comparison in the test that reads it.
std::string fileText(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// A folder of the build whose name does not change between the death test's
// parent and child.
class FixedFolder
{
public:
    // Empties the folder at the start and leaves it in place at the end, as there is no destructor
    // to remove it. In a death test the parent makes the folder first, the child makes it afresh
    // when it runs the test again, and the parent then reads what the child wrote.
    explicit FixedFolder(const std::string& name) : path_(std::string(VELMORA_TEST_SCRATCH_DIR) + "/" + name)
    {
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// What the runner saw of each dialog shown.
struct ShownDialog
{
    QString message;
    QString report;
};

// Puts a recording function in place of the one that runs the dialog, so no test waits for
// somebody to close a window. Both that function and the crash listener are global, which is why
// the fixture resets them after each test.
class VstCrashDialogTest : public ::testing::Test
{
protected:
    // The calling thread takes the GUI role and the fault guard is installed before any test makes
    // a plug-in fault.
    void SetUp() override
    {
        setGuiThreadIdentity(std::this_thread::get_id());
        VstFaultGuard::install();
        setVstCrashDialogRunner([this](VstCrashInformationDialog& dialog) {
            // The texts are taken out here because the dialog is only lent to the runner for the
            // length of the call.
            shown_.push_back({dialog.messageLabel->text(), dialog.crashInformationTextEdit->toPlainText()});
        });
    }
    void TearDown() override
    {
        // The runner set in SetUp holds this fixture's address, so it must not outlast the test.
        setVstCrashDialogRunner({});
        // A test may have stored the address of an adapter that lived in its own body. Clearing
        // the pointer keeps the next crash from being announced to an object that is gone.
        vstCrashListener.store(nullptr);
    }

    // Gives null, with a failure already recorded, when the patch does not create a plug-in
    // instance; callers assert on the result before they use it. The name set here is the one the
    // instance form of the dialog shows.
    VstSP* makeGain(const char* name)
    {
        auto* sp = dynamic_cast<VstSP*>(patch_.createContraption(gain_.index()));
        EXPECT_NE(sp, nullptr);
        if (sp != nullptr)
            sp->setName(name);
        return sp;
    }

    // Crashes the instance in processReplacing on a thread in the audio role,
    // as a block of the engine would.
    static void crashInProcess(VstSP& sp)
    {
        // Set before the thread starts, so the switch is already in place when the block is
        // processed.
        setFault(sp.effect(), TestPluginFault::nullWrite, TestPluginCall::processReplacing);
        std::thread audio([&] {
            // The role is claimed from inside the new thread because it goes by the id of the
            // thread that runs the block.
            setAudioThreadIdentity(std::this_thread::get_id());
            std::vector<float> left(64), right(64);
            // The same two buffers of 64 samples serve as input and output, so the block is
            // processed in place.
            float* buffers[2] = {left.data(), right.data()};
            // The guarded call returns false for a crash. The listener is loaded once into a
            // local, so the pointer tested for null is the one that is called; in tests that store
            // no listener the crash is just recorded in the instance.
            if (!sp.plugin().processReplacing(buffers, buffers, 64)) {
                // As the processing path does: announced, not thrown.
                if (VstPluginAsychronousCrashListener* listener = vstCrashListener.load())
                    listener->crashed(sp.effect(), sp.plugin().crashRecord());
            }
            // An empty id matches no running thread. Left as it was, the audio role would stay
            // with a finished thread, whose id the system may give to a later one.
            setAudioThreadIdentity(std::thread::id());
        });
        // The lambda refers to the instance by reference, so the thread has to end before this
        // returns. After the join the caller can read the crash state without a race.
        audio.join();
    }

    VLPatch patch_;
    // Its index tells the patch which kind of contraption to create.
    vsptest::TestPluginBuilder gain_{"Plugins.TestGain", VELMORA_TEST_GAIN_PLUGIN};
    // One entry for each dialog the runner was given, in the order they came.
    std::vector<ShownDialog> shown_;
};

// Crashes one instance and shows it four times: two schemes, each with the instance form and then
// the module form. The entries of shown_ are therefore dark instance, dark module, light instance
// and light module, and the text checks at the end use the first two.
TEST_F(VstCrashDialogTest, TheFormHasItsPartsAndBothFormsGoToTheGallery)
{
    VstSP* sp = makeGain("Lead Gain");
    ASSERT_NE(sp, nullptr);
    crashInProcess(*sp);
    ASSERT_FALSE(sp->isHealthy());
    std::ostringstream moduleReport;

    const QString folder = QStringLiteral(VELMORA_GALLERY_DIR "/vst-crash");
    ASSERT_TRUE(QDir().mkpath(folder));
    for (int scheme : {AppearanceSettings::DARK_COLOUR_SCHEME, AppearanceSettings::LIGHT_COLOUR_SCHEME}) {
        useColourScheme(scheme);
        const QString suffix = QStringLiteral("-%1.png").arg(QString::fromLatin1(schemeName(scheme)));
        // The runner captures the loop's variables by reference, so it is set again in each round
        // and must not be called once that round is over.
        for (bool moduleForm : {false, true}) {
            // The runner shows the real dialog, non-modally, for its picture.
            setVstCrashDialogRunner([&](VstCrashInformationDialog& dialog) {
                EXPECT_EQ(dialog.objectName(), "VstCrashInformationDialog");
                EXPECT_EQ(dialog.windowTitle(), "Velmora");
                EXPECT_EQ(dialog.windowModality(), Qt::ApplicationModal);
                EXPECT_TRUE(dialog.crashInformationTextEdit->isReadOnly());
                EXPECT_EQ(dialog.crashInformationTextEdit->font().family(), "Liberation Mono");
                EXPECT_EQ(dialog.crashInformationTextEdit->textInteractionFlags(), Qt::TextSelectableByMouse);
                // Qt lets an auto-default button in a dialog answer the Enter key, so this has to
                // be off for Enter not to press Copy.
                EXPECT_FALSE(dialog.copyCrashInformationToClipboardButton->autoDefault());
                EXPECT_EQ(dialog.gridLayout->spacing(), 10);
                EXPECT_EQ(dialog.hboxLayout->spacing(), 6);
                // The style's warning icon replaces the label's text.
                EXPECT_FALSE(dialog.iconLabel->pixmap().isNull());
                // The label is sized to its picture, so its size must equal the size it asks for.
                EXPECT_EQ(dialog.iconLabel->size(), dialog.iconLabel->sizeHint());
                dialog.show();
                // Showing only queues part of the work; layout and painting are settled here
                // before the picture is taken.
                QApplication::processEvents();
                const QString path = folder + (moduleForm ? QStringLiteral("/module") : QStringLiteral("/instance")) + suffix;
                EXPECT_TRUE(dialog.grab().toImage().save(path)) << path.toStdString();
                shown_.push_back({dialog.messageLabel->text(), dialog.crashInformationTextEdit->toPlainText()});
            });
            if (moduleForm) {
                // An empty record is enough here: the module form is expected to name no plug-in
                // function, which is checked at the end.
                const VstFaultRecord fault{};
                // The entry point is an address within the plug-in's module, and the module's
                // instances are found by it. The one instance has already crashed, and by the
                // second scheme has been marked before, yet it must still be counted.
                ASSERT_GT(markVstInstancesOfModuleCrashed(reinterpret_cast<const void*>(sp->plugin().entryPoint()),
                                                          fault),
                          0);
                // Takes no arguments, so the marking above has to come first.
                showVstModuleCrashDialog();
            } else {
                showVstCrashInformationDialog(*sp);
            }
        }
    }
    // The indexes below rely on this count, so a wrong one ends the test here.
    ASSERT_EQ(shown_.size(), 4U);
    EXPECT_EQ(shown_[0].message,
              "The VST plugin Lead Gain crashed and has been disabled.\nYou may wish to save this document under a "
              "different name and restart Velmora.\n\nFurther details of the crash are provided below. Please "
              "inform the plugin's developer of the problem.");
    EXPECT_TRUE(shown_[0].report.startsWith("VST Plugin Crash Information\nFile Name: " VELMORA_TEST_GAIN_PLUGIN));
    EXPECT_TRUE(shown_[0].report.contains("VST Function : processReplacing"));
    // The module form names the plug-in's type, TestGain, where the instance form gave the name
    // Lead Gain.
    EXPECT_TRUE(shown_[1].message.startsWith(
        "One or more VST plugins of type TestGain crashed and have been disabled.\nYou may wish"))
        << shown_[1].message.toStdString();
    EXPECT_TRUE(shown_[1].report.contains("Fault occurred in windows message handler."));
    EXPECT_FALSE(shown_[1].report.contains("VST Function"));
}

// The checks sit in the runner, as the dialog exists only while it is being shown.
TEST_F(VstCrashDialogTest, CopyTakesTheWholeReportAndLeavesNoSelection)
{
    setVstCrashDialogRunner([](VstCrashInformationDialog& dialog) {
        dialog.show();
        QTextCursor part(dialog.crashInformationTextEdit->document());
        part.setPosition(4);
        // Keeping the anchor at 4 while the position moves to 12 selects eight characters. With a
        // part selected, a copy that took just the selection would differ from the whole text.
        part.setPosition(12, QTextCursor::KeepAnchor);
        dialog.crashInformationTextEdit->setTextCursor(part);
        // A known text goes in first, so a button that did nothing cannot pass on what an earlier
        // test left in the clipboard.
        QApplication::clipboard()->setText(QStringLiteral("before"));
        QTest::mouseClick(dialog.copyCrashInformationToClipboardButton, Qt::LeftButton);
        EXPECT_EQ(QApplication::clipboard()->text(), dialog.crashInformationTextEdit->toPlainText());
        EXPECT_FALSE(dialog.crashInformationTextEdit->textCursor().hasSelection());
        // Read-only: typing changes nothing.
        const QString before = dialog.crashInformationTextEdit->toPlainText();
        QTest::keyClicks(dialog.crashInformationTextEdit, QStringLiteral("xyz"));
        EXPECT_EQ(dialog.crashInformationTextEdit->toPlainText(), before);
    });
    VstSP* sp = makeGain("Copied");
    ASSERT_NE(sp, nullptr);
    crashInProcess(*sp);
    showVstCrashInformationDialog(*sp);
}

// Follows a crash along its whole path: the thread in the audio role calls the adapter, the
// adapter puts the crash in the queue, and the displayer takes it out on the GUI thread while
// events are handled.
TEST_F(VstCrashDialogTest, TheDisplayerShowsOneDialogPerCrashAndNoneForADeletedInstance)
{
    // Declared before the displayer and the adapter, which both refer to it, so it is destroyed
    // after them.
    VstCrashQueue queue;
    VstCrashErrorDisplayer displayer(queue);
    VstCrashNotificationAdapter adapter(queue);
    // From here on crashInProcess announces its crashes to the queue.
    vstCrashListener.store(&adapter);

    VstSP* first = makeGain("First");
    VstSP* second = makeGain("Second");
    VstSP* deleted = makeGain("Deleted");
    ASSERT_TRUE(first != nullptr && second != nullptr && deleted != nullptr);
    crashInProcess(*first);
    // Crashed between the other two, so its entry lies in the middle of the queue and skipping it
    // must not lose the one behind it.
    crashInProcess(*deleted);
    crashInProcess(*second);
    // A second fault of a crashed instance is not announced again.
    crashInProcess(*first);
    // No events have been handled since the crashes, so the entry of this instance is still
    // waiting when the instance goes.
    patch_.destroyContraption(deleted);
    // Runs the event loop for three polling periods, long enough for the displayer's timer to come
    // round.
    QTest::qWait(3 * VstCrashErrorDisplayer::pollMilliseconds);
    ASSERT_EQ(shown_.size(), 2U);
    EXPECT_TRUE(shown_[0].message.startsWith("The VST plugin First crashed"));
    EXPECT_TRUE(shown_[1].message.startsWith("The VST plugin Second crashed"));

    // The queue holds a fixed number; more crashes than that are dropped,
    // never block.
    for (std::size_t i = 0; i < VstCrashQueue::capacity + 5; ++i)
        adapter.crashed(second->effect(), second->plugin().crashRecord());
    // Called directly instead of waiting for the timer. No events ran during the loop above, so
    // nothing was taken out while the queue was being filled.
    displayer.drain();
    // Of the capacity + 5 announcements five are dropped. Those that were queued give a dialog
    // each, although they all name the same instance.
    EXPECT_EQ(shown_.size(), 2U + VstCrashQueue::capacity);
}

// Runs a separate program with the dialog under an X server of its own, where xclip asks for the
// clipboard as any other client would. The script leaves its results as files in the folder, and
// the test compares those.
TEST(VstCrashDialogWithXclip, AnotherProgramReadsTheWholeReport)
{
    // The shell's status is nonzero when either tool is absent, and the test is then skipped, not
    // failed.
    if (std::system("command -v xvfb-run >/dev/null && command -v xclip >/dev/null") != 0)
        GTEST_SKIP() << "xvfb-run and xclip are not installed (scripts/setup.sh)";
    const FixedFolder folder("xclip");
    // With -a xvfb-run looks for a free server number, starting from the one given by -n. The
    // paths are put in single quotes for the shell, so spaces in them do no harm.
    std::string command =
        "env QT_QPA_PLATFORM=xcb xvfb-run -a -n " + testsupport::xvfbServerNumber() + " -s '-nolisten tcp' '";
    command.append(VELMORA_TEST_SOURCE_ROOT).append("/Qt/VstCrash/crash_dialog_with_xclip.sh' '");
    command.append(VELMORA_CRASH_DIALOG_CLIPBOARD_PEER).append("' '").append(folder.path()).append("' > '");
    command.append(folder.path()).append("/run.log' 2>&1");
    ASSERT_EQ(std::system(command.c_str()), 0) << fileText(folder.path() + "/run.log");
    const std::string report = fileText(folder.path() + "/report.txt");
    // Searching backwards from position 0 can match only at the very start, so this is a test for
    // a prefix.
    EXPECT_EQ(report.rfind("VST Plugin Crash Information\nFile Name: /usr/lib/vst/peer-plugin.so\n", 0), 0U) << report;
    // The clipboard text must equal the report byte for byte. The report was checked just before,
    // so two missing files cannot pass as equal.
    EXPECT_EQ(fileText(folder.path() + "/copied.txt"), report) << fileText(folder.path() + "/xclip-out.log");
    // The toolkit may say things of its own first.
    const std::string log = fileText(folder.path() + "/copy.log");
    EXPECT_TRUE(log.ends_with("copied\nselection 0\n")) << log;
}

// A plug-in that asks for idle time from inside a call on the GUI thread
// gets 1 and nothing else: an event handled there (a posted document switch,
// a crash to show) could delete the instance that is still calling.
TEST(VstHostIdleTest, AudioMasterIdleInsideAPluginCallHandlesNoPostedEvent)
{
    setGuiThreadIdentity(std::this_thread::get_id());
    VstFaultGuard::install();
    VLPatch patch;
    vsptest::TestPluginBuilder bank("Plugins.TestBank", VELMORA_TEST_BANK_PLUGIN);
    auto* sp = dynamic_cast<VstSP*>(patch.createContraption(bank.index()));
    ASSERT_NE(sp, nullptr);

    // Counts user events and leaves the others to QObject. It declares no signals or slots, so a
    // class local to the test will do.
    class Receiver : public QObject
    {
    public:
        bool event(QEvent* event) override
        {
            if (event->type() != QEvent::User)
                return QObject::event(event);
            ++received;
            return true;
        }
        int received = 0;
    } receiver;
    // Qt takes over the posted event and deletes it after delivery, so it has to come from new.
    QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));
    // The event is already waiting when the plug-in makes its request. A host that handled events
    // inside the call would raise the count to 1 before the next check.
    EXPECT_EQ(vsptest::vendorCall(*sp, 7), 1);
    EXPECT_EQ(receiver.received, 0);
    // Outside the call the same event does arrive, which shows that the zero above meant held
    // back, not lost.
    QCoreApplication::processEvents();
    EXPECT_EQ(receiver.received, 1);
}

TEST(VstEmergencyCopyPathTest, BesideTheDocumentOrInTheDataFolderNeverOverAFile)
{
    testsupport::ScratchFolder scratch("emergency-copy");
    const std::string document = scratch.path() + "/Song.vlh";
    // The document has a folder, so the copy goes there and the data folder given is not used.
    EXPECT_EQ(vstEmergencyCopyPath(document, "/data"), scratch.path() + "/Song (recovered).vlh");
    // The temporary stream closes at the end of the statement, so the file exists by the next call
    // and its name counts as taken.
    std::ofstream(scratch.path() + "/Song (recovered).vlh") << "x";
    EXPECT_EQ(vstEmergencyCopyPath(document, "/data"), scratch.path() + "/Song (recovered 2).vlh");
    // With no document path both parts have a substitute: the name becomes Untitled and the folder
    // is the data folder.
    EXPECT_EQ(vstEmergencyCopyPath("", scratch.path()), scratch.path() + "/Untitled (recovered).vlh");
}

// In a child process: a plug-in's code faults on the GUI thread outside any
// guarded call while the event loop runs. The program saves its copy,
// writes the report and ends with the fault's signal.
void faultOutsideTheGuard(const std::string& folder, bool inPlugin,
                          const std::string& document = std::string())
{
    setGuiThreadIdentity(std::this_thread::get_id());
    VLPatch patch;
    vsptest::TestPluginBuilder gain("Plugins.TestGain", VELMORA_TEST_GAIN_PLUGIN);
    auto* sp = dynamic_cast<VstSP*>(patch.createContraption(gain.index()));
    // An ordinary exit is not the signal the death test expects, so a failed setup cannot pass for
    // the fault.
    if (sp == nullptr)
        std::_Exit(3);
    // Tied to one dispatcher opcode, so the instance can be used as usual until effEditIdle is
    // sent.
    setFault(sp->effect(), TestPluginFault::nullWrite, TestPluginCall::dispatcher, effEditIdle);
    // A timer of zero waits for the event loop, so the fault comes after the crash guard has been
    // set up around it.
    QTimer::singleShot(0, [sp, inPlugin] {
        if (inPlugin) {
            // Unguarded, as a plug-in's own editor window would run.
            AEffect* effect = sp->effect();
            effect->dispatcher(effect, effEditIdle, 0, 0, nullptr, 0.0F);
        } else {
            // With both the pointer and its target volatile, the compiler may neither assume the
            // null value nor drop the write. The faulting instruction then lies in the test
            // program, not in the plug-in.
            volatile int* volatile nowhere = nullptr;
            *nowhere = 1;
        }
    });
    VstCrashRecoveryHooks hooks;
    hooks.dataFolder = folder;
    hooks.documentPath = [document] { return document; };
    // The parent cannot see the child's memory, so each hook leaves a file as its trace.
    hooks.emergencyShutdown = [folder] { std::ofstream(folder + "/shutdown") << "stopped"; };
    hooks.saveEmergencyCopy = [](const std::string& path) {
        std::ofstream out(path);
        out << "<document/>";
        // The stream converts to false when the file could not be opened or written, which tells
        // the caller that this place did not work.
        return static_cast<bool>(out.flush());
    };
    runApplicationWithVstCrashGuard(hooks);
    // Reached only if the loop ends without the fault; the exit code 0 then fails the death test.
    std::_Exit(0);
}

TEST(VstModuleFaultDeathTest, AFaultInAPluginsCodeOutsideTheGuardEndsTheProgramAfterItsCopyAndReport)
{
    // In this style the child starts the program anew instead of going on from a fork, which
    // matters in a process that may already have other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child runs this test again from its start: the folder has a fixed
    // name, made afresh by each.
    const FixedFolder scratch("module-fault");
    // The pattern is matched against what the child wrote to its standard error.
    EXPECT_EXIT(faultOutsideTheGuard(scratch.path(), true), ::testing::KilledBySignal(SIGSEGV),
                "the plug-in TestGain faulted outside a guarded call");
    EXPECT_EQ(fileText(scratch.path() + "/shutdown"), "stopped");
    EXPECT_EQ(fileText(scratch.path() + "/Untitled (recovered).vlh"), "<document/>");
    const std::string report = fileText(scratch.path() + "/crash-report.txt");
    EXPECT_TRUE(isVstModuleCrashReportFile(scratch.path() + "/crash-report.txt"));
    // The file begins with a marker line, the plug-in's type and the path of the saved copy, each
    // on its own line, and the report proper follows. The reader tested below depends on that
    // order.
    EXPECT_EQ(report.rfind(std::string(vstModuleCrashReportMarker) + "\nTestGain\n" + scratch.path() +
                               "/Untitled (recovered).vlh\nVST Plugin Crash Information\nFile Name: " +
                               VELMORA_TEST_GAIN_PLUGIN + "\n",
                           0),
              0U)
        << report;
    EXPECT_NE(report.find("Exception Code: c0000005 (ACCESS_VIOLATION)"), std::string::npos) << report;
    EXPECT_NE(report.find("velmora_test_gain_plugin.so\n"), std::string::npos) << report;
    EXPECT_NE(report.find("Fault occurred in windows message handler.\n"), std::string::npos) << report;
    EXPECT_EQ(report.find("Registers:"), std::string::npos) << report;

    // The module dialog that "--show-crash-report" shows from that file.
    std::vector<ShownDialog> shown;
    // The runner refers to the local list, so it is taken away again right after its single use.
    setVstCrashDialogRunner([&](VstCrashInformationDialog& dialog) {
        shown.push_back({dialog.messageLabel->text(), dialog.crashInformationTextEdit->toPlainText()});
    });
    EXPECT_EQ(showVstModuleCrashReportFile(QString::fromStdString(scratch.path() + "/crash-report.txt")), 0);
    setVstCrashDialogRunner({});
    ASSERT_EQ(shown.size(), 1U);
    // With a copy saved, the message gives its path where the dialog otherwise advises saving
    // under a different name.
    EXPECT_TRUE(shown[0].message.startsWith("One or more VST plugins of type TestGain crashed and have been "
                                            "disabled.\nA copy of the document was saved as " +
                                            QString::fromStdString(scratch.path()) +
                                            "/Untitled (recovered).vlh.\n"))
        << shown[0].message.toStdString();
    EXPECT_TRUE(shown[0].report.startsWith("VST Plugin Crash Information\n"));
}

TEST(VstModuleFaultDeathTest, ACopyThatCannotGoBesideTheDocumentGoesToTheDataFolder)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The document's folder is gone since it was opened (a removed disk, a
    // folder renamed meanwhile): nothing can be written there.
    const FixedFolder scratch("module-fault-gone-folder");
    // The folder "gone" is never created, so the hook's stream cannot open a file there and
    // reports failure.
    const std::string document = scratch.path() + "/gone/Song.vlh";
    EXPECT_EXIT(faultOutsideTheGuard(scratch.path(), true, document), ::testing::KilledBySignal(SIGSEGV),
                "the plug-in TestGain faulted outside a guarded call");
    // The copy keeps the document's own name, Song, and only its folder changes; Untitled is for a
    // program without a document.
    const std::string copy = scratch.path() + "/Song (recovered).vlh";
    EXPECT_EQ(fileText(copy), "<document/>");
    const std::string report = fileText(scratch.path() + "/crash-report.txt");
    // The report has to carry the path that worked, not the one tried first.
    EXPECT_EQ(report.rfind(std::string(vstModuleCrashReportMarker) + "\nTestGain\n" + copy + "\n", 0), 0U)
        << report;
}

TEST(VstModuleFaultDeathTest, AFaultInTheProgramsOwnCodeIsNotAPluginsFault)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const FixedFolder scratch("own-fault");
    EXPECT_EXIT(faultOutsideTheGuard(scratch.path(), false), testsupport::DiesOfFault(SIGSEGV),
                testsupport::faultReport);
    // The folder was emptied at the start, so the absence of both files shows that neither the
    // report nor the shutdown hook was reached.
    EXPECT_FALSE(std::filesystem::exists(scratch.path() + "/crash-report.txt"));
    EXPECT_FALSE(std::filesystem::exists(scratch.path() + "/shutdown"));
}

} // namespace
