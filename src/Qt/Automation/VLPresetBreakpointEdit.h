#pragma once

#include "Portable/ParameterControl/Automation/PresetTimepoints.h"
#include "Qt/Automation/VLDiscreteBreakpointEdit.h"

#include <QtCore/QString>

#include <vector>

class QBitArray;
class QMenu;
class VLPresetBreakpointEdit;

// Over a point's button: a left press pops up the preset menu.
struct PresetButtonHoverDelegateActions
{
    static constexpr bool emitsDoubleClick = false;
    static void highlight(VLTimelineEditWidgetStdManipBase& lane, int part, int item);
    static void unhighlight(VLTimelineEditWidgetStdManipBase& lane, int part, int item);
    static void reset(VLTimelineEditWidgetStdManipBase& lane, int part, int item);
    static VLWidgetInteractionDelegate* startDrag(VLTimelineEditWidgetStdManipBase& lane, QMouseEvent* event,
                                                  int part, int item);
};

// The lane of a contraption's preset number: each point is a flag with a
// button showing its preset number, dimmed when the slot is empty; the
// button pops up a menu of the presets. The lane knows nothing of presets:
// it asks for texts, menu entries and slot states through its signals. GUI
// thread.
class VLPresetBreakpointEdit : public VLDiscreteBreakpointEditT<PresetTimepoints, VLPresetBreakpointEdit>
{
    Q_OBJECT

public:
    explicit VLPresetBreakpointEdit(QWidget* parent = nullptr);
    ~VLPresetBreakpointEdit() override;

    // A point's button around its position.
    static QRect buttonRect(const QPoint& position);

    void paintContents(QPaintEvent* event, QPainter* painter) override;
    // While the menu runs the pressed button's delegate stays as it is; the
    // choice is checked against the list's revision when the menu closes.
    void itemsChanged() override;
    QRect itemRect(int index) const override;
    void itemChanged(int index) override;
    QString itemTimeText(int index) const override;
    void hitTestItemHandle(int& part, int& item, const QPoint& point,
                           Qt::KeyboardModifiers modifiers) const override;

    // Pops up the preset menu of item at its button and applies the choice
    // as one edit. The menu runs modally with no lock held; the choice is
    // written only when the list is still the one the press saw. The menu
    // being shown is menuShown() meanwhile.
    void choosePreset(int item);
    QMenu* menuShown() const { return menu_; }
    int trackedItem() const { return trackedItem_; }

    // The display text of a preset number, as the owner answers it.
    QString presetItemText(int number);

signals:
    void updatePresetItemText(QString* itemText, int presetNumber1Based);
    void updatePresetMenuActions(QMenu* menu);
    void updatePresetAvailableStates(QBitArray* presetsAvailableFlags);

protected:
    VLWidgetInteractionDelegate* createButtonDelegate(int part, int item) override;

private:
    void drawFlagWithButton(QPainter* painter, double x, double y, int number, bool hovered, bool pressed,
                            bool available);

    std::vector<PresetTimepoint> drawn_;
    QMenu* menu_ = nullptr;
    int trackedItem_ = -1;
};
