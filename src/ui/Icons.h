#pragma once

#include <QIcon>
#include <QPalette>

namespace tarvik {

// The icon with the given id from the resources. Glyphs drawn in "currentColor" take the
// palette's text colour, so they stay legible on light and dark themes alike; the sizes a
// window needs are rendered from the vector drawing, sharp at any scale.
QIcon themedIcon(int id, const QPalette& palette);

} // namespace tarvik
