#pragma once
// Colours the tree and the grid share when they draw their items themselves.
#include <QColor>
#include <QPalette>
#include <QStyleOption>

namespace corvana::gui {

// A blue that reads well on the given background: pure blue on light ones, a light blue on
// dark ones.
inline QColor ReadableBlue(const QColor& background) {
  return background.lightness() < 128 ? QColor(120, 170, 255) : QColor(0, 0, 255);
}

// A desktop theme with dark backgrounds.
inline bool IsDarkBase(const QPalette& palette) {
  return palette.color(QPalette::Base).lightness() < 128;
}

// A link's colour: the specified blue on light backgrounds, the theme's link colour on dark
// ones (where a dark blue could not be read).
inline QColor LinkColor(const QPalette& palette) {
  return palette.color(QPalette::Window).lightness() < 128 ? palette.color(QPalette::Link)
                                                           : QColor(Qt::blue);
}

// The palette group an item is drawn with.
inline QPalette::ColorGroup ColorGroupOf(const QStyleOption& option) {
  if (!(option.state & QStyle::State_Enabled)) return QPalette::Disabled;
  return (option.state & QStyle::State_Active) ? QPalette::Active : QPalette::Inactive;
}

}  // namespace corvana::gui
