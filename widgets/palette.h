#pragma once

#include <QColor>
#include <QPalette>
#include <QWidget>

// The app's few fixed colours, in one place so every screen paints the same
// orange and greys. Buttons that are "on" use highlightOrange, and the player
// screen decides what a press means from a button's tint, so these values
// must be compared exactly (QColor ==), never approximately.
namespace Palette {

// Selected tab titles, cursor bar, borders, buttons that are on.
inline constexpr QColor highlightOrange{255, 149, 0};
// Tab bars and panel backgrounds.
inline constexpr QColor panelGrey{20, 20, 20};
// Panels of the feeds screen.
inline constexpr QColor black{0, 0, 0};
// Light text on the dark status bar.
inline constexpr QColor lightStatusText{255, 255, 255};
// The neutral grey of buttons that are off.
inline constexpr QColor standardGray{0x8E, 0x8E, 0x93};
inline constexpr QColor clear{0, 0, 0, 0};

// Paints `widget`'s own background (and a list's base) in `color`.
inline void fillBackground(QWidget *widget, const QColor &color)
{
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    palette.setColor(QPalette::Base, color);
    widget->setPalette(palette);
}

} // namespace Palette
