/*
 * Connects the widgets of a contraption's editor form to the contraption's properties by their
 * object names and keeps the two in step. The first Polish event scans the children and makes one
 * binding for each widget whose name, class and property type fit; showing the form then refreshes
 * them through updateUi. A user's edit comes back as a signal, whose slot finds the binding
 * through the sender, lets it write the property, and refreshes the form if something changed. The
 * content widget owns the bindings, while each bound widget carries a plain pointer to its own,
 * which the event filter and the context menus use as well.
 */
#include "Qt/ContraptionEditors/VLContraptionEditorContentWidget.h"

#include "Portable/Application/Document/ContraptionView.h"
#include "Portable/Foundation/Assert.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Property/PropertyTableRep.h"
#include "Qt/ContraptionEditors/ComboBoxBindings.h"
#include "Qt/ContraptionEditors/ParameterWidgetBinding.h"
#include "Qt/ContraptionEditors/SoundfilePropertyBindings.h"
#include "Qt/ContraptionEditors/SoundfilePropertyUiUtils.h"
#include "Qt/SharedUI/VLDialogSeam.h"
#include "Qt/SharedUI/VLParameterContextMenuFactory.h"
#include "Qt/VLMessageBox.h"
#include "Qt/VLQtPointerProperty.h"
#include "Qt/Widgets/VLAbstractRangeValueWidget.h"
#include "Qt/Widgets/VLAbstractSingleValueWidget.h"
#include "Qt/Widgets/VLNumberEdit.h"

#include <QtCore/QMimeData>
#include <QtCore/QPointer>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>

#include <cfloat>
#include <cstring>
#include <string>

namespace {

// The dynamic property under which a bound widget, or a file button's menu action, carries the
// address of its binding. It is a plain address without ownership.
constexpr const char* kBindingProperty = "VLBinding";

// Tells of a form whose widgets and properties do not fit together. The caller carries on
// afterwards, so one bad widget leaves the others bound.
void bindingWarning(const QString& text)
{
    VLMessageBox::Request request;
    request.icon = VLMessageBox::Warning;
    request.title = QString::fromLatin1(VLContraptionEditorContentWidget::kBindingFailureTitle);
    request.text = text;
    request.buttons = QMessageBox::Ok;
    VLMessageBox::show(request);
}

bool isSoundfileType(int32_t code)
{
    return code == soundfilePropertyType || code == samplePropertyType;
}

// The set-up of a binding whose widget reports the user's edits: the binding
// joins the content widget's list and shows the property at once, and the
// content widget filters the widget's events and hears its signal.
template <class Widget, class Signal, class Slot>
void addSignalledBinding(VLContraptionEditorContentWidget* content, ParameterWidgetBinding* binding,
                         Widget* widget, Signal signal, Slot slot)
{
    content->addBinding(binding, widget);
    widget->installEventFilter(content);
    // Connected only after addBinding has shown the property's value, so that this first update
    // cannot come back through the slot as an edit by the user.
    QObject::connect(widget, signal, content, slot);
}

// Where the pointer is, for the hover: no popup or modal widget in the way
// and a window of ours active.
bool hoverTrackingAllowed()
{
    return QApplication::activeWindow() != nullptr && QApplication::activePopupWidget() == nullptr &&
           QApplication::activeModalWidget() == nullptr;
}

} // namespace

// ---- free helpers ----

ParameterWidgetBinding* bindingOfWidget(const QObject* widget)
{
    // The cast trusts that nothing but a binding is ever stored under this key. Callers take null
    // to mean that the widget is not bound.
    return widget != nullptr ? static_cast<ParameterWidgetBinding*>(pointerProperty(kBindingProperty, widget))
                             : nullptr;
}

VLContraptionEditorContentWidget* enclosingContentWidget(QWidget* widget)
{
    VL_ASSERT_MSG(widget != nullptr, "w");
    VLContraptionEditorContentWidget* result = nullptr;
    // The search starts at the parent, so a content widget passed in does not find itself, and it
    // stops at the nearest match. inherits compares class names through the meta-object and so
    // accepts derived editors too.
    for (QWidget* w = widget->parentWidget(); w != nullptr && result == nullptr; w = w->parentWidget()) {
        if (w->inherits("VLContraptionEditorContentWidget"))
            result = static_cast<VLContraptionEditorContentWidget*>(w);
    }
    VL_ASSERT_MSG(result != nullptr, "result");
    return result;
}

namespace {

// Walks the tree depth first, listing a widget before its descendants. A widget that matches is
// still searched, so bound widgets may lie inside one another; children that are not widgets are
// passed over.
void collectMatching(QWidget* parent, const QRegularExpression& pattern, std::vector<QWidget*>& found)
{
    for (QObject* child : parent->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget == nullptr)
            continue;
        if (pattern.match(widget->objectName()).hasMatch())
            found.push_back(widget);
        collectMatching(widget, pattern, found);
    }
}

} // namespace

std::vector<QWidget*> findChildWidgetsMatching(QWidget* parent, const QRegularExpression& pattern)
{
    std::vector<QWidget*> found;
    collectMatching(parent, pattern, found);
    return found;
}

void setAfterPunchModeNotificationSlot(QWidget* widget)
{
    // The bare method name is stored, not the SLOT() form, because notifyUserChange hands it to
    // QMetaObject::invokeMethod, which looks methods up by plain name.
    widget->setProperty("VLUserChangeNotificationSlotName", QByteArray("afterPunchModeComboBoxUserChange"));
}

void unregisterEditorBuilderQuietly(EditorBuilderRegistration* registration)
{
    // A registration that the factory does not find counts as already removed, so this one
    // exception is swallowed; any other still reaches the caller.
    try {
        Factory<VLContraptionEditorContentWidget>::unregisterBuilder(registration->constructor->shortName(),
                                                                     registration);
    } catch (const Factory<VLContraptionEditorContentWidget>::BuilderNotFoundException&) {
    }
}

// ---- the content widget ----

const QRegularExpression& VLContraptionEditorContentWidget::propertyBindingPattern()
{
    // The letter p, at most one qualifier character, an underscore and then a name: "p_Gain" and
    // "pm_Time" match, "pan_Left" does not, as two characters stand before its underscore.
    static const QRegularExpression pattern(QStringLiteral("^p.?_.+"));
    return pattern;
}

const QRegularExpression& VLContraptionEditorContentWidget::controlOnlyBindingPattern()
{
    // The same form with the letter m, for widgets that are tied to a parameter but get no value
    // signal connected by bindChildWidgets.
    static const QRegularExpression pattern(QStringLiteral("^m.?_.+"));
    return pattern;
}

VLContraptionEditorContentWidget::VLContraptionEditorContentWidget(QWidget* parent, ContraptionView* view)
    : QWidget(parent), view_(view)
{
    VLParameterContextMenuFactory& factory = VLParameterContextMenuFactory::instance();
    editorMenu_ = factory.createSubMenu(this);
    parameterMenu_ = factory.createMenu(this);

    // Null when the menu is empty, in which case the insertions below append. As each one goes in
    // front of this same action, the entries end up in the order in which they are inserted, with
    // the separator after them.
    QAction* first = editorMenu_->actions().value(0);
    auto* close = new QAction(QStringLiteral("Close"), this);
    auto* closeAll = new QAction(QStringLiteral("Close All"), this);
    auto* closeAllButThis = new QAction(QStringLiteral("Close All But This"), this);
    connect(close, &QAction::triggered, this, &VLContraptionEditorContentWidget::frameClose);
    connect(closeAll, &QAction::triggered, this, &VLContraptionEditorContentWidget::frameCloseAll);
    connect(closeAllButThis, &QAction::triggered, this,
            &VLContraptionEditorContentWidget::frameCloseAllButThis);
    editorMenu_->insertAction(first, close);
    editorMenu_->insertAction(first, closeAll);
    editorMenu_->insertAction(first, closeAllButThis);
    editorMenu_->insertSeparator(first);

    // With this policy Qt delivers a request for a context menu to contextMenuEvent, where the
    // menu that fits the position is chosen.
    setContextMenuPolicy(Qt::DefaultContextMenu);
}

// This body runs before QWidget's destructor deletes the child widgets, so bound children can
// still be alive and have their pointers cleared here.
VLContraptionEditorContentWidget::~VLContraptionEditorContentWidget()
{
    // A widget must never hold the address of a deleted binding.
    for (auto& binding : bindings_) {
        if (QWidget* widget = binding->widget())
            widget->setProperty(kBindingProperty, QVariant());
        binding.reset();
    }
    bindings_.clear();
    watchGroups_.clear();
}

SignalProcessor& VLContraptionEditorContentWidget::contraption() const
{
    return view_->contraption();
}

QSize VLContraptionEditorContentWidget::preferredSize() const
{
    // QSize(-1, -1) is an invalid size in Qt's terms, so the base class states no preference of
    // its own.
    return QSize(-1, -1);
}

// Brings the whole form up to date: the hook before, every binding, the watched groups whose
// properties changed, the hook after. A group's hook therefore runs when the bound widgets have
// been refreshed.
void VLContraptionEditorContentWidget::updateUi()
{
    aboutToUpdateUi();
    for (auto& binding : bindings_)
        binding->updateWidget(false);
    PropertyTableRep& table = contraption().propertyTable().rep();
    for (auto& [group, entries] : watchGroups_) {
        bool changed = false;
        // Every entry's counter is stored even after a change has been found; stopping early would
        // report the remaining ones again at the next update. With 5 and 7 stored and 6 and 9 now,
        // both are stored and the group is told once. Storing before the call also means that a
        // change made inside the hook is noticed by the next update.
        for (WatchEntry& entry : entries) {
            const int32_t current = table.property(entry.propertyIndex)->changeCounter();
            if (current != entry.lastChangeCount)
                changed = true;
            entry.lastChangeCount = current;
        }
        if (changed)
            watchedPropertiesChanged(group);
    }
    uiUpdated();
}

void VLContraptionEditorContentWidget::watchedPropertiesChanged(int) {}
void VLContraptionEditorContentWidget::aboutToUpdateUi() {}
void VLContraptionEditorContentWidget::uiUpdated() {}
void VLContraptionEditorContentWidget::invalidateUiState() {}

Property& VLContraptionEditorContentWidget::indexedProperty(const char* baseName, int index) const
{
    // Reserves 33 characters for the number and one for the end of the string, so a base name may
    // have up to 93 characters: 93 + 34 = 127 passes, 94 + 34 = 128 does not.
    VL_ASSERT_MSG(std::strlen(baseName) + 33 + 1 < 128, "strlen(baseName) + 33 + 1 < 128");
    // The toolchain's library has no std::format yet; the decimal text of
    // the index is the same either way, and nothing is truncated.
    const std::string name = baseName + std::to_string(index);
    // With the base name "Step" and the index 3 this looks up "Step3". The result is dereferenced
    // unchecked; findPropertyForWidget recognises an unknown name by the type code
    // nullPropertyType, not by a null pointer.
    return *contraption().propertyTable().rep().findProperty(name);
}

void VLContraptionEditorContentWidget::watchProperty(const char* propertyName)
{
    Property* property = contraption().propertyTable().rep().findProperty(propertyName);
    // Storing one less than the present counter makes the first updateUi see a change, so the hook
    // also runs for the initial state: a counter of 4 is stored as 3. Properties watched this way
    // all share group 0.
    watchGroups_[0].push_back(WatchEntry{property->index(), property->changeCounter() - 1});
}

void VLContraptionEditorContentWidget::unlockPatch()
{
    contraption().unlockPatch();
}

void VLContraptionEditorContentWidget::bindControlOnlyWidget(QWidget* widget, Property& property)
{
    VL_ASSERT_MSG(property.typeCode() != nullPropertyType, "!p.isNull()");
    // A widget bound before keeps its binding and is pointed at the new property, so a form can
    // call this again when the widget comes to stand for another one. The existing binding must be
    // of the control-only kind; a value binding trips the assertion.
    if (ParameterWidgetBinding* existing = bindingOfWidget(widget)) {
        auto* binding = dynamic_cast<ControlOnlyParameterWidgetBinding*>(existing);
        VL_ASSERT_MSG(binding != nullptr, "binding");
        binding->setProperty(property);
        return;
    }
    appendBinding(new ControlOnlyParameterWidgetBinding(property, widget), widget);
    widget->installEventFilter(this);
}

// Hands the binding over to bindings_, which deletes it, and leaves its address on the widget. The
// widget's display is not touched, which suits bindings that are refreshed later by the first
// Show.
void VLContraptionEditorContentWidget::appendBinding(ParameterWidgetBinding* binding, QWidget* widget)
{
    bindings_.emplace_back(binding);
    setPointerProperty(widget, kBindingProperty, binding);
}

void VLContraptionEditorContentWidget::addBinding(ParameterWidgetBinding* binding, QWidget* widget)
{
    appendBinding(binding, widget);
    // Done at once so that the widget shows the property's value without waiting for the next
    // updateUi.
    binding->updateWidget(true);
}

// Splits the object name into qualifier and property name: "p_Gain" gives '_' and "Gain",
// "pm_Time" gives 'm' and "Time". When no such property exists the user is warned, and the
// returned property has the type nullPropertyType, which callers must test before binding.
std::pair<Property*, char> VLContraptionEditorContentWidget::findPropertyForWidget(QWidget* widget) const
{
    const QByteArray objectName = widget->objectName().toLatin1();
    const char qualifier = objectName.size() > 1 ? objectName.at(1) : '_';
    const std::string written = objectName.mid(qualifier == '_' ? 2 : 3).toStdString();
    PropertyTableRep& table = contraption().propertyTable().rep();
    Property* property = table.findProperty(written);
    if (property->typeCode() == nullPropertyType) {
        // Object names commonly double as C++ identifiers, which cannot hold a dash, so a second
        // lookup turns the last underscore into one: "Amp_Env_1" is tried as "Amp_Env-1". Earlier
        // underscores stay as they are.
        const auto lastUnderscore = written.rfind('_');
        if (lastUnderscore != std::string::npos) {
            std::string dashed = written;
            dashed[lastUnderscore] = '-';
            property = table.findProperty(dashed);
        }
    }
    if (property->typeCode() == nullPropertyType)
        bindingWarning(QStringLiteral("could not find property '") + QString::fromStdString(written) +
                       QStringLiteral("'"));
    return {property, qualifier};
}

// Binds the control-only widgets first and then those with values. Widgets that already carry a
// binding are skipped, so bindings a form has made itself stay in force and a second call does not
// bind anything twice.
void VLContraptionEditorContentWidget::bindChildWidgets()
{
    for (QWidget* widget : findChildWidgetsMatching(this, controlOnlyBindingPattern())) {
        if (bindingOfWidget(widget) != nullptr)
            continue;
        auto [property, qualifier] = findPropertyForWidget(widget);
        if (property->typeCode() == nullPropertyType)
            continue;
        appendBinding(new ControlOnlyParameterWidgetBinding(*property, widget), widget);
        widget->installEventFilter(this);
    }

    for (QWidget* widget : findChildWidgetsMatching(this, propertyBindingPattern())) {
        if (bindingOfWidget(widget) != nullptr)
            continue;
        auto [found, qualifier] = findPropertyForWidget(widget);
        Property& property = *found;
        const int32_t type = property.typeCode();
        if (type == nullPropertyType)
            continue;

        // The widget's class picks the branch and the property's type picks the binding within it.
        // Where the two do not fit, most branches warn and leave the widget unbound.
        if (auto* comboBox = qobject_cast<QComboBox*>(widget)) {
            // The combo-box bindings fill or select their boxes themselves;
            // the first Show refreshes them with the rest.
            ParameterWidgetBinding* binding = nullptr;
            if (type == intPropertyType || type == enumPropertyType || type == doublePropertyType)
                binding = new ScalarPropertyComboBoxWidgetBinding(property, comboBox);
            else if (type == rhythmicUnitPropertyType)
                binding = new RhythmicUnitPropertyComboBoxWidgetBinding(property, comboBox);
            else if (type == timeSignaturePropertyType)
                binding = new TimeSignaturePropertyComboBoxWidgetBinding(property, comboBox);
            if (binding != nullptr) {
                appendBinding(binding, comboBox);
                comboBox->installEventFilter(this);
                // Strong focus leaves out focus by the mouse wheel. Together with the wheel case
                // in eventFilter this keeps scrolling over a form from changing a box by accident.
                comboBox->setFocusPolicy(Qt::StrongFocus);
                // QComboBox emits activated for a choice made by the user but not when the program
                // sets the index, so refreshing the box does not lead back here.
                connect(comboBox, &QComboBox::activated, this,
                        &VLContraptionEditorContentWidget::comboBoxItemActivated);
            } else {
                bindingWarning(QStringLiteral("Error while binding to QComboBox: expected int, enum, double "
                                              "or rhythmic-unit property"));
            }
        } else if (auto* edit = qobject_cast<VLNumberEdit*>(widget)) {
            // A VLNumberEdit is also a VLAbstractSingleValueWidget and must be tested before it,
            // or number edits for int properties would end in the branch that takes doubles only.
            auto& scalar = static_cast<ScalarProperty&>(property);
            if (type == doublePropertyType) {
                // With 'm' a property range of 0 to 5000 becomes 0 to 5 in the edit; with 's' a
                // range of 0 to 2 becomes 0 to 2000. A maximum of DBL_MAX stands for no limit, and
                // the edit then keeps the range it has.
                const double factor = qualifier == 'm' ? 1000.0 : qualifier == 's' ? 0.001 : 1.0;
                // The edit shows value / factor, so its range is the
                // property's in the same units: the property's own would clip
                // a scaled-up value and let a scaled-down one leave the range.
                if (scalar.maximum() != DBL_MAX)
                    edit->setRange(scalar.minimum() / factor, scalar.maximum() / factor);
                edit->setIntegersOnly(false);
                addSignalledBinding(this,
                                    new DoublePropertyWidgetBinding(property, edit, false, factor, false),
                                    edit, &VLAbstractSingleValueWidget::valueChanged,
                                    &VLContraptionEditorContentWidget::widgetValueChangedDouble);
            } else if (type == intPropertyType) {
                edit->setRange(scalar.minimum(), scalar.maximum());
                edit->setIntegersOnly(true);
                addSignalledBinding(this, new IntPropertyWidgetBinding(property, edit, false), edit,
                                    &VLAbstractSingleValueWidget::valueChanged,
                                    &VLContraptionEditorContentWidget::widgetValueChangedInt);
            } else {
                bindingWarning(
                    QStringLiteral("Error while binding to VLNumberEdit: expected int or double property"));
            }
        } else if (auto* single = qobject_cast<VLAbstractSingleValueWidget*>(widget)) {
            if (type == doublePropertyType) {
                auto& scalar = static_cast<ScalarProperty&>(property);
                // The range is set before the binding is made, because making it shows the value
                // at once and the widget's earlier range could clip that value.
                single->setRange(scalar.minimum(), scalar.maximum());
                addSignalledBinding(this, new DoublePropertyWidgetBinding(property, single, true, 1.0, true),
                                    single, &VLAbstractSingleValueWidget::valueChanged,
                                    &VLContraptionEditorContentWidget::widgetValueChangedDouble);
            } else {
                bindingWarning(QStringLiteral(
                    "Error while binding to VLAbstractSingleValueWidget: expected double property"));
            }
        } else if (auto* range = qobject_cast<VLAbstractRangeValueWidget*>(widget)) {
            if (type == rangePropertyType) {
                auto& scalar = static_cast<ScalarProperty&>(property);
                range->setRange(scalar.minimum(), scalar.maximum());
                addSignalledBinding(this, new RangePropertyWidgetBinding(property, range), range,
                                    &VLAbstractRangeValueWidget::valuesChanged,
                                    &VLContraptionEditorContentWidget::widgetValuesChangedRange);
            } else {
                bindingWarning(QStringLiteral(
                    "Error while binding to VLAbstractRangeValueWidget: expected Range property"));
            }
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            if (isSoundfileType(type)) {
                // For sound files the qualifier says what the button does, so a name without one
                // cannot be bound. Lower and upper case o make the same kind of binding and differ
                // in the flag it receives.
                if (qualifier == 'o' || qualifier == 'O') {
                    addBinding(new SampleOrSoundflePropertyOpenButtonBinding(contraption(), property,
                                                                            qualifier == 'O', button),
                               button);
                    connect(button, &QAbstractButton::clicked, this,
                            &VLContraptionEditorContentWidget::sampleOrSoundfileOpenButtonClicked);
                } else if (qualifier == 'c') {
                    addBinding(new SampleOrSoundflePropertyCloseButtonBinding(contraption(), property, button),
                               button);
                    connect(button, &QAbstractButton::clicked, this,
                            &VLContraptionEditorContentWidget::sampleOrSoundfileCloseButtonClicked);
                } else if (qualifier == 'f') {
                    auto* binding = new SampleOrSoundflePropertyFileButtonBinding(contraption(), property, button);
                    addBinding(binding, button);
                    // The two menu actions carry the same binding as the button, so senderBinding
                    // works whichever of the three sent the signal. The slot passes the sender on,
                    // and the binding can tell them apart by it.
                    for (QAction* action : {binding->selectAction(), binding->closeAction()}) {
                        setPointerProperty(action, kBindingProperty, binding);
                        connect(action, &QAction::triggered, this,
                                &VLContraptionEditorContentWidget::sampleOrSoundfileFileButtonClicked);
                    }
                    // Both lines are needed for dropping files: Qt sends drag events only to
                    // widgets that accept drops, and the filter is where this class answers them.
                    button->installEventFilter(this);
                    button->setAcceptDrops(true);
                    connect(button, &QAbstractButton::clicked, this,
                            &VLContraptionEditorContentWidget::sampleOrSoundfileFileButtonClicked);
                } else {
                    bindingWarning(
                        QStringLiteral("Error while binding Soundfile button: mandatory qualifier missing"));
                }
            } else if (type == enumPropertyType) {
                // The qualifier is a digit that becomes a number: the button "p2_Mode" gets 2. As
                // it is a single character, such names reach from 0 to 9.
                addSignalledBinding(
                    this, new EnumPropertyAbstractButtonBinding(property, button, qualifier - '0'), button,
                    &QAbstractButton::clicked, &VLContraptionEditorContentWidget::clickedEnum);
            } else if (type == boolPropertyType) {
                // Qualifiers depend on the property's type: 'c' marks a close button for a sound
                // file, but here it sets a flag of the Boolean binding, as 'i' sets the other.
                addSignalledBinding(this,
                                    new BoolPropertyAbstractButtonBinding(property, button, qualifier == 'c',
                                                                          qualifier == 'i'),
                                    button, &QAbstractButton::clicked,
                                    &VLContraptionEditorContentWidget::clickedBool);
            } else if (type == triggerPropertyType) {
                addSignalledBinding(this, new TriggerPropertyAbstractButtonBinding(property, button), button,
                                    &QAbstractButton::clicked,
                                    &VLContraptionEditorContentWidget::clickedTrigger);
            } else {
                VL_ASSERT_MSG(false, "a button bound to a property of this type");
            }
        } else if (auto* label = qobject_cast<QLabel*>(widget)) {
            // Other qualifiers on a sound-file label are left alone without
            // a word.
            if (!isSoundfileType(type)) {
                bindingWarning(
                    QStringLiteral("Error while binding to QLabel: expected Soundfile or Sample property"));
            } else if (qualifier == 'n') {
                addBinding(new SampleOrSoundflePropertyPathQLabelBinding(property, label), label);
            } else if (qualifier == 'd') {
                // This label needs a second property, looked up under a fixed name. A contraption
                // whose form has such a label must therefore have a "Location" property of type
                // double.
                Property* location = contraption().propertyTable().rep().findProperty("Location");
                VL_ASSERT_MSG(location->typeCode() == doublePropertyType, "a double \"Location\" property");
                addBinding(new SampleOrSoundflePropertyDurationAndLocationQLabelBinding(property, *location, label),
                           label);
            } else if (qualifier == 's') {
                addBinding(new SampleOrSoundflePropertyStatusQLabelBinding(property, label), label);
            }
        } else {
            // Any widget of another class can serve as a drop area for a sound file, and as
            // nothing else. A different property type or qualifier is taken as a mistake in the
            // form and asserted.
            VL_ASSERT_MSG(isSoundfileType(type) && (qualifier == 'r' || qualifier == 'R'),
                          "a widget bound to a property of this type");
            addBinding(new SampleOrSoundflePropertyDropQWidgetBinding(contraption(), property, widget,
                                                                      qualifier == 'R'),
                       widget);
            widget->installEventFilter(this);
            widget->setAcceptDrops(true);
        }
    }
    // Comes last, when all bindings exist, so that an editor overriding this hook can drop what it
    // remembers of its state and rely on the bound widgets.
    invalidateUiState();
}

// The base class handles the event first. Qt polishes a widget before it is first shown, so the
// bindings exist by the time Show calls updateUi.
bool VLContraptionEditorContentWidget::event(QEvent* event)
{
    const bool result = QWidget::event(event);
    switch (event->type()) {
    case QEvent::Show:
        updateUi();
        break;
    case QEvent::ApplicationPaletteChange:
    case QEvent::PaletteChange:
        for (auto& binding : bindings_)
            binding->paletteChanged();
        break;
    case QEvent::Polish:
        // Binding waits for Polish because a form's children are made after this class's
        // constructor has run. The flag keeps a repeated Polish from scanning the form again.
        if (!bound_) {
            bound_ = true;
            bindChildWidgets();
        }
        break;
    default:
        break;
    }
    return result;
}

ParameterAtPosition VLContraptionEditorContentWidget::parameterForWidget(QWidget* widget, QEvent*)
{
    ParameterAtPosition result;
    if (ParameterWidgetBinding* binding = bindingOfWidget(widget)) {
        result.identity = binding->parameterIdentity(&contraption());
        // A binding may have no parameter to offer; the undefined index then stays in the result
        // and found stays unset.
        if (result.identity.index() != ControllableParameterSpec::kUndefinedIndex) {
            result.offersSetValueDialog = binding->offersSetValueDialog();
            result.found = true;
        }
    }
    return result;
}

ParameterAtPosition VLContraptionEditorContentWidget::parameterAtPosition(QContextMenuEvent* event)
{
    ParameterAtPosition result;
    ParameterWidgetBinding* binding = nullptr;
    // childAt gives the innermost child, and only that one is asked for a binding, not its
    // parents. When it has none, the same point is looked up in the surrounding frame, since a
    // preset button may lie there, outside this widget's own children.
    QWidget* child = childAt(event->pos());
    if (child != nullptr && (binding = bindingOfWidget(child)) != nullptr) {
        result.identity = binding->parameterIdentity(&contraption());
    } else if (QWidget* frame = parentWidget()) {
        QWidget* frameChild = frame->childAt(mapTo(frame, event->pos()));
        if (frameChild != nullptr && frameChild->property("VLIsPresetButton").toBool()) {
            // Preset buttons share one binding object, which is not in bindings_ and is not stored
            // on the button; the contraption passed in says whose preset is meant.
            binding = &PresetWidgetBinding::instance();
            result.identity = binding->parameterIdentity(&contraption());
        }
    }
    if (binding != nullptr && result.identity.index() != ControllableParameterSpec::kUndefinedIndex) {
        result.offersSetValueDialog = binding->offersSetValueDialog();
        result.found = true;
    }
    return result;
}

void VLContraptionEditorContentWidget::contextMenuEvent(QContextMenuEvent* event)
{
    VLParameterContextMenuFactory& factory = VLParameterContextMenuFactory::instance();
    const ParameterAtPosition at = parameterAtPosition(event);
    // Away from any parameter the editor's own menu opens, aimed at the contraption as a whole.
    // The factory is shared, so the target is set before the menu opens and reset after exec
    // returns, when the chosen action has been triggered.
    if (at.identity.index() == ControllableParameterSpec::kUndefinedIndex) {
        factory.setTarget(
            this, ControllableParameterSpec(&contraption(), ControllableParameterSpec::kContraptionIndex),
            false, false, false);
        editorMenu_->exec(event->globalPos());
    } else {
        factory.setTarget(this, at.identity, at.offersSetValueDialog, true, at.found);
        parameterMenu_->exec(event->globalPos());
    }
    factory.resetTarget();
}

// Watches the bound widgets for parameter gestures, hover, wheel and file drops. Returning true
// keeps the event from the widget; false lets the widget handle it as usual.
bool VLContraptionEditorContentWidget::eventFilter(QObject* watched, QEvent* event)
{
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr)
        return false;

    if (event->type() == QEvent::MouseButtonDblClick &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        const ParameterAtPosition at = parameterForWidget(widget, event);
        if (at.identity.index() != ControllableParameterSpec::kUndefinedIndex) {
            // The modifiers are compared as a whole, so Ctrl with Shift matches none of the cases
            // and the widget gets its double click. Ctrl alone is consumed even when no control
            // window exists, whereas the other two consume the click only if the parameter offers
            // the dialog or was found.
            const Qt::KeyboardModifiers modifiers = static_cast<QMouseEvent*>(event)->modifiers();
            if (modifiers == Qt::NoModifier) {
                if (at.offersSetValueDialog) {
                    if (execSetValueDialog(this, at.identity))
                        updateUi();
                    return true;
                }
            } else if (modifiers == Qt::AltModifier) {
                if (at.found) {
                    execQuickMapMidiDialog(this, at.identity);
                    return true;
                }
            } else if (modifiers == Qt::ControlModifier) {
                if (parameterControlWindowExists())
                    showParameterControlDialog(at.identity);
                return true;
            }
        }
    }

    ParameterWidgetBinding* binding = bindingOfWidget(widget);
    switch (event->type()) {
    case QEvent::MouseMove:
        if (binding != nullptr && hoverTrackingAllowed()) {
            // A binding with an active rectangle counts as hovered only while the pointer is
            // inside it, so moves are followed here; a null rectangle stands for the whole widget
            // and is left to Enter. Moves with a button held, as in dragging a slider, do not
            // alter the hover.
            const QRect active = binding->activeRect();
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (!active.isNull() && mouse->buttons() == Qt::NoButton) {
                if (active.contains(mouse->position().toPoint()))
                    ParameterWidgetBinding::setHoveredBinding(binding);
                else
                    ParameterWidgetBinding::endHover(binding);
            }
        }
        break;
    case QEvent::Enter:
        if (binding != nullptr && hoverTrackingAllowed() && binding->activeRect().isNull())
            ParameterWidgetBinding::setHoveredBinding(binding);
        break;
    case QEvent::Leave:
        // Not subject to hoverTrackingAllowed, so a hover also ends when the pointer leaves while
        // a popup is open.
        ParameterWidgetBinding::endHover(binding);
        break;
    case QEvent::Wheel:
        if (qobject_cast<QComboBox*>(widget) != nullptr) {
            // Returning true keeps the box from stepping through its items, and ignoring the event
            // lets Qt offer it to the parent, so a scroll area around the form can still scroll.
            event->ignore();
            return true;
        }
        break;
    case QEvent::DragEnter:
    case QEvent::DragMove:
        // Only files from outside the program, and only sound files.
        if (binding != nullptr && binding->acceptsSoundfileDrop()) {
            // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both cases.
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (acceptsSoundfileDrag(drag->mimeData(), drag->source()))
                drag->acceptProposedAction();
            else
                drag->ignore();
            return true;
        }
        break;
    case QEvent::Drop:
        if (binding != nullptr && binding->acceptsSoundfileDrop()) {
            auto* drop = static_cast<QDropEvent*>(event);
            // The same test as while dragging, repeated because the first path is taken below
            // without a check for an empty list. When several files are dropped, just the first is
            // used.
            if (acceptsSoundfileDrag(drop->mimeData(), drop->source())) {
                const QList<QByteArray> paths = acceptedDropSoundfileNames(drop->mimeData());
                drop->acceptProposedAction();
                // Opening the file can wait in a local event loop, during which the editor may be
                // closed and deleted. After the drop, members may be touched only if this pointer
                // is still set.
                QPointer<VLContraptionEditorContentWidget> self(this);
                binding->dropSoundfile(paths.first());
                if (!self.isNull())
                    updateUi();
            }
            return true;
        }
        break;
    default:
        break;
    }
    return false;
}

// ---- user changes ----

ParameterWidgetBinding* VLContraptionEditorContentWidget::senderBinding() const
{
    // sender() is meaningful only while a slot runs in answer to a signal, so this must be called
    // from the slots and not from ordinary code.
    return bindingOfWidget(sender());
}

// The form is refreshed only after a real change, but the notification goes out in either case. It
// comes second, so that the notified slot finds the widgets up to date.
void VLContraptionEditorContentWidget::afterUserChange(bool changed)
{
    if (changed)
        updateUi();
    notifyUserChange();
}

void VLContraptionEditorContentWidget::notifyUserChange()
{
    QObject* from = sender();
    if (from == nullptr)
        return;
    // Widgets without this property, which setAfterPunchModeNotificationSlot sets, need no
    // notification. The named method belongs to this object and is called directly without
    // arguments, so it must be a slot or invokable and take none.
    const QVariant slot = from->property("VLUserChangeNotificationSlotName");
    if (!slot.isValid())
        return;
    const QByteArray name = slot.toByteArray();
    QMetaObject::invokeMethod(this, name.constData(), Qt::DirectConnection);
}

void VLContraptionEditorContentWidget::widgetValueChangedDouble(double value)
{
    // If the sender has no binding of this type the cast gives null, which counts as no change.
    // The other value slots below follow the same pattern.
    auto* binding = dynamic_cast<DoublePropertyWidgetBinding*>(senderBinding());
    afterUserChange(binding != nullptr && binding->setFromWidget(value));
}

// Takes a double because the int edits share the signal of VLAbstractSingleValueWidget; the
// binding receives the value as it is.
void VLContraptionEditorContentWidget::widgetValueChangedInt(double value)
{
    auto* binding = dynamic_cast<IntPropertyWidgetBinding*>(senderBinding());
    afterUserChange(binding != nullptr && binding->setFromWidget(value));
}

void VLContraptionEditorContentWidget::widgetValuesChangedRange(double lower, double upper)
{
    auto* binding = dynamic_cast<RangePropertyWidgetBinding*>(senderBinding());
    afterUserChange(binding != nullptr && binding->setFromWidget(lower, upper));
}

void VLContraptionEditorContentWidget::comboBoxItemActivated(int index)
{
    ParameterWidgetBinding* binding = senderBinding();
    // "Other..." runs a modal dialog, inside which the editor may be closed.
    QPointer<VLContraptionEditorContentWidget> self(this);
    bool changed = false;
    // The three combo-box bindings are tried in turn, since they share this slot and the
    // property's type decided at binding time which one the box got.
    if (auto* scalar = dynamic_cast<ScalarPropertyComboBoxWidgetBinding*>(binding))
        changed = scalar->itemActivated(index);
    else if (auto* unit = dynamic_cast<RhythmicUnitPropertyComboBoxWidgetBinding*>(binding))
        changed = unit->itemActivated(index);
    else if (auto* signature = dynamic_cast<TimeSignaturePropertyComboBoxWidgetBinding*>(binding))
        changed = signature->itemActivated(index);
    if (self.isNull())
        return;
    afterUserChange(changed);
}

void VLContraptionEditorContentWidget::clickedEnum(bool checked)
{
    auto* binding = dynamic_cast<EnumPropertyAbstractButtonBinding*>(senderBinding());
    // A click that leaves the button unchecked picks no value, so just the button that went on
    // writes the enum.
    afterUserChange(checked && binding != nullptr && binding->buttonClicked());
}

void VLContraptionEditorContentWidget::clickedBool(bool checked)
{
    auto* binding = dynamic_cast<BoolPropertyAbstractButtonBinding*>(senderBinding());
    afterUserChange(binding != nullptr && binding->buttonClicked(checked));
}

void VLContraptionEditorContentWidget::clickedTrigger()
{
    auto* binding = dynamic_cast<TriggerPropertyAbstractButtonBinding*>(senderBinding());
    afterUserChange(binding != nullptr && binding->buttonClicked());
}

void VLContraptionEditorContentWidget::sampleOrSoundfileOpenButtonClicked(bool)
{
    auto* binding = dynamic_cast<SampleOrSoundflePropertyOpenButtonBinding*>(senderBinding());
    // The dialogs and the wait for a file run events: the editor may go.
    QPointer<VLContraptionEditorContentWidget> self(this);
    const bool changed = binding != nullptr && binding->buttonClicked();
    // Tested before afterUserChange, which reads members and the sender and must not run on a
    // deleted editor.
    if (!self.isNull())
        afterUserChange(changed);
}

void VLContraptionEditorContentWidget::sampleOrSoundfileCloseButtonClicked(bool)
{
    if (auto* binding = dynamic_cast<SampleOrSoundflePropertyCloseButtonBinding*>(senderBinding()))
        closeSoundfileProperty(binding->property(), binding->contraption());
    // Closing asks nothing and so needs no guard against deletion. The form is refreshed whether
    // or not there was a file to close.
    updateUi();
    notifyUserChange();
}

void VLContraptionEditorContentWidget::sampleOrSoundfileFileButtonClicked(bool)
{
    auto* binding = dynamic_cast<SampleOrSoundflePropertyFileButtonBinding*>(senderBinding());
    QPointer<VLContraptionEditorContentWidget> self(this);
    // The sender is the button or one of its two menu actions, and the binding decides by it what
    // to do. Both signals carry a bool, so one slot fits them.
    const bool changed = binding != nullptr && binding->buttonClicked(sender());
    if (!self.isNull())
        afterUserChange(changed);
}

void VLContraptionEditorContentWidget::frameClose()
{
    // Closing the frame may destroy this widget together with the menu whose action is still being
    // handled, so the call is queued and runs from the event loop later. The method is found by
    // name, which spares this class from knowing the frame's type.
    if (QWidget* frame = parentWidget())
        QMetaObject::invokeMethod(frame, "close", Qt::QueuedConnection);
}

void VLContraptionEditorContentWidget::frameCloseAll()
{
    // The frame must offer closeAll as a slot or invokable method, as with closeAllButThis below;
    // if it does not, invokeMethod fails and nothing is closed.
    if (QWidget* frame = parentWidget())
        QMetaObject::invokeMethod(frame, "closeAll", Qt::QueuedConnection);
}

void VLContraptionEditorContentWidget::frameCloseAllButThis()
{
    if (QWidget* frame = parentWidget())
        QMetaObject::invokeMethod(frame, "closeAllButThis", Qt::QueuedConnection);
}
