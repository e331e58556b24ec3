/*
 * Sets up one automation lane widget over the timepoint list of one automated property and drives
 * it with synthetic mouse events. LaneKindsSP supplies the properties; KindLaneFixture creates it
 * in a document, enables automation for the chosen target and gives the lane its services and
 * list. The lane's manipulation signals open and close an undo verb and leave a trace of letters
 * for the tests to read. setPoints() and points() reach the list under the dispatcher's automation
 * lock, since a running engine may record into the same list.
 */
#pragma once

// A lane of each automatable kind over a real automated property of a real
// document: the contraption, the lane wired as its channel panel wires it
// (services of the controller, the list, the value range) and the undo verb
// each manipulation opens, with mouse helpers and pictures.

#include "Portable/Application/Document/VLDocument.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/Foundation/UndoHistory.h"
#include "Portable/ParameterControl/Automation/AutomationControllerDispatcher.h"
#include "Portable/ParameterControl/Automation/PropertyAutomationController.h"
#include "Portable/ParameterControl/ParameterControlSources.h"
#include "Portable/PatchCore/ContraptionFactory.h"
#include "Portable/PatchCore/ProcessIo.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/PatchCore/VLClock.h"
#include "Portable/Property/PropertyScale.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Property/PropertyUnit.h"
#include "Portable/Property/StaticPropertyTable.h"
#include "Portable/Property/StaticPropertyTableRep.h"
#include "Qt/AppearanceColours.h"
#include "Qt/Automation/ScalarPropertyExtendedBreakpointServices.h"
#include "Qt/Automation/VLExtendedBreakpointsServices.h"
#include "Qt/Automation/VLTimelineEditWidget.h"
#include "Support/AppearanceSchemes.h"
#include "Support/DrawCountingDevice.h"

#include <QtGui/QImage>
#include <QtGui/QMouseEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

namespace kindlanes {

// A contraption with one automatable property of every lane kind.
class LaneKindsSP : public SignalProcessor
{
public:
    LaneKindsSP(const char* typeName, ContraptionContext* context)
        : SignalProcessor(typeName, context, 0, 1, 0, 0)
    {
        // The starting values lie inside the limits declared in initPropertyTable(): 0 within -10
        // to 10, and 0.25 to 0.75 within 0 to 1.
        count_.initValue(0);
        window_.initValue(Range{0.25f, 0.75f});
        on_.initValue(false);
    }
    void initPropertyTable() override
    {
        static ScalarPropertyTraits count("Count", 0, -10.0, 10.0, &intNoUnit, &linearScale);
        static ScalarPropertyTraits window("Window", 0, 0.0, 1.0, &fractionUnit, &linearScale);
        static PropertyTraits on("On");
        static PropertyTraits hit("Hit");
        static StaticPropertyTable table;
        // Bound in the order of the Property enum below, whose numbers the fixture passes to
        // propertyTarget(); keep the two in step. The table is static and names members, not
        // objects, so install() ties it to this instance.
        table.bindOnce([](StaticPropertyTable& t) {
            t.bindMember<&LaneKindsSP::count_>(count);
            t.bindMember<&LaneKindsSP::window_>(window);
            t.bindMember<&LaneKindsSP::on_>(on);
            t.bindMember<&LaneKindsSP::hit_>(hit);
        });
        rep_.install(*this, table);
    }
    void process(const ProcessIo&) override {}

    IntProperty count_;
    RangeProperty window_;
    BoolProperty on_;
    TriggerProperty hit_;
    StaticPropertyTableRep rep_;
};

// Inside this namespace the name hides the global Property class, which has to be written
// ::Property here.
enum Property
{
    COUNT = 0,
    WINDOW = 1,
    ON = 2,
    HIT = 3,
    // The contraption's preset number.
    PRESET = -1,
};

inline void mouse(QWidget& widget, QEvent::Type type, const QPoint& position, Qt::MouseButtons buttons,
                  Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // Qt's button is the one that caused the event, so a move has none, while buttons holds those
    // down after it: a release of the left button passes NoButton there.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(position), QPointF(widget.mapToGlobal(position)), button, buttons,
                      modifiers);
    // sendEvent() delivers before it returns, so the lane has handled the event when the caller
    // goes on.
    QApplication::sendEvent(&widget, &event);
}

inline int distance(QRgb a, QRgb b)
{
    // Sum of the three channel differences, from 0 to 765: (10, 20, 30) against (20, 20, 10) gives
    // 10 + 0 + 20 = 30, which drawnNear() still takes for background.
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
}

// Whether column x has a painted pixel (one that differs from the lane's
// background at the column's bottom edge) within a row of y.
inline bool drawnNear(const QImage& image, int x, double y, int rows = 1)
{
    const QRgb background = image.pixel(x, image.height() - 1);
    // With rows at 1, a y of 40.6 rounds to 41 and rows 40 to 42 are searched. Rows outside the
    // image are skipped, but x must lie inside it.
    const int row = static_cast<int>(std::lround(y));
    for (int r = row - rows; r <= row + rows; ++r) {
        if (r >= 0 && r < image.height() && distance(image.pixel(x, r), background) > 40)
            return true;
    }
    return false;
}

// A lane of 400 by 100 pixels for the times 0 to 1000 over one property;
// Edit is the lane class, List the property's timepoint list. Scalar
// properties get the property's services and value range, the others the
// controller's lock alone, as their panels give them.
template <class Edit, class List>
class KindLaneFixture
{
public:
    using Point = typename List::Point;
    using Points = std::vector<Point>;

    // document: the one to work on (the program's, for live tests); one of
    // the fixture's own when null.
    explicit KindLaneFixture(int property, int scheme = AppearanceSettings::LIGHT_COLOUR_SCHEME,
                             VLDocument* document = nullptr)
        : owned_(document == nullptr ? std::make_unique<VLDocument>() : nullptr),
          document_(document != nullptr ? *document : *owned_)
    {
        useColourScheme(scheme);
        box_ = document_.patch().createContraption(Factory<SignalProcessor>::indexOf("LaneKinds"));
        EXPECT_NE(box_, nullptr);
        ParameterControlSources& sources = box_->parameterControlSources();
        sources.ensurePropertyTargets();
        ParameterControlSources::TargetSources& target =
            property == PRESET ? sources.presetTarget() : sources.propertyTarget(property);
        // Comes before automationController(), which gives null for a property whose automation is
        // not enabled.
        target.enableAutomation();
        controller_ = target.automationController();
        EXPECT_NE(controller_, nullptr);
        // The cast checks that the List argument fits the property's kind; a mismatch gives null.
        list_ = dynamic_cast<List*>(&controller_->timepoints());
        EXPECT_NE(list_, nullptr);
        // Two casts, since the controller may not belong to a property, and the property may not
        // be scalar. Either failure leaves scalar null and selects the plain services below.
        auto* propertyController = dynamic_cast<PropertyAutomationController*>(controller_);
        auto* scalar = propertyController != nullptr
                           ? dynamic_cast<ScalarProperty*>(&propertyController->property())
                           : nullptr;
        if (scalar != nullptr) {
            services_.reset(createScalarPropertyExtendedBreakpointsServices(*propertyController));
            // The fixture is instantiated for lane classes with and without a value range; this
            // lets those without setValueRange() compile.
            if constexpr (requires(Edit & e) { e.setValueRange(0.0, 1.0); }) {
                lane_.setValueRange(scalar->minimum(), scalar->maximum());
                lane_.setPositionRange(scalar->minimum(), scalar->maximum());
            }
        } else {
            services_ = std::make_unique<AutomationControllerExtendedBreakpointsServices>(*controller_);
        }
        lane_.setExtendedBreakpointsServices(services_.get());
        lane_.setTimepoints(list_);
        lane_.setMargins(0, 5, 0, 5);
        lane_.resize(400, 100);
        // 1000 time units over 400 pixels make 2.5 units a pixel, so time 300 lies near x = 120.
        lane_.setVisibleRange(0.0, 1000.0);
        lane_.setActiveRange(0.0, 1000.0);
        lane_.setGridShown(false);
        lane_.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&lane_));

        UndoHistory& history = document_.undoHistory();
        // The slots capture this, so the fixture must stay at its address while the lane lives.
        // Starts are counted apart from the letters in signals_: the count tells whether a gesture
        // began, the last letter how it ended.
        QObject::connect(&lane_, &VLTimelineEditWidget::manipulationInitiated, [this, &history](double) {
            ++initiated_;
            history.beginVerb("Automation Edit");
        });
        // Suspending and resuming leave the verb open, so a gesture stays one undo step across
        // them.
        QObject::connect(&lane_, &VLTimelineEditWidget::manipulationSuspended,
                         [this] { signals_.push_back('s'); });
        QObject::connect(&lane_, &VLTimelineEditWidget::manipulationResumed,
                         [this](double) { signals_.push_back('r'); });
        QObject::connect(&lane_, &VLTimelineEditWidget::manipulationCompleted, [this, &history] {
            signals_.push_back('c');
            if (history.isVerbOpen())
                history.endVerb();
        });
        // An abandoned gesture closes its verb too, by cancelling it, so that the next one finds
        // none open.
        QObject::connect(&lane_, &VLTimelineEditWidget::manipulationCancelled, [this, &history] {
            signals_.push_back('x');
            if (history.isVerbOpen())
                history.cancelVerb();
        });
    }

    // The lane holds a plain pointer to services_, so it lets go of them before the members are
    // destroyed.
    ~KindLaneFixture() { lane_.setExtendedBreakpointsServices(nullptr); }

    Edit& lane() { return lane_; }
    VLDocument& document() { return document_; }
    SignalProcessor& box() { return *box_; }
    List& list() { return *list_; }
    UndoHistory& history() { return document_.undoHistory(); }
    // Hold this around direct use of list(). It is not recursive: calling points() or setPoints()
    // while holding it would deadlock.
    std::mutex& lock() { return document_.patch().automationDispatcher().automationLock(); }
    // The manipulation signals since the last call: s suspended, r resumed,
    // c completed, x cancelled.
    std::string takeSignals() { return std::exchange(signals_, std::string()); }
    // Counts from construction and is not reset by setPoints() or takeSignals(), so compare the
    // values before and after a gesture.
    int initiated() const { return initiated_; }

    void setPoints(const Points& points)
    {
        {
            // The scope ends before itemsChanged(), so the lane is told of the new points with the
            // lock free.
            std::lock_guard guard(lock());
            list_->clear();
            for (const Point& p : points)
                list_->insertPoint(p);
        }
        lane_.itemsChanged();
        // Undo steps and letters from earlier gestures go, so a test starts from the new points
        // alone.
        history().clearUndoStack();
        signals_.clear();
    }
    Points points()
    {
        // Returns a copy, which the caller can examine after the lock is released.
        std::lock_guard guard(lock());
        return Points(list_->points().begin(), list_->points().end());
    }

    void hover(const QPoint& p, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        mouse(lane_, QEvent::MouseMove, p, Qt::NoButton, modifiers);
    }
    void press(const QPoint& p, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Moves there first, as a real mouse would, so the lane's hover state matches the place
        // pressed.
        hover(p, modifiers);
        mouse(lane_, QEvent::MouseButtonPress, p, Qt::LeftButton, modifiers);
    }
    void moveTo(const QPoint& p, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Unlike hover(), the left button is held, which makes the move a drag.
        mouse(lane_, QEvent::MouseMove, p, Qt::LeftButton, modifiers);
    }
    void release(const QPoint& p, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        mouse(lane_, QEvent::MouseButtonRelease, p, Qt::NoButton, modifiers);
    }

    QImage picture()
    {
        QImage image(lane_.size(), QImage::Format_RGB32);
        // Paints at once into the image, without waiting for a paint event from the window system.
        lane_.render(&image);
        return image;
    }
    QColor colour(const char* name) { return appearanceColoursForWidget(&lane_)->colour(name); }

private:
    // Declared before document_, which is bound to *owned_ when no document is passed in. Null
    // when the caller's document is used.
    std::unique_ptr<VLDocument> owned_;
    VLDocument& document_;
    // This pointer and the two after it are borrowed: the objects belong to the document's side,
    // not to the fixture.
    SignalProcessor* box_ = nullptr;
    AutomationController* controller_ = nullptr;
    List* list_ = nullptr;
    std::unique_ptr<VLExtendedBreakpointsServices> services_;
    std::string signals_;
    int initiated_ = 0;
    // Declared last and so destroyed first, while the services, the list and the string its slots
    // write to still exist.
    Edit lane_;
};

} // namespace kindlanes
