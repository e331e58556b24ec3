// The editor frame's title label and its grid-held layout on real widgets,
// offscreen.

#include "Qt/ContraptionEditors/ContraptionTitleBarLabel.h"
#include "Qt/ContraptionEditors/GridConstrainedVBoxLayout.h"
#include "Support/ShownToolTip.h"

#include <QtGui/QFontMetrics>
#include <QtWidgets/QFrame>

#include <gtest/gtest.h>

namespace {

// The label inside a shown parent, so that its resizes reach it at once.
struct TitleFixture : ::testing::Test
{
    // The bold font goes on before any title is set, and widthOf() reads the label's font on each
    // call, so expected widths are measured in the same font the label uses.
    TitleFixture()
    {
        QFont bold = label->font();
        bold.setBold(true);
        label->setFont(bold);
        parent.resize(800, 40);
        parent.show();
    }

    int widthOf(const QString& text) const { return QFontMetrics(label->font()).horizontalAdvance(text); }

    // The shown text is the longest proper prefix of title that fits with
    // "..." in width, followed by "...", and the tool tip shows the title.
    void expectShortened(const QString& title, int width) const
    {
        const QString shown = label->text();
        ASSERT_TRUE(shown.endsWith(QStringLiteral("..."))) << shown.toStdString();
        const QString prefix = shown.chopped(3);
        EXPECT_TRUE(title.startsWith(prefix)) << shown.toStdString();
        EXPECT_LT(prefix.size(), title.size());
        const int ellipsis = widthOf(QStringLiteral("..."));
        // An empty prefix is accepted at any width, since the bare ellipsis is shown even where it
        // does not fit itself.
        if (!prefix.isEmpty()) {
            // The limit is strict: a prefix whose width plus the ellipsis equals the label's width
            // counts as too long, which is why the next check uses "greater or equal".
            EXPECT_LT(widthOf(prefix) + ellipsis, width) << shown.toStdString();
        }
        // With just one character dropped, the next longer prefix would be the whole title, which
        // is shown without an ellipsis, so there is nothing to measure.
        if (prefix.size() + 1 < title.size()) {
            EXPECT_GE(widthOf(title.left(prefix.size() + 1)) + ellipsis, width) << shown.toStdString();
        }
        EXPECT_EQ(shownToolTipText(label->toolTip()), title);
    }

    // Declared before the label, whose initializer takes its address. As the label's parent it
    // also deletes it.
    QWidget parent;
    ContraptionTitleBarLabel* label = new ContraptionTitleBarLabel(&parent);
};

TEST_F(TitleFixture, ANameIsShortenedToTheLabelsWidth)
{
    const QString title = QStringLiteral("Stereo Delay Left Channel");
    label->setTitle(title);
    const int full = widthOf(title);
    struct Case
    {
        const char* what;
        int width;
        bool shortened;
    };
    // The order matters: one label goes through all widths with setTitle() called only once.
    // Growing back to full + 1 after two shortened cases shows that the whole name is kept, and
    // that the text is restored and the tool tip cleared.
    const Case cases[] = {
        {"room to spare", full + 40, false},
        {"exactly the name's width", full, false},
        {"one pixel short", full - 1, true},
        {"half the name", full / 2, true},
        {"the name back at full width", full + 1, false},
        {"no room at all: the ellipsis alone", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        label->resize(c.width, 20);
        // Stops the test if a minimum size kept the label wider than asked, because the
        // expectations below are computed from c.width.
        ASSERT_EQ(label->width(), c.width);
        if (c.shortened) {
            expectShortened(title, c.width);
        } else {
            EXPECT_EQ(label->text(), title);
            EXPECT_TRUE(label->toolTip().isEmpty());
        }
    }
    label->resize(0, 20);
    EXPECT_EQ(label->text(), QStringLiteral("..."));
}

TEST_F(TitleFixture, ARenameIsShortenedAtOnceAndAnEmptyNameShowsNothing)
{
    label->setTitle(QStringLiteral("Gain"));
    label->resize(widthOf(QStringLiteral("Gain")) + 4, 20);
    EXPECT_EQ(label->text(), QStringLiteral("Gain"));

    const QString longer = QStringLiteral("Gain Before The Spatialiser");
    // No resize follows, so the shortening has to come from setTitle() itself.
    label->setTitle(longer);
    EXPECT_EQ(label->title(), longer);
    expectShortened(longer, label->width());

    // A name that looks like markup shows in the tool tip as it is.
    const QString markup = QStringLiteral("<b>Gain</b> &amp; the Spatialiser");
    label->setTitle(markup);
    expectShortened(markup, label->width());

    // The label still carries the shortened markup name and its tool tip here, so both have to be
    // cleared.
    label->setTitle(QString());
    EXPECT_TRUE(label->text().isEmpty());
    EXPECT_TRUE(label->toolTip().isEmpty());
}

// A document may name a contraption with any number of characters: its
// title is still the longest prefix that fits, found at once (one width
// measured per dropped character took hours for this one).
TEST_F(TitleFixture, AVeryLongNameIsShortenedLikeAnyOther)
{
    QString title;
    for (int i = 0; i < 20000; ++i)
        title += QStringLiteral("Mixer %1 ").arg(i % 10);
    // Each round adds 8 characters, as i % 10 keeps the number to one digit: 20000 * 8 = 160000.
    ASSERT_EQ(title.size(), 160000);
    for (const int width : {150, 1, 700}) {
        SCOPED_TRACE(width);
        label->resize(width, 20);
        label->setTitle(title);
        expectShortened(title, width);
    }
}

TEST_F(TitleFixture, AngleBracketsInANameAreShownAsTheyAre)
{
    const QString title = QStringLiteral("<b>Loud</b>");
    label->resize(widthOf(title) + 10, 20);
    label->setTitle(title);
    EXPECT_EQ(label->text(), title);
    // Read as markup, only "Loud" would be laid out.
    EXPECT_GE(label->sizeHint().width(), widthOf(title));
}

TEST(GridConstrainedVBoxLayoutTest, AFrameAroundFixedContentIsOnTheGrid)
{
    struct Case
    {
        QSize content;
        int layoutMargin;
    };
    // With a frame border of 2 pixels a side, the first case needs 203 + 4 + 4 = 211 by 97 + 4 + 4
    // = 105 and must become 220 by 110. The second is on the grid by itself, but the border makes
    // it 204 by 104, so it must become 210 by 110.
    for (const Case& c : {Case{{203, 97}, 2}, Case{{200, 100}, 0}, Case{{1, 1}, 2}, Case{{395, 211}, 3}}) {
        SCOPED_TRACE(testing::Message() << c.content.width() << " x " << c.content.height());
        QFrame frame;
        frame.setFrameStyle(QFrame::WinPanel | QFrame::Raised);
        auto* layout = new GridConstrainedVBoxLayout(&frame);
        // Makes the layout impose its own minimum and maximum size on the frame, which is how the
        // grid reaches the frame's limits.
        layout->setSizeConstraint(QLayout::SetMinAndMaxSize);
        layout->setContentsMargins(c.layoutMargin, c.layoutMargin, c.layoutMargin, c.layoutMargin);
        auto* content = new QWidget(&frame);
        content->setFixedSize(c.content);
        layout->addWidget(content);
        // Applies the size limits now; the frame is never shown and no events are run that would
        // do it later.
        layout->activate();
        // Asks for less than the minimum, so the frame is clamped to its smallest allowed size.
        frame.resize(1, 1);

        const QMargins m = frame.contentsMargins();
        const QSize needed = c.content + QSize(m.left() + m.right() + 2 * c.layoutMargin,
                                               m.top() + m.bottom() + 2 * c.layoutMargin);
        // Fixed content leaves no room to vary, so both limits must round to the same size.
        EXPECT_EQ(frame.minimumSize(), frame.maximumSize());
        EXPECT_EQ(frame.size(), frame.minimumSize());
        EXPECT_EQ(frame.width() % 10, 0) << frame.width();
        EXPECT_EQ(frame.height() % 10, 0) << frame.height();
        // The smallest multiple of 10 that holds the content and margins.
        EXPECT_GE(frame.width(), needed.width());
        EXPECT_LT(frame.width() - needed.width(), 10);
        EXPECT_GE(frame.height(), needed.height());
        EXPECT_LT(frame.height() - needed.height(), 10);
    }
}

TEST(GridConstrainedVBoxLayoutTest, AResizableContentsLimitsAreOnTheGrid)
{
    QFrame frame;
    frame.setFrameStyle(QFrame::WinPanel | QFrame::Raised);
    auto* layout = new GridConstrainedVBoxLayout(&frame);
    layout->setSizeConstraint(QLayout::SetMinAndMaxSize);
    layout->setContentsMargins(2, 2, 2, 2);
    auto* content = new QWidget(&frame);
    // None of these limits is a multiple of 10, and the 2 pixel layout margins alone do not make
    // them so: 53 + 4 = 57 and 307 + 4 = 311.
    content->setMinimumSize(53, 31);
    content->setMaximumSize(307, 199);
    layout->addWidget(content);
    layout->activate();

    for (const QSize& limit : {frame.minimumSize(), frame.maximumSize()}) {
        EXPECT_EQ(limit.width() % 10, 0) << limit.width();
        EXPECT_EQ(limit.height() % 10, 0) << limit.height();
    }
    // Putting the limits on the grid must not collapse them into one fixed size, so the content
    // can still be resized.
    EXPECT_LT(frame.minimumWidth(), frame.maximumWidth());
    EXPECT_LT(frame.minimumHeight(), frame.maximumHeight());
}

} // namespace
