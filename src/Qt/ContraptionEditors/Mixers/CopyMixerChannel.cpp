/*
 * Clones a designed channel strip by walking its layout tree. copyLayoutItem recurses through
 * grids and boxes and hands the widgets it meets to copyWidget, which picks the copy's class by
 * cast and carries over a fixed set of settings. New widgets belong at once to their source's
 * parent, while layouts and spacers come back without an owner, so a copied strip is complete only
 * when the caller has added the returned item to a layout.
 */
#include "Qt/ContraptionEditors/Mixers/CopyMixerChannel.h"

#include "Portable/Foundation/Assert.h"
#include "Qt/Widgets/VLKnob.h"
#include "Qt/Widgets/VLToolButton.h"

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QToolButton>

namespace {

// Every setting a strip's tool buttons are designed with; the state, the
// icon and the text are the form's to set.
template <class Button>
Button* copyToolButton(const QToolButton* source)
{
    auto* copy = new Button(source->parentWidget());
    copy->setSizePolicy(source->sizePolicy());
    copy->setFont(source->font());
    copy->setIconSize(source->iconSize());
    copy->setCheckable(source->isCheckable());
    copy->setAutoRaise(source->autoRaise());
    copy->setToolTip(source->toolTip());
    return copy;
}

// Fills and returns the empty layout it is given, so the caller chooses the direction by the class
// it passes. The order of the children is kept; stretch factors and item alignments are not
// carried over.
QLayout* copyBoxLayout(QBoxLayout* source, QBoxLayout* copy)
{
    copy->setSpacing(source->spacing());
    copy->setContentsMargins(source->contentsMargins());
    for (int i = 0; i < source->count(); ++i) {
        QLayoutItem* child = source->itemAt(i);
        if (QWidget* widget = child->widget())
            copy->addWidget(copyWidget(widget));
        else
            copy->addItem(copyLayoutItem(child));
    }
    return copy;
}

} // namespace

QLayoutItem* copyLayoutItem(QLayoutItem* item)
{
    if (QLayout* layout = item->layout()) {
        if (auto* grid = qobject_cast<QGridLayout*>(layout)) {
            auto* copy = new QGridLayout();
            copy->setHorizontalSpacing(grid->horizontalSpacing());
            copy->setVerticalSpacing(grid->verticalSpacing());
            copy->setContentsMargins(grid->contentsMargins());
            for (int i = 0; i < grid->count(); ++i) {
                int row = 0;
                int column = 0;
                int rowSpan = 0;
                int columnSpan = 0;
                // The index follows the order of insertion and says nothing about the cell, so
                // position and spans must be read back from the grid.
                grid->getItemPosition(i, &row, &column, &rowSpan, &columnSpan);
                QLayoutItem* child = grid->itemAt(i);
                if (QWidget* widget = child->widget())
                    copy->addWidget(copyWidget(widget), row, column, rowSpan, columnSpan);
                else
                    copy->addItem(copyLayoutItem(child), row, column, rowSpan, columnSpan);
            }
            return copy;
        }
        if (auto* box = qobject_cast<QHBoxLayout*>(layout))
            return copyBoxLayout(box, new QHBoxLayout());
        if (auto* box = qobject_cast<QVBoxLayout*>(layout))
            return copyBoxLayout(box, new QVBoxLayout());
        VL_ASSERT_MSG(false, "false");
    }
    if (QSpacerItem* spacer = item->spacerItem()) {
        // Only the extent along the expanding direction is kept: the strips'
        // spacers only push their neighbours apart.
        if (spacer->expandingDirections() & Qt::Horizontal)
            return new QSpacerItem(spacer->sizeHint().width(), 1, QSizePolicy::Expanding, QSizePolicy::Minimum);
        // Reached by a spacer that does not expand sideways: one of 40 x 20 becomes 1 x 20 here,
        // while a sideways one becomes 40 x 1 above. A spacer expanding both ways counts as a
        // sideways one.
        return new QSpacerItem(1, spacer->sizeHint().height(), QSizePolicy::Minimum, QSizePolicy::Expanding);
    }
    VL_ASSERT_MSG(false, "false");
    return nullptr;
}

QWidget* copyWidget(QWidget* source)
{
    QWidget* copy = nullptr;
    if (auto* label = qobject_cast<QLabel*>(source)) {
        auto* made = new QLabel(label->parentWidget());
        made->setSizePolicy(label->sizePolicy());
        made->setMinimumSize(label->minimumSize());
        made->setLayoutDirection(label->layoutDirection());
        made->setAlignment(label->alignment());
        made->setText(label->text());
        copy = made;
    } else if (auto* vlButton = qobject_cast<VLToolButton*>(source)) {
        // A VLToolButton is also a QToolButton, so it has to be tested first; in the other order
        // its copy would be a plain QToolButton.
        copy = copyToolButton<VLToolButton>(vlButton);
    } else if (auto* button = qobject_cast<QToolButton*>(source)) {
        copy = copyToolButton<QToolButton>(button);
    } else if (auto* knob = qobject_cast<VLKnob*>(source)) {
        auto* made = new VLKnob(knob->parentWidget());
        made->setMinimumSize(knob->minimumSize());
        made->setCentreDetentIsEnabled(knob->centreDetentIsEnabled());
        made->update();
        copy = made;
    } else {
        VL_ASSERT_MSG(false, "false");
    }
    // The suffix goes onto the full source name, so p_Gain_1 becomes p_Gain_1_ and cannot be
    // mistaken for the original in a lookup by name.
    copy->setObjectName(source->objectName() + QLatin1Char('_'));
    return copy;
}
