// The contraption palette filled from the program's real contraption
// factory: its categories and their order, the natural order of names,
// builders added at run time (a later one of the same name wins), the
// expansion text and its round trip, the double-click, the context menu,
// and the drag picture at the patcher's zoom.

#include "PatcherTestSupport.h"

#include "Portable/Foundation/Constructor.h"
#include "Qt/Patcher/ContraptionTreeWidget.h"
#include "Qt/Patcher/PatcherWidget.h"

#include <QtCore/QTimer>
#include <QtGui/QContextMenuEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>

namespace patchertest {
namespace {

TEST(PaletteNaturalOrder, FirstDigitRunsCompareAsNumbers)
{
    struct Case
    {
        const char* a;
        const char* b;
        bool aFirst;
    };
    const Case cases[] = {
        {"AuxIn2", "AuxIn10", true},
        {"AuxIn10", "AuxIn2", false},
        {"16x16Matrix", "4x4Matrix", true},
        {"4x4Matrix", "16x16Matrix", false},
        {"Chorus", "Delay", true},
        {"delay", "Chorus", false},
        {"Gain", "Gain2", true},   // no digits counts as 0
        {"Gain2", "Gain2", false}, // equal: neither first
        {"Mix3b", "Mix3a", false}, // rests differ: the number is not looked at
        {"MidiIn8", "MidiOut1", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(naturalNameLess(QString::fromLatin1(c.a), QString::fromLatin1(c.b)), c.aFirst);
    }
}

// A builder registered for the length of a test, as a plug-in rescan adds
// them.
class TemporaryBuilder
{
public:
    explicit TemporaryBuilder(const char* fullName) : builder_(fullName), registration_(&builder_) {}
    ~TemporaryBuilder() { Factory<SignalProcessor>::unregisterBuilder(builder_.shortName(), &registration_); }
    int32_t index() const { return registration_.index; }

private:
    ConstructorImpl<SignalProcessor, editingtest::PinBoxSP<1, 1, 0, 0>> builder_;
    BuilderRegistration<SignalProcessor> registration_;
};

class PaletteFixture : public ::testing::Test
{
protected:
    PaletteFixture() : tree_(&widget_, document_) { tree_.resize(300, 600); }

    QStringList topLevelTexts() const
    {
        QStringList texts;
        for (int i = 0; i < tree_.topLevelItemCount(); ++i)
            texts << tree_.topLevelItem(i)->text(0);
        return texts;
    }
    QTreeWidgetItem* category(const QString& text) const
    {
        for (int i = 0; i < tree_.topLevelItemCount(); ++i)
            if (tree_.topLevelItem(i)->text(0) == text)
                return tree_.topLevelItem(i);
        return nullptr;
    }
    static QStringList childTexts(const QTreeWidgetItem* item)
    {
        QStringList texts;
        for (int i = 0; i < item->childCount(); ++i)
            texts << item->child(i)->text(0);
        return texts;
    }

    VLDocument document_;
    PatcherWidget widget_;
    ContraptionTreeWidget tree_;
};

using PaletteFill = PaletteFixture;

TEST_F(PaletteFill, TheFixedCategoriesComeFirstAndEmptyOptionalOnesGo)
{
    tree_.populate();
    const QStringList fixed{"Input / Output", "Signal Generators", "Effects", "Filters", "Dynamics",
                            "Mixers",         "Buses"};
    const QStringList texts = topLevelTexts();
    ASSERT_GE(texts.size(), fixed.size());
    EXPECT_EQ(texts.mid(0, fixed.size()), fixed);
    EXPECT_FALSE(texts.contains("Beta"));
    EXPECT_FALSE(texts.contains("VST Plugins"));
    for (int i = 0; i < tree_.topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = tree_.topLevelItem(i);
        EXPECT_EQ(item->type(), ContraptionTreeWidget::kCategoryItemType);
        EXPECT_EQ(item->flags(), Qt::ItemIsEnabled);
        EXPECT_TRUE(item->isExpanded()) << item->text(0).toStdString();
    }
    // Every builder has its item, carrying its index.
    QTreeWidgetItem* generators = category("Signal Generators");
    ASSERT_NE(generators, nullptr);
    const QList<QTreeWidgetItem*> testGen = tree_.findItems("TestGen", Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_EQ(testGen.size(), 1);
    EXPECT_EQ(testGen.front()->parent(), generators);
    EXPECT_EQ(testGen.front()->data(0, Qt::UserRole).toInt(), Factory<SignalProcessor>::indexOf("TestGen"));
    EXPECT_EQ(testGen.front()->flags(), Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsEnabled);
}

TEST_F(PaletteFill, NumberedNamesFollowTheirNumbers)
{
    tree_.populate();
    QTreeWidgetItem* io = category("Input / Output");
    ASSERT_NE(io, nullptr);
    // The auxiliary inputs and outputs live in sub-categories or the
    // category itself; either way 2 comes before 10.
    const QList<QTreeWidgetItem*> aux2 = tree_.findItems("AuxIn2", Qt::MatchExactly | Qt::MatchRecursive);
    const QList<QTreeWidgetItem*> aux10 = tree_.findItems("AuxIn10", Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_EQ(aux2.size(), 1);
    ASSERT_EQ(aux10.size(), 1);
    ASSERT_EQ(aux2.front()->parent(), aux10.front()->parent());
    QTreeWidgetItem* level = aux2.front()->parent();
    EXPECT_LT(level->indexOfChild(aux2.front()), level->indexOfChild(aux10.front()));
    EXPECT_EQ(level->childCount(), 127);
    for (int i = 0; i + 1 < level->childCount(); ++i)
        EXPECT_EQ(level->child(i)->text(0), QStringLiteral("AuxIn%1").arg(i + 1));
    const QList<QTreeWidgetItem*> m16 = tree_.findItems("16x16Matrix", Qt::MatchExactly | Qt::MatchRecursive);
    const QList<QTreeWidgetItem*> m4 = tree_.findItems("4x4Matrix", Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_EQ(m16.size(), 1);
    ASSERT_EQ(m4.size(), 1);
    ASSERT_EQ(m16.front()->parent(), category("Mixers"));
    ASSERT_EQ(m4.front()->parent(), category("Mixers"));
    EXPECT_LT(category("Mixers")->indexOfChild(m16.front()), category("Mixers")->indexOfChild(m4.front()));
}

TEST_F(PaletteFill, BuildersAddedLaterFindTheirPlaces)
{
    TemporaryBuilder beta("Beta.PaletteProbe");
    TemporaryBuilder plugin("VST Plugins.Vendor.PaletteProbePlugin?type=vst");
    TemporaryBuilder zeta("Zeta.PaletteProbeZ");
    TemporaryBuilder subFirst("Filters.Zzz Sub.PaletteProbeSub");
    TemporaryBuilder subSecond("Filters.Aaa Sub.PaletteProbeSub2");
    TemporaryBuilder sameA("Filters.PaletteSame?a");
    TemporaryBuilder sameB("Filters.PaletteSame?b");
    tree_.populate();
    const QStringList texts = topLevelTexts();
    EXPECT_EQ(texts.indexOf("Beta"), 7);
    EXPECT_EQ(texts.indexOf("VST Plugins"), 8);
    // A new category goes after all others (the test programs bring
    // categories of their own too).
    EXPECT_EQ(texts.back(), "Zeta");

    QTreeWidgetItem* plugins = category("VST Plugins");
    ASSERT_NE(plugins, nullptr);
    ASSERT_EQ(plugins->childCount(), 1);
    EXPECT_EQ(plugins->child(0)->text(0), "Vendor");
    EXPECT_FALSE(plugins->child(0)->isExpanded());
    ASSERT_EQ(plugins->child(0)->childCount(), 1);
    EXPECT_EQ(plugins->child(0)->child(0)->text(0), "PaletteProbePlugin");

    // Sub-categories first, in alphabetical order.
    QTreeWidgetItem* filters = category("Filters");
    ASSERT_NE(filters, nullptr);
    EXPECT_EQ(childTexts(filters).mid(0, 2), (QStringList{"Aaa Sub", "Zzz Sub"}));
    EXPECT_EQ(filters->child(2)->type(), ContraptionTreeWidget::kContraptionItemType);

    // One item for the display name, the later builder's.
    const QList<QTreeWidgetItem*> same = tree_.findItems("PaletteSame", Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_EQ(same.size(), 1);
    EXPECT_EQ(same.front()->data(0, Qt::UserRole).toInt(), sameB.index());
}

// The stored text names the expanded categories; restoring expands each
// one whose name occurs anywhere in it, sub-categories included.
TEST_F(PaletteFill, ExpansionTextRoundTripsAndMatchesSubstrings)
{
    TemporaryBuilder sub("Effects.Out.PaletteProbeSub");
    TemporaryBuilder other("Effects.Outer.PaletteProbeOuter");
    tree_.populate();
    // Top-level categories start expanded, sub-categories collapsed.
    EXPECT_EQ(tree_.expandedCategoriesText(), (topLevelTexts().join(';') + ';').toLatin1());

    struct Case
    {
        const char* stored;
        QStringList expanded;
    };
    const Case cases[] = {
        {"", {}},
        {"Effects;Out;", {"Effects", "Out"}},
        // "Out" occurs inside "Input / Output" and inside "Outer": expanded
        // too, whether its parent is or not.
        {"Input / Output;Effects;", {"Input / Output", "Effects", "Out"}},
        {"Mixers;Outer;", {"Out", "Outer", "Mixers"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        tree_.restoreExpandedCategories(QByteArray(c.stored));
        QStringList expanded;
        for (QTreeWidgetItemIterator it(&tree_); *it != nullptr; ++it)
            if ((*it)->childCount() > 0 && (*it)->isExpanded())
                expanded << (*it)->text(0);
        EXPECT_EQ(expanded, c.expanded);
        const QByteArray again = tree_.expandedCategoriesText();
        tree_.restoreExpandedCategories(again);
        EXPECT_EQ(tree_.expandedCategoriesText(), again);
    }
}

using PaletteActions = PaletteFixture;

TEST_F(PaletteActions, ADoubleClickOnACategoryTogglesItAndCreatesNothing)
{
    tree_.populate();
    tree_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree_));
    QTreeWidgetItem* mixers = category("Mixers");
    ASSERT_NE(mixers, nullptr);
    tree_.setCurrentItem(mixers);
    const QPoint at = tree_.visualItemRect(mixers).center();
    ASSERT_TRUE(mixers->isExpanded());
    // A double-click follows a click on the same place.
    QTest::mouseClick(tree_.viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(tree_.viewport(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_FALSE(mixers->isExpanded());
    EXPECT_TRUE(document_.patch().graph().nodes().empty());
    EXPECT_EQ(document_.undoHistory().undoStackSize(), 0u);

    // On a contraption: one is created, unless the patch can hold no more.
    QTreeWidgetItem* soundOut = tree_.findItems("SoundOut", Qt::MatchExactly | Qt::MatchRecursive).front();
    tree_.scrollToItem(soundOut);
    tree_.setCurrentItem(soundOut);
    for (int round = 0; round < 2; ++round) {
        QTest::mouseClick(tree_.viewport(), Qt::LeftButton, Qt::NoModifier, tree_.visualItemRect(soundOut).center());
        QTest::mouseDClick(tree_.viewport(), Qt::LeftButton, Qt::NoModifier,
                           tree_.visualItemRect(soundOut).center());
        EXPECT_EQ(document_.patch().graph().nodes().size(), 1u);
    }
    EXPECT_EQ(document_.undoHistory().undoVerbName(), "Create Contraption");
}

TEST_F(PaletteActions, TheContextMenuOfACategoryListsOnlyTheTreesActions)
{
    tree_.populate();
    auto* refresh = new QAction(QStringLiteral("Refresh Plugins List"), &tree_);
    tree_.addAction(refresh);
    tree_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree_));
    struct Case
    {
        const char* item;
        QStringList texts;
    };
    const Case cases[] = {{"Effects", {"Refresh Plugins List"}},
                          {"TestGen", {"Create Contraption", "Help", "", "Refresh Plugins List"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        QTreeWidgetItem* item = tree_.findItems(c.item, Qt::MatchExactly | Qt::MatchRecursive).front();
        tree_.scrollToItem(item);
        tree_.setCurrentItem(item);
        const QPoint at = tree_.visualItemRect(item).center();
        QStringList shown;
        QTimer::singleShot(0, &tree_, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_NE(menu, nullptr);
            for (QAction* action : menu->actions())
                shown << action->text();
            menu->close();
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, tree_.viewport()->mapToGlobal(at));
        QApplication::sendEvent(tree_.viewport(), &event);
        EXPECT_EQ(shown, c.texts);
    }
}

// A plug-in rescan may run while the context menu is open (its shortcut
// works over menus) and renumber the builders: the entry chosen afterwards
// still means the builder that was right-clicked, and a builder the rescan
// dropped creates nothing.
TEST_F(PaletteActions, TheContextMenuOutlivesARescanUnderIt)
{
    struct Case
    {
        const char* clicked;
        const char* created; // nothing when null
    };
    const Case cases[] = {{"PaletteStaysB", "PaletteStaysB"}, {"PaletteGoneA", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clicked);
        VLDocument document;
        ContraptionTreeWidget tree(&widget_, document);
        tree.resize(300, 600);
        tree.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree));
        auto gone = std::make_unique<TemporaryBuilder>("Effects.PaletteGoneA");
        TemporaryBuilder staysB("Effects.PaletteStaysB");
        TemporaryBuilder staysC("Effects.PaletteStaysC");
        tree.populate();
        QTreeWidgetItem* item = tree.findItems(c.clicked, Qt::MatchExactly | Qt::MatchRecursive).front();
        tree.scrollToItem(item);
        tree.setCurrentItem(item);
        const QPoint at = tree.visualItemRect(item).center();
        bool chosen = false;
        QTimer::singleShot(0, &tree, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_NE(menu, nullptr);
            gone.reset();
            tree.populate();
            for (QAction* action : menu->actions())
                if (action->text() == QStringLiteral("Create Contraption")) {
                    chosen = true;
                    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
                    return;
                }
            menu->hide();
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, tree.viewport()->mapToGlobal(at));
        QApplication::sendEvent(tree.viewport(), &event);
        ASSERT_TRUE(chosen);
        std::vector<std::string> names;
        for (const ProcessingNode* node : document.patch().graph().nodes())
            names.push_back(node->contraption()->name());
        if (c.created == nullptr) {
            EXPECT_TRUE(names.empty());
        } else {
            ASSERT_EQ(names.size(), 1u);
            EXPECT_NE(names.front().find(c.created), std::string::npos) << names.front();
        }
    }
}

// The picture is the node at the patcher's zoom: twice the size at scale
// 2, with the hot spot scaled alike and lying 32 units right of the node's
// origin.
TEST_F(PaletteActions, TheDragPictureFollowsThePatchersZoom)
{
    NewContraptionSpec spec{"TestGen1", 0, 1, 0, 0};
    const ContraptionTreeWidget::DragPicture one = tree_.dragPicture(spec);
    widget_.setTransform(QTransform::fromScale(2, 2));
    const ContraptionTreeWidget::DragPicture two = tree_.dragPicture(spec);
    ASSERT_FALSE(one.pixmap.isNull());
    EXPECT_NEAR(two.pixmap.width(), 2 * one.pixmap.width(), 1);
    EXPECT_NEAR(two.pixmap.height(), 2 * one.pixmap.height(), 1);
    EXPECT_NEAR(two.hotSpot.x(), 2 * one.hotSpot.x(), 1);
    EXPECT_NEAR(two.hotSpot.y(), 2 * one.hotSpot.y(), 1);
    // 32 units from the origin, which is 1 unit inside the picture's edge
    // (the source rectangle grows by 1) plus the ports' reach to the left.
    EXPECT_GT(one.hotSpot.x(), 32);
    // Transparent around the node, painted in it.
    const QImage image = one.pixmap.toImage();
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    EXPECT_GT(qAlpha(image.pixel(one.hotSpot.x(), one.hotSpot.y() + 4)), 0);
    // The private scene leaves nothing behind.
    EXPECT_TRUE(tree_.findChildren<PatcherScene*>().front()->nodes().empty());
}

} // namespace
} // namespace patchertest
