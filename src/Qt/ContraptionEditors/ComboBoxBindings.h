#pragma once

#include "Qt/ContraptionEditors/ParameterWidgetBinding.h"

#include "Portable/Foundation/Notifier.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>

#include <cstdint>
#include <vector>

class QComboBox;
class RhythmicUnitPool;
class TimeSignaturePool;

// The items of a combo box stand for int, enum or double values: item i for
// minimum + i, or for entry i of the box's "VLIndexToValue" table when the
// form gives one. A value that no item stands for leaves the selection alone;
// an item that stands for no value writes nothing.
class ScalarPropertyComboBoxWidgetBinding : public ParameterWidgetBinding
{
public:
    ScalarPropertyComboBoxWidgetBinding(Property& property, QComboBox* comboBox);

    void updateWidget(bool force) override;
    ControllableParameterSpec parameterIdentity(SignalProcessor* contraption) const override;
    QWidget* widget() const override;
    // Returns whether the property changed.
    bool itemActivated(int index);
    void setIndexToValue(const QList<int>& table);
    const std::vector<int32_t>& indexToValue() const { return indexToValue_; }

    // The table a "VLIndexToValue" byte array holds: whole little-endian
    // 32-bit integers, a shorter tail ignored (the array comes from a form,
    // which may be hand-edited).
    static std::vector<int32_t> readIndexToValue(const QByteArray& bytes);

private:
    // The stored value as the items count it: a double truncated toward zero.
    int64_t storedValue() const;

    Property* property_;
    int32_t lastSeen_;
    QComboBox* comboBox_;
    std::vector<int32_t> indexToValue_;
};

// The units of the patch's rhythmic-unit pool and "Other...", refilled
// whenever the pool's document units change, the selection kept.
class RhythmicUnitPropertyComboBoxWidgetBinding : public ParameterWidgetBinding
{
public:
    RhythmicUnitPropertyComboBoxWidgetBinding(Property& property, QComboBox* comboBox);
    ~RhythmicUnitPropertyComboBoxWidgetBinding() override;

    void updateWidget(bool force) override;
    ControllableParameterSpec parameterIdentity(SignalProcessor* contraption) const override;
    QWidget* widget() const override;
    // Writes the chosen unit ("Other..." asks the user for one); always
    // reports a change, so the editor refreshes and a cancelled choice shows
    // the property's unit again.
    bool itemActivated(int index);
    void poolChanged(const Notification<RhythmicUnitPool>& notification);

private:
    void contraptionDeactivated(const Notification<SignalProcessor>& notification);
    void detach();

    Property* property_;
    int32_t lastSeen_;
    QComboBox* comboBox_;
    SignalProcessor* contraption_;
    RhythmicUnitPool* pool_;
};

// The signatures of the patch's time-signature pool and "Other...", which
// runs the time-signature dialog; refilled whenever the pool's document
// entries change.
class TimeSignaturePropertyComboBoxWidgetBinding : public ParameterWidgetBinding
{
public:
    TimeSignaturePropertyComboBoxWidgetBinding(Property& property, QComboBox* comboBox);
    ~TimeSignaturePropertyComboBoxWidgetBinding() override;

    void updateWidget(bool force) override;
    ControllableParameterSpec parameterIdentity(SignalProcessor* contraption) const override;
    QWidget* widget() const override;
    // Reports a change for every item that exists, "Other..." included.
    bool itemActivated(int index);
    void poolChanged(const Notification<TimeSignaturePool>& notification);

private:
    void contraptionDeactivated(const Notification<SignalProcessor>& notification);
    void detach();

    Property* property_;
    int32_t lastSeen_;
    QComboBox* comboBox_;
    bool dialogOpen_ = false;
    SignalProcessor* contraption_;
    TimeSignaturePool* pool_;
};
