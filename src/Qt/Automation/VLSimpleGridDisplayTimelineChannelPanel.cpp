/*
 * Builds two kinds of timeline row, a bare grid lane beside an empty header and a given lane
 * beside a text label of fixed height, and paints the grid lane. Each constructor creates or takes
 * over its lane, hands it to setEditWidget and installLane, and sets it right of the header in a
 * layout without margins. Painting fills the time selection first, so that the grid lines stay
 * visible over it.
 */
#include "Qt/Automation/VLSimpleGridDisplayTimelineChannelPanel.h"

#include "Qt/AppearanceColours.h"

#include <QtGui/QPaintEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>

namespace {

// A lane in its row: its context menu goes to the row, and it takes the
// room the header leaves.
void installLane(VLTimelineChannelPanel* panel, VLTimelineEditWidget* lane)
{
    lane->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(lane, &QWidget::customContextMenuRequested, panel,
                     &VLTimelineChannelPanel::editWidgetCustomContextMenuRequested);
    lane->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
}

} // namespace

VLSimpleGridDisplayTimelineEditWidget::VLSimpleGridDisplayTimelineEditWidget(QWidget* parent)
    : VLTimelineEditWidget(parent)
{
    if (!isGridShown()) {
        setGridShown(true);
        update();
    }
}

void VLSimpleGridDisplayTimelineEditWidget::paintContents(QPaintEvent* event, QPainter* painter)
{
    bool selectionOnScreen = false;
    const QRect selection = selectionRectIn(event->rect(), selectionOnScreen);
    if (selectionOnScreen)
        painter->fillRect(selection, palette().highlight());
    drawGrid(appearanceColoursForWidget(this)->colour("SchematicGrid"), painter, event->rect(), false);
}

VLSimpleGridDisplayTimelineChannelPanel::VLSimpleGridDisplayTimelineChannelPanel()
    : VLTimelineChannelPanel(nullptr)
{
    grid_ = new VLSimpleGridDisplayTimelineEditWidget(this);
    setEditWidget(grid_);
    installLane(this, grid_);
    auto* header = new QVBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(0);
    // The header is only two vertical spacers without width, so the grid starts at the panel's
    // left edge.
    header->addSpacing(5);
    header->addStretch();
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addLayout(header);
    row->addWidget(grid_);
    setLayout(row);
    resize(width(), 80);
}

LabledTimelineChannelPanel::LabledTimelineChannelPanel(QWidget* parent, const QString& label, int height,
                                                       VLTimelineEditWidget* editWidget)
    : VLTimelineChannelPanel(parent), height_(height)
{
    header_ = new QWidget(this);
    label_ = new QLabel(label, this);
    auto* headerLayout = new QHBoxLayout(header_);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(2);
    // The label was created under the panel; adding it to this layout makes header_ its parent, so
    // it moves and hides with the header.
    headerLayout->addWidget(label_);
    editWidget->setParent(this);
    setEditWidget(editWidget);
    installLane(this, editWidget);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(header_);
    row->addWidget(editWidget);
    setLayout(row);
    // Equal minimum and maximum pin the header at 100 by height_ pixels until setHeaderWidth
    // replaces the width.
    header_->setMinimumSize(100, height_);
    header_->setMaximumSize(100, height_);
    resize(width(), height_);
}

void LabledTimelineChannelPanel::setHeaderWidth(int width)
{
    header_->setFixedSize(width, height_);
}
