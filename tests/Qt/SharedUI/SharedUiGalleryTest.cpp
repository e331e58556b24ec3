// The pictures people look at: a table with row buttons, the parameter menu
// and a rhythmic-unit chooser, in both colour schemes.

#include "Qt/SharedUI/VLChoosers.h"
#include "Qt/SharedUI/VLItemsAndWidgetsTableView.h"
#include "Qt/SharedUI/VLParameterContextMenuFactory.h"

#include "Portable/Application/ParameterDialogs/ParameterDialogsTestSupport.h"
#include "Support/AppearanceSchemes.h"

#include <QtCore/QDir>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

#include <set>

namespace {

using namespace dialogtest;

class SlotsTable : public VLItemsAndWidgetsTableView
{
public:
    int fixedColumnWidth(int) const override { return 80; }

protected:
    void createRowWidgets(QWidget** widgets, int widgetCount, QWidget* parent, int row, int column, int,
                          int height) override
    {
        const char* texts[] = {"Open", "Clear"};
        for (int i = 0; i < widgetCount; ++i) {
            auto* button = new QToolButton(parent);
            button->setText(QString::fromLatin1(texts[i % 2]));
            button->resize(40, height);
            widgets[i] = button;
        }
        updateRowWidgets(widgets, widgetCount, row, column);
    }
    void updateRowWidgets(QWidget** widgets, int widgetCount, int row, int) override
    {
        for (int i = 0; i < widgetCount; ++i)
            widgets[i]->setEnabled(isItemDragEnabled(row, 0));
    }
};

// A picture of one flat colour shows nothing was drawn.
int colourCount(const QImage& image)
{
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            colours.insert(image.pixel(x, y));
    return static_cast<int>(colours.size());
}

class SharedUiGalleryTest : public DocumentFixture
{
};

TEST_F(SharedUiGalleryTest, Gallery)
{
    KindsSP& kinds = make<KindsSP>("Kinds", "Kinds 1");
    const QString folder = QStringLiteral(VELMORA_GALLERY_DIR "/shared-ui");
    ASSERT_TRUE(QDir().mkpath(folder));
    for (int scheme : {AppearanceSettings::DARK_COLOUR_SCHEME, AppearanceSettings::LIGHT_COLOUR_SCHEME}) {
        useColourScheme(scheme);
        const QString suffix = QStringLiteral("-%1.png").arg(QString::fromLatin1(schemeName(scheme)));

        QStandardItemModel model(20, 1);
        for (int r = 0; r < model.rowCount(); ++r) {
            auto* item = new QStandardItem(r % 3 == 2 ? QString()
                                                      : QStringLiteral("/home/user/Music/Sets/Evening/slot %1 with a long name.vls")
                                                            .arg(r + 1));
            item->setDragEnabled(r % 3 != 2);
            model.setItem(r, 0, item);
        }
        SlotsTable table;
        table.setModel(&model);
        table.setColumnDisplayMode(0, VLItemsAndWidgetsTableView::ItemList, 2,
                                   VLItemsAndWidgetsTableView::FilePathText | VLItemsAndWidgetsTableView::StretchSection);
        table.resize(420, 8 * table.rowHeight() + 2 * table.frameWidth());
        table.show();
        QApplication::processEvents();
        const QImage tablePicture = table.grab().toImage();
        EXPECT_GT(colourCount(tablePicture), 8);
        EXPECT_TRUE(tablePicture.save(folder + QStringLiteral("/table") + suffix));

        VLParameterContextMenuFactory& factory = VLParameterContextMenuFactory::instance();
        QMenu* menu = factory.createMenu(&table);
        factory.setTarget(&table, ControllableParameterSpec(&kinds, kCutoff), true, true, false);
        menu->adjustSize();
        const QImage menuPicture = menu->grab().toImage();
        factory.resetTarget();
        EXPECT_GT(colourCount(menuPicture), 8);
        EXPECT_TRUE(menuPicture.save(folder + QStringLiteral("/parameter-menu") + suffix));

        RhythmicUnitPool units;
        units.addStandardUnits();
        QComboBox comboBox;
        fillGridLinesComboBox(&comboBox, units);
        selectRhythmicUnitComboBoxItem(&comboBox, units.rhythmicUnit(1, 8, 3, 2));
        comboBox.resize(comboBox.sizeHint());
        const QImage comboPicture = comboBox.grab().toImage();
        EXPECT_GT(colourCount(comboPicture), 4);
        EXPECT_TRUE(comboPicture.save(folder + QStringLiteral("/rhythmic-unit-chooser") + suffix));
    }
}

} // namespace
