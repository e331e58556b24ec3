#pragma once

#include "Qt/Widgets/VLAbstractSingleValueWidget.h"

#include <QtWidgets/QLineEdit>

class VLNumberEdit;

// The text field inside a VLNumberEdit: it hands the arrow keys, the wheel,
// Return and losing focus to its number edit. GUI thread.
class VLNumberEditLineEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit VLNumberEditLineEdit(QWidget* parent = nullptr);
    ~VLNumberEditLineEdit() override;

    // The whole text selected, the cursor at position 0.
    void selectAllFromStart();

protected:
    bool event(QEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    friend class VLNumberEdit;
    VLNumberEdit* numberEdit() const;
};

// The program's numeric entry field: a text field, a status mark (an X when
// the text is not a number, a minus or a plus when the typed number was
// below or above the range and the bound was taken) and an up/down glyph
// that the user drags vertically. The value follows the text as it is typed;
// the arrow keys and the wheel (with focus) step it, Ctrl makes steps ten
// times finer. The step is explicit (increment) or derived from the range so
// that about 140 steps cover it (autoIncrement). Typed text is read with the
// program's locale-free number conversion. GUI thread.
class VLNumberEdit : public VLAbstractSingleValueWidget
{
    Q_OBJECT
    Q_PROPERTY(bool autoIncrement READ autoIncrement WRITE setAutoIncrement)
    Q_PROPERTY(double increment READ increment WRITE setIncrement)
    Q_PROPERTY(bool integersOnly READ integersOnly WRITE setIntegersOnly)

public:
    enum TextStatus
    {
        TEXT_IS_VALUE = 0,
        TEXT_IS_NOT_A_NUMBER = 1,
        TEXT_BELOW_MINIMUM = 2,
        TEXT_ABOVE_MAXIMUM = 3,
    };

    explicit VLNumberEdit(QWidget* parent = nullptr);
    ~VLNumberEdit() override;

    bool autoIncrement() const { return autoIncrement_; }
    void setAutoIncrement(bool enabled) { autoIncrement_ = enabled; }
    double increment() const { return increment_; }
    // i > 0 (asserted).
    void setIncrement(double i);
    bool integersOnly() const { return integersOnly_; }
    // Switching it on floors the value and emits valueChanged when that
    // changed it: the one programmatic change that signals.
    void setIntegersOnly(bool enabled);

    // The step derived from the range and the decimals shown with it.
    double autoIncrementStep() const { return autoIncrementStep_; }
    int autoDecimals() const { return autoDecimals_; }
    int incrementDecimals() const { return incrementDecimals_; }
    int textStatus() const { return textStatus_; }
    VLNumberEditLineEdit* lineEdit() const { return lineEdit_; }

    // Moves the value by count steps (fine: a tenth of the step), first
    // rounding it to the step's grid; emits valueChanged then valueEdited when
    // the value changed.
    void stepBy(int count, bool fine);
    // Return or leaving the field: a text that was not taken as it is gives
    // way to the value's text.
    void commitText();

    void setBeingPressed(bool pressed) override;
    void setRangeValues(double minimum, double maximum) override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

public slots:
    void lineEditTextEdited(const QString& text);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void updateFromValue() override;

private:
    QRect statusRect() const;
    QRect arrowRect() const;
    QRect arrowZone() const;
    void setTextStatus(int status);

    VLNumberEditLineEdit* lineEdit_ = nullptr;
    bool updatingFromText_ = false;
    QPoint lastMousePosition_;
    int textStatus_ = TEXT_IS_VALUE;
    bool autoIncrement_ = true;
    double autoIncrementStep_ = 0.0;
    int autoDecimals_ = 1;
    double increment_ = 1.0;
    int incrementDecimals_ = 1;
    bool integersOnly_ = false;
};
