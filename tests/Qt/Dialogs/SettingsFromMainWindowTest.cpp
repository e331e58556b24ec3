// Edit > Settings in the real main window: the dialog opens over the running
// application's sources, an output meter unchecked and applied leaves the
// window's Output Meters tool bar, and the window's accepted close stores
// the meters, as Python reads them from the settings file.

#include "Qt/MainWindow/MainWindowFixture.h"

#include "Portable/Application/RealTimeEngine.h"
#include "Qt/Dialogs/SettingsDialog.h"
#include "Qt/MainWindow/MainWindowActions.h"
#include "Qt/Widgets/VLNumberEdit.h"
#include "SettingsDialogTestSupport.h"
#include "Support/OscDumpPeer.h"

#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeWidget>

#include <gtest/gtest.h>

#include <functional>

namespace {

class SettingsFromMainWindowTest : public MainWindowFixture
{
protected:
    // Edit > Settings in window, with drive called once on the dialog when
    // it shows; false when it never showed. The document switcher's tool
    // window is not part of this window; its source stands in.
    bool editSettings(VLMainWindow& window, const std::function<void(SettingsDialog&)>& drive)
    {
        VelmoraApplication::instance()->setDocumentSwitcherSettingsSource(&switcher_);
        bool sawDialog = false;
        QTimer driver;
        QObject::connect(&driver, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<SettingsDialog*>(QApplication::activeModalWidget());
            if (!dialog || sawDialog)
                return;
            sawDialog = true;
            drive(*dialog);
        });
        driver.start(10);
        window.actions().editSettings->trigger();
        driver.stop();
        VelmoraApplication::instance()->setDocumentSwitcherSettingsSource(nullptr);
        return sawDialog;
    }

    settingsdialogtest::CallLog log_;
    settingsdialogtest::CountingSource<DocumentSwitcherSettings> switcher_{"switcher", log_};
};

TEST_F(SettingsFromMainWindowTest, UncheckingAnOutputMeterAndApplyingHidesItOnTheToolBar)
{
    startApplication();
    VLMainWindow& window = makeWindow();
    window.show();
    window.outputMeterAction(5)->setVisible(true);
    ASSERT_TRUE(window.actions().editSettings->isEnabled());

    bool hiddenAfterApply = false;
    EXPECT_TRUE(editSettings(window, [&](SettingsDialog& dialog) {
        QTreeWidgetItem* item = dialog.audioOutputMetersTree->topLevelItem(5);
        EXPECT_EQ(item->text(0), "AuxOut5");
        EXPECT_EQ(item->checkState(0), Qt::Checked);
        item->setCheckState(0, Qt::Unchecked);
        dialog.applyButton->click();
        hiddenAfterApply = !window.outputMeterAction(5)->isVisible();
        dialog.buttonBox->button(QDialogButtonBox::Ok)->click();
    }));
    EXPECT_TRUE(hiddenAfterApply);
    EXPECT_FALSE(window.outputMeterAction(5)->isVisible());
    EXPECT_TRUE(window.outputMeterAction(0)->isVisible());
    EXPECT_EQ(switcher_.fetched, 1);
    EXPECT_EQ(switcher_.released, 1);
    EXPECT_EQ(switcher_.applied, 0);

    window.close();
    QCoreApplication::processEvents();
    const std::vector<std::string> meters = stored("Meters", {"OutputMetersVisibilities"});
    ASSERT_EQ(meters.size(), 1u);
    EXPECT_EQ(meters[0], "1" + std::string(127, '0'));
}

// A new chase port that another program (liblo's oscdump) holds, applied
// while the program chases network sync: the box says why, and once the
// dialog closes the Control menu no longer shows a switch that is off.
TEST_F(SettingsFromMainWindowTest, AChasePortInUseLeavesTheControlMenuShowingTheSwitchOff)
{
    testsupport::OscDumpPeer holder;
    ASSERT_EQ(holder.start(), "");
    int32_t freePort = 0;
    {
        // The port oscdump found free, given back.
        testsupport::OscDumpPeer spare;
        ASSERT_EQ(spare.start(), "");
        freePort = spare.port();
        spare.stop();
    }
    writeSection("NetworkSync",
                 [&](PersistentSettingsStore& store) { store.writeInt("SyncInPort", freePort); });
    startApplication();
    VLMainWindow& window = makeWindow();
    window.show();
    QAction* chase = window.actions().controlChaseNetworkSync;
    chase->trigger();
    ASSERT_TRUE(RealTimeEngine::instance()->chaseNetworkSyncIsActive()) << boxes_.size();
    ASSERT_TRUE(chase->isChecked());

    EXPECT_TRUE(editSettings(window, [&](SettingsDialog& dialog) {
        QLineEdit* port = dialog.chaseNetworkSyncUdpPortNumberEdit->lineEdit();
        port->selectAll();
        QTest::keyClicks(port, QString::number(holder.port()));
        dialog.applyButton->click();
        dialog.buttonBox->button(QDialogButtonBox::Ok)->click();
    }));
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].toStdString(), "A problem was encountered while applying network sync settings:\r\n"
                                       "unable to bind udp socket");
    EXPECT_FALSE(RealTimeEngine::instance()->chaseNetworkSyncIsActive());
    EXPECT_FALSE(chase->isChecked());
}

} // namespace
