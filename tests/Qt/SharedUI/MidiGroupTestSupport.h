#pragma once

// What the MIDI group tests share: a list item chosen as the user chooses
// it (the list pops up and the item is clicked), and the MIDI part of a
// parameter-control form: the range-mode row and two message groups with
// their adapter, shown in one window.

#include "Qt/SharedUI/VLMidiLearn.h"
#include "Qt/SharedUI/VLMidiMessageGroup.h"
#include "Qt/Widgets/VLWidgetClock.h"

#include <QtTest/QTest>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace midigrouptest {

// Pops the list up and clicks the item: the list emits activated once, as
// for the user.
inline void choose(QComboBox* combo, int index)
{
    combo->showPopup();
    QAbstractItemView* view = combo->view();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view->window()));
    const QModelIndex item = view->model()->index(index, combo->modelColumn(), view->rootIndex());
    view->scrollTo(item);
    const QPoint centre = view->visualRect(item).center();
    QTest::mouseMove(view->viewport(), centre);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, centre);
    ASSERT_FALSE(view->isVisible()) << "the list closed";
    ASSERT_EQ(combo->currentIndex(), index);
}

struct ParameterForm
{
    explicit ParameterForm(VLWidgetClock& clock = VLWidgetClock::system())
        : adapterOwner(make(clock)), adapter(*adapterOwner)
    {
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    std::unique_ptr<MidiParameterControlWidgetsAdapter> make(VLWidgetClock& clock)
    {
        rangeModeComboBox.addItems({QStringLiteral("Minimum / Maximum"), QStringLiteral("Center / Width"),
                                    QStringLiteral("Minimum / Width"), QStringLiteral("Maximum / Width")});
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(&rangeModeLabel);
        layout->addWidget(&rangeModeComboBox);
        layout->addWidget(&primary);
        layout->addWidget(&secondary);
        return std::make_unique<MidiParameterControlWidgetsAdapter>(
            &rangeModeLabel, &rangeModeComboBox, primary.widgets(), secondary.widgets(), clock);
    }

    // Members go in reverse order: the adapter first, while its widgets
    // live, and the window last, its child widgets having left it.
    QWidget window;
    QLabel rangeModeLabel{QStringLiteral("Range Mode:")};
    QComboBox rangeModeComboBox;
    VLMidiMessageGroup primary;
    VLMidiMessageGroup secondary;
    std::unique_ptr<MidiParameterControlWidgetsAdapter> adapterOwner;
    MidiParameterControlWidgetsAdapter& adapter;
};

} // namespace midigrouptest
