/*
 * Builds three small modal dialogs in code and runs them: one asks for a length of time in bars
 * and beats, one for a rhythmic unit, one for a parameter's value or range. Each run function
 * fills a dialog, waits in exec() and hands back a result only when OK closed it. The set-value
 * dialog works through a SetValueDialogFacade, which supplies names, limits and values and takes
 * the edited numbers back while the dialog is being destroyed. installStandAloneDialogs()
 * registers the rhythmic-unit and set-value functions as callbacks; execInsertTimeDialog() is not
 * among them.
 */
#include "Qt/Dialogs/StandAloneDialogs.h"

#include "Portable/Application/Document/VLDocument.h"
#include "Portable/Application/ParameterDialogs/SetValueDialogFacade.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/Property/Range.h"
#include "Qt/SharedUI/VLDialogSeam.h"
#include "Qt/SharedUI/VLQtHelp.h"
#include "Qt/TimeSignatureDialog/TimeSignatureDialog.h"
#include "Qt/Widgets/VLNumberEdit.h"
#include "Qt/Widgets/VLPitchLabel.h"

#include <QtCore/QPointer>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

namespace {

// CustomizeWindowHint switches off the default title bar buttons, so only the title and the close
// button named here remain. The fixed-size hint goes with the setFixedSize() calls at the end of
// each constructor.
constexpr Qt::WindowFlags kSmallDialogFlags = Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                                              Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint;

// Returns the same pointer with its concrete type, so an object can be created, named and stored
// in one expression.
template <typename T>
T* named(T* object, const char* name)
{
    object->setObjectName(QLatin1String(name));
    return object;
}

// For the insert-time and rhythmic-unit dialogs. The set-value dialog creates its number edits
// directly, so they do not get this property setting.
VLNumberEdit* numberEdit(QWidget* parent, const char* name)
{
    auto* edit = named(new VLNumberEdit(parent), name);
    // The property is addressed by a string, so the compiler will not notice if its name changes
    // in the widget.
    edit->setProperty("autoIncrement", false);
    return edit;
}

QLabel* label(QWidget* parent, const char* name, const QString& text)
{
    return named(new QLabel(text, parent), name);
}

} // namespace

// ---- Insert Time

InsertTimeDialog::InsertTimeDialog(QWidget* parent) : QDialog(parent, kSmallDialogFlags)
{
    // The form starts at 1 bar and 0 beats, so pressing OK straight away inserts one bar. The
    // constructor does not know the time signature; execInsertTimeDialog() adds it to the last
    // label and then fixes the size again.
    setModal(true);
    setWindowModality(Qt::ApplicationModal);
    setObjectName(QStringLiteral("InsertTimeDialog"));
    setWindowTitle(QStringLiteral("Insert Time"));
    auto* vertical = named(new QVBoxLayout(this), "verticalLayout");
    auto* horizontal = named(new QHBoxLayout(), "horizontalLayout");
    horizontal->addWidget(label(this, "insertLabel", QStringLiteral("Insert")));
    barsNumberEdit = numberEdit(this, "barsNumberEdit");
    barsNumberEdit->setMaximum(1000);
    barsNumberEdit->setValue(1);
    barsNumberEdit->setMaximumWidth(78);
    horizontal->addWidget(barsNumberEdit);
    horizontal->addWidget(label(this, "barsAndLabel", QStringLiteral("bars and")));
    beatsNumberEdit = numberEdit(this, "beatsNumberEdit");
    beatsNumberEdit->setMaximum(1000);
    beatsNumberEdit->setValue(0);
    beatsNumberEdit->setMaximumWidth(78);
    horizontal->addWidget(beatsNumberEdit);
    // Kept as a member, unlike the other labels, because its text is completed later with the time
    // signature.
    beatsOfLabel = label(this, "beatsOfLabel", QStringLiteral("beats of"));
    horizontal->addWidget(beatsOfLabel);
    vertical->addLayout(horizontal);
    vertical->addItem(new QSpacerItem(20, 20, QSizePolicy::Minimum, QSizePolicy::MinimumExpanding));
    buttonBox = named(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this), "buttonBox");
    vertical->addWidget(buttonBox);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    setFixedSize(minimumSizeHint());
}

// Puts the cursor in the bars field each time the window is shown, so a number can be typed at
// once.
void InsertTimeDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    barsNumberEdit->setFocus(Qt::ActiveWindowFocusReason);
}

// Works in units of 96 to a whole note. With a pulse fraction of 1/4 and a pulse count of 4, a
// beat is 24 and a bar 96, so 2 bars and 1 beat give 216. With 1/8 and 6, a beat is 12 and a bar
// 72.
double insertTimeLength(const TimeSignature& signature, double bars, double beats)
{
    const PulseFraction unit = signature.pulseFraction();
    // The 96.0 comes first so that the whole expression is computed in floating point; numerator /
    // unit.denominator on its own could be an integer division and turn 1/4 into 0.
    const double beat = 96.0 * unit.numerator / unit.denominator;
    const double bar = signature.basicPulseCount() * beat;
    return bars * bar + beats * beat;
}

// Returns true and writes length only if OK was pressed and an amount was entered. In every other
// case length keeps the value the caller gave it, so the result must be checked before length is
// used.
bool execInsertTimeDialog(const TimeSignature& signature, QWidget* parent, double& length)
{
    InsertTimeDialog dialog(parent);
    dialog.beatsOfLabel->setText(QStringLiteral("beats of ") +
                                 QString::fromStdString(timeSignatureDisplayString(TimeSignatureRef(&signature))));
    // The row's layout still holds the size of the label's first text until
    // the layouts are brought up to date, and the window would be fixed
    // around that, cutting the signature off.
    dialog.layout()->activate();
    dialog.setFixedSize(dialog.minimumSizeHint());
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const double bars = dialog.barsNumberEdit->value();
    const double beats = dialog.beatsNumberEdit->value();
    // Zero bars and zero beats count as a cancel. The test is written as a negated "greater than"
    // so that a NaN in both fields would be turned away too.
    if (!(bars > 0.0 || beats > 0.0))
        return false;
    length = insertTimeLength(signature, bars, beats);
    return true;
}

// ---- Rhythmic unit

RhythmicUnitDialog::RhythmicUnitDialog(QWidget* parent, RhythmicUnitPool& pool)
    : QDialog(parent, kSmallDialogFlags), rhythmicUnitPool_(pool)
{
    // The form holds two pairs of whole numbers: the fraction, one number above the other, and the
    // tuplet ratio, side by side around a colon. The pool is needed both here, for the starting
    // unit, and when the form is read back.
    setObjectName(QStringLiteral("RhythmicUnitDialog"));
    setWindowTitle(QStringLiteral("Select Rhythmic Unit"));
    auto* outer = named(new QHBoxLayout(this), "horizontalLayout_2");
    auto* grid = named(new QGridLayout(), "gridLayout");
    grid->addWidget(label(this, "label", QStringLiteral("Rhythmic unit:")), 0, 0);
    // All four fields share these limits. Starting at 1 rather than 0 keeps a zero out of the
    // denominator and the tuplet terms.
    auto makeEdit = [this](const char* name, double value) {
        VLNumberEdit* edit = numberEdit(this, name);
        edit->setRange(1, 1024);
        edit->setIntegersOnly(true);
        edit->setValue(value);
        return edit;
    };
    rhythmicUnitNumeratorNumberEdit = makeEdit("rhythmicUnitNumeratorNumberEdit", 1);
    rhythmicUnitDenominatorNumberEdit = makeEdit("rhythmicUnitDenominatorNumberEdit", 16);
    tupletRatioTerm1NumberEdit = makeEdit("tupletRatioTerm1NumberEdit", 1);
    tupletRatioTerm2NumberEdit = makeEdit("tupletRatioTerm2NumberEdit", 1);
    auto* fraction = named(new QVBoxLayout(), "verticalLayout");
    fraction->addWidget(rhythmicUnitNumeratorNumberEdit);
    fraction->addWidget(rhythmicUnitDenominatorNumberEdit);
    grid->addLayout(fraction, 1, 1);
    grid->addWidget(label(this, "label_2", QStringLiteral("Tuplet ratio:")), 2, 0);
    auto* ratio = named(new QHBoxLayout(), "horizontalLayout");
    ratio->addWidget(tupletRatioTerm1NumberEdit);
    ratio->addWidget(label(this, "label_3", QStringLiteral(":")));
    ratio->addWidget(tupletRatioTerm2NumberEdit);
    grid->addLayout(ratio, 3, 1);
    outer->addLayout(grid);
    outer->addItem(new QSpacerItem(20, 20));
    buttonBox = named(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help,
                                           Qt::Vertical, this),
                      "buttonBox");
    outer->addWidget(buttonBox);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // The shortcut sits on the Help button, so F1 and a click take the same path: helpRequested,
    // then vlDisplayF1Help().
    buttonBox->button(QDialogButtonBox::Help)->setShortcut(QKeySequence(tr("F1")));
    connect(buttonBox, &QDialogButtonBox::helpRequested, this, &RhythmicUnitDialog::vlDisplayF1Help);
    // The form starts at 1/16 with ratio 1 : 1. This is what the user sees when
    // execRhythmicUnitDialog() is given no initial unit.
    showRhythmicUnit(pool.rhythmicUnit(1, 16, 1, 1));
    setFixedSize(minimumSizeHint());
}

void RhythmicUnitDialog::vlDisplayF1Help()
{
    displayHelpTopic("topics/time_signatures.htm");
}

// Copies a unit into the four fields; a null unit leaves them as they are. A unit of 1/8 with
// tuplet count 3 and span 2 appears as 1 over 8 and 3 : 2.
void RhythmicUnitDialog::showRhythmicUnit(RhythmicUnitRef unit)
{
    if (!unit)
        return;
    rhythmicUnitNumeratorNumberEdit->setValue(unit->numerator());
    rhythmicUnitDenominatorNumberEdit->setValue(unit->denominator());
    tupletRatioTerm1NumberEdit->setValue(unit->tupletCount());
    tupletRatioTerm2NumberEdit->setValue(unit->tupletSpan());
}

// The reverse of showRhythmicUnit(): the unit comes from the pool rather than being built here,
// with the arguments in the order numerator, denominator, tuplet count, tuplet span.
RhythmicUnitRef RhythmicUnitDialog::rhythmicUnitFromForm() const
{
    // Rounds to the nearest whole number before the cast, which by itself would cut off the
    // fraction: 15.9999 becomes 16, not 15.
    auto whole = [](const VLNumberEdit* edit) { return static_cast<uint32_t>(std::floor(edit->value() + 0.5)); };
    return rhythmicUnitPool_.rhythmicUnit(whole(rhythmicUnitNumeratorNumberEdit),
                                          whole(rhythmicUnitDenominatorNumberEdit), whole(tupletRatioTerm1NumberEdit),
                                          whole(tupletRatioTerm2NumberEdit), false);
}

// Returns a null reference unless OK was pressed. A null initial unit is allowed.
RhythmicUnitRef execRhythmicUnitDialog(QWidget* parent, RhythmicUnitRef initial, RhythmicUnitPool& pool)
{
    RhythmicUnitRef result;
    // On the heap: the parent (a contraption's editor) may be closed, and
    // take the dialog with it, while the dialog runs.
    const QPointer<RhythmicUnitDialog> dialog = new RhythmicUnitDialog(parent, pool);
    dialog->showRhythmicUnit(initial);
    // If the parent destroys the dialog during exec(), exec() returns Rejected, so the form is not
    // read through a dead pointer. The QPointer is null by then, and the delete below does
    // nothing.
    if (dialog->exec() == QDialog::Accepted)
        result = dialog->rhythmicUnitFromForm();
    delete dialog.data();
    return result;
}

// ---- Set value

SetValueDialog::SetValueDialog(QWidget* parent, SetValueDialogFacade& facade)
    : QDialog(parent, kSmallDialogFlags), facade_(facade), rangeMode_(facade.isRangeParameter())
{
    // One layout serves two modes. In range mode the upper row holds the maximum and the lower row
    // the minimum; otherwise the upper row alone holds the single value and the lower row is
    // hidden. Code that reads or writes the fields has to follow the same split, as the destructor
    // does.
    setModal(true);
    setWindowModality(Qt::ApplicationModal);
    setObjectName(QStringLiteral("SetValueDialog"));
    setWindowTitle(QStringLiteral("Set Value"));
    auto* outer = new QHBoxLayout(this);
    auto* grid = named(new QGridLayout(), "gridLayout");
    grid->addWidget(label(this, "parameterLabel", QStringLiteral("Parameter:")), 0, 0);
    // This text and those of the range and unit labels are only placeholders; the facade's texts
    // replace them further down.
    parameterNameLabel = label(this, "parameterNameLabel", QStringLiteral("TestGen_1.Frequency"));
    grid->addWidget(parameterNameLabel, 0, 1, 1, 2);
    grid->addWidget(label(this, "totalRangeLabel", QStringLiteral("Total Range:")), 1, 0);
    parameterValueRangeLabel = label(this, "parameterValueRangeLabel", QStringLiteral("10 Hz - 22000 Hz"));
    grid->addWidget(parameterValueRangeLabel, 1, 1, 1, 2);
    grid->addItem(new QSpacerItem(35, 1), 1, 3);
    auto pitchLabel = [this](const char* name) {
        auto* pitch = named(new VLPitchLabel(this), name);
        pitch->setFrameShape(QFrame::Panel);
        pitch->setFrameShadow(QFrame::Sunken);
        pitch->setAlignment(Qt::AlignCenter);
        return pitch;
    };
    upperValueLabel = label(this, "upperValueLabel", QStringLiteral("Maximum Value:"));
    upperValueNumberEdit = named(new VLNumberEdit(this), "upperValueNumberEdit");
    upperValueNumberEdit->setMinimumWidth(75);
    upperUnitsLabel = label(this, "upperUnitsLabel", QStringLiteral("sec(s)"));
    upperValuePitchLabel = pitchLabel("upperValuePitchLabel");
    grid->addWidget(upperValueLabel, 2, 0);
    grid->addWidget(upperValueNumberEdit, 2, 1);
    grid->addWidget(upperUnitsLabel, 2, 2);
    grid->addWidget(upperValuePitchLabel, 2, 3);
    lowerValueLabel = label(this, "lowerValueLabel", QStringLiteral("Value:"));
    lowerValueNumberEdit = named(new VLNumberEdit(this), "lowerValueNumberEdit");
    lowerValueNumberEdit->setMinimumWidth(75);
    lowerUnitsLabel = label(this, "lowerUnitsLabel", QStringLiteral("cents"));
    lowerValuePitchLabel = pitchLabel("lowerValuePitchLabel");
    grid->addWidget(lowerValueLabel, 3, 0);
    grid->addWidget(lowerValueNumberEdit, 3, 1);
    grid->addWidget(lowerUnitsLabel, 3, 2);
    grid->addWidget(lowerValuePitchLabel, 3, 3);
    grid->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 4, 1);
    grid->addItem(new QSpacerItem(20, 20), 2, 4);
    outer->addLayout(grid);
    buttonBox =
        named(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Vertical, this), "buttonBox");
    outer->addWidget(buttonBox);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // Names and value texts may come from a plug-in: text, never markup.
    parameterNameLabel->setTextFormat(Qt::PlainText);
    parameterValueRangeLabel->setTextFormat(Qt::PlainText);
    parameterNameLabel->setText(QString::fromStdString(facade.targetName()));
    parameterValueRangeLabel->setText(QString::fromStdString(facade.valueRangeText()));
    const bool pitch = facade.hasPitchRange();
    const double minimum = facade.displayMinimum();
    const double maximum = facade.displayMaximum();
    const QString units = QString::fromStdString(facade.unitSymbol());
    // The pitch labels make sense only for a parameter with a pitch range. Without one they stay
    // hidden and are not connected to anything.
    if (!pitch) {
        upperValuePitchLabel->hide();
        lowerValuePitchLabel->hide();
    }
    if (rangeMode_) {
        lowerValueLabel->show();
        lowerValueNumberEdit->show();
        lowerUnitsLabel->show();
        upperValueLabel->setText(QStringLiteral("Maximum Value:"));
        lowerValueLabel->setText(QStringLiteral("Minimum Value:"));
        for (VLNumberEdit* edit : {upperValueNumberEdit, lowerValueNumberEdit}) {
            edit->setRange(minimum, maximum);
            edit->setIntegersOnly(false);
        }
        // In range mode upper() is the top end and value() the bottom end; in single mode value()
        // is the only number and goes into the upper row.
        upperValueNumberEdit->setValue(facade.upper());
        lowerValueNumberEdit->setValue(facade.value());
        upperUnitsLabel->setText(units);
        lowerUnitsLabel->setText(units);
    } else {
        // The whole lower row goes, including its pitch label even when the parameter has a pitch
        // range. Hidden widgets take no room in the layout, so the window is fixed to the smaller
        // size.
        lowerValueLabel->hide();
        lowerValueNumberEdit->hide();
        lowerUnitsLabel->hide();
        lowerValuePitchLabel->hide();
        upperValueLabel->setText(QStringLiteral("Value:"));
        upperValueNumberEdit->setRange(minimum, maximum);
        // Only a single value can be limited to whole numbers; both ends of a range always accept
        // fractions.
        upperValueNumberEdit->setIntegersOnly(facade.isIntParameter());
        upperValueNumberEdit->setValue(facade.value());
        upperUnitsLabel->setText(units);
    }
    // Links each number with its pitch label in both directions: an edit in one is copied to the
    // other. The value passes unchanged, so the number edits hold frequencies here. The starting
    // frequency is read back from the number edit, so both begin with the same value.
    if (pitch) {
        upperValuePitchLabel->setFrequencyRange(minimum, maximum);
        upperValuePitchLabel->setFrequency(upperValueNumberEdit->value());
        connect(upperValuePitchLabel, &VLPitchLabel::valueEdited, this, &SetValueDialog::upperValuePitchLabelEdited);
        connect(upperValueNumberEdit, &VLNumberEdit::valueEdited, this, &SetValueDialog::upperValueNumberEditEdited);
        // In single mode the lower pair is hidden and its number is never read, so it needs no
        // link.
        if (rangeMode_) {
            lowerValuePitchLabel->setFrequencyRange(minimum, maximum);
            lowerValuePitchLabel->setFrequency(lowerValueNumberEdit->value());
            connect(lowerValuePitchLabel, &VLPitchLabel::valueEdited, this,
                    &SetValueDialog::lowerValuePitchLabelEdited);
            connect(lowerValueNumberEdit, &VLNumberEdit::valueEdited, this,
                    &SetValueDialog::lowerValueNumberEditEdited);
        }
    }
    // Must come last: the size depends on the final texts and on which rows were hidden above.
    setFixedSize(minimumSizeHint());
}

// This is where the result leaves the dialog. The fields can still be read because the child
// widgets are deleted only later, in the base class destructor. The facade receives the numbers in
// every case, but commit() runs only after OK; after Cancel, or when the parent destroys the
// running dialog, result() is not Accepted. The facade must therefore outlive the dialog.
SetValueDialog::~SetValueDialog()
{
    if (rangeMode_) {
        facade_.setUpper(upperValueNumberEdit->value());
        facade_.setValue(lowerValueNumberEdit->value());
    } else {
        facade_.setValue(upperValueNumberEdit->value());
    }
    if (result() == QDialog::Accepted)
        facade_.commit();
}

// The upper field is the one to focus because it is visible in both modes.
void SetValueDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    upperValueNumberEdit->setFocus(Qt::ActiveWindowFocusReason);
}

// The signal's second argument is not needed here; only the frequency is carried over to the
// number field.
void SetValueDialog::upperValuePitchLabelEdited(double frequency, int)
{
    upperValueNumberEdit->setValue(frequency);
}

void SetValueDialog::lowerValuePitchLabelEdited(double frequency, int)
{
    lowerValueNumberEdit->setValue(frequency);
}

// The other direction: a typed number moves the pitch label along with it.
void SetValueDialog::upperValueNumberEditEdited(double value)
{
    upperValuePitchLabel->setFrequency(value);
}

void SetValueDialog::lowerValueNumberEditEdited(double value)
{
    lowerValuePitchLabel->setFrequency(value);
}

namespace {

// Shared by the four functions below. Each keeps its facade as a local variable until this
// returns, so the facade is still alive when the dialog's destructor writes to it.
bool runSetValueDialog(QWidget* parent, SetValueDialogFacade& facade)
{
    // On the heap: the parent (a contraption's editor) may be closed, and
    // take the dialog with it, while the dialog runs.
    const QPointer<SetValueDialog> dialog = new SetValueDialog(parent, facade);
    // The answer is taken before the delete, since the dialog cannot be asked afterwards. The
    // delete then runs the destructor, so any commit has been made by the time the caller sees
    // true.
    const bool accepted = dialog->exec() == QDialog::Accepted;
    delete dialog.data();
    return accepted;
}

} // namespace

// Edits the parameter that the spec names by contraption and index. The three variants below also
// pass in a current value of their own. All four return true only when OK was pressed.
bool execSetValueDialogForProperty(QWidget* editor, const ControllableParameterSpec& spec)
{
    SetValueDialogFacade facade(spec.contraption(), spec.index());
    return runSetValueDialog(editor, facade);
}

// The pointer is dereferenced before the dialog opens, so it must not be null; the same goes for
// the range and integer variants.
bool execSetValueDialogForDouble(const ControllableParameterSpec& spec, double* value, QWidget* parent)
{
    SetValueDialogFacade facade = SetValueDialogFacade::forDouble(spec.contraption(), spec.index(), *value);
    return runSetValueDialog(parent, facade);
}

bool execSetValueDialogForRange(const ControllableParameterSpec& spec, Range* value, QWidget* parent)
{
    SetValueDialogFacade facade = SetValueDialogFacade::forRange(spec.contraption(), spec.index(), *value);
    return runSetValueDialog(parent, facade);
}

bool execSetValueDialogForInt(const ControllableParameterSpec& spec, int32_t* value, QWidget* parent)
{
    SetValueDialogFacade facade = SetValueDialogFacade::forInt(spec.contraption(), spec.index(), *value);
    return runSetValueDialog(parent, facade);
}

// The lambdas capture nothing, so they hold no pointer that could go stale however long they stay
// registered.
void installStandAloneDialogs()
{
    setRhythmicUnitDialog([](QWidget* parent, RhythmicUnitRef start) {
        // The document is looked up at each call, so the pool is that of the document present when
        // the dialog opens. Without a document or a pool no dialog appears and the result is a
        // null reference, the same as after Cancel.
        VLDocument* document = VLDocument::singleton();
        RhythmicUnitPool* pool = document != nullptr ? document->patch().rhythmicUnitPool() : nullptr;
        return pool != nullptr ? execRhythmicUnitDialog(parent, start, *pool) : RhythmicUnitRef();
    });
    installTimeSignatureDialog();
    setSetValueDialog([](QWidget* parent, const ControllableParameterSpec& spec) {
        // A spec of another type returns false without opening a dialog, because the && stops at
        // the type test.
        return spec.type() == ControllableParameterSpec::PROPERTY && execSetValueDialogForProperty(parent, spec);
    });
    // This and the two callbacks below only adapt the call: they receive the value by reference
    // and pass its address, which is never null, and they move the parent to the last argument.
    setSetValueForDoubleDialog([](QWidget* parent, const ControllableParameterSpec& spec, double& value) {
        return execSetValueDialogForDouble(spec, &value, parent);
    });
    setSetValueForIntDialog([](QWidget* parent, const ControllableParameterSpec& spec, int32_t& value) {
        return execSetValueDialogForInt(spec, &value, parent);
    });
    setSetValueForRangeDialog([](QWidget* parent, const ControllableParameterSpec& spec, Range& value) {
        return execSetValueDialogForRange(spec, &value, parent);
    });
}
