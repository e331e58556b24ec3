#pragma once

#include <QtWidgets/QWidget>

// The base of the program's value widgets and the piano keyboard: the pressed
// state of a gesture and the enter and leave signals. The leaf decides when a
// gesture starts and ends. GUI thread.
class VLAbstractMousePressWidget : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool beingPressed READ beingPressed)

public:
    explicit VLAbstractMousePressWidget(QWidget* parent = nullptr);
    ~VLAbstractMousePressWidget() override;

    bool beingPressed() const { return beingPressed_; }

    // Stores the flag and emits widgetPressed() or widgetReleased() when it
    // changed; nothing when it did not.
    virtual void setBeingPressed(bool pressed);

signals:
    void widgetPressed();
    void widgetReleased();
    void widgetEntered();
    void widgetLeft();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool beingPressed_ = false;
};
