#pragma once

#include "Portable/ParameterControl/Automation/TriggerTimepoints.h"
#include "Qt/Automation/VLDiscreteBreakpointEdit.h"

#include <vector>

// The lane of a trigger parameter's automation: each point is an instant at
// which the trigger fires, drawn as a narrow pennant on the baseline. GUI
// thread.
class VLTriggerBreakpointEdit : public VLDiscreteBreakpointEditT<TriggerTimepoints, VLTriggerBreakpointEdit>
{
    Q_OBJECT

public:
    explicit VLTriggerBreakpointEdit(QWidget* parent = nullptr);
    ~VLTriggerBreakpointEdit() override;

    void paintContents(QPaintEvent* event, QPainter* painter) override;
    QRect itemRect(int index) const override;
    void itemChanged(int index) override;
    void hitTestItemHandle(int& part, int& item, const QPoint& point,
                           Qt::KeyboardModifiers modifiers) const override;

private:
    std::vector<TriggerTimepoint> drawn_;
};
