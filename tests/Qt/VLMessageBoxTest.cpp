// The message-box facade: what an answerer is asked and what it answers, the
// real box it builds, opened non-modally and clicked with QTest, and a modal
// box whose parent goes while it runs.

#include "Qt/VLMessageBox.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

TEST(VLMessageBoxTest, AnswererSeesTheRequestAndItsAnswerIsReturned)
{
    QWidget parent;
    std::vector<VLMessageBox::Request> asked;
    VLMessageBox::ScopedAnswerer answerer([&](const VLMessageBox::Request& request) {
        asked.push_back(request);
        return asked.size() == 1 ? QMessageBox::No : QMessageBox::Ok;
    });
    EXPECT_EQ(VLMessageBox::question(&parent, QStringLiteral("Rename?")), QMessageBox::No);
    EXPECT_EQ(VLMessageBox::critical(nullptr, QStringLiteral("Broken")), QMessageBox::Ok);
    ASSERT_EQ(asked.size(), 2U);
    EXPECT_EQ(asked[0].icon, VLMessageBox::Question);
    EXPECT_EQ(asked[0].parent, &parent);
    EXPECT_EQ(asked[0].title, QStringLiteral("Velmora"));
    EXPECT_EQ(asked[0].text, QStringLiteral("Rename?"));
    EXPECT_EQ(asked[0].buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(asked[1].icon, VLMessageBox::Critical);
    EXPECT_EQ(asked[1].parent, nullptr);
    EXPECT_EQ(asked[1].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
}

TEST(VLMessageBoxTest, ScopedAnswerersNestAndPutThePreviousBack)
{
    VLMessageBox::ScopedAnswerer outer([](const VLMessageBox::Request&) { return QMessageBox::Yes; });
    {
        VLMessageBox::ScopedAnswerer inner([](const VLMessageBox::Request&) { return QMessageBox::No; });
        EXPECT_EQ(VLMessageBox::warning(nullptr, QStringLiteral("x"), QMessageBox::Yes | QMessageBox::No),
                  QMessageBox::No);
    }
    EXPECT_EQ(VLMessageBox::warning(nullptr, QStringLiteral("x"), QMessageBox::Yes | QMessageBox::No),
              QMessageBox::Yes);
}

TEST(VLMessageBoxTest, RealBoxShowsTitleTextIconAndButtons)
{
    VLMessageBox::Request request;
    request.icon = VLMessageBox::Warning;
    request.text = QStringLiteral("First line.\r\nSecond line.");
    request.buttons = QMessageBox::Yes | QMessageBox::No;
    request.defaultButton = QMessageBox::No;
    std::unique_ptr<QMessageBox> box(VLMessageBox::create(request));
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Velmora"));
    EXPECT_EQ(box->text(), QStringLiteral("First line.\nSecond line."));
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    EXPECT_EQ(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(static_cast<QAbstractButton*>(box->defaultButton()), box->button(QMessageBox::No));

    box->show();
    QApplication::processEvents();
    QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
    EXPECT_EQ(box->standardButton(box->clickedButton()), QMessageBox::Yes);
    EXPECT_FALSE(box->isVisible());
}

TEST(VLMessageBoxTest, ACallerMayNameAnotherTitle)
{
    VLMessageBox::Request request;
    request.title = QStringLiteral("Plug-in");
    std::unique_ptr<QMessageBox> box(VLMessageBox::create(request));
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Plug-in"));
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
}

// The event loop goes on while a modal box runs, and a document switch may
// close the editor that asked: its deletion takes the box, a child of it,
// which is then neither destroyed again nor read, and answers no button.
TEST(VLMessageBoxTest, AModalBoxWhoseParentIsDeletedWhileItRunsAnswersNoButton)
{
    VLMessageBox::ScopedAnswerer modal({});
    auto* parent = new QWidget;
    parent->show();
    const QPointer<QWidget> watched(parent);
    QTimer::singleShot(0, parent, &QObject::deleteLater);
    // A box that outlived its parent would otherwise hold the test for good;
    // its Yes would then fail the answer below.
    QTimer::singleShot(3000, qApp, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            box->button(QMessageBox::Yes)->click();
    });
    EXPECT_EQ(VLMessageBox::question(parent, QStringLiteral("Keep it?")), QMessageBox::NoButton);
    EXPECT_TRUE(watched.isNull());
}

} // namespace
