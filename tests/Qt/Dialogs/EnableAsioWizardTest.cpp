// The wizard that brings the JACK slot back, over probes the tests provide:
// the order of its pages and buttons around the probe, its answer, and the
// box and page of a failed probe.

#include "Portable/Application/RealTimeEngine.h"
#include "Qt/Dialogs/EnableAsioWizard.h"
#include "Qt/VLMessageBox.h"
#include "Support/PaintCounter.h"

#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(EnableAsioWizardTest, NextDisablesBothButtonsAndPaintsTheProgressPageBeforeTheProbe)
{
    EnableAsioWizard* self = nullptr;
    PaintCounter counter;
    int probes = 0;
    bool buttonsDisabled = false;
    int paintsAtProbe = -1;
    EnableAsioWizard wizard(
        nullptr, nullptr,
        [&] {
            ++probes;
            buttonsDisabled = !self->nextButton()->isEnabled() && !self->cancelButton()->isEnabled();
            paintsAtProbe = counter.paints;
        },
        [] { return true; });
    self = &wizard;
    EXPECT_EQ(wizard.windowTitle(), "Enable JACK Support");
    EXPECT_EQ(wizard.findChild<QLabel*>("label_3")->text(), "Welcome to the Velmora\nEnable JACK Support Wizard");
    EXPECT_FALSE(wizard.windowFlags() & Qt::WindowCloseButtonHint);
    wizard.pageStack()->widget(1)->installEventFilter(&counter);
    wizard.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&wizard));

    QTest::mouseClick(wizard.nextButton(), Qt::LeftButton);
    EXPECT_EQ(wizard.pageStack()->currentIndex(), 1);
    EXPECT_FALSE(wizard.nextButton()->isEnabled());
    EXPECT_FALSE(wizard.cancelButton()->isEnabled());
    EXPECT_EQ(probes, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return wizard.pageStack()->currentIndex() == 2; }, 10000));
    EXPECT_EQ(probes, 1);
    EXPECT_TRUE(buttonsDisabled);
    EXPECT_GT(paintsAtProbe, 0);

    EXPECT_EQ(wizard.nextButton()->text(), "&Finish");
    EXPECT_TRUE(wizard.nextButton()->isEnabled());
    EXPECT_FALSE(wizard.cancelButton()->isVisible());
    EXPECT_EQ(wizard.finishedTitleLabel()->text(), "Finished");
    EXPECT_TRUE(wizard.finishedTextLabel()->text().contains("Support for JACK has been successfully enabled."));
    QTest::mouseClick(wizard.nextButton(), Qt::LeftButton);
    EXPECT_EQ(wizard.result(), QDialog::Accepted);
    EXPECT_TRUE(wizard.succeeded());
}

// Clicks through the modal wizard as a user would: Next on the first page
// (or Cancel, when asked), Finish on the last; notes what the last page says.
struct WizardDriver
{
    explicit WizardDriver(bool cancel) : cancel_(cancel)
    {
        QObject::connect(&timer, &QTimer::timeout, [this] { step(); });
        timer.start(10);
    }
    void step()
    {
        auto* wizard = qobject_cast<EnableAsioWizard*>(QApplication::activeModalWidget());
        if (!wizard || !wizard->isVisible())
            return;
        if (wizard->pageStack()->currentIndex() == 0 && wizard->nextButton()->isEnabled()) {
            (cancel_ ? wizard->cancelButton() : wizard->nextButton())->click();
        } else if (wizard->pageStack()->currentIndex() == 2) {
            finishedTitle = wizard->finishedTitleLabel()->text();
            finishedText = wizard->finishedTextLabel()->text();
            wizard->nextButton()->click();
        }
    }
    bool cancel_;
    QTimer timer;
    QString finishedTitle;
    QString finishedText;
};

TEST(EnableAsioWizardTest, CancelAnswersFalseWithoutProbing)
{
    int probes = 0;
    WizardDriver driver(true);
    EXPECT_FALSE(runEnableAsioWizard(nullptr, [&] { ++probes; }, [] { return true; }));
    EXPECT_EQ(probes, 0);
}

TEST(EnableAsioWizardTest, TheAnswerAndTheLastPageFollowWhetherTheSlotCameBack)
{
    struct Case
    {
        bool throws;
        bool enabledAfter;
        bool expected;
    };
    // A probe can fail after the library came back with the slot admitted
    // (the device that played before does not open again): the slot is then
    // in use and stays so at the next start, whatever the box said.
    for (const Case& c : {Case{false, true, true}, Case{false, false, false}, Case{true, true, true},
                          Case{true, false, false}}) {
        QWidget parent;
        std::vector<VLMessageBox::Request> boxes;
        VLMessageBox::ScopedAnswerer answerer([&](const VLMessageBox::Request& request) {
            boxes.push_back(request);
            return QMessageBox::Ok;
        });
        WizardDriver driver(false);
        const bool answer = runEnableAsioWizard(
            &parent,
            [&] {
                if (c.throws)
                    throw ConcreteRealTimeEngineException("The JACK server is not running.");
            },
            [&] { return c.enabledAfter; });
        EXPECT_EQ(answer, c.expected) << c.throws << c.enabledAfter;
        if (c.throws) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].icon, VLMessageBox::Critical);
            EXPECT_EQ(boxes[0].parent, &parent);
            EXPECT_EQ(boxes[0].text.toStdString(),
                      "A problem was encountered while enabling JACK:\r\nThe JACK server is not running.");
        } else {
            EXPECT_TRUE(boxes.empty());
        }
        if (c.expected) {
            EXPECT_EQ(driver.finishedTitle, "Finished");
        } else {
            EXPECT_EQ(driver.finishedTitle, "Not Enabled");
            EXPECT_TRUE(driver.finishedText.contains("JACK support could not be enabled."));
        }
    }
}

} // namespace
