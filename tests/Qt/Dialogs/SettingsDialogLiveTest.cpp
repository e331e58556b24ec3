// The settings dialog over the running engine and a private JACK server
// (four ports each way): the JACK slot brought back by the wizard's real
// probe, its device routed in the channel tables, the result applied and
// read back from the settings file by Python, and Reset Audio after the
// server has gone.

#include "SettingsDialogTestSupport.h"

#include "Portable/Application/RealTimeEngine.h"
#include "Portable/Settings/AsioEnabled.h"
#include "Qt/Dialogs/EnableAsioWizard.h"
#include "Qt/Dialogs/WelcomeScreenSetting.h"
#include "Support/PrivateJackServer.h"
#include "Support/PythonPeer.h"
#include "Support/TestSourceFiles.h"
#include "Win32/SettingsFolderFixture.h"

#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QTreeWidget>

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

using namespace settingsdialogtest;

namespace {

// Drives a SettingsDialog bound to the engine's own audio source, with the other settings held by
// recording sources. The fixture starts the server before the engine and takes them down in
// reverse, after the dialog. A test makes the dialog, calls enableJack(), then edits through
// activate(), which moves the combo and emits the signal that setCurrentIndex alone does not.
// After Apply, stored() reads the settings file as text, one value per line in the order asked,
// and storedDouble() decodes the rate.
void activate(QComboBox* combo, int index)
{
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}

// QTableWidget::item returns null for a cell without an item, so all three columns must be filled.
// A row without a device therefore reads "(None)||", not a shorter text.
QString rowText(QTableWidget* table, int row)
{
    return table->item(row, 0)->text() + "|" + table->item(row, 1)->text() + "|" + table->item(row, 2)->text();
}

// Next, then Finish, on whatever wizard is the modal window.
struct WizardClicker
{
    WizardClicker()
    {
        QObject::connect(&timer, &QTimer::timeout, [] {
            auto* wizard = qobject_cast<EnableAsioWizard*>(QApplication::activeModalWidget());
            // The cast gives null when no modal window is up and when it is some other dialog. A
            // disabled button also ends the tick, and the next one tries again 10 ms later.
            if (!wizard || !wizard->nextButton()->isEnabled())
                return;
            // Page 0 needs Next and page 2 needs Finish. Page 1, in between, is left alone until
            // the wizard moves on by itself.
            const int page = wizard->pageStack()->currentIndex();
            if (page == 0 || page == 2)
                wizard->nextButton()->click();
        });
        timer.start(10);
    }
    QTimer timer;
};

// The store keeps a double as its eight bytes, little-endian, in hex.
double storedDouble(const std::string& hex)
{
    // A missing or short value becomes -1.0, which equals no sample rate, so the caller's
    // comparison fails instead of substr or stoi throwing here.
    if (hex.size() != 16)
        return -1.0;
    unsigned char bytes[8];
    // Digits 2i and 2i+1 make byte i. For 48000.0 the text is 000000000070E740 in either letter
    // case, so bytes 5 to 7 become 0x70, 0xE7 and 0x40. The copy below then needs a little-endian
    // host.
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<unsigned char>(std::stoi(hex.substr(static_cast<std::size_t>(2 * i), 2), nullptr, 16));
    double value = 0.0;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

class SettingsDialogLiveTest : public SettingsFolderFixture
{
protected:
    void SetUp() override
    {
        SettingsFolderFixture::SetUp();
        server_ = std::make_unique<testsupport::PrivateJackServer>(testsupport::PrivateJackServer::Options{
            testsupport::JackServer::SAMPLE_RATE, testsupport::JackServer::PERIOD_FRAMES, 4, 4});
        // A failure here leaves SetUp with engine_ still null. GoogleTest runs TearDown even so,
        // and its null check keeps terminate() from being called for an engine that was not
        // initialised.
        ASSERT_TRUE(server_->start());
        RealTimeEngine::initialise();
        engine_ = RealTimeEngine::instance();
    }

    void TearDown() override
    {
        // The dialog holds the engine's audio source, so it must be gone before the engine is
        // terminated.
        dialog_.reset();
        if (engine_)
            RealTimeEngine::terminate();
        server_.reset();
        SettingsFolderFixture::TearDown();
    }

    void makeDialog()
    {
        SettingsDialogEnvironment environment = SettingsDialogEnvironment::live();
        dialog_ = std::make_unique<SettingsDialog>(nullptr, engine_->audioSettingsSource(), others_.meters,
                                                   others_.midi, others_.network, others_.streaming,
                                                   others_.switcher, others_.startup, others_.appearance,
                                                   environment);
        dialog_->show();
    }

    // Brings the JACK slot back through the driver page's button.
    void enableJack()
    {
        activate(dialog_->driverTypeComboBox, 2);
        ASSERT_EQ(dialog_->driverTypeComboBox->currentText(), "JACK");
        ASSERT_EQ(dialog_->driversStack->currentIndex(), 4);
        // The clicker must be running before the click, because the wizard's modal loop runs
        // inside it and only a timer can press buttons there. The ASSERTs above leave just this
        // helper, so callers check asioEnabled() themselves.
        WizardClicker clicker;
        QTest::mouseClick(dialog_->enableAsioSupportButton, Qt::LeftButton);
    }

    std::string stored(const std::string& key, const std::string& names)
    {
        return storedSetting(settingsFile(), key, names);
    }

    std::unique_ptr<testsupport::PrivateJackServer> server_;
    RealTimeEngine* engine_ = nullptr;
    Sources others_;
    std::unique_ptr<SettingsDialog> dialog_;
};

TEST_F(SettingsDialogLiveTest, TheWizardBringsJackBackAndItsRoutingIsStored)
{
    ASSERT_FALSE(asioEnabled());
    makeDialog();
    enableJack();
    ASSERT_TRUE(asioEnabled());
    ASSERT_NE(dialog_->audioCopy(), nullptr);
    EXPECT_EQ(dialog_->audioCopy()->selectedHostApi(), 2);
    ASSERT_EQ(dialog_->driversStack->currentIndex(), 3);
    ASSERT_GE(dialog_->asioDeviceComboBox->count(), 1);
    EXPECT_NE(dialog_->asioDeviceComboBox->currentText(), "(None)");
    EXPECT_EQ(dialog_->asioBufferSizeComboBox->currentText(), QString::number(testsupport::JackServer::PERIOD_FRAMES));
    activate(dialog_->driverTypeComboBox, 1);
    activate(dialog_->driverTypeComboBox, 2);

    dialog_->pagesTree->setCurrentItem(dialog_->pagesTree->topLevelItem(1)->child(0));
    QTableWidget* inputs = dialog_->audioInputDevicesTable;
    QComboBox* devices = dialog_->deviceEditors[0];
    ASSERT_EQ(devices->count(), 2);
    const QString device = devices->itemText(1);
    // A device's default pair depends on the rows above that already use it. Emptying the three
    // rows first makes the pairs below predictable.
    for (int row = 0; row < 3; ++row) {
        inputs->setCurrentCell(row, 0);
        activate(devices, 0);
        EXPECT_EQ(rowText(inputs, row), "(None)||");
    }
    for (int row = 0; row < 3; ++row) {
        inputs->setCurrentCell(row, 0);
        activate(devices, 1);
    }
    // Four channels make two pairs: rows 0 and 1 take 1|2 and 3|4, and row 2 wraps back to 1|2.
    EXPECT_EQ(rowText(inputs, 0), device + "|1|2");
    EXPECT_EQ(rowText(inputs, 1), device + "|3|4");
    EXPECT_EQ(rowText(inputs, 2), device + "|1|2");
    dialog_->pagesTree->setCurrentItem(dialog_->pagesTree->topLevelItem(1)->child(1));
    EXPECT_EQ(rowText(dialog_->audioOutputDevicesTable, 0), device + "|1|2");

    activate(dialog_->sampleRateComboBox, 3);
    dialog_->ditherOutputCheckBox->setChecked(true);
    QTest::mouseClick(dialog_->applyButton, Qt::LeftButton);
    EXPECT_EQ(others_.log, CallLog{});

    std::istringstream main(stored("Audio Settings", "'Host API' SampleRate DitherOutput"));
    std::string hostApi, rate, dither;
    std::getline(main, hostApi);
    std::getline(main, rate);
    std::getline(main, dither);
    // The combo shows "JACK", but the file keeps the name "ASIO", both as this value and in the
    // section name read below.
    EXPECT_EQ(hostApi, "ASIO");
    EXPECT_EQ(storedDouble(rate), 48000.0) << rate;
    EXPECT_EQ(dither, "1");
    std::istringstream jack(stored("Audio Settings\\ASIO",
                                   "Device bufferSize AudioInputDevice_1 AudioInputLeftChannel_1 "
                                   "AudioInputRightChannel_1 AudioInputLeftChannel_2"));
    std::vector<std::string> values;
    for (std::string line; std::getline(jack, line);)
        values.push_back(line);
    ASSERT_EQ(values.size(), 6u);
    EXPECT_EQ(values[0], device.toStdString());
    EXPECT_EQ(values[1], std::to_string(testsupport::JackServer::PERIOD_FRAMES));
    EXPECT_EQ(values[2], device.toStdString());
    // Channels are stored counting from zero: row 1's 3|4 becomes 2 and 3, and row 2's left
    // channel 1 becomes 0.
    EXPECT_EQ(values[3], "2");
    EXPECT_EQ(values[4], "3");
    EXPECT_EQ(values[5], "0");
    EXPECT_EQ(stored("Audio Driver Crash Avoidance", "DisableASIO"), "0");

    setWelcomeScreenEnabled(false);
    EXPECT_EQ(stored("Show Welcome Screen", "Show"), "0");
    EXPECT_FALSE(isWelcomeScreenEnabled());
}

TEST_F(SettingsDialogLiveTest, ResetAudioAfterTheServerStoppedIsReported)
{
    makeDialog();
    enableJack();
    ASSERT_TRUE(asioEnabled());
    activate(dialog_->sampleRateComboBox, 3);
    QTest::mouseClick(dialog_->applyButton, Qt::LeftButton);
    // Audio must really be running first, or the wait for it to become inactive would succeed at
    // once and prove nothing.
    ASSERT_TRUE(engine_->startAudio());
    server_->stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !engine_->audioIsActive(); }, 20000));
    BoxRecorder boxes;
    QTest::mouseClick(dialog_->resetAudioButton, Qt::LeftButton);
    ASSERT_GE(boxes.requests.size(), 1u);
    EXPECT_TRUE(boxes.requests[0].text.startsWith("A problem was encountered while resetting audio:\r\n"))
        << boxes.requests[0].text.toStdString();
    // The dialog carries on with a copy that keeps the JACK slot selected.
    ASSERT_NE(dialog_->audioCopy(), nullptr);
    EXPECT_EQ(dialog_->audioCopy()->selectedHostApi(), 2);
}

} // namespace
