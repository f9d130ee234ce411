/*
 * Builds a dimmed sheet with a panel at the bottom that shows one text (selectable with the
 * mouse), a status line, and Copy and Close buttons. Copy puts the stored text on the system
 * clipboard and reports "Copied" in the status line; Close dismisses the sheet through
 * ViewController::dismiss.
 */
#include "screens/settings/sharesheet.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

ShareSheet::ShareSheet(const QString &text, QWidget *parent)
    : ViewController(parent)
    , m_text(text)
    , m_status(new QLabel(this))
{
    setObjectName(QStringLiteral("shareSheet"));
    // Needed so the "#shareSheet" style sheet background (half-transparent black) is painted on
    // this widget subclass at all.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral(
        "#shareSheet { background: rgba(0,0,0,128); }"
        "#sharePanel { background: rgb(20,20,20); border-radius: 12px; }"
        "QLabel { color: white; } QPushButton { color: rgb(255,149,0); padding: 8px; }"));
    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("sharePanel"));
    panel->setAttribute(Qt::WA_StyledBackground);
    auto *label = new QLabel(text, panel);
    label->setObjectName(QStringLiteral("shareText"));
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_status->setObjectName(QStringLiteral("shareStatus"));
    auto *copyButton = new QPushButton(QStringLiteral("Copy"), panel);
    copyButton->setObjectName(QStringLiteral("Copy"));
    auto *closeButton = new QPushButton(QStringLiteral("Close"), panel);
    closeButton->setObjectName(QStringLiteral("Close"));
    connect(copyButton, &QPushButton::clicked, this, &ShareSheet::copy);
    connect(closeButton, &QPushButton::clicked, this, [this] { dismiss(true); });

    auto *panelLayout = new QVBoxLayout(panel);
    panelLayout->addWidget(label);
    panelLayout->addWidget(m_status);
    panelLayout->addWidget(copyButton);
    panelLayout->addWidget(closeButton);
    auto *layout = new QVBoxLayout(this);
    // The stretch above the panel pushes it to the bottom, so the dimmed backdrop fills the rest
    // of the sheet.
    layout->addStretch();
    layout->addWidget(panel);
}

void ShareSheet::copy()
{
    // Copies m_text, the constructor's argument, not whatever the label shows; the status stays
    // "Copied" after later clicks, since nothing clears it.
    QGuiApplication::clipboard()->setText(m_text);
    m_status->setText(QStringLiteral("Copied"));
}
