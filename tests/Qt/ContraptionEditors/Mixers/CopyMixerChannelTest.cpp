// Copies of the layouts and widgets a mixer's channel strip is made of: what
// a copy keeps (class, place, appearance) and what it leaves for the form
// (icon, text, state, binding, connections).

#include "Qt/ContraptionEditors/Mixers/CopyMixerChannel.h"
#include "Qt/ContraptionEditors/VLContraptionEditorContentWidget.h"
#include "Qt/Widgets/VLKnob.h"
#include "Qt/Widgets/VLToolButton.h"

#include <QtGui/QPixmap>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The source has no parent widget and no children, so the checks see just what the copy takes from
// the layout itself. Seven for the spacing and 1, 2, 3, 4 for the margins are all different, so
// two swapped margins would show.
template <class Layout>
void expectEmptyCopyKeepsSpacingAndMargins()
{
    Layout source;
    source.setSpacing(7);
    source.setContentsMargins(1, 2, 3, 4);
    // copyLayoutItem hands over a bare QLayoutItem, and the unique_ptr takes ownership, so the
    // copy is deleted even when an assertion returns early.
    std::unique_ptr<QLayoutItem> copy(copyLayoutItem(&source));
    auto* layout = dynamic_cast<Layout*>(copy.get());
    ASSERT_NE(layout, nullptr);
    // The cast would also accept a class derived from Layout; comparing typeid demands exactly the
    // same class.
    EXPECT_EQ(typeid(*layout), typeid(Layout));
    EXPECT_EQ(layout->count(), 0);
    EXPECT_EQ(layout->spacing(), 7);
    EXPECT_EQ(layout->contentsMargins(), QMargins(1, 2, 3, 4));
    // A copy without a parent belongs to the caller until it is added to another layout or set on
    // a widget.
    EXPECT_EQ(layout->parent(), nullptr);
}

TEST(CopyMixerChannel, EmptyLayoutsAreCopiedWithTheirSpacingAndMargins)
{
    expectEmptyCopyKeepsSpacingAndMargins<QGridLayout>();
    expectEmptyCopyKeepsSpacingAndMargins<QHBoxLayout>();
    expectEmptyCopyKeepsSpacingAndMargins<QVBoxLayout>();
}

TEST(CopyMixerChannel, AGridChildKeepsItsPlaceAndSpans)
{
    // Declared before the copy, so the form outlives it: locals are destroyed in reverse order.
    QWidget form;
    auto* grid = new QGridLayout(&form);
    auto* label = new QLabel(QStringLiteral("wide"), &form);
    label->setObjectName(QStringLiteral("wide"));
    grid->addWidget(label, 1, 2, 2, 3);
    // The box starts without a parent; addLayout below gives it to the grid. It stands for a
    // nested layout, which has to be copied along with the grid that holds it.
    auto* box = new QHBoxLayout();
    box->addItem(new QSpacerItem(4, 9, QSizePolicy::Minimum, QSizePolicy::Expanding));
    grid->addLayout(box, 0, 0, 1, 2);

    std::unique_ptr<QLayoutItem> copy(copyLayoutItem(grid));
    auto* copied = dynamic_cast<QGridLayout*>(copy.get());
    ASSERT_NE(copied, nullptr);
    // Asserted rather than expected, because itemAt returns null for a missing index and the lines
    // below dereference its result.
    ASSERT_EQ(copied->count(), 2);
    int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
    // Items keep the order in which they were added, so index 0 is the label, at row 1, column 2
    // and spanning 2 by 3, and index 1 is the box.
    copied->getItemPosition(0, &row, &column, &rowSpan, &columnSpan);
    EXPECT_EQ((std::array<int, 4>{row, column, rowSpan, columnSpan}), (std::array<int, 4>{1, 2, 2, 3}));
    ASSERT_NE(copied->itemAt(0)->widget(), nullptr);
    EXPECT_EQ(copied->itemAt(0)->widget()->objectName(), QStringLiteral("wide_"));
    // A layout does not own the widgets it places. The copied label becomes a child of the source
    // label's parent, so it appears in the same form.
    EXPECT_EQ(copied->itemAt(0)->widget()->parent(), &form);
    copied->getItemPosition(1, &row, &column, &rowSpan, &columnSpan);
    EXPECT_EQ((std::array<int, 4>{row, column, rowSpan, columnSpan}), (std::array<int, 4>{0, 0, 1, 2}));
    EXPECT_NE(qobject_cast<QHBoxLayout*>(copied->itemAt(1)->layout()), nullptr);
    // Destroying the copied layout would leave the label alive as a child of the form, so it is
    // deleted by hand here.
    delete copied->itemAt(0)->widget();
}

TEST(CopyMixerChannel, SpacersKeepOnlyTheirExtentAlongTheExpandingDirection)
{
    // One row of the table: the spacer to copy, then the size and the two policies its copy must
    // have. The horizontal policy of the source decides the direction, and the extent across that
    // direction becomes 1. So 30 x 8 with MinimumExpanding gives 30 x 1 with plain Expanding, and
    // 20 x 40 with Minimum gives 1 x 40.
    struct Case
    {
        QSpacerItem source;
        QSize size;
        QSizePolicy::Policy horizontal;
        QSizePolicy::Policy vertical;
    };
    Case cases[] = {
        // The strip's spacer between mute and solo: 1 x 5, horizontal.
        {QSpacerItem(1, 5, QSizePolicy::Expanding, QSizePolicy::Minimum), {1, 1}, QSizePolicy::Expanding,
         QSizePolicy::Minimum},
        {QSpacerItem(30, 8, QSizePolicy::MinimumExpanding, QSizePolicy::Fixed), {30, 1}, QSizePolicy::Expanding,
         QSizePolicy::Minimum},
        // Not expanding horizontally: always a vertical spacer of width 1.
        {QSpacerItem(3, 1, QSizePolicy::Fixed, QSizePolicy::Minimum), {1, 1}, QSizePolicy::Minimum,
         QSizePolicy::Expanding},
        {QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), {1, 40}, QSizePolicy::Minimum,
         QSizePolicy::Expanding},
    };
    for (Case& c : cases) {
        std::unique_ptr<QLayoutItem> copy(copyLayoutItem(&c.source));
        // spacerItem returns null for items of other kinds, so this checks the kind of the copy
        // and gives access to its policy.
        QSpacerItem* spacer = copy->spacerItem();
        ASSERT_NE(spacer, nullptr);
        // The source's size is printed to tell which row failed.
        EXPECT_EQ(spacer->sizeHint(), c.size) << c.source.sizeHint().width() << "x" << c.source.sizeHint().height();
        EXPECT_EQ(spacer->sizePolicy().horizontalPolicy(), c.horizontal);
        EXPECT_EQ(spacer->sizePolicy().verticalPolicy(), c.vertical);
    }
}

TEST(CopyMixerChannel, CopiesAreNamedWithAnUnderscoreAndACopyOfACopyWithTwo)
{
    QWidget form;
    auto* label = new QLabel(QStringLiteral("1"), &form);
    label->setObjectName(QStringLiteral("channelLabel1"));
    label->setAlignment(Qt::AlignRight | Qt::AlignTop);
    label->setToolTip(QStringLiteral("ignored"));
    label->setMinimumSize(11, 12);
    // Copying twice shows that the suffix is appended to whatever name the source has, and that
    // the checks on the second copy cover properties that survived both steps.
    QWidget* copy = copyWidget(label);
    QWidget* copyOfCopy = copyWidget(copy);
    EXPECT_EQ(copy->objectName(), QStringLiteral("channelLabel1_"));
    EXPECT_EQ(copyOfCopy->objectName(), QStringLiteral("channelLabel1__"));
    auto* copiedLabel = qobject_cast<QLabel*>(copyOfCopy);
    ASSERT_NE(copiedLabel, nullptr);
    EXPECT_EQ(copiedLabel->text(), QStringLiteral("1"));
    EXPECT_EQ(copiedLabel->alignment(), Qt::AlignRight | Qt::AlignTop);
    EXPECT_EQ(copiedLabel->minimumSize(), QSize(11, 12));
    EXPECT_EQ(copiedLabel->parent(), &form);
}

TEST(CopyMixerChannel, ACopiedButtonIsBareAndUnconnected)
{
    QWidget form;
    auto* button = new VLToolButton(&form);
    button->setObjectName(QStringLiteral("pc_Solo_1"));
    QFont font = button->font();
    font.setPointSize(5);
    button->setFont(font);
    button->setIconSize(QSize(8, 8));
    button->setCheckable(true);
    button->setChecked(true);
    button->setAutoRaise(true);
    button->setToolTip(QStringLiteral("Solo"));
    button->setText(QStringLiteral("s"));
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    QPixmap pixmap(8, 8);
    pixmap.fill(Qt::red);
    button->setIcon(QIcon(pixmap));
    // The pointer's target does not matter; the property merely has to be present on the source so
    // that its absence from the copy means something.
    button->setProperty("VLBinding", QVariant::fromValue<void*>(button));
    int clicks = 0;
    QObject::connect(button, &QToolButton::clicked, [&clicks] { ++clicks; });

    QWidget* copy = copyWidget(button);
    auto* copied = qobject_cast<VLToolButton*>(copy);
    ASSERT_NE(copied, nullptr) << "a VLToolButton is never copied as a plain tool button";
    EXPECT_EQ(copied->objectName(), QStringLiteral("pc_Solo_1_"));
    EXPECT_EQ(copied->font().pointSize(), 5);
    EXPECT_EQ(copied->iconSize(), QSize(8, 8));
    EXPECT_TRUE(copied->isCheckable());
    // Being checkable is part of the button's kind and is kept; being checked is state and is
    // dropped, although the source is checked.
    EXPECT_FALSE(copied->isChecked());
    EXPECT_TRUE(copied->autoRaise());
    EXPECT_EQ(copied->toolTip(), QStringLiteral("Solo"));
    EXPECT_EQ(copied->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    EXPECT_TRUE(copied->text().isEmpty());
    EXPECT_TRUE(copied->icon().isNull());
    EXPECT_FALSE(copied->property("VLBinding").isValid());
    EXPECT_EQ(bindingOfWidget(copied), nullptr);
    // The counter is connected to the source's signal. Clicking the copy would raise it if the
    // connection had been carried over.
    copied->click();
    EXPECT_EQ(clicks, 0);

    // A plain tool button stays plain.
    auto* plain = new QToolButton(&form);
    plain->setObjectName(QStringLiteral("plain"));
    QWidget* plainCopy = copyWidget(plain);
    // Both casts are needed: the first rules out the derived class, the second shows that the copy
    // is still a tool button.
    EXPECT_EQ(qobject_cast<VLToolButton*>(plainCopy), nullptr);
    EXPECT_NE(qobject_cast<QToolButton*>(plainCopy), nullptr);
}

TEST(CopyMixerChannel, AKnobKeepsItsSizeAndPolarityButNoValue)
{
    QWidget form;
    auto* knob = new VLKnob(&form);
    knob->setObjectName(QStringLiteral("p_Pan_1"));
    knob->setMinimumSize(35, 35);
    knob->setCentreDetentIsEnabled(true);
    // The range and value are set on the source just to be missed on the copy. Testing for
    // inequality keeps the test independent of the defaults a new knob starts with.
    knob->setRange(0.0, 4.0);
    knob->setValue(3.0);
    auto* copied = qobject_cast<VLKnob*>(copyWidget(knob));
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->objectName(), QStringLiteral("p_Pan_1_"));
    EXPECT_EQ(copied->minimumSize(), QSize(35, 35));
    EXPECT_TRUE(copied->centreDetentIsEnabled());
    EXPECT_NE(copied->value(), 3.0);
    EXPECT_NE(copied->maximum(), 4.0);
}

TEST(CopyMixerChannelDeathTest, AnyOtherClassIsAProgrammingError)
{
    // In this style the child process runs the test binary again from the start instead of
    // continuing from a bare fork, which matters when a process may have several threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The block runs in the child process, so the widgets made there vanish with it. The pattern
    // is matched against what the child writes to its error output before it dies.
    EXPECT_DEATH(
        {
            QWidget form;
            auto* other = new QWidget(&form);
            copyWidget(other);
        },
        "Assertion failed: false, file .*CopyMixerChannel");
    // The same end reached through a layout item that wraps a plain QWidget.
    EXPECT_DEATH(
        {
            QWidget form;
            QWidgetItem item(&form);
            copyLayoutItem(&item);
        },
        "Assertion failed: false, file .*CopyMixerChannel");
}

} // namespace
