/*
 * A number field made of a line edit with a status mark and a drag arrow beside it. Typed text
 * goes through lineEditTextEdited(), which parses it, limits it to the range and sets the value
 * while updatingFromText_ keeps updateFromValue() from rewriting what is being typed. Arrow keys,
 * wheel and dragging all end in stepBy(). The mark shows when the text is not the value, until
 * commitText(), on Return or loss of focus, puts the value's own text back. setRangeValues()
 * derives the validator, the automatic step and the decimals from the range.
 */
#include "Qt/Widgets/VLNumberEdit.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/Foundation/TextConversion.h"

#include <QtGui/QBitmap>
#include <QtGui/QDoubleValidator>
#include <QtGui/QIntValidator>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QStyleOptionComboBox>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr int MAXIMUM_TEXT_LENGTH = 99;
constexpr int MAXIMUM_DECIMALS = 40;

// The up/down glyph the user drags: an up triangle over a down triangle.
const QBitmap& arrowGlyph()
{
    static const QBitmap glyph = [] {
        static const char* const rows[] = {
            "     x     ", "    xxx    ", "   xxxxx   ", "           ",
            "   xxxxx   ", "    xxx    ", "     x     ",
        };
        // One bit per pixel: set bits are painted in the pen's colour and clear ones are left out,
        // so the glyph follows the palette when drawn.
        QImage image(11, 7, QImage::Format_MonoLSB);
        image.setColor(0, qRgb(255, 255, 255));
        image.setColor(1, qRgb(0, 0, 0));
        image.fill(0);
        for (int y = 0; y < 7; ++y) {
            for (int x = 0; x < 11; ++x) {
                if (rows[y][x] == 'x')
                    image.setPixel(x, y, 1);
            }
        }
        return QBitmap::fromImage(image);
    }();
    return glyph;
}

// A decimal number and nothing else (blanks around it allowed), read without
// regard to the locale. Infinities and NaNs are not numbers here.
bool readNumber(const QString& text, double& value)
{
    const std::string bytes = text.trimmed().toStdString();
    if (bytes.empty())
        return false;
    std::size_t end = 0;
    const double parsed = decimalTextToDouble(bytes, end);
    // The number has to reach the end of the text, so a number with something after it is refused.
    // value is written only on success.
    if (end == 0 || end != bytes.size() || std::isnan(parsed))
        return false;
    value = parsed;
    return true;
}

// The integer part of |v| as decimal text, with the sign.
QString truncatedText(double v)
{
    // A qlonglong ends near 9.22e18 and converting anything beyond is undefined, so the value is
    // limited first. NaN passes through the clamp and becomes 0 below.
    const double limit = 9.0e18;
    const double truncated = std::trunc(std::clamp(v, -limit, limit));
    return QString::number(static_cast<qlonglong>(std::isnan(truncated) ? 0.0 : truncated));
}

} // namespace

VLNumberEditLineEdit::VLNumberEditLineEdit(QWidget* parent) : QLineEdit(parent)
{
    setFocusPolicy(Qt::StrongFocus);
}

VLNumberEditLineEdit::~VLNumberEditLineEdit() = default;

// Null when the parent is not a VLNumberEdit; the handlers below then behave as a plain QLineEdit.
VLNumberEdit* VLNumberEditLineEdit::numberEdit() const
{
    return qobject_cast<VLNumberEdit*>(parentWidget());
}

void VLNumberEditLineEdit::selectAllFromStart()
{
    const int length = static_cast<int>(text().size());
    // The negative length selects backwards and leaves the cursor at the start, so a number too
    // long for the field shows its leading digits.
    setSelection(length, -length);
}

bool VLNumberEditLineEdit::event(QEvent* event)
{
    // The base class decides first, so that the choice below is the one that stands. Accepting a
    // ShortcutOverride makes the key arrive as a key press; ignoring it leaves it to the
    // shortcuts.
    const bool result = QLineEdit::event(event);
    if (event->type() == QEvent::ShortcutOverride && numberEdit()) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Return belongs to the field; Space still reaches the window's
        // shortcut (the transport's).
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            event->accept();
        else if (key->key() == Qt::Key_Space)
            event->ignore();
    }
    return result;
}

void VLNumberEditLineEdit::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (!numberEdit()) {
        QLineEdit::mouseDoubleClickEvent(event);
        return;
    }
    // Selects the whole number, where QLineEdit would pick a single word.
    selectAllFromStart();
}

void VLNumberEditLineEdit::wheelEvent(QWheelEvent* event)
{
    VLNumberEdit* edit = numberEdit();
    if (!edit) {
        QLineEdit::wheelEvent(event);
        return;
    }
    // Without focus the event is passed on, so scrolling a surrounding view over the field does
    // not change the number.
    if (!hasFocus() && !edit->hasFocus()) {
        event->ignore();
        return;
    }
    // One step per event, however far the wheel turned; Ctrl makes it a fine step.
    edit->stepBy(event->angleDelta().y() <= 0 ? -1 : 1, event->modifiers() & Qt::ControlModifier);
    selectAllFromStart();
    event->accept();
}

void VLNumberEditLineEdit::keyPressEvent(QKeyEvent* event)
{
    VLNumberEdit* edit = numberEdit();
    if (!edit) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    const bool fine = event->modifiers() & Qt::ControlModifier;
    switch (event->key()) {
    case Qt::Key_Up:
        edit->stepBy(1, fine);
        selectAllFromStart();
        event->accept();
        return;
    case Qt::Key_Down:
        edit->stepBy(-1, fine);
        selectAllFromStart();
        event->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Commits before selecting, since the commit may replace the text and with it the
        // selection.
        edit->commitText();
        selectAllFromStart();
        // In a dialog the default button still reacts to Return.
        if (window()->isModal())
            QLineEdit::keyPressEvent(event);
        else
            event->accept();
        return;
    default:
        QLineEdit::keyPressEvent(event);
    }
}

void VLNumberEditLineEdit::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    if (!numberEdit())
        return;
    // Focus by keyboard or from code selects everything. After a mouse click an existing selection
    // is kept but turned round: start 2 and length 3 become setSelection(5, -3), with the cursor
    // at 2.
    if (event->reason() != Qt::MouseFocusReason) {
        selectAllFromStart();
    } else if (hasSelectedText()) {
        const int start = selectionStart();
        const int length = static_cast<int>(selectedText().size());
        setSelection(start + length, -length);
    }
}

void VLNumberEditLineEdit::focusOutEvent(QFocusEvent* event)
{
    // Comes before the base handler, which can emit editingFinished, so listeners to that signal
    // find the committed text.
    if (VLNumberEdit* edit = numberEdit())
        edit->commitText();
    QLineEdit::focusOutEvent(event);
}

VLNumberEdit::VLNumberEdit(QWidget* parent) : VLAbstractSingleValueWidget(parent)
{
    storeValue(minimum());
    arrowGlyph();
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed, QSizePolicy::ComboBox);
    setSizePolicy(policy);
    lineEdit_ = new VLNumberEditLineEdit(this);
    lineEdit_->setFrame(false);
    setFocusPolicy(Qt::StrongFocus);
    lineEdit_->setFocusPolicy(Qt::StrongFocus);
    // Focus given to the outer widget goes to the field, where the keys are handled.
    setFocusProxy(lineEdit_);
    // The first text is formatted for the range 0 to 1, whose automatic step is 0.01 with 3
    // decimals; then the real range is put back. lineEdit_ has to exist by now, because both calls
    // below use it.
    const double lower = minimum(), upper = maximum();
    setRangeValues(0, 1);
    updateFromValue();
    setRangeValues(lower, upper);
    // textEdited comes from the user's edits and not from setText(), so text written by
    // updateFromValue() does not return as input.
    connect(lineEdit_, &QLineEdit::textEdited, this, &VLNumberEdit::lineEditTextEdited);
}

VLNumberEdit::~VLNumberEdit() = default;

void VLNumberEdit::setRangeValues(double minimum, double maximum)
{
    VLAbstractSingleValueWidget::setRangeValues(minimum, maximum);

    // setValidator() does not delete the validator it replaces, so the old one is remembered and
    // deleted after the exchange.
    const QValidator* previous = lineEdit_->validator();
    if (integersOnly_) {
        auto* validator = new QIntValidator(this);
        validator->setLocale(QLocale::c());
        // For a range without negative numbers the validator refuses a minus sign. The other
        // limits are left to lineEditTextEdited(), which can then show that the number is out of
        // range.
        if (minimum >= 0)
            validator->setBottom(0);
        lineEdit_->setValidator(validator);
    } else {
        auto* validator = new QDoubleValidator(this);
        validator->setLocale(QLocale::c());
        validator->setDecimals(100);
        if (minimum >= 0)
            validator->setBottom(0);
        lineEdit_->setValidator(validator);
    }
    delete previous;

    // An empty range keeps the previous step and decimals, as no step could be derived from it.
    if (maximum > minimum) {
        // The step is a 140th of the range, rounded up to 1, 2 or 5 times a power of ten.
        const double r = std::fabs(maximum - minimum) / 140;
        if (r > 1) {
            // Scales r down to at most 1. For 0 to 1000, r is 7.14 and m 0.714, so the step is 10;
            // for 0 to 20000, r is 142.9 and m 0.143, so the step is 200.
            double e = 1;
            do {
                e = e / 10;
            } while (r * e > 1);
            const double m = r * e;
            autoIncrementStep_ = m < 0.2 ? 0.2 / e : m < 0.5 ? 0.5 / e : 1 / e;
            autoDecimals_ = 1;
        } else {
            // Scales r up to at least 0.1. For 0 to 2, r is 0.0143, so k is 1, m 0.143, the step
            // 0.02 and the decimals 3, enough for the fine step of 0.002.
            int k = 0;
            while (r * std::pow(10.0, k) < 0.1)
                ++k;
            const double m = r * std::pow(10.0, k);
            if (m < 0.2) {
                autoIncrementStep_ = 0.2 * std::pow(10.0, -k);
                autoDecimals_ = k + 2;
            } else if (m < 0.5) {
                autoIncrementStep_ = 0.5 * std::pow(10.0, -k);
                autoDecimals_ = k + 2;
            } else {
                autoIncrementStep_ = std::pow(10.0, -k);
                autoDecimals_ = k + 1;
            }
        }
        VL_ASSERT_MSG(autoIncrementStep_ > 0., "autoIncrement_ > 0.");
    }
    // The size hint is measured from the texts of the limits, so the layout has to ask again.
    updateGeometry();
}

void VLNumberEdit::setIncrement(double i)
{
    // stepBy() divides by the step or by its reciprocal, so zero and negative steps are excluded
    // here.
    VL_ASSERT_MSG(i > 0., "i > 0.");
    increment_ = i;
    incrementDecimals_ = 1 + lastFractionZeroPosition(i);
}

void VLNumberEdit::setIntegersOnly(bool enabled)
{
    if (enabled == integersOnly_)
        return;
    integersOnly_ = enabled;
    const double before = value();
    // Rounds down, so 2.7 becomes 2 and -2.7 becomes -3.
    if (enabled)
        setValue(std::floor(before));
    // The same range again, to exchange the validator for the kind that fits the new mode.
    setRangeValues(minimum(), maximum());
    updateFromValue();
    if (value() != before)
        emit valueChanged(value());
    updateGeometry();
}

void VLNumberEdit::updateFromValue()
{
    // While the user types, the text stays as typed; rewriting it would reformat a half-finished
    // number and move the cursor.
    if (updatingFromText_)
        return;
    QString text;
    if (integersOnly_) {
        const double rounded = std::floor(value() + 0.5);
        // Below this limit a double holds whole numbers exactly and the conversion to qlonglong
        // cannot overflow; larger values and NaN take the other branch.
        if (std::fabs(rounded) < 9.0e15)
            text = QString::number(static_cast<qlonglong>(rounded));
        else
            text = QString::fromStdString(doubleToShortestText(0, 0, false, rounded));
    } else {
        const int decimals = std::min(autoIncrement_ ? autoDecimals_ : incrementDecimals_, MAXIMUM_DECIMALS);
        text = QString::fromStdString(doubleToShortestText(3, decimals, true, value()));
    }
    // Equal text is left alone, which keeps the cursor and the selection.
    if (text != lineEdit_->text()) {
        lineEdit_->setText(text);
        lineEdit_->setCursorPosition(0);
    }
}

void VLNumberEdit::setTextStatus(int status)
{
    if (status == textStatus_)
        return;
    textStatus_ = status;
    update(statusRect());
}

void VLNumberEdit::lineEditTextEdited(const QString& text)
{
    // Stops a nested call while the signals below are being delivered.
    if (updatingFromText_)
        return;
    updatingFromText_ = true;
    double v = 0;
    if (text.size() >= 1 && text.size() <= MAXIMUM_TEXT_LENGTH && readNumber(text, v)) {
        int status = TEXT_IS_VALUE;
        // With a range of 0 to 10, typing 12 sets the value to 10 and the status to above maximum;
        // the field keeps showing 12 until commitText().
        if (v > maximum()) {
            v = maximum();
            status = TEXT_ABOVE_MAXIMUM;
        } else if (v < minimum()) {
            v = minimum();
            status = TEXT_BELOW_MINIMUM;
        }
        // The signals go out just for a real change, while the status is updated either way:
        // typing 12 when the value is already 10 changes the mark alone.
        if (v != value()) {
            setValue(v);
            emit valueChanged(value());
            emit valueEdited(value());
        }
        setTextStatus(status);
    } else {
        // Unreadable, empty or overlong text leaves the value as it was.
        setTextStatus(TEXT_IS_NOT_A_NUMBER);
    }
    updatingFromText_ = false;
}

void VLNumberEdit::commitText()
{
    // Text that already stands for the value is not reformatted.
    if (textStatus_ == TEXT_IS_VALUE)
        return;
    textStatus_ = TEXT_IS_VALUE;
    updateFromValue();
    // The status was set directly and not through setTextStatus(), so the mark is repainted here.
    update(statusRect());
}

void VLNumberEdit::stepBy(int count, bool fine)
{
    double step = autoIncrement_ ? autoIncrementStep_ : increment_;
    VL_ASSERT_MSG(step > 0, "inc > 0");
    if (fine)
        step = step / 10;
    // In integer mode a fine step of 0.1 would be lost, so the step is at least 1.
    if (integersOnly_ && step <= 1)
        step = 1;
    double proposed;
    if (step < 1) {
        // A derived step such as 0.2 * 0.1 lies a hair above 0.02, so its
        // reciprocal a hair below 50: that counts as 50, not 49. A step that
        // does not divide one (0.3) still steps by the whole fraction below.
        const double reciprocal = 1 / step;
        const double nearest = std::round(reciprocal);
        const double n = std::abs(reciprocal - nearest) <= nearest * 1e-9 ? nearest : std::trunc(reciprocal);
        // Rounds to the nearest multiple of 1/n before stepping. With a step of 0.02, n is 50:
        // from 0.123, 6.15 rounds to 6, and one step up gives 7 / 50 = 0.14.
        proposed = (std::floor(value() * n + 0.5) + count) / n;
    } else {
        // Steps of 1 or more use their whole part and count from the multiple at or below the
        // value: with a step of 10, one step up from 37 gives 40.
        const double n = std::trunc(step);
        proposed = (std::floor(value() / n) + count) * n;
    }
    if (integersOnly_)
        proposed = std::floor(proposed);
    if (proposed > maximum())
        proposed = maximum();
    else if (proposed < minimum())
        proposed = minimum();
    // At a limit nothing changes and no signal is sent.
    if (proposed == value())
        return;
    setValue(proposed);
    emit valueChanged(value());
    emit valueEdited(value());
}

void VLNumberEdit::setBeingPressed(bool pressed)
{
    VLAbstractSingleValueWidget::setBeingPressed(pressed);
    if (pressed)
        setCursor(Qt::SizeVerCursor);
    else
        unsetCursor();
    // The frame and the glyph's offset both depend on the pressed state, so the whole widget is
    // repainted.
    update();
}

QRect VLNumberEdit::statusRect() const
{
    // The columns at the right edge: in a widget 100 wide the line edit covers 2 to 71, this mark
    // 72 to 81 and the arrow 83 to 98. A change of one needs a look at resizeEvent() and
    // minimumSizeHint() as well.
    return QRect(QPoint(width() - 28, 2), QPoint(width() - 19, height() - 3));
}

QRect VLNumberEdit::arrowRect() const
{
    return QRect(QPoint(width() - 17, 2), QPoint(width() - 2, height() - 3));
}

QRect VLNumberEdit::arrowZone() const
{
    // The area that reacts to a press lies one pixel to the left of arrowRect(), where the glyph
    // is centred.
    return QRect(QPoint(width() - 18, 2), QPoint(width() - 3, height() - 3));
}

void VLNumberEdit::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    lineEdit_->selectAllFromStart();
    const QPoint position = event->position().toPoint();
    // A press elsewhere selects the text but starts no drag.
    if (arrowZone().contains(position)) {
        lastMousePosition_ = position;
        setBeingPressed(true);
    }
}

void VLNumberEdit::mouseMoveEvent(QMouseEvent* event)
{
    if (!beingPressed())
        return;
    const QPoint position = event->position().toPoint();
    // One step per pixel, upwards positive: moving from y = 50 to 47 gives 3 steps.
    stepBy(lastMousePosition_.y() - position.y(), event->modifiers() & Qt::ControlModifier);
    lineEdit_->selectAllFromStart();
    // Measured from the previous event, not from the press, so after running into a limit the
    // value turns back as soon as the mouse does.
    lastMousePosition_ = position;
}

void VLNumberEdit::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        setBeingPressed(false);
}

void VLNumberEdit::wheelEvent(QWheelEvent* event)
{
    // Handled by the field, including its test for focus, so the wheel acts the same over the
    // arrow.
    lineEdit_->wheelEvent(event);
}

void VLNumberEdit::resizeEvent(QResizeEvent* event)
{
    VLAbstractSingleValueWidget::resizeEvent(event);
    lineEdit_->setGeometry(QRect(QPoint(2, 2), QPoint(width() - 29, height() - 3)));
}

QSize VLNumberEdit::sizeHint() const
{
    return minimumSizeHint();
}

QSize VLNumberEdit::minimumSizeHint() const
{
    // Both limits are measured because the lower one can be longer: -100 to 50 needs four
    // characters. Without integer mode four more are added for the fraction.
    const qsizetype n = std::max(truncatedText(minimum()).size(), truncatedText(maximum()).size());
    const int zero = lineEdit_->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    int w = static_cast<int>(n) * zero;
    if (!integersOnly_)
        w += 4 * zero;
    const QSize lineEditHint = lineEdit_->minimumSizeHint();
    // The margins that resizeEvent() takes off: 2 on the left and 28 on the right, 2 above and 2
    // below.
    return QSize(std::max(w, lineEditHint.width()) + 30, lineEditHint.height() + 4);
}

void VLNumberEdit::paintEvent(QPaintEvent*)
{
    QPainter painter(this);

    QStyleOptionComboBox frame;
    frame.initFrom(this);
    frame.state = beingPressed() ? QStyle::State_On : QStyle::State_None;
    frame.editable = true;
    frame.frame = true;
    // The style draws just the frame; its own drop-down arrow is left out, as the glyph below
    // takes that place.
    frame.subControls = QStyle::SC_ComboBoxFrame;
    style()->drawComplexControl(QStyle::CC_ComboBox, &frame, &painter, this);

    const QRect status = statusRect();
    // Filled with the base colour so that the mark's column looks like part of the text field.
    painter.fillRect(status, palette().base());
    painter.setPen(QPen(QColor(255, 0, 0), 2));
    const int cx = status.left() + status.width() / 2;
    const int cy = status.top() + status.height() / 2;
    switch (textStatus_) {
    case TEXT_IS_NOT_A_NUMBER:
        painter.drawLine(cx - 2, cy - 2, cx + 2, cy + 2);
        painter.drawLine(cx - 2, cy + 2, cx + 2, cy - 2);
        break;
    case TEXT_BELOW_MINIMUM:
        painter.drawLine(cx - 2, cy, cx + 2, cy);
        break;
    case TEXT_ABOVE_MAXIMUM:
        painter.drawLine(cx - 2, cy, cx + 2, cy);
        painter.drawLine(cx, cy - 2, cx, cy + 2);
        break;
    default:
        break;
    }

    const QBitmap& glyph = arrowGlyph();
    const QRect arrow = arrowRect();
    QPoint glyphPosition(arrow.left() + arrow.width() / 2 - glyph.width() / 2,
                         arrow.top() + arrow.height() / 2 - glyph.height() / 2);
    // Shifts the glyph by one pixel while dragging, so that it looks pushed in.
    if (beingPressed())
        glyphPosition += QPoint(1, 1);
    // Keeps the clear bits of the bitmap from being filled with the background colour.
    painter.setBackgroundMode(Qt::TransparentMode);
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    painter.drawPixmap(glyphPosition, glyph);
}
