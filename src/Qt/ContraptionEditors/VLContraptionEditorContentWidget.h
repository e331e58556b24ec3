#pragma once

#include "Portable/Application/ParameterDialogs/ControllableParameterSpec.h"
#include "Portable/Foundation/Factory.h"

#include <QtCore/QRegularExpression>
#include <QtWidgets/QWidget>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class ContraptionView;
class Property;
class QMenu;
class QContextMenuEvent;
class QEvent;
class SignalProcessor;
class ParameterWidgetBinding;
class VLContraptionEditorContentWidget;

// Editor builders make a content widget inside its editor frame (parent) for
// the contraption the view shows.
template <>
struct ConstructorSignature<VLContraptionEditorContentWidget>
{
    using Type = VLContraptionEditorContentWidget*(QWidget* parent, ContraptionView* view);
};

// Where a gesture or a menu lands: the parameter under the pointer and what
// may be done with it.
struct ParameterAtPosition
{
    ControllableParameterSpec identity;
    bool offersSetValueDialog = false;
    bool found = false;
};

// The widget that fills an editor frame below its title: a form whose child
// widgets are tied to the contraption's properties by their object names (the
// binder runs once, at the first polish). It carries the user's edits into the
// properties through the widgets' bindings, refreshes the widgets whenever
// updateUi runs (the frame's 50 ms timer), and routes the parameter gestures
// (double-clicks, hover, right-clicks, sound-file drops). Forms with code of
// their own derive from it. GUI thread.
class VLContraptionEditorContentWidget : public QWidget
{
    Q_OBJECT

public:
    VLContraptionEditorContentWidget(QWidget* parent, ContraptionView* view);
    ~VLContraptionEditorContentWidget() override;

    ContraptionView* view() const { return view_; }
    SignalProcessor& contraption() const;

    virtual QSize preferredSize() const;
    virtual void updateUi();
    virtual void watchedPropertiesChanged(int group);
    virtual void aboutToUpdateUi();
    virtual void uiUpdated();
    virtual void invalidateUiState();
    virtual ParameterAtPosition parameterAtPosition(QContextMenuEvent* event);
    virtual ParameterAtPosition parameterForWidget(QWidget* widget, QEvent* event);

    // The property baseName followed by the decimal index, or the shared null
    // property.
    Property& indexedProperty(const char* baseName, int index) const;
    // Watch group 0 reports the property once at the next updateUi, then
    // whenever its change counter moves.
    void watchProperty(const char* propertyName);
    void unlockPatch();
    void bindControlOnlyWidget(QWidget* widget, Property& property);
    void setUserResizable(bool resizable) { userResizable_ = resizable; }
    bool isUserResizable() const { return userResizable_; }
    bool isBound() const { return bound_; }

    // The property the object name of widget names (the null property, after a
    // warning, when there is none) and the qualifier character.
    std::pair<Property*, char> findPropertyForWidget(QWidget* widget) const;
    void addBinding(ParameterWidgetBinding* binding, QWidget* widget);

    const std::vector<std::unique_ptr<ParameterWidgetBinding>>& bindings() const { return bindings_; }
    QMenu* editorMenu() const { return editorMenu_; }
    QMenu* parameterMenu() const { return parameterMenu_; }

    bool eventFilter(QObject* watched, QEvent* event) override;

    // The grammar of bound object names.
    static const QRegularExpression& propertyBindingPattern();
    static const QRegularExpression& controlOnlyBindingPattern();
    // Title of every binder warning.
    static constexpr const char* kBindingFailureTitle = "contraption editor binding failure";

protected:
    bool event(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    // Calls the slot the sender names in "VLUserChangeNotificationSlotName".
    void notifyUserChange();

protected slots:
    void widgetValueChangedDouble(double value);
    void widgetValueChangedInt(double value);
    void widgetValuesChangedRange(double lower, double upper);
    void comboBoxItemActivated(int index);
    void clickedEnum(bool checked);
    void clickedBool(bool checked);
    void clickedTrigger();
    void sampleOrSoundfileOpenButtonClicked(bool checked);
    void sampleOrSoundfileCloseButtonClicked(bool checked);
    void sampleOrSoundfileFileButtonClicked(bool checked);
    void frameClose();
    void frameCloseAll();
    void frameCloseAllButThis();

private:
    struct WatchEntry
    {
        int32_t propertyIndex;
        int32_t lastChangeCount;
    };

    void bindChildWidgets();
    void appendBinding(ParameterWidgetBinding* binding, QWidget* widget);
    ParameterWidgetBinding* senderBinding() const;
    void afterUserChange(bool changed);

    ContraptionView* view_;
    std::vector<std::unique_ptr<ParameterWidgetBinding>> bindings_;
    std::map<int, std::vector<WatchEntry>> watchGroups_;
    QMenu* editorMenu_;
    QMenu* parameterMenu_;
    bool bound_ = false;
    bool userResizable_ = false;
};

// The content widget of a form without code of its own: the form's setupUi
// runs on the widget itself; its children are bound at the first polish.
template <class UiForm>
class VLContraptionUiContentWidgetT : public VLContraptionEditorContentWidget, public UiForm
{
public:
    VLContraptionUiContentWidgetT(QWidget* parent, ContraptionView* view)
        : VLContraptionEditorContentWidget(parent, view)
    {
        UiForm::setupUi(this);
    }
};

// The binding a widget carries in "VLBinding", or null.
ParameterWidgetBinding* bindingOfWidget(const QObject* widget);
// The nearest ancestor of widget that is a content widget; there must be one.
VLContraptionEditorContentWidget* enclosingContentWidget(QWidget* widget);
// Every descendant widget whose object name matches, parents before their
// children, siblings in creation order.
std::vector<QWidget*> findChildWidgetsMatching(QWidget* parent, const QRegularExpression& pattern);
// Makes the multi-file recorder's punch-mode combo box call its slot after a
// user change.
void setAfterPunchModeNotificationSlot(QWidget* widget);

using EditorBuilderRegistration = BuilderRegistration<VLContraptionEditorContentWidget>;

// Removes a registration under its builder's short name; one that is not
// registered is ignored.
void unregisterEditorBuilderQuietly(EditorBuilderRegistration* registration);

// A static editor registration: the builder of XForm under a full name and
// its registration, made before main and removed quietly at exit (the
// registration goes first, while its builder is intact). One form class
// serves several contraption types through one registration per name.
//
//     ContraptionEditorRegistration<GainForm> mgain("Mixers.MGain");
//
// Libraries holding these are linked whole.
template <class XForm>
class ContraptionEditorRegistration
{
public:
    explicit ContraptionEditorRegistration(const char* fullName)
        : builder_(fullName), registration_(&builder_)
    {
    }
    ~ContraptionEditorRegistration() { unregisterEditorBuilderQuietly(&registration_); }

    ContraptionEditorRegistration(const ContraptionEditorRegistration&) = delete;
    ContraptionEditorRegistration& operator=(const ContraptionEditorRegistration&) = delete;

    const char* shortName() const { return builder_.shortName(); }
    EditorBuilderRegistration* registration() { return &registration_; }

private:
    ConstructorImpl<VLContraptionEditorContentWidget, XForm> builder_;
    EditorBuilderRegistration registration_;
};
