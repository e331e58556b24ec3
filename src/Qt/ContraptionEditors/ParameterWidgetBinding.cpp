/*
 * Carries parameter values between contraption properties and the form widgets that show them. In
 * the pushing direction, updateWidget compares the property's change counter with the one last
 * seen; the constructors start one behind, so the first unforced call pushes the current value. In
 * the other direction, setFromWidget and buttonClicked convert the widget's state and write it,
 * and the bindings that keep a counter record the new one so that their own write is not pushed
 * back. One pointer, shared by all bindings, names the hovered one. Setting or ending the hover
 * calls manipulationStarted and manipulationEnded, with which the double and range bindings show
 * and hide their value tool tips.
 */
#include "Qt/ContraptionEditors/ParameterWidgetBinding.h"

#include "Portable/Property/PropertyScale.h"
#include "Portable/Property/PropertyUnit.h"
#include "Portable/Property/PropertyValueXml.h"
#include "Qt/VLQtPointerProperty.h"
#include "Qt/Widgets/VLAbstractRangeValueWidget.h"
#include "Qt/Widgets/VLAbstractSingleValueWidget.h"
#include "Qt/Widgets/VLNumberEdit.h"
#include "Qt/Widgets/VLToolTipLabel.h"

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QToolTip>

#include <algorithm>

namespace {

// The binding under the pointer, or null. It does not own the binding, so the destructor has to
// clear it.
ParameterWidgetBinding* hovered = nullptr;

double positionOf(const ScalarProperty& property, double value)
{
    // Without a scale, position and value are the same number; valueOf mirrors this, so unscaled
    // properties pass through both unchanged.
    return property.scale() != nullptr ? property.scale()->valueToPosition(value) : value;
}

double valueOf(const ScalarProperty& property, double position)
{
    return property.scale() != nullptr ? property.scale()->positionToValue(position) : position;
}

QString unitText(const ScalarProperty& property, double value)
{
    // A property without a unit gets QString::number's default of six significant digits:
    // 1234.5678 reads "1234.57".
    return property.unit() != nullptr ? QString::fromStdString(property.unit()->formatValue(value))
                                      : QString::number(value);
}

// The tool tip shows the sharp and degree signs that unit texts spell out.
QString withSigns(QString text)
{
    // Callers pass the whole tip, so a '#' in the property's name is replaced as well as one in
    // the value: "C#4" becomes "C♯4", and "90(deg)" becomes "90°".
    text.replace(QLatin1Char('#'), QChar(0x266F));
    text.replace(QStringLiteral("(deg)"), QString(QChar(0x00B0)));
    return text;
}

QRect widened(QRect rect)
{
    // The left edge moves out by one and so does the right: x 10, width 20 becomes x 9, width 22.
    // Height and top stay.
    return rect.adjusted(-1, 0, 1, 0);
}

// The square of side min(width, height) centred in a widget of that size.
QRect centredSquare(const QSize& size)
{
    // A 40 by 60 widget gives side 40 at (0, 10), leaving 10 pixels free above and below.
    const int side = std::min(size.width(), size.height());
    return QRect((size.width() - side) / 2, (size.height() - side) / 2, side, side);
}

bool isKnob(const QWidget* widget)
{
    // The test goes by class name through the meta-object, so subclasses of the knob count too.
    // Null is simply no knob, which lets callers pass an anchor they have not checked.
    return widget != nullptr && widget->inherits("VLKnob");
}

int toolTipWidth(const ScalarProperty& property, const QString& name)
{
    // Measures the widest text over the property's whole range, not the current value, so that the
    // tip has room for any value reached during the hover. The name is the tip's first line and
    // may be wider still.
    const std::string widest =
        property.unit() != nullptr ? property.unit()->widestText(property.minimum(), property.maximum()) : "";
    return std::max(VLToolTipLabel::textWidth(QString::fromStdString(widest)),
                    VLToolTipLabel::textWidth(name));
}

// A new value in the shown tool tip. The width fixed when the hover started
// is kept, so the tip does not jump while the value changes.
void showValueToolTip(const QString& text, const QRect& rectangle, QWidget* widget)
{
    VLToolTipLabel::showText(text, VLToolTipLabel::instance()->minimumTextWidth(), widget, rectangle,
                             VLToolTipLabel::RightOf);
}

void startToolTipHide()
{
    // Two kinds of tip can be up: the value label, which is hidden with a delay, and Qt's own tool
    // tip.
    VLToolTipLabel::hideTextLater();
    QToolTip::hideText();
}

} // namespace

// ---- ParameterWidgetBinding ----

ParameterWidgetBinding::~ParameterWidgetBinding()
{
    // Clears the pointer without calling manipulationEnded: the derived part is already destroyed
    // here, so the virtual call would reach only the base version, and a pointer left behind would
    // dangle.
    if (hovered == this)
        hovered = nullptr;
}

QWidget* ParameterWidgetBinding::toolTipAnchorWidget() const
{
    QWidget* bound = widget();
    // A binding may have no widget, as PresetWidgetBinding does; globalRect then returns a null
    // rectangle.
    if (bound == nullptr)
        return nullptr;
    // The stored pointer is read back as a QObject, so that is the type it must have been stored
    // as. qobject_cast then yields null for an unset proxy or one that is not a widget, and the
    // bound widget serves instead.
    auto* proxy = static_cast<QObject*>(pointerProperty("VLToolTipProxy", bound));
    if (auto* proxyWidget = qobject_cast<QWidget*>(proxy))
        return proxyWidget;
    return bound;
}

QRect ParameterWidgetBinding::globalRect() const
{
    QWidget* anchor = toolTipAnchorWidget();
    if (anchor == nullptr)
        return {};
    const QRect frame = anchor->frameGeometry();
    return widened(QRect(anchor->mapToGlobal(QPoint(0, 0)), frame.size()));
}

ControllableParameterSpec ParameterWidgetBinding::parameterIdentity(SignalProcessor*) const
{
    return {};
}

bool ParameterWidgetBinding::offersSetValueDialog() const
{
    return false;
}

bool ParameterWidgetBinding::acceptsSoundfileDrop() const
{
    return false;
}

void ParameterWidgetBinding::dropSoundfile(const QByteArray&) {}

QRect ParameterWidgetBinding::activeRect() const
{
    return QRect();
}

void ParameterWidgetBinding::manipulationStarted() {}
void ParameterWidgetBinding::manipulationEnded() {}
void ParameterWidgetBinding::paletteChanged() {}

ParameterWidgetBinding* ParameterWidgetBinding::hoveredBinding()
{
    return hovered;
}

void ParameterWidgetBinding::setHoveredBinding(ParameterWidgetBinding* binding)
{
    // Setting the same binding again must not restart its tool tip, since that would measure the
    // width anew and show the tip again.
    if (hovered == binding)
        return;
    if (ParameterWidgetBinding* previous = hovered) {
        // Cleared before the callback so that the previous binding no longer counts as hovered
        // while it ends, and an endHover from inside the callback does nothing. Going from A to B
        // thus runs A's manipulationEnded, then B's manipulationStarted, with B already set as
        // hovered. A null binding only ends A's hover.
        hovered = nullptr;
        previous->manipulationEnded();
    }
    hovered = binding;
    if (binding != nullptr)
        binding->manipulationStarted();
}

void ParameterWidgetBinding::endHover(ParameterWidgetBinding* binding)
{
    // A late call for A, after B has taken over the hover, must leave B's tool tip alone.
    if (binding == nullptr || hovered != binding)
        return;
    hovered = nullptr;
    binding->manipulationEnded();
}

ControllableParameterSpec ParameterWidgetBinding::controllableIdentity(const Property& property,
                                                                       SignalProcessor* contraption)
{
    if (!property.isControllable())
        return {};
    return {contraption, property.index()};
}

// ---- control-only and preset ----

ControllableParameterSpec
ControlOnlyParameterWidgetBinding::parameterIdentity(SignalProcessor* contraption) const
{
    return controllableIdentity(*property_, contraption);
}

PresetWidgetBinding& PresetWidgetBinding::instance()
{
    // Created at first use and never deleted, so the reference stays valid through program exit,
    // whatever the order in which other static objects are destroyed.
    static PresetWidgetBinding* const binding = new PresetWidgetBinding();
    return *binding;
}

ControllableParameterSpec PresetWidgetBinding::parameterIdentity(SignalProcessor* contraption) const
{
    // A preset has no Property object, so a reserved index takes the place of property.index().
    // The contraption is the one the caller asks about, which lets one shared instance serve them
    // all.
    return {contraption, ControllableParameterSpec::kPresetNumberIndex};
}

// ---- int ----

IntPropertyWidgetBinding::IntPropertyWidgetBinding(Property& property, VLAbstractSingleValueWidget* widget,
                                                   bool useScale)
    : property_(&property), lastSeen_(property.changeCounter() - 1), widget_(widget), useScale_(useScale)
{
}

void IntPropertyWidgetBinding::updateWidget(bool force)
{
    // The counter is read before the value. A writer stores the value first and moves the counter
    // afterwards, so a write that lands between these two reads costs at most one extra refresh;
    // reading in the other order could mark a change as seen while showing the old value.
    const int32_t counter = property_->changeCounter();
    if (!force && counter == lastSeen_)
        return;
    lastSeen_ = counter;
    double x = property_.value();
    // The scaled position is cut to a whole step towards zero: 3.9 is shown as 3.
    if (useScale_)
        x = static_cast<double>(static_cast<int64_t>(positionOf(property_.property(), x)));
    widget_->setValue(x);
}

ControllableParameterSpec IntPropertyWidgetBinding::parameterIdentity(SignalProcessor* contraption) const
{
    return controllableIdentity(property_.property(), contraption);
}

QWidget* IntPropertyWidgetBinding::widget() const
{
    return widget_;
}

bool IntPropertyWidgetBinding::offersSetValueDialog() const
{
    // Number edits are excluded here without exception; the double binding makes one for pitchable
    // frequencies.
    return qobject_cast<VLNumberEdit*>(widget_) == nullptr;
}

bool IntPropertyWidgetBinding::setFromWidget(double x)
{
    if (property_->isReadOnly()) {
        // The widget already shows the user's edit while the counter has not moved, so only a
        // forced update puts the property's value back.
        updateWidget(true);
        return false;
    }
    if (useScale_)
        x = valueOf(property_.property(), x);
    // The conversion drops the fraction, so moving the widget from 2.1 to 2.9 still gives 2 and
    // ends at the comparison below, without a write.
    const auto value = static_cast<int32_t>(x);
    if (value == property_.value())
        return false;
    property_.set(value);
    // Counts this write as seen; otherwise the next unforced updateWidget would set the widget
    // again, with the truncated value, while the user may still be moving it.
    lastSeen_ = property_->changeCounter();
    return true;
}

// ---- double ----

DoublePropertyWidgetBinding::DoublePropertyWidgetBinding(Property& property,
                                                         VLAbstractSingleValueWidget* widget, bool useScale,
                                                         double displayFactor, bool valueToolTips)
    : property_(&property), lastSeen_(property.changeCounter() - 1), widget_(widget), useScale_(useScale),
      displayFactor_(displayFactor), reciprocal_(1.0 / displayFactor), valueToolTips_(valueToolTips)
{
    // Qt sends move events without a pressed button only when mouse tracking is on. A knob needs
    // them because it is hovered over its centred square alone, so entering the widget does not
    // yet mean entering activeRect.
    if (isKnob(widget))
        widget->setMouseTracking(true);
}

void DoublePropertyWidgetBinding::updateWidget(bool force)
{
    const int32_t counter = property_->changeCounter();
    if (!force && counter == lastSeen_)
        return;
    lastSeen_ = counter;
    // The display factor is property units per widget unit. With factor 0.01 and no scale, a
    // property value of 0.5 is shown as 50, and setFromWidget turns 50 back into 0.5. The factor
    // must not be zero, as reciprocal_ is its inverse.
    double x = property_.value() * reciprocal_;
    if (useScale_)
        x = positionOf(property_.property(), x);
    widget_->setValue(x);
    // Also covers changes that come from elsewhere while the pointer rests on the widget: the tip
    // follows the value.
    if (valueToolTips_ && isHovered())
        updateToolTip();
}

ControllableParameterSpec DoublePropertyWidgetBinding::parameterIdentity(SignalProcessor* contraption) const
{
    return controllableIdentity(property_.property(), contraption);
}

QWidget* DoublePropertyWidgetBinding::widget() const
{
    return widget_;
}

bool DoublePropertyWidgetBinding::offersSetValueDialog() const
{
    // A number edit offers the dialog only for a pitchable frequency unit. The dynamic_cast also
    // gives null for a property without a unit, so that case answers false.
    if (qobject_cast<VLNumberEdit*>(widget_) != nullptr)
        return dynamic_cast<const PitchableFrequencyUnit*>(property_->unit()) != nullptr;
    return true;
}

QRect DoublePropertyWidgetBinding::activeRect() const
{
    if (!isKnob(widget_))
        return ParameterWidgetBinding::activeRect();
    // Subtracting the geometry's corner turns the frame's position into the widget's own
    // coordinates. For a 40 by 60 child knob the result is (0, 10) with side 40, so the top and
    // bottom 10 pixels do not hover.
    const QRect frame = widget_->frameGeometry();
    return centredSquare(frame.size()).translated(frame.topLeft() - widget_->geometry().topLeft());
}

QRect DoublePropertyWidgetBinding::globalRect() const
{
    QWidget* anchor = toolTipAnchorWidget();
    // The anchor decides, not the bound widget: a knob with a plain proxy gets the proxy's full
    // frame, and a plain widget with a knob as proxy gets the knob's square.
    if (!isKnob(anchor))
        return ParameterWidgetBinding::globalRect();
    const QRect frame = anchor->frameGeometry();
    const QPoint origin = anchor->mapToGlobal(frame.topLeft() - anchor->geometry().topLeft());
    // A 40 by 60 knob at global (100, 200) has its square at (100, 210), which widens to x 99,
    // width 42.
    return widened(centredSquare(frame.size()).translated(origin));
}

bool DoublePropertyWidgetBinding::setFromWidget(double x)
{
    if (property_->isReadOnly()) {
        updateWidget(true);
        return false;
    }
    double v = displayFactor_ * x;
    if (useScale_)
        v = valueOf(property_.property(), v);
    // The way back from a widget's end need not land on the property's:
    // a log scale's exp(log(minimum)) falls a hair below the minimum, and a
    // display factor's round trip can overshoot the maximum.
    const ScalarProperty& scalar = property_.property();
    v = clampToPropertyRange(v, scalar.minimum(), scalar.maximum());
    // Compared after clamping, so dragging on past the end of the range writes nothing once the
    // property holds its limit.
    if (v == property_.value())
        return false;
    property_.set(v);
    // Takes the counter belonging to this binding's own write, so that the next unforced update
    // does not push the value back into the widget.
    lastSeen_ = property_.lastWriteChangeCounter();
    if (valueToolTips_ && isHovered())
        updateToolTip();
    return true;
}

QString DoublePropertyWidgetBinding::valueToolTipText(double value) const
{
    return withSigns(QString::fromUtf8(property_->name()) + QLatin1Char('\n') +
                     unitText(property_.property(), value));
}

void DoublePropertyWidgetBinding::updateToolTip()
{
    showValueToolTip(valueToolTipText(property_.value()), globalRect(), toolTipAnchorWidget());
}

void DoublePropertyWidgetBinding::manipulationStarted()
{
    if (!valueToolTips_)
        return;
    const QString text = valueToolTipText(property_.value());
    const int width = toolTipWidth(property_.property(), QString::fromUtf8(property_->name()));
    // Fixes the tip's width for this hover; updateToolTip later reuses it from the label instead
    // of measuring again.
    VLToolTipLabel::showText(text, width, toolTipAnchorWidget(), globalRect(), VLToolTipLabel::RightOf);
}

void DoublePropertyWidgetBinding::manipulationEnded()
{
    if (valueToolTips_)
        startToolTipHide();
}

// ---- range ----

RangePropertyWidgetBinding::RangePropertyWidgetBinding(Property& property, VLAbstractRangeValueWidget* widget)
    : property_(&property), lastSeen_(property.changeCounter() - 1), widget_(widget)
{
}

void RangePropertyWidgetBinding::updateWidget(bool force)
{
    const int32_t counter = property_->changeCounter();
    if (!force && counter == lastSeen_)
        return;
    lastSeen_ = counter;
    const Range value = property_.value();
    // Both ends go through the scale separately and reach the widget in one call, so it never
    // shows a new low end with an old high one.
    widget_->setValues(positionOf(property_.property(), value.low),
                       positionOf(property_.property(), value.high));
    if (isHovered())
        updateToolTip();
}

ControllableParameterSpec RangePropertyWidgetBinding::parameterIdentity(SignalProcessor* contraption) const
{
    return controllableIdentity(property_.property(), contraption);
}

QWidget* RangePropertyWidgetBinding::widget() const
{
    return widget_;
}

bool RangePropertyWidgetBinding::setFromWidget(double lower, double upper)
{
    if (property_->isReadOnly()) {
        updateWidget(true);
        return false;
    }
    // Narrowed to float before the comparison, because Range holds floats: two widget positions
    // that round to the same pair count as no change. Unlike the double binding, this one does not
    // clamp to the property's limits.
    const Range value{static_cast<float>(valueOf(property_.property(), lower)),
                      static_cast<float>(valueOf(property_.property(), upper))};
    if (value == property_.value())
        return false;
    property_.set(value);
    lastSeen_ = property_.lastWriteChangeCounter();
    if (isHovered())
        updateToolTip();
    return true;
}

QString RangePropertyWidgetBinding::valueToolTipText(const Range& value) const
{
    // The high end stands above the low end, below the name.
    return withSigns(QString::fromUtf8(property_->name()) + QLatin1Char('\n') +
                     unitText(property_.property(), value.high) + QLatin1Char('\n') +
                     unitText(property_.property(), value.low));
}

void RangePropertyWidgetBinding::updateToolTip()
{
    showValueToolTip(valueToolTipText(property_.value()), globalRect(), toolTipAnchorWidget());
}

void RangePropertyWidgetBinding::manipulationStarted()
{
    const int width = toolTipWidth(property_.property(), QString::fromUtf8(property_->name()));
    VLToolTipLabel::showText(valueToolTipText(property_.value()), width, toolTipAnchorWidget(), globalRect(),
                             VLToolTipLabel::RightOf);
}

void RangePropertyWidgetBinding::manipulationEnded()
{
    startToolTipHide();
}

// ---- buttons ----

BoolPropertyAbstractButtonBinding::BoolPropertyAbstractButtonBinding(Property& property,
                                                                     QAbstractButton* button,
                                                                     bool ctrlForcesOn, bool inverted)
    : property_(&property), lastSeen_(property.changeCounter() - 1), button_(button),
      ctrlForcesOn_(ctrlForcesOn), inverted_(inverted)
{
}

void BoolPropertyAbstractButtonBinding::updateWidget(bool force)
{
    const int32_t counter = property_->changeCounter();
    if (!force && counter == lastSeen_)
        return;
    lastSeen_ = counter;
    // Comparing with inverted_ flips the state only when it is set: a property that is true shows
    // as unchecked on an inverted button. buttonClicked applies the same comparison to get back.
    button_->setChecked(property_.value() != inverted_);
}

ControllableParameterSpec
BoolPropertyAbstractButtonBinding::parameterIdentity(SignalProcessor* contraption) const
{
    return controllableIdentity(property_.property(), contraption);
}

QWidget* BoolPropertyAbstractButtonBinding::widget() const
{
    return button_;
}

bool BoolPropertyAbstractButtonBinding::buttonClicked(bool checked)
{
    if (property_->isReadOnly()) {
        updateWidget(true);
        return false;
    }
    const bool old = property_.value();
    bool value;
    // By the time of the click the button has toggled itself. Ctrl+click on a lit button therefore
    // arrives with checked false; the button is checked again and the property gets the value that
    // shows as on, true or, when inverted, false.
    if (ctrlForcesOn_ && (QApplication::keyboardModifiers() & Qt::ControlModifier)) {
        value = !inverted_;
        if (!checked)
            button_->setChecked(true);
    } else {
        value = checked != inverted_;
    }
    // Written even when the value is the same; the return value alone tells whether it differs
    // from the old one.
    property_.set(value);
    lastSeen_ = property_->changeCounter();
    return value != old;
}

TriggerPropertyAbstractButtonBinding::TriggerPropertyAbstractButtonBinding(Property& property,
                                                                           QAbstractButton* button)
    : property_(&property), button_(button)
{
}

ControllableParameterSpec
TriggerPropertyAbstractButtonBinding::parameterIdentity(SignalProcessor* contraption) const
{
    return controllableIdentity(property_.property(), contraption);
}

QWidget* TriggerPropertyAbstractButtonBinding::widget() const
{
    return button_;
}

bool TriggerPropertyAbstractButtonBinding::buttonClicked()
{
    // A trigger has no state to show, so a click on a read-only one is dropped with nothing to put
    // back in the button.
    if (!property_->isReadOnly())
        property_.set(Trigger{});
    return false;
}

EnumPropertyAbstractButtonBinding::EnumPropertyAbstractButtonBinding(Property& property,
                                                                     QAbstractButton* button, int value)
    : property_(&property), lastSeen_(property.changeCounter() - 1), button_(button), value_(value)
{
}

void EnumPropertyAbstractButtonBinding::updateWidget(bool force)
{
    const int32_t counter = property_->changeCounter();
    if (!force && counter == lastSeen_)
        return;
    lastSeen_ = counter;
    // Each button of a group has its own binding to the same property and checks itself only for
    // its own value. With the property at 2, the button for 2 is checked and the one for 1 is not.
    button_->setChecked(property_.value() == value_);
}

ControllableParameterSpec
EnumPropertyAbstractButtonBinding::parameterIdentity(SignalProcessor* contraption) const
{
    return controllableIdentity(property_.property(), contraption);
}

QWidget* EnumPropertyAbstractButtonBinding::widget() const
{
    return button_;
}

bool EnumPropertyAbstractButtonBinding::buttonClicked()
{
    if (property_->isReadOnly()) {
        updateWidget(true);
        return false;
    }
    property_.set(static_cast<int32_t>(value_));
    // Marks the write as seen for this button alone. The bindings of the other buttons keep their
    // older counters, so their next update unchecks the one that was selected before.
    lastSeen_ = property_->changeCounter();
    return true;
}
