#include "Qt/Widgets/VLTrigSplineEdit.h"

#include "Support/AppearanceSchemes.h"
#include "Win32/SettingsFolderFixture.h"

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

const QString DEFAULT_TEXT = "0,0.5, -0.5,0.2, 0.5,-0.2";

class TrigSplineEditTest : public SettingsFolderFixture
{
protected:
    void SetUp() override
    {
        SettingsFolderFixture::SetUp();
        useColourScheme(AppearanceSettings::DARK_COLOUR_SCHEME);
    }

    // 200 × 200 without a frame: 98.5 pixels per unit around (100, 100). The
    // default points lie at pixels (100, 50), (50, 80) and (149, 119).
    static std::unique_ptr<VLTrigSplineEdit> editor()
    {
        auto e = std::make_unique<VLTrigSplineEdit>();
        e->resize(200, 200);
        e->show();
        return e;
    }

    static void drag(VLTrigSplineEdit& e, QPoint from, QPoint to, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::mousePress(&e, Qt::LeftButton, modifiers, from);
        QTest::mouseMove(&e, to);
        QTest::mouseRelease(&e, Qt::LeftButton, modifiers, to);
    }
};

TEST_F(TrigSplineEditTest, TheTextStartsAtTheStartPoint)
{
    auto e = editor();
    EXPECT_EQ(e->pointsText(), DEFAULT_TEXT);
    QSignalSpy changed(e.get(), &VLTrigSplineEdit::changed);
    QTest::mouseClick(e.get(), Qt::LeftButton, Qt::ShiftModifier, QPoint(149, 119));
    EXPECT_EQ(e->startIndex(), 2);
    EXPECT_EQ(e->pointsText(), "0.5,-0.2, 0,0.5, -0.5,0.2");
    EXPECT_EQ(changed.count(), 1);

    // Values go through single precision; six digits hide the rounding.
    EXPECT_TRUE(e->setPointsText("0.1,0.2, 0.3,0.4, 0.5,0.6"));
    EXPECT_EQ(e->points()[0].x, static_cast<double>(0.1f));
    EXPECT_EQ(e->pointsText(), "0.1,0.2, 0.3,0.4, 0.5,0.6");
    EXPECT_EQ(e->startIndex(), 0);
    // Out of the square: limited to it.
    EXPECT_TRUE(e->setPointsText("2,-3, 0,0,0.5,0.5, -1e300,1"));
    EXPECT_EQ(e->pointsText(), "1,-1, 0,0, 0.5,0.5, -1,1");
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(TrigSplineEditTest, MalformedTextKeepsTheCurve)
{
    const char* texts[] = {
        "0.1,0.2, 0.3",               // an odd count
        "0.1,0.2, 0.3,0.4",           // two pairs
        "",                           //
        "a,b, 0.3,0.4, 0.5,0.6",      // not numbers
        "0.1,, 0.3,0.4, 0.5,0.6",     // an empty part
        "0.1;0.2, 0.3,0.4, 0.5,0.6,7", // a foreign separator
        "nan,0, 0.3,0.4, 0.5,0.6",    // not finite
        "0,inf, 0.3,0.4, 0.5,0.6",
        "0,0, 0.3,0.4, 0.5,1e999",
    };
    auto e = editor();
    for (const char* text : texts) {
        EXPECT_FALSE(e->setPointsText(text)) << text;
        EXPECT_EQ(e->pointsText(), DEFAULT_TEXT) << text;
    }
}

TEST_F(TrigSplineEditTest, CtrlClickRemovesPointsDownToThree)
{
    auto e = editor();
    QSignalSpy changed(e.get(), &VLTrigSplineEdit::changed);
    // Three points: the click grabs the point instead, and a drag moves it.
    drag(*e, QPoint(100, 50), QPoint(120, 50), Qt::ControlModifier);
    ASSERT_EQ(e->points().size(), 3u);
    EXPECT_NEAR(e->points()[0].x, 20 / 98.5, 1e-6);
    EXPECT_EQ(changed.count(), 1);

    // Four points, the third the start: removing the second keeps the start.
    ASSERT_TRUE(e->setPointsText("0,0.5, -0.5,0.2, 0.5,-0.2, 0.5,0.5"));
    QTest::mouseClick(e.get(), Qt::LeftButton, Qt::ShiftModifier, QPoint(149, 119));
    ASSERT_EQ(e->startIndex(), 2);
    QTest::mouseClick(e.get(), Qt::LeftButton, Qt::ControlModifier, QPoint(50, 80));
    EXPECT_EQ(e->points().size(), 3u);
    EXPECT_EQ(e->pointsText(), "0.5,-0.2, 0.5,0.5, 0,0.5");
    EXPECT_EQ(changed.count(), 3);
}

TEST_F(TrigSplineEditTest, DragsStopAtTheEdges)
{
    auto e = editor();
    QSignalSpy changed(e.get(), &VLTrigSplineEdit::changed);
    drag(*e, QPoint(100, 50), QPoint(400, -300));
    EXPECT_DOUBLE_EQ(e->points()[0].x, 0.98);
    EXPECT_DOUBLE_EQ(e->points()[0].y, 0.98);
    drag(*e, QPoint(e->pixelPosition(e->points()[0]).toPoint()), QPoint(-400, 500));
    EXPECT_DOUBLE_EQ(e->points()[0].x, -0.98);
    EXPECT_DOUBLE_EQ(e->points()[0].y, -0.98);
    EXPECT_EQ(changed.count(), 2);

    // Empty space: the whole curve moves until its bounds meet the edges.
    ASSERT_TRUE(e->setPointsText(DEFAULT_TEXT));
    const QRect contents = e->contentsRect();
    drag(*e, QPoint(20, 180), QPoint(-500, 1000));
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(e->pointsBounds().left(), contents.left());
    EXPECT_EQ(e->pointsBounds().bottom(), contents.bottom());
    EXPECT_TRUE(contents.contains(e->pointsBounds()));
    // Every point moved by the same amount.
    EXPECT_NEAR(e->points()[0].x - e->points()[1].x, 0.5, 1e-6);
    EXPECT_NEAR(e->points()[0].y - e->points()[2].y, 0.7, 1e-6);
    EXPECT_LT(e->points()[1].x, -0.9);

    // A click without a drag changes nothing and says nothing.
    QTest::mouseClick(e.get(), Qt::LeftButton, Qt::NoModifier, QPoint(180, 20));
    EXPECT_EQ(changed.count(), 3);
}

// A curve whose bounds already pass the edges (points dragged to both
// limits, or a text with points on the square's sides): a drag of the whole
// curve never takes it further out and never moves it against the pointer,
// and it does not shake on the other axis.
TEST_F(TrigSplineEditTest, ACurveOverTheEdgesMovesOnlyWhereThereIsRoom)
{
    struct Case
    {
        const char* text;
        QPoint by;     // the pointer's move, in steps of a tenth
        double dx, dy; // how far every point may move, at most, each way
    };
    const Case cases[] = {
        // Over all four edges: nothing moves.
        {"1,1, -1,1, -1,-1, 1,-1", QPoint(-30, 0), 0.0, 0.0},
        {"1,1, -1,1, -1,-1, 1,-1", QPoint(20, -25), 0.0, 0.0},
        // The two drag limits on x, room on y: only the upward move happens.
        {"0.98,0, -0.98,0.2, 0,-0.2", QPoint(-30, -30), 0.0, 0.35},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto e = editor();
        ASSERT_TRUE(e->setPointsText(c.text));
        const std::vector<VLTrigSplineEdit::Point> before = e->points();
        const QPoint from(100, 100);
        QTest::mousePress(e.get(), Qt::LeftButton, Qt::NoModifier, from);
        for (int step = 1; step <= 10; ++step) {
            QTest::mouseMove(e.get(), from + c.by * step / 10);
            for (std::size_t i = 0; i < before.size(); ++i) {
                const double dx = e->points()[i].x - before[i].x;
                const double dy = e->points()[i].y - before[i].y;
                // Never against the pointer (pixel y grows downwards).
                EXPECT_GE(dx * c.by.x(), 0.0) << "step " << step;
                EXPECT_LE(dy * c.by.y(), 0.0) << "step " << step;
                EXPECT_LE(std::fabs(dx), c.dx + 1e-6) << "step " << step;
                EXPECT_LE(std::fabs(dy), c.dy + 1e-6) << "step " << step;
                EXPECT_LE(std::fabs(e->points()[i].x), 1.0) << "step " << step;
                EXPECT_LE(std::fabs(e->points()[i].y), 1.0) << "step " << step;
            }
            if (HasFailure())
                break;
        }
        QTest::mouseRelease(e.get(), Qt::LeftButton, Qt::NoModifier, from + c.by);
    }
}

TEST_F(TrigSplineEditTest, AClickOnTheCurveInsertsAPointBetweenItsNeighbours)
{
    auto e = editor();
    QSignalSpy changed(e.get(), &VLTrigSplineEdit::changed);
    // Segment 1 runs from the first point towards the last.
    const QPoint onCurve = e->curvePixel(1, 128).toPoint();
    QTest::mouseClick(e.get(), Qt::LeftButton, Qt::NoModifier, onCurve);
    ASSERT_EQ(e->points().size(), 4u);
    EXPECT_NEAR(e->pixelPosition(e->points()[3]).x(), onCurve.x(), 1e-3);
    EXPECT_NEAR(e->pixelPosition(e->points()[3]).y(), onCurve.y(), 1e-3);
    EXPECT_TRUE(e->pointsText().startsWith(DEFAULT_TEXT + ", "));
    EXPECT_EQ(changed.count(), 1);

    // Segment 2 (from the second point towards the first): inserted between them.
    const QPoint between = e->curvePixel(2, 128).toPoint();
    drag(*e, between, between + QPoint(0, 5));
    ASSERT_EQ(e->points().size(), 5u);
    EXPECT_NEAR(e->pixelPosition(e->points()[1]).y(), between.y() + 5, 1e-3);
    EXPECT_EQ(e->pointsText().left(5), "0,0.5");
    EXPECT_EQ(changed.count(), 2);
}

TEST_F(TrigSplineEditTest, PointsPaintInTheSchematicColours)
{
    for (int scheme : {AppearanceSettings::DARK_COLOUR_SCHEME, AppearanceSettings::LIGHT_COLOUR_SCHEME}) {
        useColourScheme(scheme);
        auto e = editor();
        const AppearanceColours* colours = appearanceColoursForWidget(e.get());
        const QImage image = e->grab().toImage();
        EXPECT_EQ(image.pixelColor(180, 20).rgb(), colours->colour("SchematicBase").rgb()) << schemeName(scheme);
        EXPECT_EQ(image.pixelColor(100, 100).rgb(), colours->colour("SchematicGrid").rgb()) << schemeName(scheme);
        EXPECT_EQ(image.pixelColor(100, 50).rgb(), e->palette().highlight().color().rgb()) << schemeName(scheme);
        EXPECT_EQ(image.pixelColor(51, 79).rgb(), colours->colour("SchematicFill").rgb()) << schemeName(scheme);
    }
}

} // namespace
