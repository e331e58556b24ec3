#pragma once

#include <QtCore/QPoint>
#include <QtWidgets/QWidget>

class VLTimelineEditWidget;

// One row of a timeline channel container: header widgets at the left and a
// lane (its edit widget) at the right. The container calls the manipulation
// hooks around a manipulation of the lane. GUI thread.
class VLTimelineChannelPanel : public QWidget
{
    Q_OBJECT

public:
    explicit VLTimelineChannelPanel(QWidget* parent = nullptr);

    // The row; -1 until the panel is inserted.
    int index() const { return index_; }
    void setIndex(int index) { index_ = index; }
    VLTimelineEditWidget* editWidget() const { return editWidget_; }

    virtual bool isHeightResizable() const;
    virtual void setHeaderWidth(int width);
    virtual void manipulationInitiated(double time);
    virtual void manipulationUpdated(double time);
    virtual void manipulationSuspended();
    virtual void manipulationResumed(double time);
    virtual void manipulationCompleted();
    virtual void manipulationCancelled();

public slots:
    virtual void editWidgetCustomContextMenuRequested(QPoint position);

signals:
    void furthestTimepointMayHaveChanged();

protected:
    // Owned through Qt's parent tree.
    void setEditWidget(VLTimelineEditWidget* editWidget) { editWidget_ = editWidget; }
    void paintEvent(QPaintEvent* event) override;

private:
    int index_ = -1;
    VLTimelineEditWidget* editWidget_ = nullptr;
};
