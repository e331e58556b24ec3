// The content widget's gestures against recorders installed in the dialog
// seam: double-clicks by modifier, the two context menus, the wheel over a
// bound combo box, the watch groups, and the pointers widgets carry.

#include "EditorTestSupport.h"

#include "Qt/SharedUI/VLDialogSeam.h"
#include "Qt/SharedUI/VLParameterContextMenuFactory.h"
#include "Qt/VLQtPointerProperty.h"
#include "Qt/Widgets/VLKnob.h"

#include <QtCore/QTimer>
#include <QtGui/QContextMenuEvent>
#include <QtTest/QTest>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>

namespace editortest {
namespace {

// What the dialogs of the seam were asked to do.
struct SeamRecorder
{
    // Each list gains one entry per request, in call order, so an empty list proves that its
    // dialog was not asked for.
    std::vector<ControllableParameterSpec> setValue;
    std::vector<ControllableParameterSpec> quickMap;
    std::vector<ControllableParameterSpec> parameterControl;

    // The handlers capture this, so the recorder has to be alive whenever a gesture can reach the
    // seam.
    void install(bool withParameterControlWindow)
    {
        // Nothing is shown: the request is noted and answered with false at once, so a test never
        // waits for a dialog.
        setSetValueDialog([this](QWidget*, const ControllableParameterSpec& spec) {
            setValue.push_back(spec);
            return false;
        });
        setQuickMapMidiDialog([this](QWidget*, const ControllableParameterSpec& spec) {
            quickMap.push_back(spec);
            return false;
        });
        // The empty function in the other branch replaces whatever an earlier install left behind,
        // so a row without the window cannot reach an old recorder.
        if (withParameterControlWindow)
            setParameterControlWindow(
                [this](const ControllableParameterSpec& spec) { parameterControl.push_back(spec); });
        else
            setParameterControlWindow({});
    }
    // Static, because the recorder is a local of the test body and is already gone when TearDown
    // calls this.
    static void uninstall()
    {
        setSetValueDialog({});
        setQuickMapMidiDialog({});
        setParameterControlWindow({});
    }
};

class ContentWidgetTest : public EditorFixture
{
protected:
    void TearDown() override
    {
        // Goes before the base class tears down, since the handlers still point at a recorder that
        // ended with the test body.
        SeamRecorder::uninstall();
        EditorFixture::TearDown();
    }

    // The texts of the menu that a right-click at the widget's centre opens
    // (separators as "-"); the menu is closed as soon as it shows.
    QStringList menuAt(VLContraptionEditorContentWidget* form, QWidget* widget)
    {
        QStringList texts;
        // Queued before the event is sent, because sendEvent does not return until the menu has
        // closed.
        QTimer::singleShot(0, [&texts] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            // With no popup open the list stays empty, and the caller's comparison fails instead
            // of this lambda crashing.
            if (menu == nullptr)
                return;
            for (QAction* action : menu->actions()) {
                // Hidden actions are left out, so the result is what a user would read.
                if (action->isVisible())
                    texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
            }
            // Ends the menu's loop; without it sendEvent would wait for a user.
            menu->close();
        });
        // The event goes to the form and not to the widget, so the point is given in the form's
        // coordinates and the form must find the widget under it.
        const QPoint at = widget->mapTo(form, widget->rect().center());
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, form->mapToGlobal(at));
        QApplication::sendEvent(form, &event);
        return texts;
    }
};

TEST_F(ContentWidgetTest, DoubleClicksByModifier)
{
    // Each row sends one double-click straight to the form's event filter and checks both its
    // return value and all three recorders.
    GadgetSP& gadget = make("Gadget");
    TestForm* form = buildTestForm(gadget);
    showFrameOf(form);
    const ControllableParameterSpec cutoff(&gadget, gadget.cutoff_.index());
    const ControllableParameterSpec useAdc(&gadget, gadget.useAdc_.index());
    const ControllableParameterSpec recordMode(&gadget, gadget.recordMode_.index());

    struct Row
    {
        const char* widget;
        Qt::KeyboardModifiers modifiers;
        // False leaves the parameter-control handler empty, as in a program without that window.
        bool parameterControlWindow;
        const char* opened; // "set-value", "quick-map", "parameter-control" or ""
        // The expected return value of eventFilter: true stops the event there, false lets the
        // widget have it.
        bool consumed;
    };
    // Modifiers must match exactly: Alt alone opens quick-map, but Alt with Shift or Control opens
    // nothing and is passed on. Control alone on p_Cutoff is consumed even when there is no window
    // to open.
    const Row rows[] = {
        {"p_Cutoff", Qt::NoModifier, true, "set-value", true},
        {"p_Cutoff", Qt::AltModifier, true, "quick-map", true},
        {"p_Cutoff", Qt::ControlModifier, true, "parameter-control", true},
        {"p_Cutoff", Qt::ControlModifier, false, "", true},
        {"p_Cutoff", Qt::ShiftModifier, true, "", false},
        {"p_Cutoff", Qt::AltModifier | Qt::ShiftModifier, true, "", false},
        {"p_Cutoff", Qt::ControlModifier | Qt::AltModifier, true, "", false},
        {"pi_UseADC", Qt::NoModifier, true, "", false},
        {"pi_UseADC", Qt::AltModifier, true, "quick-map", true},
        {"m_RecordMode", Qt::NoModifier, true, "", false},
        {"m_RecordMode", Qt::AltModifier, true, "quick-map", true},
        {"m_RecordMode", Qt::ControlModifier, true, "parameter-control", true},
        {"p_Meter", Qt::NoModifier, true, "", false}, // read-only: no parameter
        {"p_Meter", Qt::AltModifier, true, "", false},
    };
    // Taken before the first gesture and compared after the last, so a write by any row shows up.
    const int32_t recordModeCounter = gadget.recordMode_.changeCounter();
    for (const Row& row : rows) {
        // A fresh recorder per row, so requests of earlier rows cannot satisfy or spoil this one.
        SeamRecorder seam;
        seam.install(row.parameterControlWindow);
        auto* widget = form->findChild<QWidget*>(QString::fromLatin1(row.widget));
        ASSERT_NE(widget, nullptr);
        const QPointF at = widget->rect().center();
        QMouseEvent event(QEvent::MouseButtonDblClick, at, widget->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, row.modifiers);
        // Called directly because the return value is under test, and sendEvent would hide which
        // object consumed the event.
        const bool consumed = form->eventFilter(widget, &event);
        const std::string where =
            std::string(row.widget) + " modifiers " + std::to_string(row.modifiers.toInt());
        EXPECT_EQ(consumed, row.consumed) << where;

        const std::string opened(row.opened);
        // p_Meter falls through to recordMode, which does no harm: its rows open nothing, so the
        // expected lists are empty and this value goes unused.
        ControllableParameterSpec expected = std::string(row.widget) == "p_Cutoff"    ? cutoff
                                             : std::string(row.widget) == "pi_UseADC" ? useAdc
                                                                                      : recordMode;
        // Comparing whole lists catches a wrong dialog, a wrong parameter and a dialog opened
        // twice.
        EXPECT_EQ(seam.setValue,
                  opened == "set-value" ? std::vector{expected} : std::vector<ControllableParameterSpec>{})
            << where;
        EXPECT_EQ(seam.quickMap,
                  opened == "quick-map" ? std::vector{expected} : std::vector<ControllableParameterSpec>{})
            << where;
        EXPECT_EQ(seam.parameterControl, opened == "parameter-control"
                                             ? std::vector{expected}
                                             : std::vector<ControllableParameterSpec>{})
            << where;
    }
    // The control-only widget's property is never written by the framework.
    EXPECT_EQ(gadget.recordMode_.changeCounter(), recordModeCounter);
}

TEST_F(ContentWidgetTest, RealDoubleClickOnAKnobOpensSetValue)
{
    GadgetSP& gadget = make("Gadget");
    TestForm* form = buildTestForm(gadget);
    showFrameOf(form);
    SeamRecorder seam;
    seam.install(true);
    // Travels through Qt's normal delivery, so it also needs the filter to be installed on the
    // knob, which the table test above bypasses. The single expected entry means the accompanying
    // presses and releases open nothing.
    QTest::mouseDClick(form->p_Gain_1_2, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    EXPECT_EQ(seam.setValue, (std::vector{ControllableParameterSpec(&gadget, gadget.gain_.index())}));
}

TEST_F(ContentWidgetTest, ContextMenus)
{
    GadgetSP& gadget = make("Gadget");
    TestForm* form = buildTestForm(gadget);
    showFrameOf(form);
    struct Row
    {
        const char* widget;
        QStringList texts;
    };
    // The caption has no parameter and gets the closing commands. m_RecordMode lacks "Set
    // Value...", in step with its plain double-click opening nothing, while p_Cutoff has both.
    const Row rows[] = {
        {"caption", {"Close", "Close All", "Close All But This", "-", "Parameter Control"}},
        {"m_RecordMode", {"Parameter Control", "-", "Quick-Map MIDI Control...", "Automate"}},
        {"p_Cutoff",
         {"Set Value...", "-", "Parameter Control", "-", "Quick-Map MIDI Control...", "Automate"}},
    };
    for (const Row& row : rows) {
        auto* widget = form->findChild<QWidget*>(QString::fromLatin1(row.widget));
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(menuAt(form, widget), row.texts) << row.widget;
    }
    // The factory is pointed at nothing once the menu has run.
    EXPECT_EQ(VLParameterContextMenuFactory::instance().targetParameterSpec().index(),
              ControllableParameterSpec::kUndefinedIndex);
}

TEST_F(ContentWidgetTest, TheWheelNeverChangesABoundComboBox)
{
    GadgetSP& gadget = make("Gadget");
    TestForm* form = buildTestForm(gadget);
    showFrameOf(form);
    QComboBox* combo = form->m_RecordMode;
    combo->addItems({QStringLiteral("Off"), QStringLiteral("Once"), QStringLiteral("Loop")});
    // The middle entry leaves room on both sides, so a wheel step in either direction could show.
    combo->setCurrentIndex(1);
    // An unbound combo box of the same form turns with the wheel: the event
    // itself would change the value.
    QComboBox* unbound = form->p_Label;
    unbound->addItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    unbound->setCurrentIndex(1);
    for (QComboBox* box : {combo, unbound}) {
        const QPointF at = box->rect().center();
        // An angle delta of -120 is one notch of a common wheel turned towards the user; the pixel
        // delta stays null.
        QWheelEvent wheel(at, box->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        // sendEvent runs the event filters first; calling the box's handler directly would skip
        // them.
        QApplication::sendEvent(box, &wheel);
    }
    EXPECT_EQ(combo->currentIndex(), 1);
    EXPECT_NE(unbound->currentIndex(), 1);
}

// A form that counts its watch-group reports.
class WatchingForm : public TestForm
{
public:
    using TestForm::TestForm;
    // Keeps the group numbers in order, so a test can check how often and for which group a report
    // came.
    void watchedPropertiesChanged(int group) override { reports.push_back(group); }
    std::vector<int> reports;
};

TEST_F(ContentWidgetTest, WatchPropertyReportsGroupZeroOnceThenOnChange)
{
    GadgetSP& gadget = make("Gadget");
    QWidget frame;
    // The frame is the Qt parent and deletes the form when it leaves scope.
    auto* form = new WatchingForm(&frame, viewOf(gadget));
    form->watchProperty("Steps");
    // The first refresh reports although nothing has changed since the watch began.
    form->updateUi();
    EXPECT_EQ(form->reports, std::vector<int>{0});
    form->updateUi();
    EXPECT_EQ(form->reports, std::vector<int>{0});
    // One change followed by two refreshes adds one report, taking the list from {0} to {0, 0}.
    gadget.steps_.setValue(5);
    form->updateUi();
    form->updateUi();
    EXPECT_EQ(form->reports, (std::vector<int>{0, 0}));
}

TEST_F(ContentWidgetTest, IndexedProperty)
{
    GadgetSP& gadget = make("Gadget");
    TestForm* form = buildTestForm(gadget);
    // Compared by address: the prefix "Solo_" with index 1 has to yield the gadget's own property,
    // not a copy.
    EXPECT_EQ(&form->indexedProperty("Solo_", 1), &gadget.solo_);
    // An index without a property still yields a usable reference, recognised by its null type
    // code.
    EXPECT_EQ(form->indexedProperty("Solo_", 2).typeCode(), nullPropertyType);
    EXPECT_EQ(form->indexedProperty("Solo_", -1).typeCode(), nullPropertyType);
}

TEST_F(ContentWidgetTest, EveryWidgetGivesBackItsBindingExactly)
{
    GadgetSP& gadget = make("Gadget");
    TestForm* form = buildTestForm(gadget);
    // Without this an empty list would let the loop below pass having checked nothing.
    ASSERT_FALSE(form->bindings().empty());
    for (const auto& binding : form->bindings()) {
        QWidget* widget = binding->widget();
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(form->property("VLBinding").isValid(), false);
        // The variant must hold a real void*, not a number that could be too narrow for a pointer.
        EXPECT_EQ(widget->property("VLBinding").metaType(), QMetaType::fromType<void*>())
            << widget->objectName().toStdString();
        EXPECT_EQ(bindingOfWidget(widget), binding.get()) << widget->objectName().toStdString();
    }
    // A pointer above 4 GiB survives whole, whatever this heap hands out.
    QObject holder;
    // A made-up address that is never dereferenced. Cut to 32 bits it would come back as
    // 0x3456789a and the comparison would fail.
    void* high = reinterpret_cast<void*>(uintptr_t{0x7f12'3456'789a});
    setPointerProperty(&holder, "VLBinding", high);
    EXPECT_EQ(bindingOfWidget(&holder), high);
}

TEST_F(ContentWidgetTest, DeletingTheFormClearsWhatOutlivesIt)
{
    GadgetSP& gadget = make("Gadget");
    TestForm* form = buildTestForm(gadget);
    // A widget the form bound but does not own outlives it.
    auto outside = std::make_unique<QLabel>();
    // The label has no parent, so it belongs to this test and not to the form.
    form->bindControlOnlyWidget(outside.get(), gadget.steps_);
    ASSERT_NE(bindingOfWidget(outside.get()), nullptr);
    // Binding it again replaces only the property.
    ParameterWidgetBinding* first = bindingOfWidget(outside.get());
    // The widget keeps the same binding object, so pointers to it stay valid, while its identity
    // moves from steps_ to mode_.
    form->bindControlOnlyWidget(outside.get(), gadget.mode_);
    EXPECT_EQ(bindingOfWidget(outside.get()), first);
    EXPECT_EQ(first->parameterIdentity(&gadget).index(), gadget.mode_.index());
    // Destroys the form along with its frame; form and first must not be used from here on.
    frames_.clear();
    // The label would otherwise carry a pointer to a destroyed binding.
    EXPECT_EQ(bindingOfWidget(outside.get()), nullptr);
    EXPECT_FALSE(outside->property("VLBinding").isValid());
}

TEST_F(ContentWidgetTest, ConstructedMenusAndDefaults)
{
    GadgetSP& gadget = make("Gadget");
    QWidget frame;
    // Declared after its parent, so it is destroyed first and detaches itself before the frame
    // deletes its children.
    VLContraptionEditorContentWidget widget(&frame, viewOf(gadget));
    EXPECT_EQ(widget.preferredSize(), QSize(-1, -1));
    EXPECT_FALSE(widget.isBound());
    EXPECT_FALSE(widget.isUserResizable());
    EXPECT_EQ(widget.contextMenuPolicy(), Qt::DefaultContextMenu);
    // The same action object that the shared factory holds, compared by pointer.
    EXPECT_EQ(widget.parameterMenu()->defaultAction(),
              VLParameterContextMenuFactory::instance().setValueAction());
    widget.setUserResizable(true);
    EXPECT_TRUE(widget.isUserResizable());
}

// A form that hears of its widgets' user changes through the slot a widget
// names.
class NotifiedForm : public TestForm
{
    Q_OBJECT

public:
    using TestForm::TestForm;
    int calls = 0;
    // Differs from the 0.9 the test expects, so a slot that never ran is noticed.
    double gainSeen = -1.0;

public slots:
    // Has to be a slot of a Q_OBJECT class to be callable by name, which is why the moc output is
    // included at the end.
    void afterGainChange()
    {
        ++calls;
        // Read during the call, so the value shows whether the property had been written by then.
        // The cast holds because the form is built on a GadgetSP.
        gainSeen = static_cast<GadgetSP&>(contraption()).gain_.value();
    }
};

TEST_F(ContentWidgetTest, UserChangesCallTheSlotTheWidgetNames)
{
    GadgetSP& gadget = make("Gadget");
    QWidget frame;
    auto* form = new NotifiedForm(&frame, viewOf(gadget));
    // The frame is never shown here, so the polishing that showing would bring is requested by
    // hand.
    form->ensurePolished();
    // The bare method name, without parentheses.
    form->p_Gain_1_2->setProperty("VLUserChangeNotificationSlotName", QByteArray("afterGainChange"));
    ASSERT_TRUE(form->p_Gain_1_2->setNormalisedValue(0.9));
    // Called once, after the property was written.
    EXPECT_EQ(form->calls, 1);
    // For this property a normalised 0.9 is also the plain value 0.9, so the two compare directly.
    EXPECT_DOUBLE_EQ(form->gainSeen, 0.9);
    // A widget without the property calls nothing.
    ASSERT_TRUE(form->p_Angle->setNormalisedValue(0.1));
    EXPECT_EQ(form->calls, 1);
}

TEST_F(ContentWidgetTest, ThePresetsButtonOfTheFrameStandsForThePresetParameter)
{
    GadgetSP& gadget = make("Gadget");
    QWidget frame;
    frame.resize(300, 300);
    auto* presets = new QPushButton(QStringLiteral("Presets"), &frame);
    presets->setGeometry(0, 0, 80, 20);
    // This mark, not the button's text, sets it apart from the second button.
    presets->setProperty("VLIsPresetButton", true);
    auto* other = new QPushButton(QStringLiteral("Other"), &frame);
    other->setGeometry(100, 0, 80, 20);
    auto* form = new TestForm(&frame, viewOf(gadget));
    // The form starts 30 below the frame's top, so form point (10, -20) is frame point (10, 10),
    // inside the presets button, and (110, -20) is (110, 10), inside the other one.
    form->setGeometry(0, 30, 600, 270);
    form->ensurePolished();

    struct Row
    {
        QPoint inForm;
        ControllableParameterSpec identity;
        bool found;
    };
    const Row rows[] = {
        {QPoint(10, -20), ControllableParameterSpec(&gadget, ControllableParameterSpec::kPresetNumberIndex),
         true},
        {QPoint(110, -20), ControllableParameterSpec(), false},
        {form->p_Cutoff->geometry().center(), ControllableParameterSpec(&gadget, gadget.cutoff_.index()),
         true},
        {form->caption->geometry().center(), ControllableParameterSpec(), false},
    };
    for (const Row& row : rows) {
        QContextMenuEvent event(QContextMenuEvent::Mouse, row.inForm, form->mapToGlobal(row.inForm));
        // The event is only handed over as a position and never sent, so no menu opens.
        const ParameterAtPosition at = form->parameterAtPosition(&event);
        EXPECT_EQ(at.identity, row.identity) << row.inForm.x() << "," << row.inForm.y();
        EXPECT_EQ(at.found, row.found) << row.inForm.x() << "," << row.inForm.y();
        // Being found is not enough: the index must also be non-negative for a value dialog to be
        // offered.
        EXPECT_EQ(at.offersSetValueDialog, row.found && row.identity.index() >= 0);
    }
}

} // namespace
} // namespace editortest

#include "ContentWidgetTest.moc"
