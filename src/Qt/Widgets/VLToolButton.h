#pragma once

#include <QtWidgets/QToolButton>

// The program's tool button: auto-raise, a flat text or icon drawn in the
// palette colour of its foreground role (Text), moved one pixel right and
// down while down. A disabled button leaves right clicks to its parent, so
// the parent's context menu still appears. GUI thread.
class VLToolButton : public QToolButton
{
    Q_OBJECT

public:
    explicit VLToolButton(QWidget* parent = nullptr);
    ~VLToolButton() override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};
