// The pictures people look at: a table with row buttons, the parameter menu,
// a rhythmic-unit chooser and the MIDI message groups of a range parameter,
// in both colour schemes.

#include "Qt/SharedUI/VLChoosers.h"
#include "Qt/SharedUI/VLItemsAndWidgetsTableView.h"
#include "Qt/SharedUI/VLMidiLearn.h"
#include "Qt/SharedUI/VLMidiMessageGroup.h"
#include "Qt/SharedUI/VLParameterContextMenuFactory.h"

#include "Portable/Application/ParameterDialogs/MidiParameterControlDialogFacade.h"
#include "Portable/Application/ParameterDialogs/ParameterDialogsTestSupport.h"
#include "Support/AppearanceSchemes.h"

#include <QtCore/QDir>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

namespace {

using namespace dialogtest;

// Renders four pieces of the shared user interface in the dark and the light colour scheme and
// saves each as a PNG for people to look at. The automatic checks are coarse: enough different
// colours to rule out a blank picture, a successful save and one group title. SlotsTable supplies
// the row buttons of the first picture and enables them by the drag flag of the row's item. Each
// pass builds its widgets after the scheme is set, and cleans the menu target and the MIDI mapping
// up again, because the factory and the contraption are shared by both passes.
class SlotsTable : public VLItemsAndWidgetsTableView
{
public:
    // Room for two buttons of 40 pixels side by side.
    int fixedColumnWidth(int) const override { return 80; }

protected:
    void createRowWidgets(QWidget** widgets, int widgetCount, QWidget* parent, int row, int column, int,
                          int height) override
    {
        const char* texts[] = {"Open", "Clear"};
        for (int i = 0; i < widgetCount; ++i) {
            // The parent owns the button; the array merely tells the table which widgets belong to
            // the row.
            auto* button = new QToolButton(parent);
            button->setText(QString::fromLatin1(texts[i % 2]));
            button->resize(40, height);
            widgets[i] = button;
        }
        // New buttons get their enabled state at once, by the same rule as later updates.
        updateRowWidgets(widgets, widgetCount, row, column);
    }
    void updateRowWidgets(QWidget** widgets, int widgetCount, int row, int) override
    {
        for (int i = 0; i < widgetCount; ++i)
            widgets[i]->setEnabled(isItemDragEnabled(row, 0));
    }
};

class SharedUiGalleryTest : public DocumentFixture
{
};

TEST_F(SharedUiGalleryTest, Gallery)
{
    KindsSP& kinds = make<KindsSP>("Kinds", "Kinds 1");
    const QString folder = QStringLiteral(VELMORA_GALLERY_DIR "/shared-ui");
    // Fatal, since no picture could be saved without the folder. mkpath also succeeds when the
    // folder is already there.
    ASSERT_TRUE(QDir().mkpath(folder));
    for (int scheme : {AppearanceSettings::DARK_COLOUR_SCHEME, AppearanceSettings::LIGHT_COLOUR_SCHEME}) {
        useColourScheme(scheme);
        const QString suffix = QStringLiteral("-%1.png").arg(QString::fromLatin1(schemeName(scheme)));

        QStandardItemModel model(20, 1);
        for (int r = 0; r < model.rowCount(); ++r) {
            // Every third slot is empty: rows 2, 5, 8 and so on get no text and no drag flag, so
            // their buttons come out grey next to the enabled ones.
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
        // Tall enough for 8 of the 20 rows, plus the frame at top and bottom, so the table has
        // more rows than it can show.
        table.resize(420, 8 * table.rowHeight() + 2 * table.frameWidth());
        table.show();
        // Lets the pending layout and paint events run before the picture is taken.
        QApplication::processEvents();
        const QImage tablePicture = table.grab().toImage();
        EXPECT_GT(colourCount(tablePicture), 8);
        EXPECT_TRUE(tablePicture.save(folder + QStringLiteral("/table") + suffix));

        VLParameterContextMenuFactory& factory = VLParameterContextMenuFactory::instance();
        QMenu* menu = factory.createMenu(&table);
        // Quick-mapping is refused so that the picture also contains a greyed item.
        factory.setTarget(&table, ControllableParameterSpec(&kinds, kCutoff), true, true, false);
        // The menu is never popped up, so it has to be given its size by hand before the grab.
        menu->adjustSize();
        const QImage menuPicture = menu->grab().toImage();
        // The factory outlives the table, which is destroyed at the end of the pass.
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

        // The band mapped to two controllers, centre and width.
        MidiParameterControlDialogFacade facade(&kinds, kBand);
        // The primary message has to be set first, because the next call reads it back from the
        // facade and passes it on.
        facade.setEditedPrimarySpec(MidiMessageSpec(2, 0, MidiMessageSpec::controlChange7Bit, 74));
        facade.setMessageSpecs(MidiMessageSpec(2, 0, MidiMessageSpec::noteVelocity, 60), facade.editedPrimarySpec(), 1);
        facade.loadFromController();
        QWidget form;
        auto* layout = new QVBoxLayout(&form);
        auto* rangeModeLabel = new QLabel(QStringLiteral("Range Mode:"), &form);
        auto* rangeModeComboBox = new QComboBox(&form);
        // The position of an entry is its range mode, so this order has to match the numbers the
        // facade uses: mode 1, set above, is "Center / Width".
        rangeModeComboBox->addItems({QStringLiteral("Minimum / Maximum"), QStringLiteral("Center / Width"),
                                     QStringLiteral("Minimum / Width"), QStringLiteral("Maximum / Width")});
        auto* primary = new VLMidiMessageGroup(&form);
        auto* secondary = new VLMidiMessageGroup(&form);
        // The list type is spelled out because the four pointers have different classes.
        for (QWidget* w : std::initializer_list<QWidget*>{rangeModeLabel, rangeModeComboBox, primary, secondary})
            layout->addWidget(w);
        {
            MidiParameterControlWidgetsAdapter adapter(rangeModeLabel, rangeModeComboBox, primary->widgets(),
                                                       secondary->widgets());
            adapter.setDialogFacade(&facade);
            adapter.updateFromDialogFacade();
            // Sized after the adapter has filled the form, so that the titles and visible widgets
            // it has set count towards the size hint.
            form.resize(form.sizeHint());
            form.show();
            QApplication::processEvents();
            EXPECT_EQ(primary->title(), "MIDI Control Source (Center) ");
            const QImage midiPicture = form.grab().toImage();
            EXPECT_GT(colourCount(midiPicture), 8);
            EXPECT_TRUE(midiPicture.save(folder + QStringLiteral("/midi-message-groups") + suffix));
            // The facade is used again below, so the adapter gives it up before the block ends.
            adapter.releaseDialogFacade();
        }
        // Two empty messages take the mapping away, so the second colour scheme starts from the
        // same unmapped parameter as the first.
        facade.setMessageSpecs(MidiMessageSpec(), MidiMessageSpec(), 0);
    }
}

} // namespace
