#pragma once

#include "Qt/ContraptionEditors/VLContraptionEditorContentWidget.h"

#include "ui_MatrixForm.h"

#include <QtGui/QIcon>

#include <cstdint>
#include <vector>

#include "Portable/Property/PropertyT.h"
class QBoxLayout;
class QLabel;

// The editor of the gate matrices (4x4, 8x8, 16x16): a grid of cells, rows
// for the inlets and columns for the outlets, each the gate "Gate_<in>_<out>";
// a press on a cell switches its gate. One designed 4x4 form serves every
// size: the constructor sizes the grid and adds the row and column numbers.
// The cells take their size from the space the layout gives the table at each
// show; a palette change recolours them. GUI thread.
class MatrixForm : public VLContraptionUiContentWidgetT<Ui_MatrixForm>
{
    Q_OBJECT

public:
    MatrixForm(QWidget* parent, ContraptionView* view);

    void uiUpdated() override;
    ParameterAtPosition parameterAtPosition(QContextMenuEvent* event) override;

    int rowCount() const { return rows_; }
    int columnCount() const { return columns_; }
    // The gate of row and column, both from 0.
    BoolProperty& gateProperty(int row, int column) const;
    const QIcon& gateOnIcon() const { return gateOnIcon_; }

    // Extends layout's labels to count, each new one numbered and aligned
    // like the template.
    static void addNumberLabels(const QLabel* templateLabel, QBoxLayout* layout, QWidget* parent, int count);

public slots:
    void gatesTableCellPressed(int row, int column);

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct Gate
    {
        BoolProperty* property;
        int32_t seen;
    };

    QSize gateIconSize() const;
    void rebuildGateOnIcon();
    void applyGatesTableStyle();
    void showGate(int row, int column, bool on);

    QIcon gateOnIcon_;
    int rows_;
    int columns_;
    std::vector<Gate> gates_;
};
