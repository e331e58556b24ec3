#pragma once

#include <QtWidgets/QVBoxLayout>

// A vertical layout whose minimum and maximum sizes, together with its
// parent widget's contents margins, are whole multiples of the editors'
// 10-pixel grid. With QLayout::SetMinAndMaxSize an editor frame whose content
// has a fixed size is therefore always a whole number of grid steps wide and
// high, and stays on the grid while it is resized. GUI thread.
class GridConstrainedVBoxLayout : public QVBoxLayout
{
    Q_OBJECT

public:
    using QVBoxLayout::QVBoxLayout;

    QSize minimumSize() const override;
    QSize maximumSize() const override;

private:
    QSize onGrid(QSize size) const;
};
