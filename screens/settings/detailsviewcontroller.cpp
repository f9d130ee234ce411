/*
 * Builds the About page: the constructor only sets the page's style, and viewDidLoad lays out a
 * Done bar above a scrolling column of selectable texts and folder buttons. The directory line
 * comes from directoryText, which drops user info, query and fragment from the configured API URL
 * before it is shown. Each folder button opens its path through the UrlOpener and is disabled when
 * that path is empty; the Qt and LAME versions are read at run time from the linked libraries.
 */
#include "screens/settings/detailsviewcontroller.h"

#include "core/appconfig.h"
#include "core/urlopener.h"
#include "widgets/columnlayout.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

#include <lame/lame.h>

namespace {

// Labels wrap and can be selected by mouse so their text can be copied; the label has no parent
// until the layout adds it. A style is set only when given, so otherwise the page's stylesheet
// applies.
QLabel *addText(QVBoxLayout *layout, const QString &objectName, const QString &text, const QString &style = {})
{
    auto *label = new QLabel(text);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (!style.isEmpty())
        label->setStyleSheet(style);
    layout->addWidget(label);
    return label;
}

} // namespace

// The config and opener are held by reference and must outlive the page; the folders are moved in
// and kept.
DetailsViewController::DetailsViewController(const AppConfig &config, UrlOpener &urls, Folders folders,
                                             QWidget *parent)
    : ViewController(parent)
    , m_config(config)
    , m_urls(urls)
    , m_folders(std::move(folders))
{
    setObjectName(QStringLiteral("DetailsViewController"));
    // WA_StyledBackground lets the stylesheet's background paint on this widget subclass.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#DetailsViewController { background: rgb(20, 20, 20); }"
                                 "#DetailsViewController QLabel { color: white; }"
                                 "#DetailsViewController QPushButton { color: rgb(255, 149, 0); text-align: left; }"));
}

QString DetailsViewController::directoryText(const AppConfig &config)
{
    // Whatever the URL carries besides its address (user, password, query)
    // stays off the screen.
    return config.apiBaseUrl.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment)
        .toDisplayString();
}

void DetailsViewController::viewDidLoad()
{
    auto *outer = new ColumnLayout(this);
    outer->setContentsMargins(16, 8, 16, 16);

    auto *bar = new QHBoxLayout;
    bar->addStretch();
    auto *close = new QPushButton(QStringLiteral("Done"), this);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setFlat(true);
    // Done closes the page through the view controller's dismiss.
    connect(close, &QPushButton::clicked, this, [this] { dismiss(true); });
    bar->addWidget(close);
    outer->addLayout(bar);

    auto *scroll = new QScrollArea(this);
    // A resizable content widget follows the viewport's width, which lets the word-wrapped labels
    // wrap.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The scroll area and its viewport are transparent so the page's own background shows behind
    // the text.
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->setSpacing(10);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    const QString heading = QStringLiteral("font-size: 20px; font-weight: bold;");
    const QString section = QStringLiteral("font-weight: bold; color: rgb(255, 149, 0);");
    addText(layout, QStringLiteral("titleLabel"), QStringLiteral("Talvex"), heading);
    // TALVEX_VERSION must expand to a string literal, since QStringLiteral needs one.
    addText(layout, QStringLiteral("versionLabel"), QStringLiteral("Version %1").arg(QStringLiteral(TALVEX_VERSION)));
    addText(layout, QStringLiteral("summaryLabel"),
            QStringLiteral("Live public-safety radio feeds: police, fire and EMS dispatch."));

    addText(layout, QStringLiteral("directoryHeading"), QStringLiteral("Directory"), section);
    addText(layout, QStringLiteral("directoryLabel"), directoryText(m_config));

    addText(layout, QStringLiteral("foldersHeading"), QStringLiteral("Your files"), section);
    // Captures the layout and this by reference and is only called within viewDidLoad; each
    // button's click lambda keeps its own copy of the path.
    const auto addFolder = [&](const QString &objectName, const QString &what, const QString &path) {
        // An empty path is shown as "none" and its button is disabled below.
        auto *button = new QPushButton(QStringLiteral("%1: %2").arg(what, path.isEmpty() ? QStringLiteral("none") : path));
        button->setObjectName(objectName);
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setToolTip(QStringLiteral("Open in the file manager"));
        button->setEnabled(!path.isEmpty());
        connect(button, &QPushButton::clicked, this,
                [this, path] { m_urls.open(QUrl::fromLocalFile(path), [](bool) {}); });
        layout->addWidget(button);
    };
    addFolder(QStringLiteral("dataFolderButton"), QStringLiteral("Preferences"), m_folders.data);
    addFolder(QStringLiteral("recordingsFolderButton"), QStringLiteral("Recordings"), m_folders.recordings);

    addText(layout, QStringLiteral("licencesHeading"), QStringLiteral("Libraries"), section);
    addText(layout, QStringLiteral("licencesLabel"),
            QStringLiteral("Qt %1 — GNU LGPL version 3\n"
                           "LAME %2 (MP3 encoding) — GNU LGPL version 2\n"
                           "GStreamer (streams) — GNU LGPL version 2.1\n"
                           "SQLite (the local directory) — public domain")
                .arg(QString::fromLatin1(qVersion()), QString::fromLatin1(get_lame_version())));

    addText(layout, QStringLiteral("mapHeading"), QStringLiteral("Map"), section);
    addText(layout, QStringLiteral("mapAttributionLabel"),
            QStringLiteral("Map data \u00A9 OpenStreetMap contributors, available under the Open Database Licence."));
    // The stretch keeps the texts at the top when they are shorter than the viewport.
    layout->addStretch();
}
