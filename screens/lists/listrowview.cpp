#include "screens/lists/listrowview.h"

#include "widgets/palette.h"

#include <QMouseEvent>
#include <QPalette>
#include <QStringList>
#include <QVBoxLayout>

ListRowView::ListRowView(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    contentView = new QWidget(this);
    contentView->setObjectName(QStringLiteral("contentView"));
    contentView->setAutoFillBackground(true);
    QPalette pal = contentView->palette();
    pal.setColor(QPalette::Window, Palette::black);
    pal.setColor(QPalette::WindowText, Qt::white);
    contentView->setPalette(pal);
    // As an index widget the row would take the list viewport's Base role
    // (white, dark text); and under the app's tab bar style sheet Qt does not
    // pass the panel's palette on to the row's labels. Say both outright.
    setBackgroundRole(QPalette::Window);
    contentView->setBackgroundRole(QPalette::Window);
    contentView->setStyleSheet(QStringLiteral("QLabel { color: white; }"));
    layout->addWidget(contentView);
}

void ListRowView::mousePressEvent(QMouseEvent *event)
{
    m_pressed = event->button() == Qt::LeftButton;
    if (m_keepsPresses)
        event->setAccepted(m_pressed);
    else
        QWidget::mousePressEvent(event);
}

void ListRowView::mouseReleaseEvent(QMouseEvent *event)
{
    // Selection style none: a tap only opens the row, nothing stays marked.
    const bool tap = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    if (m_keepsPresses && tap)
        event->accept();
    else
        QWidget::mouseReleaseEvent(event);
    if (tap)
        Q_EMIT tapped(m_row);
}

QString ListRowView::spokenFeed(const QString &title, const QString &place, const QString &listeners)
{
    QStringList parts;
    for (const QString &part : {title, place})
        if (!part.trimmed().isEmpty())
            parts.append(part.trimmed());
    if (!listeners.trimmed().isEmpty())
        parts.append(QStringLiteral("%1 listeners").arg(listeners.trimmed()));
    return parts.join(QStringLiteral(", "));
}
