#include "Qt/Dialogs/QuickMapMidiDialog.h"

#include "Portable/Application/Document/VLDocument.h"
#include "Portable/Application/ParameterDialogs/MidiParameterControlDialogFacade.h"
#include "Qt/SharedUI/VLDialogSeam.h"
#include "Qt/SharedUI/VLMidiLearn.h"
#include "Qt/SharedUI/VLMidiMessageGroup.h"
#include "Qt/Widgets/VLNumberEdit.h"
#include "Qt/Widgets/VLToolButton.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>

QuickMapMidiDialog::QuickMapMidiDialog(QWidget* parent, const ControllableParameterSpec& spec, VLWidgetClock* clock)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint)
{
    suspendParameterControlParameter(spec);
    setModal(true);
    setWindowModality(Qt::ApplicationModal);

    setObjectName(QStringLiteral("QuickMapMidiDialog"));
    setWindowTitle(tr("Quick-Map MIDI Control"));
    auto* outer = new QHBoxLayout(this);
    auto* grid = new QGridLayout;
    auto* parameterLabel = new QLabel(tr("Parameter:"), this);
    parameterLabel->setObjectName(QStringLiteral("parameterLabel"));
    grid->addWidget(parameterLabel, 0, 0);
    auto* nameRow = new QHBoxLayout;
    parameterNameLabel_ = new QLabel(this);
    parameterNameLabel_->setObjectName(QStringLiteral("parameterNameLabel"));
    nameRow->addWidget(parameterNameLabel_);
    nameRow->addStretch(1);
    grid->addLayout(nameRow, 0, 1);
    rangeModeLabel_ = new QLabel(tr("Range Mode:"), this);
    rangeModeLabel_->setObjectName(QStringLiteral("rangeModeLabel"));
    grid->addWidget(rangeModeLabel_, 1, 0);
    rangeModeComboBox_ = new QComboBox(this);
    rangeModeComboBox_->setObjectName(QStringLiteral("rangeModeComboBox"));
    rangeModeComboBox_->addItems(
        {tr("Minimum / Maximum"), tr("Center / Width"), tr("Minimum / Width"), tr("Maximum / Width")});
    grid->addWidget(rangeModeComboBox_, 1, 1);
    primaryGroup_ = new VLMidiMessageGroup(this);
    primaryGroup_->nameWidgets(QStringLiteral("primary"));
    grid->addWidget(primaryGroup_, 2, 0, 1, 2);
    secondaryGroup_ = new VLMidiMessageGroup(this);
    secondaryGroup_->nameWidgets(QStringLiteral("secondary"));
    grid->addWidget(secondaryGroup_, 3, 0, 1, 2);
    grid->setRowStretch(4, 1);
    outer->addLayout(grid);
    buttonBox_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Vertical, this);
    buttonBox_->setObjectName(QStringLiteral("buttonBox"));
    outer->addWidget(buttonBox_);
    connect(buttonBox_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttonBox_, &QDialogButtonBox::rejected, this, &QDialog::reject);

    if (clock != nullptr)
        adapter_ = std::make_unique<MidiParameterControlWidgetsAdapter>(
            rangeModeLabel_, rangeModeComboBox_, primaryGroup_->widgets(), secondaryGroup_->widgets(), *clock);
    else
        adapter_ = std::make_unique<MidiParameterControlWidgetsAdapter>(
            rangeModeLabel_, rangeModeComboBox_, primaryGroup_->widgets(), secondaryGroup_->widgets());
    connect(adapter_.get(), &MidiParameterControlWidgetsAdapter::quickMapCompleted, this, &QDialog::accept);

    facade_ = std::make_unique<MidiParameterControlDialogFacade>(spec.contraption(), spec.index());
    adapter_->setDialogFacade(facade_.get());
    adapter_->updateFromDialogFacade();
    parameterNameLabel_->setText(QString::fromStdString(facade_->targetName()));

    layout()->activate();
    setFixedSize(minimumSizeHint());
}

QuickMapMidiDialog::~QuickMapMidiDialog()
{
    if (result() == QDialog::Accepted) {
        if (facade_->isModified())
            if (VLDocument* document = VLDocument::singleton())
                document->setModified();
    } else {
        facade_->setMessageSpecs(facade_->loadedSecondarySpec(), facade_->loadedPrimarySpec(),
                                 facade_->loadedRangeMode());
    }
    adapter_->releaseDialogFacade();
    adapter_.reset();
    facade_.reset();
    resumeParameterControlParameter();
}

void QuickMapMidiDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    adapter_->startQuickMapCapture();
}

bool execQuickMapMidiDialogFor(QWidget* parent, const ControllableParameterSpec& spec)
{
    bool accepted = false;
    {
        QuickMapMidiDialog dialog(parent, spec);
        accepted = dialog.exec() == QDialog::Accepted;
    }
    return accepted;
}

void registerQuickMapMidiDialog()
{
    setQuickMapMidiDialog(&execQuickMapMidiDialogFor);
}
