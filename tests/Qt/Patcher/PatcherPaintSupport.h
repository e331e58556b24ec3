#pragma once

// Colour arithmetic for the pixel probes of the patcher items: several of
// the schematic colours are translucent and show over what lies below.

#include "Support/AppearanceSchemes.h"

#include <QtGui/QColor>

namespace patchertest {

// A colour drawn over an opaque one.
inline QColor over(const QColor& top, const QColor& below)
{
    const double a = top.alphaF();
    return QColor::fromRgbF(top.redF() * a + below.redF() * (1 - a),
                            top.greenF() * a + below.greenF() * (1 - a),
                            top.blueF() * a + below.blueF() * (1 - a));
}

inline bool near(const QColor& a, const QColor& b)
{
    return colourDistance(a, b) <= 2;
}

} // namespace patchertest
