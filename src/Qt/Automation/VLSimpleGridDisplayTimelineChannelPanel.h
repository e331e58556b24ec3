#pragma once

#include "Qt/Automation/VLTimelineChannelPanel.h"
#include "Qt/Automation/VLTimelineEditWidget.h"

class QLabel;

// A read-only lane that shows only the musical grid and the time selection:
// the time-signature dialog previews a signature on it. GUI thread.
class VLSimpleGridDisplayTimelineEditWidget : public VLTimelineEditWidget
{
    Q_OBJECT

public:
    explicit VLSimpleGridDisplayTimelineEditWidget(QWidget* parent = nullptr);

    void paintContents(QPaintEvent* event, QPainter* painter) override;
};

// The row of a grid-display lane, with an empty header. Built without a
// parent; 80 pixels high, resizable.
class VLSimpleGridDisplayTimelineChannelPanel : public VLTimelineChannelPanel
{
    Q_OBJECT

public:
    VLSimpleGridDisplayTimelineChannelPanel();

    VLSimpleGridDisplayTimelineEditWidget* gridWidget() const { return grid_; }

private:
    VLSimpleGridDisplayTimelineEditWidget* grid_ = nullptr;
};

// A row with a fixed text label in its header and any lane beside it, of a
// fixed height: the pattern editors put their step rows in it.
class LabledTimelineChannelPanel : public VLTimelineChannelPanel
{
    Q_OBJECT

public:
    // The lane becomes the panel's child.
    LabledTimelineChannelPanel(QWidget* parent, const QString& label, int height,
                               VLTimelineEditWidget* editWidget);

    QWidget* headerWidget() const { return header_; }
    QLabel* label() const { return label_; }

    bool isHeightResizable() const override { return false; }
    void setHeaderWidth(int width) override;

private:
    QWidget* header_ = nullptr;
    QLabel* label_ = nullptr;
    int height_ = 0;
};
