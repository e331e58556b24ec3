#pragma once

#include <QtWidgets/QLabel>

// The contraption's name in an editor frame's title bar. A name too long for
// the label is shortened to its longest prefix that fits with "..." after it,
// and the full name becomes the tool tip; a name that fits is shown whole
// without a tool tip. The label shows the name as plain text. GUI thread.
class ContraptionTitleBarLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ContraptionTitleBarLabel(QWidget* parent = nullptr);

    // The full name; shortened at once to the label's present width.
    void setTitle(const QString& title);
    const QString& title() const { return title_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateElidedText();

    QString title_;
    // Room kept free at the right end while the name fits with room to spare.
    int reservedRightMargin_ = 0;
};
