#pragma once

#include "Portable/Application/ParameterDialogs/ControllableParameterSpec.h"
#include "Portable/Property/PropertyRef.h"

#include <QtCore/QByteArray>
#include <QtCore/QPointer>
#include <QtCore/QRect>
#include <QtCore/QString>

#include <cstdint>

class QAbstractButton;
class QWidget;
class SignalProcessor;
class VLAbstractRangeValueWidget;
class VLAbstractSingleValueWidget;

// Joins one form widget to one contraption property: pushes the property
// into the widget when its change counter has moved, turns the widget's user
// signals into property writes, and answers the content widget's questions
// about the parameter. Writes compare first (value widgets) and go through
// PropertyRef: the value is stored, then the counter released. Widgets bound
// to read-only properties are never written; an edit of one puts the
// property's value back. GUI thread.
class ParameterWidgetBinding
{
public:
    ParameterWidgetBinding() = default;
    ParameterWidgetBinding(const ParameterWidgetBinding&) = delete;
    ParameterWidgetBinding& operator=(const ParameterWidgetBinding&) = delete;

    // Where value tool tips appear: the anchor's frame in global
    // coordinates, one pixel wider on each side.
    virtual QRect globalRect() const;
    // Forgets this binding when it is the hovered one, without a call.
    virtual ~ParameterWidgetBinding();
    virtual void updateWidget(bool force) = 0;
    virtual ControllableParameterSpec parameterIdentity(SignalProcessor* contraption) const;
    virtual QWidget* widget() const = 0;
    virtual bool offersSetValueDialog() const;
    virtual bool acceptsSoundfileDrop() const;
    // The file's native path: its own bytes, which need not be valid text.
    virtual void dropSoundfile(const QByteArray& path);
    // The part of the widget (its own coordinates) over which the pointer
    // hovers the binding; null means the whole widget.
    virtual QRect activeRect() const;
    virtual void manipulationStarted();
    virtual void manipulationEnded();
    virtual void paletteChanged();

    // The widget in the bound widget's "VLToolTipProxy", else the widget.
    QWidget* toolTipAnchorWidget() const;

    // At most one binding in the program is hovered.
    static ParameterWidgetBinding* hoveredBinding();
    // Ends the hover of the previous binding, then starts this one's;
    // nothing when it already is the hovered one.
    static void setHoveredBinding(ParameterWidgetBinding* binding);
    // Ends the hover of binding when it is the hovered one.
    static void endHover(ParameterWidgetBinding* binding);
    bool isHovered() const { return hoveredBinding() == this; }

protected:
    // {contraption, index} for a controllable property, else no parameter.
    static ControllableParameterSpec controllableIdentity(const Property& property,
                                                          SignalProcessor* contraption);
};

// Stands for a parameter in menus, dialogs and MIDI mapping; the form drives
// the widget itself and nothing is ever written.
class ControlOnlyParameterWidgetBinding : public ParameterWidgetBinding
{
public:
    ControlOnlyParameterWidgetBinding(Property& property, QWidget* widget)
        : property_(&property), widget_(widget)
    {
    }

    void updateWidget(bool) override {}
    ControllableParameterSpec parameterIdentity(SignalProcessor* contraption) const override;
    QWidget* widget() const override { return widget_; }

    Property& property() const { return *property_; }
    void setProperty(Property& property) { property_ = &property; }

private:
    Property* property_;
    QWidget* widget_;
};

// The preset parameter of whatever contraption is asked: the frame's
// "Presets" button stands for it.
class PresetWidgetBinding : public ParameterWidgetBinding
{
public:
    static PresetWidgetBinding& instance();

    void updateWidget(bool) override {}
    ControllableParameterSpec parameterIdentity(SignalProcessor* contraption) const override;
    QWidget* widget() const override { return nullptr; }
};

class IntPropertyWidgetBinding : public ParameterWidgetBinding
{
public:
    IntPropertyWidgetBinding(Property& property, VLAbstractSingleValueWidget* widget, bool useScale = false);

    void updateWidget(bool force) override;
    ControllableParameterSpec parameterIdentity(SignalProcessor* contraption) const override;
    QWidget* widget() const override;
    bool offersSetValueDialog() const override;
    // Returns whether the property changed.
    bool setFromWidget(double x);

private:
    PropertyRef<int32_t> property_;
    int32_t lastSeen_;
    VLAbstractSingleValueWidget* widget_;
    bool useScale_;
};

class DoublePropertyWidgetBinding : public ParameterWidgetBinding
{
public:
    DoublePropertyWidgetBinding(Property& property, VLAbstractSingleValueWidget* widget, bool useScale,
                                double displayFactor, bool valueToolTips);

    void updateWidget(bool force) override;
    ControllableParameterSpec parameterIdentity(SignalProcessor* contraption) const override;
    QWidget* widget() const override;
    bool offersSetValueDialog() const override;
    QRect activeRect() const override;
    QRect globalRect() const override;
    void manipulationStarted() override;
    void manipulationEnded() override;
    bool setFromWidget(double x);
    QString valueToolTipText(double value) const;
    double displayFactor() const { return displayFactor_; }

private:
    void updateToolTip();

    PropertyRef<double> property_;
    int32_t lastSeen_;
    VLAbstractSingleValueWidget* widget_;
    bool useScale_;
    double displayFactor_;
    double reciprocal_;
    bool valueToolTips_;
};

class RangePropertyWidgetBinding : public ParameterWidgetBinding
{
public:
    RangePropertyWidgetBinding(Property& property, VLAbstractRangeValueWidget* widget);

    void updateWidget(bool force) override;
    ControllableParameterSpec parameterIdentity(SignalProcessor* contraption) const override;
    QWidget* widget() const override;
    bool offersSetValueDialog() const override { return true; }
    void manipulationStarted() override;
    void manipulationEnded() override;
    bool setFromWidget(double lower, double upper);
    QString valueToolTipText(const Range& value) const;

private:
    void updateToolTip();

    PropertyRef<Range> property_;
    int32_t lastSeen_;
    VLAbstractRangeValueWidget* widget_;
};

class BoolPropertyAbstractButtonBinding : public ParameterWidgetBinding
{
public:
    BoolPropertyAbstractButtonBinding(Property& property, QAbstractButton* button, bool ctrlForcesOn,
                                      bool inverted);

    void updateWidget(bool force) override;
    ControllableParameterSpec parameterIdentity(SignalProcessor* contraption) const override;
    QWidget* widget() const override;
    bool buttonClicked(bool checked);

private:
    PropertyRef<bool> property_;
    int32_t lastSeen_;
    QAbstractButton* button_;
    bool ctrlForcesOn_;
    bool inverted_;
};

class TriggerPropertyAbstractButtonBinding : public ParameterWidgetBinding
{
public:
    TriggerPropertyAbstractButtonBinding(Property& property, QAbstractButton* button);

    void updateWidget(bool) override {}
    ControllableParameterSpec parameterIdentity(SignalProcessor* contraption) const override;
    QWidget* widget() const override;
    // Fires the trigger; reports no change.
    bool buttonClicked();

private:
    PropertyRef<Trigger> property_;
    QAbstractButton* button_;
};

class EnumPropertyAbstractButtonBinding : public ParameterWidgetBinding
{
public:
    EnumPropertyAbstractButtonBinding(Property& property, QAbstractButton* button, int value);

    void updateWidget(bool force) override;
    ControllableParameterSpec parameterIdentity(SignalProcessor* contraption) const override;
    QWidget* widget() const override;
    bool buttonClicked();
    int value() const { return value_; }

private:
    PropertyRef<EnumProperty> property_;
    int32_t lastSeen_;
    QAbstractButton* button_;
    int value_;
};
