#pragma once

#include <QPalette>
#include <QString>

class QApplication;

// The app's one dark look, built once for every window: the Fusion style,
// a dark palette (so message boxes, sheets, dialogs, menus, scroll bars and
// plain buttons are dark like the screens), an orange highlight and focus,
// and one style sheet for what a palette cannot say (scroll bars, the focus
// ring). Screens only add their own fixed colours (Palette).
namespace Theme {

QPalette palette();
// The style sheet for the whole application; `extra` (the tab bar's rules)
// is appended.
QString styleSheet(const QString &extra = {});
// Applies the style, palette and style sheet to `app`.
void apply(QApplication &app, const QString &extraStyleSheet = {});

} // namespace Theme
