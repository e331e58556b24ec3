/*
 * Runs a modal dialog that ties one parameter to incoming MIDI. The constructor suspends the
 * Parameter Control window's hold on the parameter, builds the widgets and links them through an
 * adapter to a facade over the mapping; showing the dialog starts the capture. The dialog result
 * decides in the destructor whether the mapping is kept or restored. If the contraption is
 * deactivated meanwhile, its pointer is cleared and the destructor skips that step.
 */
#include "Qt/Dialogs/QuickMapMidiDialog.h"

#include "Portable/Application/Document/VLDocument.h"
#include "Portable/Application/ParameterDialogs/MidiParameterControlDialogFacade.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Qt/SharedUI/VLDialogSeam.h"
#include "Qt/SharedUI/VLMidiLearn.h"
#include "Qt/SharedUI/VLMidiMessageGroup.h"
#include "Qt/Widgets/VLNumberEdit.h"
#include "Qt/Widgets/VLToolButton.h"

#include <QtCore/QPointer>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>

QuickMapMidiDialog::QuickMapMidiDialog(QWidget* parent, const ControllableParameterSpec& spec, VLWidgetClock* clock)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint)
{
    // Comes before the facade is made and is paired with the resume that ends the destructor.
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
    // A plug-in names its parameters as it likes: text, never markup.
    parameterNameLabel_->setTextFormat(Qt::PlainText);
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
    // A completed capture ends the dialog just as OK does, so the destructor keeps the mapping.
    connect(adapter_.get(), &MidiParameterControlWidgetsAdapter::quickMapCompleted, this, &QDialog::accept);

    facade_ = std::make_unique<MidiParameterControlDialogFacade>(spec.contraption(), spec.index());
    contraption_ = spec.contraption();
    // Must be removed again while the contraption lives; the destructor and contraptionDeactivated
    // each do so on their own path.
    contraption_->deactivatedNotifier().addListener(this, &QuickMapMidiDialog::contraptionDeactivated);
    // The facade has to be in place before the widgets are filled from it.
    adapter_->setDialogFacade(facade_.get());
    adapter_->updateFromDialogFacade();
    parameterNameLabel_->setText(QString::fromStdString(facade_->targetName()));

    layout()->activate();
    // Taken after the parameter name is set and the layout is activated, so the fixed size has
    // room for the name.
    setFixedSize(minimumSizeHint());
}

QuickMapMidiDialog::~QuickMapMidiDialog()
{
    // Null after a deactivation: the listener is already removed and the facade released.
    if (contraption_ != nullptr) {
        contraption_->deactivatedNotifier().removeListener(this, &QuickMapMidiDialog::contraptionDeactivated);
        if (result() == QDialog::Accepted) {
            // The mapping is already live, so accepting only marks the document as modified, and
            // only if something changed.
            if (facade_->isModified())
                if (VLDocument* document = VLDocument::singleton())
                    document->setModified();
        } else {
            facade_->restoreLoadedMapping();
        }
        // The adapter holds a plain pointer to the facade, so it lets go and is destroyed before
        // the facade is.
        adapter_->releaseDialogFacade();
    }
    adapter_.reset();
    facade_.reset();
    resumeParameterControlParameter();
}

void QuickMapMidiDialog::contraptionDeactivated(const Notification<SignalProcessor>&)
{
    // The contraption's controllers are already out of the patch and go with
    // it: nothing is left to map or to put back. Its editor, which may be
    // this dialog's parent, closes right after this.
    contraption_->deactivatedNotifier().removeListener(this, &QuickMapMidiDialog::contraptionDeactivated);
    // Tells the destructor that there is no mapping left to keep or restore.
    contraption_ = nullptr;
    adapter_->releaseDialogFacade();
    reject();
}

void QuickMapMidiDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Listening starts only once the base class has handled the show, not during construction.
    adapter_->startQuickMapCapture();
}

bool execQuickMapMidiDialogFor(QWidget* parent, const ControllableParameterSpec& spec)
{
    // On the heap: the parent (a contraption's editor) may be closed, and
    // take the dialog with it, while the dialog runs.
    QPointer<QuickMapMidiDialog> dialog = new QuickMapMidiDialog(parent, spec);
    const bool accepted = dialog->exec() == QDialog::Accepted;
    // The QPointer is null if the parent has already deleted the dialog, and deleting null does
    // nothing.
    delete dialog.data();
    return accepted;
}

void registerQuickMapMidiDialog()
{
    setQuickMapMidiDialog(&execQuickMapMidiDialogFor);
}
