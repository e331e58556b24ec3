/*
 * Builds the form that describes one MIDI message and hands out its widgets. The constructor
 * creates, fills and lays out the children, widgets() packs pointers to them for an adapter to
 * bind, and nameWidgets() gives them their object names. No signal is connected here, so picking
 * another type leaves the number field and its label as they are until outside code reacts.
 */
#include "Qt/SharedUI/VLMidiMessageGroup.h"

#include "Qt/Widgets/VLNumberEdit.h"
#include "Qt/Widgets/VLToolButton.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>

VLMidiMessageGroup::VLMidiMessageGroup(QWidget* parent)
    : QGroupBox(QStringLiteral("MIDI Control Source"), parent),
      typeLabel_(new QLabel(QStringLiteral("Control Type:"), this)), typeComboBox_(new QComboBox(this)),
      portLabel_(new QLabel(QStringLiteral("Port / Channel:"), this)), portComboBox_(new QComboBox(this)),
      channelLabel_(new QLabel(QStringLiteral("/"), this)), channelComboBox_(new QComboBox(this)),
      numberLabel_(new QLabel(QStringLiteral("Control Number:"), this)), numberEdit_(new VLNumberEdit(this)),
      learnButton_(new VLToolButton(this))
{
    // Adapters go by position, "(None)" being index 0 and "Pitch Bend" index 7, so an item
    // inserted in between would shift the meaning of those after it.
    typeComboBox_->addItems({QStringLiteral("(None)"), QStringLiteral("7 bit Control Change"),
                             QStringLiteral("14 bit Control Change"), QStringLiteral("Note Velocity"),
                             QStringLiteral("Note Aftertouch"), QStringLiteral("Program Change"),
                             QStringLiteral("Channel Pressure"), QStringLiteral("Pitch Bend")});
    // The texts count from 1 but the list indexes from 0: "MidiIn1" is index 0, and channel "16"
    // below is index 15.
    for (int port = 1; port <= 8; ++port)
        portComboBox_->addItem(QStringLiteral("MidiIn%1").arg(port));
    for (int channel = 1; channel <= 16; ++channel)
        channelComboBox_->addItem(QString::number(channel));
    channelLabel_->setAlignment(Qt::AlignCenter);

    numberEdit_->setIntegersOnly(true);
    // Starting limits only; nothing in this class adapts them to the chosen message type.
    numberEdit_->setRange(0.0, 96.0);
    numberEdit_->setValue(0.0);

    learnButton_->setText(QStringLiteral("?"));
    learnButton_->setToolTip(QStringLiteral("Use Next Received Message"));
    learnButton_->setCheckable(true);
    learnButton_->setAutoRaise(true);
    learnButton_->setLayoutDirection(Qt::LeftToRight);

    auto* grid = new QGridLayout(this);
    grid->setSpacing(3);
    grid->addWidget(typeLabel_, 0, 0);
    grid->addWidget(typeComboBox_, 0, 1, 1, 3);
    grid->addWidget(portLabel_, 1, 0);
    grid->addWidget(portComboBox_, 1, 1);
    grid->addWidget(channelLabel_, 1, 2);
    grid->addWidget(channelComboBox_, 1, 3);
    grid->addWidget(numberLabel_, 2, 0);
    grid->addWidget(numberEdit_, 2, 1);
    // Made without a parent: addLayout below hands it to the grid, which then owns it.
    auto* learnRow = new QHBoxLayout;
    learnRow->addStretch(1);
    learnRow->addWidget(learnButton_);
    grid->addLayout(learnRow, 2, 3);
}

VLMidiMessageGroup::~VLMidiMessageGroup() = default;

MidiMessageSpecWidgets VLMidiMessageGroup::widgets()
{
    // Filled by position, so the order must match the struct's fields; two swapped labels of the
    // same type would still compile. The group keeps ownership, and the pointers are good only as
    // long as it lives.
    return {this,          typeLabel_,       typeComboBox_, portLabel_,  portComboBox_,
            channelLabel_, channelComboBox_, numberLabel_,  numberEdit_, learnButton_};
}

void VLMidiMessageGroup::nameWidgets(const QString& prefix)
{
    setObjectName(prefix + QStringLiteral("MidiSourceGroupBox"));
    typeLabel_->setObjectName(prefix + QStringLiteral("ControllerLabel"));
    typeComboBox_->setObjectName(prefix + QStringLiteral("ControllerComboBox"));
    portLabel_->setObjectName(prefix + QStringLiteral("PortAndChannelLabel"));
    portComboBox_->setObjectName(prefix + QStringLiteral("PortComboBox"));
    channelLabel_->setObjectName(prefix + QStringLiteral("PortAndChannelSlashLabel"));
    channelComboBox_->setObjectName(prefix + QStringLiteral("ChannelComboBox"));
    numberLabel_->setObjectName(prefix + QStringLiteral("ControlNumberLabel"));
    numberEdit_->setObjectName(prefix + QStringLiteral("ControlNumberEdit"));
    // Set here and not in the constructor, so a group that is never named keeps the field's own
    // default.
    numberEdit_->setProperty("autoIncrement", false);
    learnButton_->setObjectName(prefix + QStringLiteral("MidiCaptureButton"));
}
