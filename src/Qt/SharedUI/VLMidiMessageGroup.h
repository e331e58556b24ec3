#pragma once

#include <QtWidgets/QGroupBox>

class QAbstractButton;
class QComboBox;
class QLabel;
class VLNumberEdit;
class VLToolButton;

// The ten widgets one MIDI message group is made of, as the MIDI adapters
// bind them: the group box, the "Control Type:" label and the message-type
// list, the "Port / Channel:" label and the port list, the "/" between port
// and channel and the channel list, the number label and field, and the
// checkable learn button.
struct MidiMessageSpecWidgets
{
    QGroupBox* groupBox = nullptr;
    QWidget* typeLabel = nullptr;
    QComboBox* typeComboBox = nullptr;
    QLabel* portLabel = nullptr;
    QComboBox* portComboBox = nullptr;
    QLabel* channelLabel = nullptr;
    QComboBox* channelComboBox = nullptr;
    QLabel* numberLabel = nullptr;
    VLNumberEdit* numberEdit = nullptr;
    QAbstractButton* learnButton = nullptr;
};

// The form of one MIDI message group, titled "MIDI Control Source", for the
// dialogs that edit MIDI message descriptions: row 0 the message type, row 1
// port and channel, row 2 the number with the learn button ("?") at the
// right. The item order of the lists is what the adapters rely on: types
// "(None)", "7 bit Control Change", "14 bit Control Change", "Note
// Velocity", "Note Aftertouch", "Program Change", "Channel Pressure", "Pitch
// Bend"; ports "MidiIn1" to "MidiIn8"; channels "1" to "16". The widgets
// show nothing by themselves: a MidiMessageSpecWidgetsAdapter drives them.
// GUI thread.
class VLMidiMessageGroup : public QGroupBox
{
    Q_OBJECT

public:
    explicit VLMidiMessageGroup(QWidget* parent = nullptr);
    ~VLMidiMessageGroup() override;

    MidiMessageSpecWidgets widgets();
    // Gives the group and its widgets the object names the MIDI control
    // dialogs' forms use under prefix ("primary", "secondary"), and keeps
    // the number field from stepping on its own.
    void nameWidgets(const QString& prefix);

    QComboBox* typeComboBox() const { return typeComboBox_; }
    QComboBox* portComboBox() const { return portComboBox_; }
    QComboBox* channelComboBox() const { return channelComboBox_; }
    QLabel* numberLabel() const { return numberLabel_; }
    VLNumberEdit* numberEdit() const { return numberEdit_; }
    VLToolButton* learnButton() const { return learnButton_; }

private:
    QLabel* typeLabel_;
    QComboBox* typeComboBox_;
    QLabel* portLabel_;
    QComboBox* portComboBox_;
    QLabel* channelLabel_;
    QComboBox* channelComboBox_;
    QLabel* numberLabel_;
    VLNumberEdit* numberEdit_;
    VLToolButton* learnButton_;
};
