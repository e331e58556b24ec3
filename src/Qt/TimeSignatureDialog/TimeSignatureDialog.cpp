/*
 * Builds a modal dialog around one state: the last accepted numerator and denominator texts, the
 * pulse hierarchy that belongs to the first and the beat unit that belongs to the second. Each
 * edit of the two text fields is parsed into a copy, and the state moves on only when the parse
 * succeeds; a refused text just clears its validity flag. updateAcceptState then turns the two
 * flags into the state of the OK button and the error message. The state is interned in a private
 * pool to feed a preview timeline with a single point. After OK, execTimeSignatureDialog interns
 * it once more, this time in the caller's pool.
 */
#include "Qt/TimeSignatureDialog/TimeSignatureDialog.h"

#include "Portable/Application/Document/VLDocument.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/MusicalTime/TimeSignatureStringParsers.h"
#include "Portable/ParameterControl/Automation/TimeSignatureTimepoints.h"
#include "Qt/Automation/VLSimpleGridDisplayTimelineChannelPanel.h"
#include "Qt/Automation/VLTimeSignatureSequenceEdit.h"
#include "Qt/Automation/VLTimelineChannelContainer.h"
#include "Qt/SharedUI/VLDialogSeam.h"
#include "Qt/SharedUI/VLQtHelp.h"
#include "Qt/TimeSignatureDialog/VLPulseHierarchyWidget.h"
#include "Qt/Widgets/VLNumberEdit.h"
#include "Qt/Widgets/VLToolButton.h"
#include "Qt/Widgets/VLWidgetClock.h"

#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtGui/QRegularExpressionValidator>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace {

constexpr const char* kHelpTopic = "topics/time_signatures.htm";

// The edit belongs to parent, which deletes it. The name becomes the Qt object name, by which the
// widget can be found among the dialog's children.
VLNumberEdit* numberEdit(QWidget* parent, const char* name, double minimum, double maximum, double value,
                         bool integers)
{
    auto* edit = new VLNumberEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setProperty("autoIncrement", false);
    edit->setRange(minimum, maximum);
    edit->setIntegersOnly(integers);
    edit->setValue(value);
    return edit;
}

QLabel* label(QWidget* parent, const char* name, const QString& text)
{
    auto* result = new QLabel(text, parent);
    result->setObjectName(QLatin1String(name));
    return result;
}

} // namespace

// The order matters: buildForm creates the widgets that the connections and the preview use, and
// both the preview list and the editor's hierarchy must exist before updateWidgets writes to them.
// A null clock means the system clock.
TimeSignatureDialog::TimeSignatureDialog(QWidget* parent, VLWidgetClock* clock)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint),
      previewPool_(std::make_unique<TimeSignaturePool>())
{
    VLWidgetClock& timeSource = clock != nullptr ? *clock : VLWidgetClock::system();
    // The callback reads the labels and edits that buildForm creates on the next line. That is in
    // order because the timer is not started here; updateAcceptState starts it.
    errorTimer_ = timeSource.createTimer([this] { showTimeSignatureTextErrorMessages(); });
    buildForm();
    // Hidden before the size is taken at the end of the constructor: a layout leaves hidden
    // widgets out of its size hint, so the fixed window has no room reserved for this box.
    debugGroupBox_->hide();

    // F1 acts as a press of the Help button, so the key and the mouse both arrive at
    // vlDisplayF1Help through helpRequested.
    QPushButton* help = buttonBox_->button(QDialogButtonBox::Help);
    help->setShortcut(QKeySequence(tr("F1")));
    connect(buttonBox_, &QDialogButtonBox::helpRequested, this, &TimeSignatureDialog::vlDisplayF1Help);
    connect(buttonBox_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttonBox_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // textEdited is emitted for the user's edits only, not for setText. The dialog can therefore
    // write to both fields without running the parsing slots again.
    connect(numeratorEdit_, &QLineEdit::textEdited, this, &TimeSignatureDialog::timeSignatureNumeratorEditTextEdited);
    connect(denominatorEdit_, &QLineEdit::textEdited, this,
            &TimeSignatureDialog::timeSignatureDenominatorEditTextEdited);
    connect(basicPulsesPerCycleEdit_, &VLNumberEdit::valueEdited, this,
            &TimeSignatureDialog::basicPulsesPerCycleValueEdited);
    connect(pulseLevelsEdit_, &VLNumberEdit::valueEdited, this, &TimeSignatureDialog::pulseLevelsValueEdited);
    connect(unitNumeratorEdit_, &VLNumberEdit::valueEdited, this,
            &TimeSignatureDialog::basicPulseRhythmicUnitNumeratorNumberEditValueEdited);
    connect(unitDenominatorEdit_, &VLNumberEdit::valueEdited, this,
            &TimeSignatureDialog::basicPulseRhythmicUnitDenominatorNumberEditValueEdited);
    connect(pulseHierarchyEditor_, &VLPulseHierarchyWidget::modelEdited, this,
            &TimeSignatureDialog::pulseHierarchyEditorModelEdited);

    // The preview shows a grid only: no playback, no following.
    timelineContainer_->hidePlaybackCursor();
    timelineContainer_->followButton()->hide();
    timelineContainer_->insertChannelPanel(new VLSimpleGridDisplayTimelineChannelPanel(), -1);

    // The list gets its one point, at time 0, before the container is given a plain pointer to it.
    // The list stays owned by the dialog, which is why the destructor has to take the container
    // down first.
    previewList_ = std::make_unique<TimeSignatureTimepoints>();
    previewList_->insertPoint(TimeSignatureTimepoint{0.0, internIn(*previewPool_)});
    timelineContainer_->setTimeSignatures(previewList_.get());

    // The editor receives its own copy of the hierarchy. working() returns a reference to that
    // copy, so this has to come before the call of updateWidgets.
    pulseHierarchyEditor_->editor()->setPulseHierarchy(std::make_unique<PulseHierarchy>(committed_));

    // Characters other than digits, plus signs and parentheses are dropped as they are typed.
    // Whether the expression makes sense is left to the parser in the textEdited slot.
    numeratorEdit_->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("([0-9]|\\+|\\(|\\))+")), this));
    // The whole pattern includes a slash, but a line edit also keeps text that could still grow
    // into a match. A plain "8" can thus be typed and reaches the slot, where parseFractionText
    // decides; a leading 0 can never match and is dropped.
    denominatorEdit_->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[1-9]([0-9]*)?(\\s)*(/(\\s)*[1-9]([0-9]*))")), this));

    updateWidgets();
    setFixedSize(minimumSizeHint());
}

// The container is a child widget and would otherwise be deleted by the QWidget base destructor,
// which runs after the members, the preview list among them, are gone.
TimeSignatureDialog::~TimeSignatureDialog()
{
    // The lanes read the preview list and its signatures until they go.
    delete timelineContainer_;
    // Deleting a child detaches it from its parent, so Qt does not delete it a second time. The
    // preview pool goes later, with the members, after the list whose point refers to one of its
    // signatures.
    timelineContainer_ = nullptr;
    previewList_.reset();
}

// Creates the widgets and layouts only; the slots are connected by the constructor afterwards.
// Every widget has the dialog or the debug box as its parent, so the raw member pointers own
// nothing.
void TimeSignatureDialog::buildForm()
{
    setObjectName(QStringLiteral("TimeSignatureDialog"));
    setWindowTitle(QStringLiteral("Select Time Signature"));
    setModal(true);
    setWindowModality(Qt::ApplicationModal);

    auto* outer = new QHBoxLayout(this);
    auto* left = new QVBoxLayout();
    outer->addLayout(left);

    auto* grid = new QGridLayout();
    grid->addWidget(label(this, "label_8", QStringLiteral("Time signature:")), 0, 0);
    numeratorEdit_ = new QLineEdit(QStringLiteral("4"), this);
    numeratorEdit_->setObjectName(QStringLiteral("timeSignatureNumeratorEdit"));
    numeratorEdit_->setMinimumWidth(65);
    grid->addWidget(numeratorEdit_, 0, 1);
    denominatorEdit_ = new QLineEdit(QStringLiteral("4"), this);
    denominatorEdit_->setObjectName(QStringLiteral("timeSignatureDenominatorEdit"));
    denominatorEdit_->setMinimumWidth(65);
    grid->addWidget(denominatorEdit_, 1, 1);
    errorsLabel_ = label(this, "timeSignatureErrorsLabel", QString());
    errorsLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    errorsLabel_->setWordWrap(true);
    // The window's size is fixed when it is built: room for both messages
    // is kept from the start, so that they are read in full.
    errorsLabel_->setMinimumSize(errorsLabel_->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 34,
                                 errorsLabel_->fontMetrics().lineSpacing() * 6);
    grid->addWidget(errorsLabel_, 2, 1, 1, 2);
    left->addLayout(grid);

    debugGroupBox_ = new QGroupBox(QStringLiteral("Debug Information"), this);
    debugGroupBox_->setObjectName(QStringLiteral("debugGroupBox"));
    auto* debug = new QVBoxLayout(debugGroupBox_);
    auto* counts = new QHBoxLayout();
    counts->addWidget(label(debugGroupBox_, "label", QStringLiteral("Basic pulses (beats) per cycle:")));
    // The hierarchy holds no more pulses than a bar may have.
    basicPulsesPerCycleEdit_ = numberEdit(debugGroupBox_, "basicPulsesPerCycleEdit", 1,
                                          PulseHierarchy::maxBasicPulseCount, 4, true);
    counts->addWidget(basicPulsesPerCycleEdit_);
    counts->addWidget(label(debugGroupBox_, "label_2", QStringLiteral("Pulse levels:")));
    // The upper limit is the same constant that the numerator slot checks, so an accepted
    // numerator has a level count this edit can show.
    pulseLevelsEdit_ = numberEdit(debugGroupBox_, "pulseLevelsEdit", 1, kMaximumLevelCount, 1, true);
    counts->addWidget(pulseLevelsEdit_);
    debug->addLayout(counts);
    auto* unit = new QHBoxLayout();
    unit->addWidget(label(debugGroupBox_, "label_3", QStringLiteral("Basic pulse (beat) rhythmic unit:")));
    unitNumeratorEdit_ =
        numberEdit(debugGroupBox_, "basicPulseRhythmicUnitNumeratorNumberEdit", 0.0001, 1000, 1, false);
    unit->addWidget(unitNumeratorEdit_);
    unit->addWidget(label(debugGroupBox_, "label_7", QStringLiteral("/")));
    unitDenominatorEdit_ =
        numberEdit(debugGroupBox_, "basicPulseRhythmicUnitDenominatorNumberEdit", 0.0001, 1000, 4, true);
    unit->addWidget(unitDenominatorEdit_);
    debug->addLayout(unit);
    debug->addWidget(label(debugGroupBox_, "label_6", QStringLiteral("Pulse hierarchy:")));
    pulseHierarchyEditor_ = new VLPulseHierarchyWidget(debugGroupBox_);
    pulseHierarchyEditor_->setObjectName(QStringLiteral("pulseHierarchyEditor"));
    pulseHierarchyEditor_->setMinimumSize(16, 100);
    pulseHierarchyEditor_->setFrameShape(QFrame::StyledPanel);
    pulseHierarchyEditor_->setFrameShadow(QFrame::Sunken);
    debug->addWidget(pulseHierarchyEditor_);
    debug->addWidget(label(debugGroupBox_, "label_4", QStringLiteral("Preview:")));
    timelineContainer_ = new VLTimelineChannelContainer(debugGroupBox_);
    timelineContainer_->setObjectName(QStringLiteral("timelineContainer"));
    timelineContainer_->setMinimumHeight(100);
    debug->addWidget(timelineContainer_);
    left->addWidget(debugGroupBox_);

    buttonBox_ = new QDialogButtonBox(Qt::Vertical, this);
    buttonBox_->setObjectName(QStringLiteral("buttonBox"));
    buttonBox_->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help);
    outer->addWidget(buttonBox_);

    setTabOrder(numeratorEdit_, denominatorEdit_);
    setTabOrder(denominatorEdit_, buttonBox_);
    setTabOrder(buttonBox_, basicPulsesPerCycleEdit_);
    setTabOrder(basicPulsesPerCycleEdit_, pulseLevelsEdit_);
    setTabOrder(pulseLevelsEdit_, unitNumeratorEdit_);
    setTabOrder(unitNumeratorEdit_, unitDenominatorEdit_);
}

// The hierarchy held by the editor widget, separate from committed_, which is the one internIn
// uses. The reference allows changes even though the method is const, and the editor is not told
// of them: call refreshEditor after writing.
PulseHierarchy& TimeSignatureDialog::working() const
{
    return pulseHierarchyEditor_->editor()->pulseHierarchy();
}

// A null signature leaves the dialog as it was. Otherwise texts, hierarchy and unit are taken over
// together without parsing, both flags are set, and updateAcceptState removes a message or a
// pending timer left from earlier typing.
void TimeSignatureDialog::setTimeSignature(TimeSignatureRef signature)
{
    if (!signature)
        return;
    numeratorText_ = signature->numeratorText();
    denominatorText_ = signature->denominatorText();
    committed_ = signature->pulseHierarchy();
    unit_ = signature->pulseFraction();
    numeratorValid_ = true;
    denominatorValid_ = true;
    updateWidgets();
    updateAcceptState();
}

// Works from the last accepted state, not from what the fields show. While a field holds a refused
// text, the result is still the signature from before it.
TimeSignatureRef TimeSignatureDialog::internIn(TimeSignaturePool& pool) const
{
    return pool.intern(numeratorText_, denominatorText_, committed_, unit_, false);
}

// Null unless the preview list exists and holds exactly one point.
TimeSignatureRef TimeSignatureDialog::previewSignature() const
{
    return previewList_ && previewList_->pointCount() == 1 ? previewList_->point(0).value : TimeSignatureRef();
}

bool TimeSignatureDialog::errorMessageScheduled() const
{
    return errorTimer_->isActive();
}

// Pushes the whole state into the widgets. The editor's hierarchy is overwritten in place, so
// refreshEditor has to follow the assignment.
void TimeSignatureDialog::updateWidgets()
{
    numeratorEdit_->setText(QString::fromStdString(numeratorText_));
    denominatorEdit_->setText(QString::fromStdString(denominatorText_));
    basicPulsesPerCycleEdit_->setValue(committed_.basicPulseCount());
    pulseLevelsEdit_->setValue(committed_.levelCount());
    unitNumeratorEdit_->setValue(unit_.numerator);
    unitDenominatorEdit_->setValue(unit_.denominator);
    working() = committed_;
    refreshEditor();
    refreshPreview();
}

void TimeSignatureDialog::refreshEditor()
{
    pulseHierarchyEditor_->editor()->modelChanged();
}

// Interning goes to the private pool, so the signatures passed through while typing do not pile up
// in the document's pool.
void TimeSignatureDialog::refreshPreview()
{
    const TimeSignatureRef signature = internIn(*previewPool_);
    // The single point is rewritten in place, silently: the lanes are told
    // below.
    previewList_->clear();
    previewList_->insertTimepointUnnotified(TimeSignatureTimepoint{0.0, signature});
    timelineContainer_->globalLane()->itemsChanged();
    timelineContainer_->repaintLanes();
}

// The parser writes to a copy of the working hierarchy, so a refused text leaves the editor, the
// stored text and the preview unchanged. An expression with 10 levels is accepted, one with 11 is
// refused even though it parsed.
void TimeSignatureDialog::timeSignatureNumeratorEditTextEdited(const QString& text)
{
    const QByteArray bytes = text.toLatin1();
    PulseHierarchy parsed = working();
    // Deeper nesting than the levels edit shows is refused with the rest.
    if (parseTimeSignatureExpression(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                                     parsed) &&
        parsed.levelCount() <= kMaximumLevelCount) {
        // Editor hierarchy, text and committed hierarchy change together, and before the refresh
        // calls, because internIn combines the text with committed_. The text is stored as typed.
        working() = parsed;
        numeratorText_ = bytes.toStdString();
        committed_ = parsed;
        basicPulsesPerCycleEdit_->setValue(committed_.basicPulseCount());
        pulseLevelsEdit_->setValue(committed_.levelCount());
        refreshEditor();
        refreshPreview();
        numeratorValid_ = true;
    } else {
        numeratorValid_ = false;
    }
    updateAcceptState();
}

// Same scheme as the numerator: the fraction is parsed into a copy of unit_, and text and unit are
// replaced together only on success. The hierarchy is not involved, so the editor needs no
// refresh.
void TimeSignatureDialog::timeSignatureDenominatorEditTextEdited(const QString& text)
{
    const QByteArray bytes = text.toLatin1();
    PulseFraction fraction = unit_;
    if (parseFractionText(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), fraction)) {
        denominatorText_ = bytes.toStdString();
        unit_ = fraction;
        unitNumeratorEdit_->setValue(unit_.numerator);
        unitDenominatorEdit_->setValue(unit_.denominator);
        refreshPreview();
        denominatorValid_ = true;
    } else {
        denominatorValid_ = false;
    }
    updateAcceptState();
}

// Call this after every change of a validity flag. With no message showing, a refusal starts the
// timer; once one is showing, it is rewritten at once, so it follows the text being typed.
void TimeSignatureDialog::updateAcceptState()
{
    QPushButton* ok = buttonBox_->button(QDialogButtonBox::Ok);
    if (numeratorValid_ && denominatorValid_) {
        ok->setEnabled(true);
        // Stopping the timer drops the pending message. A text refused at 0 ms and corrected at
        // 600 ms shows nothing; if it is still wrong, the message comes at 1000 ms, because
        // further refusals do not restart a running timer.
        errorTimer_->stop();
        errorsLabel_->clear();
        return;
    }
    ok->setEnabled(false);
    if (errorsLabel_->text().isEmpty()) {
        // The first message waits a second, so that it does not flash up
        // while a valid text is still being typed.
        if (!errorTimer_->isActive())
            errorTimer_->start(1000);
    } else {
        showTimeSignatureTextErrorMessages();
    }
}

// Reads the flags and fields when it runs, not when the timer was started, so a second field that
// went wrong in the meantime is reported too. It quotes the refused text from the edits, since the
// stored texts hold the last accepted ones.
void TimeSignatureDialog::showTimeSignatureTextErrorMessages()
{
    QString text;
    if (!numeratorValid_)
        text += QStringLiteral("'") + numeratorEdit_->text() +
                QStringLiteral("' is not a valid time signature numerator.\n\n");
    if (!denominatorValid_)
        text += QStringLiteral("'") + denominatorEdit_->text() +
                QStringLiteral("' is not a valid time signature denominator. ");
    errorsLabel_->setText(text);
}

// The value is cut to an integer and then clamped, so the hierarchy gets at least one pulse and at
// most maxBasicPulseCount.
void TimeSignatureDialog::basicPulsesPerCycleValueEdited(double value)
{
    const int count = std::clamp(static_cast<int>(value), 1, PulseHierarchy::maxBasicPulseCount);
    working().setBasicPulseCount(count);
    refreshEditor();
    numeratorEdit_->setText(QString::number(value, 'g', 6));
    refreshPreview();
}

void TimeSignatureDialog::pulseLevelsValueEdited(double value)
{
    working().setLevelCount(std::clamp(static_cast<int>(value), 1, kMaximumLevelCount));
    refreshEditor();
    refreshPreview();
}

// The edit allows fractions, but the cast drops them: 2.7 becomes 2, and 0.4 becomes 0 and is then
// raised to 1.
void TimeSignatureDialog::basicPulseRhythmicUnitNumeratorNumberEditValueEdited(double value)
{
    // A pulse fraction needs a positive numerator.
    unit_.numerator = std::max(1, static_cast<int>(value));
    refreshPreview();
    showUnitInDenominatorEdit();
}

// The lower limit of 1 keeps the unit from getting a zero denominator.
void TimeSignatureDialog::basicPulseRhythmicUnitDenominatorNumberEditValueEdited(double value)
{
    unit_.denominator = std::max(1, static_cast<int>(value));
    refreshPreview();
    showUnitInDenominatorEdit();
}

// The field shows the denominator first, and the numerator only when it is not 1: a unit of 1/4
// appears as "4", a unit of 3/8 as "8/3".
void TimeSignatureDialog::showUnitInDenominatorEdit()
{
    if (unit_.numerator == 1)
        denominatorEdit_->setText(QString::number(unit_.denominator));
    else
        denominatorEdit_->setText(QString::number(unit_.denominator) + QStringLiteral("/") +
                                  QString::number(unit_.numerator));
}

void TimeSignatureDialog::pulseHierarchyEditorModelEdited()
{
    refreshPreview();
}

void TimeSignatureDialog::vlDisplayF1Help()
{
    displayHelpTopic(kHelpTopic);
}

// Returns null on Cancel, when the dialog is closed or destroyed while running, and when pool is
// null. With a null start the dialog opens on its initial 4 over 4.
TimeSignatureRef execTimeSignatureDialog(QWidget* parent, TimeSignaturePool* pool, TimeSignatureRef start)
{
    // On the heap: the parent (a contraption's editor) may be closed, and
    // take the dialog with it, while the dialog runs.
    const QPointer<TimeSignatureDialog> dialog = new TimeSignatureDialog(parent);
    dialog->setTimeSignature(start);
    // With the numerator selected, the first key typed replaces it.
    dialog->numeratorEdit()->selectAll();
    TimeSignatureRef chosen;
    // If the dialog is destroyed during exec, exec returns Rejected, so the pointer is not used
    // again here. The interning has to come before the delete because it reads the dialog's
    // members.
    if (dialog->exec() == QDialog::Accepted && pool != nullptr)
        chosen = dialog->internIn(*pool);
    // The QPointer is null if the parent has already deleted the dialog, and deleting null does
    // nothing.
    delete dialog.data();
    return chosen;
}

void installTimeSignatureDialog()
{
    // The document is looked up on each call, not when the function is installed, so the dialog
    // works on the pool of the document current at that time.
    setTimeSignatureDialog([](QWidget* parent, TimeSignatureRef start) {
        // Without a document there is no pool to intern in, so the caller gets null, as after
        // Cancel, and no dialog appears.
        VLDocument* document = VLDocument::singleton();
        if (document == nullptr)
            return TimeSignatureRef();
        TimeSignaturePool& pool = document->patch().timeSignaturePool();
        // A caller without a signature of its own starts from the pool's 4/4.
        if (!start)
            start = pool.timeSignature(4, 4);
        return execTimeSignatureDialog(parent, &pool, start);
    });
}
