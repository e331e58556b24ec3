#pragma once

#include "Qt/ContraptionEditors/ParameterWidgetBinding.h"

#include <cstdint>
#include <memory>

class QAbstractButton;
class QAction;
class QLabel;
class QObject;

// The widgets of a form that show and change a sound-file or sample
// property's file: its path, the playing position and length, a status
// icon, open and close buttons, a file button that names the file, and drop
// areas. None of them stands for a parameter. The labels and the file button
// refresh only while visible and catch up when shown again. The file
// operations themselves are the sound-file utilities'.

class SampleOrSoundflePropertyPathQLabelBinding : public ParameterWidgetBinding
{
public:
    SampleOrSoundflePropertyPathQLabelBinding(Property& property, QLabel* label);
    void updateWidget(bool force) override;
    QWidget* widget() const override;

private:
    Property* property_;
    int32_t lastSeen_;
    int shownState_;
    QLabel* label_;
};

class SampleOrSoundflePropertyDurationAndLocationQLabelBinding : public ParameterWidgetBinding
{
public:
    // location: the contraption's "Location" (a double, milliseconds).
    SampleOrSoundflePropertyDurationAndLocationQLabelBinding(Property& property, Property& location,
                                                             QLabel* label);
    void updateWidget(bool force) override;
    QWidget* widget() const override;

private:
    Property* property_;
    Property* location_;
    QLabel* label_;
    double shownDuration_ = -1.0;
    double shownLocation_ = -1.0;
};

class SampleOrSoundflePropertyStatusQLabelBinding : public ParameterWidgetBinding
{
public:
    SampleOrSoundflePropertyStatusQLabelBinding(Property& property, QLabel* label);
    void updateWidget(bool force) override;
    QWidget* widget() const override;
    void paletteChanged() override;

private:
    Property* property_;
    int32_t lastSeen_;
    QLabel* label_;
    int shownState_ = 0;
};

class SampleOrSoundflePropertyOpenButtonBinding : public ParameterWidgetBinding
{
public:
    SampleOrSoundflePropertyOpenButtonBinding(SignalProcessor& contraption, Property& property, bool forRecording,
                                             QAbstractButton* button);
    void updateWidget(bool) override {}
    QWidget* widget() const override;
    void paletteChanged() override;
    // Whether a file was set.
    bool buttonClicked();

private:
    SignalProcessor* contraption_;
    Property* property_;
    bool forRecording_;
    QAbstractButton* button_;
};

class SampleOrSoundflePropertyCloseButtonBinding : public ParameterWidgetBinding
{
public:
    SampleOrSoundflePropertyCloseButtonBinding(SignalProcessor& contraption, Property& property,
                                              QAbstractButton* button);
    void updateWidget(bool) override {}
    QWidget* widget() const override;
    void paletteChanged() override;
    SignalProcessor& contraption() const { return *contraption_; }
    Property& property() const { return *property_; }

private:
    SignalProcessor* contraption_;
    Property* property_;
    QAbstractButton* button_;
};

class SampleOrSoundflePropertyFileButtonBinding : public ParameterWidgetBinding
{
public:
    SampleOrSoundflePropertyFileButtonBinding(SignalProcessor& contraption, Property& property,
                                             QAbstractButton* button);
    void updateWidget(bool force) override;
    QWidget* widget() const override;
    bool acceptsSoundfileDrop() const override { return true; }
    void dropSoundfile(const QByteArray& path) override;
    // sender: the button or one of its two actions. Whether the property
    // changed.
    bool buttonClicked(QObject* sender);
    QAction* selectAction() const { return selectAction_; }
    QAction* closeAction() const { return closeAction_; }

private:
    SignalProcessor* contraption_;
    Property* property_;
    int32_t lastSeen_;
    int shownState_;
    QAbstractButton* button_;
    QAction* selectAction_;
    QAction* closeAction_;
    // Goes with the binding: a QPointer on it tells, after the dialog, that
    // the editor was not closed meanwhile.
    std::unique_ptr<QObject> lifetimeToken_ = std::make_unique<QObject>();
};

class SampleOrSoundflePropertyDropQWidgetBinding : public ParameterWidgetBinding
{
public:
    SampleOrSoundflePropertyDropQWidgetBinding(SignalProcessor& contraption, Property& property, QWidget* widget,
                                              bool forRecording);
    void updateWidget(bool) override {}
    QWidget* widget() const override;
    bool acceptsSoundfileDrop() const override { return true; }
    void dropSoundfile(const QByteArray& path) override;

private:
    SignalProcessor* contraption_;
    Property* property_;
    QWidget* widget_;
    bool forRecording_;
};
