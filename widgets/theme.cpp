/*
 * Builds the application's dark look in three pieces: a palette, a style sheet, and the call that
 * installs both with the Fusion style. apply() is the entry point. It sets the style first, then
 * the palette, then the sheet from styleSheet(), which fills its %1 markers with the orange
 * highlight and appends the caller's extra rules. palette() and styleSheet() build fresh values on
 * each call and keep no state.
 */
#include "widgets/theme.h"

#include "widgets/palette.h"

#include <QApplication>
#include <QStyleFactory>

namespace Theme {

// Roles not set here keep the values of a default-constructed QPalette. One orange serves
// highlight, bright text and both link roles, so changing Palette::highlightOrange moves selection
// and links together.
QPalette palette()
{
    const QColor window(28, 28, 30);
    const QColor base(18, 18, 18);
    const QColor button(44, 44, 46);
    const QColor text(Qt::white);
    const QColor dimText(142, 142, 147);

    QPalette p;
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Palette::highlightOrange);
    p.setColor(QPalette::Highlight, Palette::highlightOrange);
    p.setColor(QPalette::HighlightedText, Qt::black);
    p.setColor(QPalette::Link, Palette::highlightOrange);
    p.setColor(QPalette::LinkVisited, Palette::highlightOrange);
    p.setColor(QPalette::ToolTipBase, button);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, dimText);
    p.setColor(QPalette::Light, QColor(72, 72, 74));
    p.setColor(QPalette::Midlight, QColor(58, 58, 60));
    p.setColor(QPalette::Mid, QColor(44, 44, 46));
    p.setColor(QPalette::Dark, QColor(14, 14, 14));
    p.setColor(QPalette::Shadow, Qt::black);
    // Only these three text roles get a Disabled colour. Every other role above is set without a
    // group, which sets it for all colour groups alike.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, QColor(99, 99, 102));
    return p;
}

QString styleSheet(const QString &extra)
{
    // name() gives the #rrggbb form a style sheet accepts. Both %1 markers below take this one
    // value, since arg() replaces every occurrence of the lowest-numbered marker.
    const QString orange = QColor(Palette::highlightOrange).name();
    // `extra` is appended after arg() has run, so any % signs in it stay as they are. Its rules
    // come last, so they win over rules above of equal specificity.
    return QStringLiteral(
               // Thin dark scroll bars instead of the light grey trough.
               "QScrollBar:vertical { background: transparent; width: 10px; margin: 0; }"
               "QScrollBar:horizontal { background: transparent; height: 10px; margin: 0; }"
               "QScrollBar::handle { background: #48484a; border-radius: 4px; min-height: 24px; min-width: 24px; }"
               "QScrollBar::handle:hover { background: #636366; }"
               "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }"
               "QScrollBar::add-page, QScrollBar::sub-page { background: none; }"
               // Dialog and message-box buttons: dark, with a clear orange ring
               // when they have the keyboard focus.
               "QDialog QPushButton, QMessageBox QPushButton, QPushButton#refreshBrowserButton {"
               " background: #2c2c2e; color: white; border: 1px solid #48484a; border-radius: 6px;"
               " padding: 5px 14px; }"
               "QDialog QPushButton:focus, QMessageBox QPushButton:focus, QPushButton#refreshBrowserButton:focus {"
               " border: 2px solid %1; }"
               "QDialog QPushButton:pressed, QMessageBox QPushButton:pressed { background: #3a3a3c; }"
               "QLineEdit, QComboBox, QSpinBox, QDoubleSpinBox { background: #121212; color: white;"
               " border: 1px solid #48484a; border-radius: 4px; padding: 3px; }"
               "QLineEdit:focus, QComboBox:focus, QSpinBox:focus, QDoubleSpinBox:focus { border: 2px solid %1; }"
               "QToolTip { background: #2c2c2e; color: white; border: 1px solid #48484a; }")
               .arg(orange)
        + extra;
}

void apply(QApplication &app, const QString &extraStyleSheet)
{
    // create() returns null when the style is not available; the current style then stays, and the
    // palette and sheet are still applied. The palette must be set after the style, because
    // setting a style resets the application palette.
    if (QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
    QApplication::setPalette(palette());
    // Set on the application, the sheet reaches every widget, including dialogs and message boxes
    // created later.
    app.setStyleSheet(styleSheet(extraStyleSheet));
}

} // namespace Theme
