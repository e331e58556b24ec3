// A press on a point's handle after the recorder removed that point: the
// hover found the handle, the list lost the point before the press, and no
// change notice reached the lane in between (the recorder writes from the
// audio thread). The press starts no drag and changes nothing; the lane
// goes on working.

#include "KindLaneFixture.h"

#include "Portable/ParameterControl/Automation/IntTimepoints.h"
#include "Portable/ParameterControl/Automation/RangeTimepoints.h"
#include "Portable/ParameterControl/Automation/TriggerTimepoints.h"
#include "Qt/Automation/VLIntBreakpointEdit.h"
#include "Qt/Automation/VLRangeBreakpointEdit.h"
#include "Qt/Automation/VLTriggerBreakpointEdit.h"
#include "Qt/Automation/VLWidgetInteractionDelegate.h"

#include <cmath>

namespace kindlanes {
namespace {

QPoint rounded(const QPointF& p)
{
    return QPoint(static_cast<int>(std::lround(p.x())), static_cast<int>(std::lround(p.y())));
}

template <class Edit, class List>
struct Kind
{
    using Fixture = KindLaneFixture<Edit, List>;
    int property;
    typename Fixture::Points points;
    // Where the handle of point p is pressed.
    QPoint (*handle)(Fixture&, const typename List::Point&);
};

template <class Edit, class List>
void pressAfterTheLastPointWent(const Kind<Edit, List>& kind)
{
    using Fixture = KindLaneFixture<Edit, List>;
    Fixture f(kind.property);
    f.lane().setMargins(0, 7, 0, 8);
    f.setPoints(kind.points);
    const typename List::Point last = kind.points.back();
    const QPoint handle = kind.handle(f, last);
    f.hover(handle);
    const VLWidgetInteractionDelegate* hovered = f.lane().currentDelegate();
    ASSERT_EQ(hovered->itemIndex(), static_cast<int>(kind.points.size()) - 1) << "the hover found the handle";

    {
        std::lock_guard guard(f.lock());
        f.list().erasePointSilently(static_cast<int32_t>(kind.points.size()) - 1);
    }
    const int initiated = f.initiated();
    mouse(f.lane(), QEvent::MouseButtonPress, handle, Qt::LeftButton);
    f.moveTo(handle + QPoint(20, 10));
    f.release(handle + QPoint(20, 10));
    EXPECT_EQ(f.initiated(), initiated) << "no drag started";
    EXPECT_FALSE(f.history().isVerbOpen());
    const typename Fixture::Points left = f.points();
    EXPECT_EQ(left, typename Fixture::Points(kind.points.begin(), kind.points.end() - 1));

    // The lane still drags what is there.
    f.lane().itemsChanged();
    const QPoint other = kind.handle(f, left.back());
    f.press(other);
    f.moveTo(other + QPoint(20, 0));
    f.release(other + QPoint(20, 0));
    EXPECT_EQ(f.initiated(), initiated + 1);
    EXPECT_EQ(f.takeSignals().back(), 'c');
    EXPECT_NE(f.points(), left);
}

TEST(HandleGoneBeforePressTest, APressOnAHandleWhosePointTheRecorderRemovedStartsNoDrag)
{
    {
        SCOPED_TRACE("int");
        pressAfterTheLastPointWent(Kind<VLIntBreakpointEdit, IntTimepoints>{
            COUNT, {{0.0, 0}, {300.0, 4}, {600.0, -4}}, [](auto& f, const IntTimepoint& p) {
                return rounded(f.lane().pointPosition(p.time, p.value));
            }});
    }
    {
        SCOPED_TRACE("range");
        pressAfterTheLastPointWent(Kind<VLRangeBreakpointEdit, RangeTimepoints>{
            WINDOW,
            {{0.0, Range{0.2f, 0.6f}}, {300.0, Range{0.3f, 0.7f}}, {600.0, Range{0.1f, 0.5f}}},
            [](auto& f, const RangeTimepoint& p) {
                return rounded(f.lane().pointPosition(p.time, p.value.high)) - QPoint(0, 3);
            }});
    }
    {
        SCOPED_TRACE("trigger");
        pressAfterTheLastPointWent(Kind<VLTriggerBreakpointEdit, TriggerTimepoints>{
            HIT, {{200.0, {}}, {400.0, {}}, {600.0, {}}}, [](auto& f, const TriggerTimepoint& p) {
                return rounded(f.lane().pointPosition(p.time)) - QPoint(0, 12);
            }});
    }
}

} // namespace
} // namespace kindlanes
