/*
 * Shows a contraption's gates as table cells and writes presses back to the gate properties. The
 * constructor looks up the gates and builds cells and number labels; the cell sizes and the gate
 * icon wait for showEvent, when the layout has given the table its extent. uiUpdated redraws the
 * cells whose gate's change counter differs from the count last seen, so setting the seen counts
 * one behind forces a full redraw. Rebuilding the icon does just that and must therefore be
 * followed by uiUpdated.
 */
#include "Qt/ContraptionEditors/Mixers/MatrixForm.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/PropertyRef.h"
#include "Portable/Property/PropertyTableRep.h"
#include "Qt/AppearanceColours.h"

#include <QtCore/QEvent>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QPixmap>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QTableWidget>

MatrixForm::MatrixForm(QWidget* parent, ContraptionView* view)
    : VLContraptionUiContentWidgetT<Ui_MatrixForm>(parent, view),
      rows_(contraption().audioInletCount()),
      columns_(contraption().audioOutletCount())
{
    // Row i's gates come first, so a gate of row i and column j is found at
    // i x columns + j whatever the matrix's shape.
    gates_.reserve(static_cast<size_t>(rows_ * columns_));
    for (int i = 0; i < rows_; ++i)
        for (int j = 0; j < columns_; ++j) {
            // The names count from 1 while the cells count from 0: row 0, column 2 is Gate_1_3.
            const std::string name = "Gate_" + std::to_string(i + 1) + "_" + std::to_string(j + 1);
            BoolProperty* gate = &PropertyRef<bool>(contraption().propertyTable().rep().findProperty(name)).property();
            gates_.push_back({gate, gate->changeCounter() - 1});
        }

    const QSize frameExtra = gatesTable->frameSize() - gatesTable->size();
    // Room for 17 pixels per cell less one, plus what the frame adds: 16 columns need 271 pixels
    // and the frame's extra width.
    gatesTable->setMinimumSize(17 * columns_ - 1 + frameExtra.width(), 17 * rows_ - 1 + frameExtra.height());
    gatesTable->horizontalHeader()->hide();
    gatesTable->verticalHeader()->hide();
    // The cells take the table's extent at each show, however small: the
    // headers' own minimum (a text line's height, wider still) would make a
    // 16x16 grid outgrow its fixed table and hide its last rows and columns.
    gatesTable->horizontalHeader()->setMinimumSectionSize(1);
    gatesTable->verticalHeader()->setMinimumSectionSize(1);
    gatesTable->setRowCount(rows_);
    gatesTable->setColumnCount(columns_);
    for (int i = 0; i < rows_; ++i)
        for (int j = 0; j < columns_; ++j) {
            auto* item = new QTableWidgetItem(QString());
            // Without the editable flag a double click cannot open a text editor in the cell.
            item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
            gatesTable->setItem(i, j, item);
        }
    connect(gatesTable, &QTableWidget::cellPressed, this, &MatrixForm::gatesTableCellPressed);
    addNumberLabels(rowLabel1, vboxLayout1, this, rows_);
    addNumberLabels(columnLabel1, hboxLayout, this, columns_);
}

void MatrixForm::addNumberLabels(const QLabel* templateLabel, QBoxLayout* layout, QWidget* parent, int count)
{
    // The layout's own count gives the next number, so labels already in the design stay: with 4
    // present and a count of 8, labels 5 to 8 are added. The layout must hold nothing but the
    // labels, as any other item would shift the numbering.
    while (layout->count() < count) {
        auto* label = new QLabel(QString::number(layout->count() + 1), parent);
        label->setAlignment(templateLabel->alignment());
        label->setSizePolicy(templateLabel->sizePolicy());
        layout->addWidget(label);
    }
}

BoolProperty& MatrixForm::gateProperty(int row, int column) const
{
    // Neither index is checked, so callers must pass a cell of the grid. With 8 columns, row 2 and
    // column 3 lead to entry 19.
    return *gates_[static_cast<size_t>(row * columns_ + column)].property;
}

void MatrixForm::showGate(int row, int column, bool on)
{
    if (QTableWidgetItem* item = gatesTable->item(row, column))
        item->setIcon(on ? gateOnIcon_ : QIcon());
}

void MatrixForm::gatesTableCellPressed(int row, int column)
{
    // A press with the right button down asks for the context menu and must not switch the gate as
    // well.
    if (QApplication::mouseButtons() & Qt::RightButton)
        return;
    PropertyRef<bool> gate(&gateProperty(row, column));
    const bool on = !gate.value();
    gate.set(on);
    // The cell changes here directly, without waiting for uiUpdated to compare the counters.
    showGate(row, column, on);
    updateUi();
}

void MatrixForm::uiUpdated()
{
    for (int i = 0; i < rows_; ++i)
        for (int j = 0; j < columns_; ++j) {
            Gate& gate = gates_[static_cast<size_t>(i * columns_ + j)];
            const int32_t counter = gate.property->changeCounter();
            if (counter == gate.seen)
                continue;
            gate.seen = counter;
            showGate(i, j, gate.property->value());
        }
}

ParameterAtPosition MatrixForm::parameterAtPosition(QContextMenuEvent* event)
{
    // rowAt and columnAt expect viewport coordinates, which leave out the table's frame.
    const QPoint inViewport = gatesTable->viewport()->mapFromGlobal(event->globalPos());
    if (gatesTable->viewport()->rect().contains(inViewport)) {
        const int row = gatesTable->rowAt(inViewport.y());
        const int column = gatesTable->columnAt(inViewport.x());
        // rowAt and columnAt return -1 where there is no cell; such a point is left to the base
        // class, like one outside the table.
        if (row >= 0 && row < rows_ && column >= 0 && column < columns_) {
            ParameterAtPosition result;
            result.identity = ControllableParameterSpec(&contraption(), gateProperty(row, column).index());
            result.offersSetValueDialog = false;
            result.found = true;
            return result;
        }
    }
    return VLContraptionUiContentWidgetT<Ui_MatrixForm>::parameterAtPosition(event);
}

QSize MatrixForm::gateIconSize() const
{
    const QRect contents = gatesTable->contentsRect();
    // The icon is smaller than its cell: contents of 160 x 160 with 16 rows and columns make cells
    // of 10 x 10 and icons of 5 x 7.
    return {contents.width() / columns_ - 5, contents.height() / rows_ - 3};
}

void MatrixForm::rebuildGateOnIcon()
{
    const QSize size = gateIconSize();
    // In very small cells the subtraction can reach zero or less, which would make a null pixmap
    // with nothing to show, hence the minimum of 1 x 1.
    QPixmap pixmap(size.expandedTo(QSize(1, 1)));
    pixmap.fill(palette().highlight().color());
    gateOnIcon_ = QIcon(pixmap);
    // The cells still hold the previous icon. Marking each gate as unseen makes the next uiUpdated
    // hand the new one to the cells that are on.
    for (Gate& gate : gates_)
        gate.seen = gate.property->changeCounter() - 1;
}

void MatrixForm::applyGatesTableStyle()
{
    // The colours go into the style sheet as text and do not follow later changes by themselves,
    // so the sheet is composed afresh each time.
    const AppearanceColours* colours = appearanceColoursForWidget(this);
    gatesTable->setStyleSheet(QStringLiteral("background-color:") + colours->colour("SchematicBase").name() +
                              QStringLiteral(";gridline-color: ") + colours->colour("SchematicGrid").name() +
                              QStringLiteral(";"));
}

void MatrixForm::showEvent(QShowEvent* event)
{
    VLContraptionUiContentWidgetT<Ui_MatrixForm>::showEvent(event);
    const QRect contents = gatesTable->contentsRect();
    const int cellWidth = contents.width() / columns_;
    const int cellHeight = contents.height() / rows_;
    // The icon and the icon size are taken from the extent the table has now, so both come before
    // the table is fixed to its new size.
    rebuildGateOnIcon();
    applyGatesTableStyle();
    gatesTable->setIconSize(gateIconSize());
    // Rounding the cells down leaves a rest, which the fixed size trims: 16 columns in a contents
    // width of 170 get cells of 10 and a table 164 wide.
    const QSize fixed(columns_ * cellWidth + 4, rows_ * cellHeight + 4);
    gatesTable->setMinimumSize(fixed);
    gatesTable->setMaximumSize(fixed);
    for (int j = 0; j < columns_; ++j)
        gatesTable->setColumnWidth(j, cellWidth);
    for (int i = 0; i < rows_; ++i)
        gatesTable->setRowHeight(i, cellHeight);
    // The numbers take the cells' pitch, inset by the table's frame and
    // centred in the grid like the table: spread at their own text height
    // instead, those of a 16x16 grid drift a whole row off the gates they
    // name.
    const QRect viewport = gatesTable->viewport()->geometry();
    vboxLayout1->setContentsMargins(0, viewport.top(), 0, viewport.top());
    vboxLayout1->setAlignment(Qt::AlignVCenter);
    for (int i = 0; i < vboxLayout1->count(); ++i)
        if (QWidget* label = vboxLayout1->itemAt(i)->widget())
            label->setFixedHeight(cellHeight);
    hboxLayout->setContentsMargins(viewport.left(), 0, viewport.left(), 0);
    hboxLayout->setAlignment(Qt::AlignHCenter);
    for (int j = 0; j < hboxLayout->count(); ++j)
        if (QWidget* label = hboxLayout->itemAt(j)->widget())
            label->setFixedWidth(cellWidth);
    aboutToUpdateUi();
    uiUpdated();
}

bool MatrixForm::event(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange) {
        // The cell sizes do not depend on the palette, so only the icon, the style sheet and the
        // cells' display are redone. The refresh comes last because it needs the new icon.
        rebuildGateOnIcon();
        applyGatesTableStyle();
        aboutToUpdateUi();
        uiUpdated();
    }
    return VLContraptionUiContentWidgetT<Ui_MatrixForm>::event(event);
}
