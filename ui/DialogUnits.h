#pragma once

#include <QRect>

// Dialog templates are laid out in dialog units of the 8-point dialog font: a horizontal unit is a
// quarter of its average character width (6 pixels), a vertical unit an eighth of its height (13
// pixels). Edges are converted one by one and rounded, so neighbouring controls stay flush.
inline int DialogUnitsToPixelsX(int units)
{
    return (units * 6 + 2) / 4;
}

inline int DialogUnitsToPixelsY(int units)
{
    return (units * 13 + 4) / 8;
}

inline QRect DialogRect(int x, int y, int width, int height)
{
    const int left = DialogUnitsToPixelsX(x);
    const int top = DialogUnitsToPixelsY(y);
    return QRect(left, top, DialogUnitsToPixelsX(x + width) - left, DialogUnitsToPixelsY(y + height) - top);
}
