// File > Export as the user runs it, over a document the test writes and
// reads back, on the real disk engine: the export dialog answered through
// its widgets, the sound-file save dialog through its runner, the progress
// dialog's Cancel pressed with the mouse while the GUI thread renders. The
// files are checked with soxi, sox and numpy.

#include "DiskIO/ActiveMessagePort.h"
#include "DiskIO/Soundfile.h"
#include "DiskIO/SoundfileEngine.h"
#include "DiskIO/SoundfilePool.h"
#include "Portable/Application/Document/VLDocument.h"
#include "Portable/Application/ExportToSoundfile.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/Foundation/Factory.h"
#include "Portable/PatchCore/ContraptionFactory.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/SoundfileProperty.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Property/PropertyTableRep.h"
#include "Qt/Dialogs/ExportToSoundFileDialog.h"
#include "Qt/Dialogs/QtExportToSoundfileDialogs.h"
#include "Qt/VLMessageBox.h"
#include "Qt/Widgets/VLNumberEdit.h"
#include "Qt/Win32/SoundfileDialogTestSupport.h"
#include "Qt/Win32/VLWin32SoundfileDialog.h"
#include "Support/LiveSoundChecks.h"
#include "Support/ScratchFolder.h"
#include "Win32/SettingsFolderFixture.h"

#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QProgressDialog>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Peak level given to the tone. A sine with this peak has an RMS of 0.5 / sqrt(2), about 0.3536,
// which is what the level checks compare against.
constexpr double kAmplitude = 0.5;

// Runs the command through the shell and returns its standard output without the trailing line
// ends, so that soxi's "48000" and a newline compares equal to "48000". The exit status is
// dropped: a tool that fails or is not installed shows up as a text that does not match. Standard
// error is left out unless the command itself adds 2>&1.
std::string commandOutput(const std::string& command)
{
    std::string text;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        // Reads at most 255 characters at a time; a longer line comes in pieces that are joined
        // here.
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
            text += buffer;
        ::pclose(pipe);
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

// Gives each test a fresh settings folder, scratch folder, sound-file engine and tone document.
// The dialogs run modally inside runExport, so a test must set up its answers first, with
// answerSaveDialogs and answerExportDialog, and can look at the files as soon as runExport
// returns.
class ExportLiveTest : public SettingsFolderFixture
{
protected:
    void SetUp() override
    {
        // The base comes first, then the engine, then the document; TearDown undoes them the other
        // way round. A fatal failure in here skips the test body, but gtest still calls TearDown,
        // which must therefore cope with a half-finished start.
        SettingsFolderFixture::SetUp();
        folder_ = testsupport::makeScratchFolder("export-live");
        ASSERT_FALSE(folder_.empty());
        SoundfileEngine::initialise();
        document_ = VLDocument::createSingleton();
        writeAndReadDocument();
    }

    void TearDown() override
    {
        // Both hooks outlive a single test, and the runner holds a pointer to this fixture, so
        // they are emptied before the fixture goes.
        setSoundfileDialogRunner({});
        setExportFreeSpaceQuery({});
        // The document goes while the engine still runs, since its properties can hold sound files
        // from the engine's pool.
        VLDocument::deleteSingleton();
        // False when SetUp stopped at the scratch folder, before the engine was initialised.
        if (SoundfileEngine::isInitialised()) {
            SoundfileEngine::guiPort().receiveReturned();
            SoundfileEngine::terminate();
        }
        // Left until the document and the engine are gone, as both work with files in this folder.
        std::filesystem::remove_all(folder_);
        SettingsFolderFixture::TearDown();
    }

    // Creates the contraption in the document's patch, from its type name. Loading the document
    // again replaces the patch's contents, so a pointer from here must not be used after a load;
    // look the contraption up by name instead.
    SignalProcessor* make(const char* type)
    {
        return document_->patch().createContraption(Factory<SignalProcessor>::indexOf(type));
    }

    static void setDouble(SignalProcessor* contraption, const char* name, double value)
    {
        // The cast gives null both for an unknown name and for a property that is not a double, so
        // one assertion covers the two. It leaves this helper alone, not the caller, which goes on
        // to its next line.
        auto* property = dynamic_cast<DoubleProperty*>(contraption->propertyTable().rep().findProperty(name));
        ASSERT_NE(property, nullptr) << name;
        property->setValue(value);
    }

    // A 1 kHz test tone into both sides of the sound output, saved as a
    // document and read back from the file.
    void writeAndReadDocument()
    {
        // The tone's output 0 feeds both inputs of the sound output, so the two channels of an
        // export must carry the same level.
        VLPatch& patch = document_->patch();
        SignalProcessor* tone = make("TestGen");
        SignalProcessor* out = make("SoundOut");
        ASSERT_NE(tone, nullptr);
        ASSERT_NE(out, nullptr);
        setDouble(tone, "Amplitude", kAmplitude);
        setDouble(tone, "Frequency", 1000.0);
        patch.connectAudio(tone, 0, out, 0);
        patch.connectAudio(tone, 0, out, 1);
        const std::string path = folder_ + "/tone.vlh";
        // save() takes no path, so the document must be given its file first.
        document_->setFilePath(PortableFilePath(path.c_str(), PortableFilePath::NATIVE_PATH));
        ASSERT_TRUE(document_->save());
        readDocument();
    }

    // The document read again from its file: the tone starts afresh.
    void readDocument()
    {
        const std::string path = folder_ + "/tone.vlh";
        bool discarded = false;
        // Passes only if the file can be read; the discarded flag is required by the call and not
        // looked at here.
        ASSERT_TRUE(document_->load(PortableFilePath(path.c_str(), PortableFilePath::NATIVE_PATH), discarded));
        ASSERT_TRUE(document_->patch().soundOutExists());
    }

    // The save dialog answered as the user answers it: the name typed, the
    // format's filter and the sample format chosen.
    void answerSaveDialogs(std::vector<std::string> names, bool aiff = false)
    {
        // The runner is called later, from inside runExport, so it keeps its own copy of the
        // names.
        setSoundfileDialogRunner([this, names, aiff](QDialog& dialog) {
            // Counts each opening of the dialog, answered or not, and doubles as the index of the
            // next name. A test that sets new answers must put the count back to 0, or the new
            // list would be entered partway.
            const std::size_t index = saveDialogs_++;
            // Once the names are used up the dialog is cancelled. With one name, a second opening
            // has index 1 and is rejected, which ends the export and leaves the count at 2.
            if (index >= names.size())
                return static_cast<int>(QDialog::Rejected);
            auto& fileDialog = static_cast<QFileDialog&>(dialog);
            dialog.show();
            QApplication::processEvents();
            // The second filter is the AIFF one.
            if (aiff)
                fileDialog.selectNameFilter(fileDialog.nameFilters().at(1));
            soundfiledialogtest::typeName(fileDialog, QString::fromStdString(names[index]));
            // setCurrentIndex alone does not emit activated, which Qt keeps for a choice by the
            // user, so the signal is sent by hand. Entry 1 is the 24-bit format that the first
            // test reads back with soxi.
            if (auto* box = dynamic_cast<VLWin32SoundfileDialog&>(dialog).sampleFormatBox()) {
                box->setCurrentIndex(1);
                emit box->activated(1);
            }
            // accept() can leave the dialog open when it refuses the answer. A dialog still
            // visible after it therefore counts as rejected, and is hidden here so that it does
            // not linger.
            dialog.accept();
            const int result = dialog.isVisible() ? QDialog::Rejected : dialog.result();
            dialog.hide();
            return result;
        });
    }

    // The export dialog answered through its widgets once it is open.
    void answerExportDialog(std::function<void(ExportToSoundFileDialog&)> answer)
    {
        // A zero timer fires once an event loop runs, which is when runExport has the dialog open.
        // It fires a single time, so each export needs its own call, made before runExport.
        QTimer::singleShot(0, [this, answer = std::move(answer)] {
            auto* dialog = qobject_cast<ExportToSoundFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            ++exportDialogs_;
            answer(*dialog);
        });
    }

    // Timed segment from bar 1 of seconds, a fixed tail, 48 kHz.
    static void timedSegment(ExportToSoundFileDialog& dialog, double seconds, double tail)
    {
        // The buttons are clicked rather than set, so that the dialog's own handlers run as they
        // do for the user. The length of the file is duration plus tail: 2.0 and 0.5 seconds at 48
        // kHz make 2.5 * 48000 = 120000 frames.
        dialog.timedSegmentRadioButton->click();
        dialog.startTimeBarsNumberEdit->setValue(1);
        dialog.startTimeBeatsNumberEdit->setValue(1);
        dialog.durationRadioButton->click();
        dialog.durationNumberEdit1->setValue(seconds);
        dialog.preRollNumberEdit1->setValue(0);
        if (tail > 0.0) {
            dialog.fixedTailDurationRadioButton->click();
            dialog.fixedTailDurationNumberEdit1->setValue(tail);
        } else {
            dialog.noTailRadioButton->click();
        }
        dialog.sampleRateComboBox->setCurrentIndex(3);
        // Ok comes last, as it closes the dialog with whatever the widgets hold by then.
        dialog.buttonBox->button(QDialogButtonBox::Ok)->click();
    }

    void runExport()
    {
        // Blocks until the last dialog has closed. The same command_ serves every export of a
        // test. The chooser passes on the two pointers through which the save dialog hands back
        // the sample type and the file format.
        runExportToSoundFile(nullptr, document_->patch(), command_,
                             [](QWidget* parent, int* sampleType, const SoundfileFormat** format) {
                                 return selectSoundFileToSave(parent, QString(), PortableFilePath(), true, nullptr,
                                                              sampleType, format);
                             });
    }

    // Runs the Python checker; the first argument names the comparison and the rest are its files
    // and limits. Callers assert the count of numbers before they index into the result.
    std::vector<double> check(const std::vector<std::string>& arguments)
    {
        return testsupport::numpyPeerNumbers("Qt/Dialogs", "export_check.py", arguments);
    }

    VLDocument* document_ = nullptr;
    std::string folder_;
    ExportToSoundfileCommand command_;
    std::size_t saveDialogs_ = 0;
    int exportDialogs_ = 0;
};

TEST_F(ExportLiveTest, ATestToneBecomesATwentyFourBitWaveAndTheSameAiff)
{
    const std::string wave = folder_ + "/tone.wav";
    answerSaveDialogs({wave});
    // Tail included, this makes the 120000 frames checked below.
    answerExportDialog([](ExportToSoundFileDialog& dialog) { timedSegment(dialog, 2.0, 0.5); });
    runExport();
    EXPECT_EQ(exportDialogs_, 1);
    EXPECT_EQ(saveDialogs_, 1u);
    ASSERT_TRUE(std::filesystem::exists(wave));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    EXPECT_EQ(commandOutput("soxi -r '" + wave + "'"), "48000");
    EXPECT_EQ(commandOutput("soxi -c '" + wave + "'"), "2");
    EXPECT_EQ(commandOutput("soxi -s '" + wave + "'"), "120000");
    EXPECT_EQ(commandOutput("soxi -b '" + wave + "'"), "24");
    EXPECT_EQ(commandOutput("soxi -t '" + wave + "'"), "wav");

    // Past the tone's 20 Hz fade-in.
    const std::vector<double> numbers = check({"tone", wave, "0.5", "2.5"});
    // The numbers are the frequency, then the RMS of the left and of the right channel, which is
    // why the loop below runs over 1 and 2.
    ASSERT_EQ(numbers.size(), 3u);
    EXPECT_NEAR(numbers[0], 1000.0, 0.5);
    // 0.5 / 1.4142 is about 0.3536. The tolerance of 0.05 dB is about 0.6 percent, so levels from
    // roughly 0.3515 to 0.3556 pass.
    const double expected = kAmplitude / std::sqrt(2.0);
    for (int channel = 1; channel <= 2; ++channel)
        EXPECT_NEAR(20.0 * std::log10(numbers[channel] / expected), 0.0, 0.05) << channel;
    // sox measures the same level.
    const std::string stat = commandOutput("sox '" + wave + "' -n trim 0.5 remix 1 stat 2>&1 | grep 'RMS     amplitude'");
    // sox writes its statistics to standard error, hence the 2>&1 in the command. A blank in the
    // scan format matches any run of blanks, so the single spaces here match sox's padded columns.
    double soxRms = 0.0;
    ASSERT_EQ(std::sscanf(stat.c_str(), "RMS amplitude: %lf", &soxRms), 1) << stat;
    EXPECT_NEAR(20.0 * std::log10(soxRms / expected), 0.0, 0.05);

    // The same export as AIFF, converted back by sox, is the same file.
    readDocument();
    const std::string aiff = folder_ + "/tone.aif";
    // Back to 0, so that the new list of names is read from its start.
    saveDialogs_ = 0;
    answerSaveDialogs({aiff}, true);
    answerExportDialog([](ExportToSoundFileDialog& dialog) {
        // The dialog opens on the previous export's choices.
        EXPECT_TRUE(dialog.timedSegmentRadioButton->isChecked());
        EXPECT_EQ(dialog.durationNumberEdit1->value(), 2.0);
        EXPECT_EQ(dialog.sampleRateComboBox->currentIndex(), 3);
        // Nothing but Ok is pressed: the length, tail and rate stay those of the wave export, so
        // the two files can be compared sample by sample.
        dialog.buttonBox->button(QDialogButtonBox::Ok)->click();
    });
    runExport();
    ASSERT_TRUE(std::filesystem::exists(aiff));
    const std::string aiffType = commandOutput("soxi -t '" + aiff + "'");
    EXPECT_TRUE(aiffType == "aiff" || aiffType == "aifc") << aiffType;
    const std::string converted = folder_ + "/from-aiff.wav";
    // wavpcm makes sox write a plain PCM wave header.
    ASSERT_EQ(std::system(("sox '" + aiff + "' -t wavpcm '" + converted + "'").c_str()), 0);
    const std::vector<double> difference = check({"difference", wave, converted});
    ASSERT_EQ(difference.size(), 1u);
    // Exactly zero: both files hold the same integer samples, so changing the container may not
    // alter one of them. This also needs the tone to start afresh, which the second readDocument
    // provides.
    EXPECT_EQ(difference[0], 0.0);
}

TEST_F(ExportLiveTest, ANoiseFilePlayedAtUnityComesOutSampleForSample)
{
    const std::string noise = folder_ + "/noise.wav";
    // Four seconds at 48 kHz are 192000 frames, more than the two seconds exported, so the player
    // cannot run out. The rate and the 24 bits match the export, which leaves no conversion
    // between the files.
    ASSERT_EQ(std::system(("sox -n -r 48000 -c 2 -b 24 -t wavpcm '" + noise + "' synth 4 whitenoise vol 0.5 2>&1").c_str()), 0);
    // A document of a player of the file into the sound output, read back.
    document_->clear();
    VLPatch& patch = document_->patch();
    SignalProcessor* player = make("FilePlayer");
    SignalProcessor* out = make("SoundOut");
    ASSERT_NE(player, nullptr);
    ASSERT_NE(out, nullptr);
    // Kept because the load below replaces the contraptions: the pointer is stale after it, and
    // the player is found again by this name.
    const std::string playerName = player->name();
    patch.connectAudio(player, 0, out, 0);
    patch.connectAudio(player, 1, out, 1);
    Property* file = player->propertyTable().rep().findProperty("File");
    ASSERT_NE(file, nullptr);
    static_cast<SoundfileProperty&>(*file).setValue(
        SoundfileEngine::soundfilePool().soundfile(PortableFilePath(noise.c_str(), PortableFilePath::NATIVE_PATH)));
    const std::string path = folder_ + "/player.vlh";
    document_->setFilePath(PortableFilePath(path.c_str(), PortableFilePath::NATIVE_PATH));
    ASSERT_TRUE(document_->save());
    bool discarded = false;
    ASSERT_TRUE(document_->load(PortableFilePath(path.c_str(), PortableFilePath::NATIVE_PATH), discarded));
    player = document_->patch().findContraption(playerName);
    ASSERT_NE(player, nullptr);
    const Soundfile held =
        static_cast<const SoundfileProperty&>(*player->propertyTable().rep().findProperty("File")).value();
    // The load must have ended before the export starts, or the player could lack samples. A true
    // result means that it was still loading when the wait ran out.
    ASSERT_FALSE(Soundfile::waitWhileLoading(held, 20000));
    ASSERT_EQ(held.frameCount(), 192000u);
    // Switched on after the save, the load and the wait, so that the player starts with the whole
    // file at hand.
    dynamic_cast<BoolProperty&>(*player->propertyTable().rep().findProperty("Active")).setValue(true);

    const std::string wave = folder_ + "/played.wav";
    answerSaveDialogs({wave});
    answerExportDialog([](ExportToSoundFileDialog& dialog) { timedSegment(dialog, 2.0, 0.0); });
    runExport();
    ASSERT_TRUE(std::filesystem::exists(wave));
    const std::vector<double> numbers = check({"aligned", noise, wave});
    ASSERT_EQ(numbers.size(), 3u);
    // The file starts within the first tenth of a second and fills the rest.
    EXPECT_LT(numbers[0], 4800.0);
    // Two seconds without a tail are 96000 frames; less the permitted start delay of 4800, more
    // than 91200 must match.
    EXPECT_GT(numbers[1], 96000.0 - 4800.0);
    EXPECT_LE(numbers[2], 1.0);
}

TEST_F(ExportLiveTest, TwoBarsOfTheClockSynchronisedPatternAreFourSeconds)
{
    const std::string wave = folder_ + "/bars.wav";
    answerSaveDialogs({wave});
    answerExportDialog([](ExportToSoundFileDialog& dialog) {
        dialog.clockSynchronisedPatternRadioButton->click();
        dialog.startTimeBarsNumberEdit->setValue(1);
        dialog.startTimeBeatsNumberEdit->setValue(1);
        dialog.durationRadioButton->click();
        // In this mode the first field counts bars and the second beats, so this is two bars and
        // no beats.
        dialog.durationNumberEdit1->setValue(2);
        dialog.durationNumberEdit2->setValue(0);
        dialog.preRollNumberEdit1->setValue(0);
        dialog.preRollNumberEdit2->setValue(0);
        dialog.noTailRadioButton->click();
        dialog.sampleRateComboBox->setCurrentIndex(3);
        dialog.buttonBox->button(QDialogButtonBox::Ok)->click();
    });
    runExport();
    ASSERT_TRUE(std::filesystem::exists(wave));
    // 4 * 48000 = 192000 frames, or two seconds a bar, as with four beats at 120 a minute. The
    // test sets no tempo and relies on what the new document has.
    EXPECT_EQ(commandOutput("soxi -s '" + wave + "'"), "192000");
}

TEST_F(ExportLiveTest, CancelDuringALongRenderLeavesNoFileAndNoDialog)
{
    const std::string wave = folder_ + "/long.wav";
    answerSaveDialogs({wave});
    // Long enough for the render to be still under way when the timer below first sees its
    // progress.
    answerExportDialog([](ExportToSoundFileDialog& dialog) { timedSegment(dialog, 60.0, 0.0); });
    // Pressed once the render has made some progress, as the user presses it.
    int clicks = 0;
    int valueAtClick = -1;
    QTimer presser;
    // Runs from the events handled during the render. It returns early while another dialog is in
    // front, while the progress is under 20, and after the first click, so Cancel is pressed once.
    QObject::connect(&presser, &QTimer::timeout, [&] {
        auto* progress = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
        if (progress == nullptr || clicks > 0 || progress->value() < 20)
            return;
        auto* button = progress->findChild<QPushButton*>();
        ASSERT_NE(button, nullptr);
        // Read before the click, because cancelling resets the progress dialog.
        valueAtClick = progress->value();
        ++clicks;
        QTest::mouseClick(button, Qt::LeftButton);
    });
    presser.start(20);
    runExport();
    presser.stop();
    EXPECT_EQ(clicks, 1);
    EXPECT_GE(valueAtClick, 20);
    EXPECT_LT(valueAtClick, 1000);
    EXPECT_FALSE(std::filesystem::exists(wave));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty() ||
                std::none_of(QApplication::topLevelWidgets().begin(), QApplication::topLevelWidgets().end(),
                             [](QWidget* w) { return w->isVisible() && qobject_cast<QProgressDialog*>(w); }));
}

TEST_F(ExportLiveTest, AFullDiskAsksAndNoReopensTheSaveDialog)
{
    // Far less than the export needs: one second of 24-bit stereo at 48 kHz is 48000 * 2 * 3 =
    // 288000 bytes.
    setExportFreeSpaceQuery([](const std::string&) { return uint64_t{1000}; });
    std::vector<VLMessageBox::Request> requests;
    // Answers the message boxes in place of the user while it is in scope, and keeps each request
    // for the checks.
    VLMessageBox::ScopedAnswerer answerer([&](const VLMessageBox::Request& request) {
        requests.push_back(request);
        return QMessageBox::No;
    });
    // The second save dialog is cancelled: the export ends there.
    answerSaveDialogs({folder_ + "/full.wav"});
    answerExportDialog([](ExportToSoundFileDialog& dialog) { timedSegment(dialog, 1.0, 0.0); });
    runExport();
    // The first opening got the name, and No brought the second, which the runner cancelled for
    // want of another name.
    EXPECT_EQ(saveDialogs_, 2u);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].icon, VLMessageBox::Question);
    EXPECT_EQ(requests[0].buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    EXPECT_FALSE(std::filesystem::exists(folder_ + "/full.wav"));

    // Yes goes on and writes the file.
    requests.clear();
    saveDialogs_ = 0;
    VLMessageBox::ScopedAnswerer yes([&](const VLMessageBox::Request& request) {
        requests.push_back(request);
        return QMessageBox::Yes;
    });
    answerSaveDialogs({folder_ + "/anyway.wav"});
    // The dialog still has the choices of the export before, so Ok is enough.
    answerExportDialog([](ExportToSoundFileDialog& dialog) { dialog.buttonBox->button(QDialogButtonBox::Ok)->click(); });
    runExport();
    EXPECT_EQ(requests.size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(folder_ + "/anyway.wav"));
}

TEST_F(ExportLiveTest, AFileTheDocumentUsesGivesTheInUseText)
{
    // The document holds a file, as a player holding it would.
    const std::string used = folder_ + "/used.wav";
    ASSERT_EQ(std::system(("sox -n -r 48000 -c 2 -b 16 '" + used + "' synth 0.2 sine 300 2>&1").c_str()), 0);
    // This local keeps the file in use throughout the export. It is released when the test body
    // ends, before TearDown terminates the engine.
    Soundfile held = SoundfileEngine::soundfilePool().soundfile(PortableFilePath(used.c_str(), PortableFilePath::NATIVE_PATH));
    ASSERT_FALSE(Soundfile::waitWhileLoading(held, 20000));
    std::vector<VLMessageBox::Request> requests;
    VLMessageBox::ScopedAnswerer answerer([&](const VLMessageBox::Request& request) {
        // Yes to replacing the existing file; the rest are kept.
        if (request.buttons & QMessageBox::Yes)
            return QMessageBox::Yes;
        // Reached just for boxes without a Yes button, so the question about replacing the file is
        // not counted.
        requests.push_back(request);
        return QMessageBox::Ok;
    });
    answerSaveDialogs({used});
    answerExportDialog([](ExportToSoundFileDialog& dialog) { timedSegment(dialog, 1.0, 0.0); });
    runExport();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].text.toStdString(),
              "The Sound File can't be exported to because it is being used elsewhere in the document.");
    // Asked for another file, which was then cancelled.
    EXPECT_EQ(saveDialogs_, 2u);
}

} // namespace
