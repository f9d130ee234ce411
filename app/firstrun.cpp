/*
 * A three-page dialog held in a QStackedWidget: choice, connect and local pages, added in Page
 * enum order so each enum value is its page's stack index. Connecting turns the typed address into
 * a URL, hands it with the key to DirectoryProbe, and saves only on a successful result. Running
 * locally makes a fresh key, starts LocalDirectory and saves when its ready signal arrives while
 * the local page is showing. Both paths end in save(), which writes through AppConfig and accepts
 * the dialog only when that write succeeds; the accessors then return what was saved.
 */
#include "app/firstrun.h"

#include "core/appconfig.h"
#include "directory/directoryprobe.h"
#include "platform/localdirectory.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// The object name is set only when one is given, so the dialog's stylesheet selectors such as
// #firstRunTitle and #connectStatus can reach the label.
QLabel *wrapped(const QString &text, QWidget *parent, const char *name = nullptr)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (name)
        label->setObjectName(QString::fromLatin1(name));
    return label;
}

// Every choice button needs an object name and is at least 44 pixels high.
QPushButton *choiceButton(const QString &title, const char *name, QWidget *parent)
{
    auto *button = new QPushButton(title, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setMinimumHeight(44);
    return button;
}

// The same orange as the selected tab colour, written in stylesheet syntax for the two status
// labels.
const QString kOrange = QStringLiteral("rgb(255, 149, 0)");

} // namespace

FirstRunDialog::FirstRunDialog(LocalDirectory &local, const QString &configPath, const QUrl &suggestedAddress,
                               const QString &problem, QWidget *parent)
    : QDialog(parent)
    , m_localDirectory(local)
    , m_configPath(configPath)
    , m_probe(new DirectoryProbe(this))
    , m_pages(new QStackedWidget(this))
{
    setObjectName(QStringLiteral("firstRun"));
    setWindowTitle(QStringLiteral("Welcome to Talvex"));
    setMinimumWidth(380);
    // Styles the title on every page and both status labels by their object names.
    setStyleSheet(QStringLiteral("#firstRunTitle { font-size: 20px; font-weight: bold; }"
                                 "#connectStatus, #localStatus { color: %1; }")
                      .arg(kOrange));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_pages);
    // Pages must be added in Page enum order, because ChoicePage, ConnectPage and LocalPage are
    // used as stack indices throughout.
    m_pages->addWidget(buildChoicePage(problem));
    m_pages->addWidget(buildConnectPage(suggestedAddress));
    m_pages->addWidget(buildLocalPage());
    m_pages->setCurrentIndex(ChoicePage);
}

QWidget *FirstRunDialog::buildChoicePage(const QString &problem)
{
    auto *page = new QWidget(m_pages);
    auto *layout = new QVBoxLayout(page);
    auto *title = wrapped(QStringLiteral("Welcome to Talvex"), page, "firstRunTitle");
    layout->addWidget(title);
    layout->addWidget(wrapped(QStringLiteral("Talvex plays the feeds a directory lists: a server that knows "
                                             "which police, fire and EMS radio streams exist and where they are."),
                              page, "directoryExplained"));
    // An empty problem adds nothing. Otherwise the text appears under the explanation, for example
    // a local directory that did not start.
    if (!problem.isEmpty())
        layout->addWidget(wrapped(problem, page, "firstRunProblem"));
    layout->addSpacing(12);

    auto *local = choiceButton(QStringLiteral("Run a directory on this computer"), "runLocalButton", page);
    layout->addWidget(local);
    layout->addWidget(wrapped(QStringLiteral("Starts Talvex's own directory for you, with demo feeds to listen to "
                                             "at once. You can add your own feeds to it later."),
                              page));
    layout->addSpacing(8);
    auto *connectButton = choiceButton(QStringLiteral("Connect to a directory…"), "connectChoiceButton", page);
    layout->addWidget(connectButton);
    layout->addWidget(wrapped(QStringLiteral("For a directory someone runs for you: you need its address and "
                                             "an API key from its operator."),
                              page));
    layout->addStretch();
    auto *quit = new QPushButton(QStringLiteral("Quit"), page);
    quit->setObjectName(QStringLiteral("quitButton"));
    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(quit);
    layout->addLayout(row);

    connect(local, &QPushButton::clicked, this, &FirstRunDialog::runLocalDirectory);
    // m_address and m_connect are built by buildConnectPage after this page. They are only safe to
    // touch inside the lambda, which runs after construction.
    connect(connectButton, &QPushButton::clicked, this, [this] {
        m_pages->setCurrentIndex(ConnectPage);
        m_address->setFocus();
        m_connect->setDefault(true);
    });
    connect(quit, &QPushButton::clicked, this, &QDialog::reject);
    // The local choice starts as the default button, so Enter picks it. Choosing "Connect" moves
    // the default to the Connect button on that page.
    local->setDefault(true);
    local->setFocus();
    return page;
}

QWidget *FirstRunDialog::buildConnectPage(const QUrl &suggestedAddress)
{
    auto *page = new QWidget(m_pages);
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(wrapped(QStringLiteral("Connect to a directory"), page, "firstRunTitle"));
    layout->addWidget(wrapped(QStringLiteral("The address and API key come from whoever runs the directory."), page));
    auto *form = new QFormLayout;
    m_address = new QLineEdit(page);
    m_address->setObjectName(QStringLiteral("addressField"));
    m_address->setPlaceholderText(QStringLiteral("https://directory.example.org/API/"));
    // A suggestion fills the field only when it is a valid, non-empty URL. Otherwise the field
    // stays blank and shows the placeholder.
    if (suggestedAddress.isValid() && !suggestedAddress.isEmpty())
        m_address->setText(suggestedAddress.toString());
    m_key = new QLineEdit(page);
    m_key->setObjectName(QStringLiteral("keyField"));
    m_key->setEchoMode(QLineEdit::Password);
    m_key->setPlaceholderText(QStringLiteral("API key"));
    form->addRow(QStringLiteral("Address"), m_address);
    form->addRow(QStringLiteral("API key"), m_key);
    layout->addLayout(form);
    m_connectStatus = wrapped(QString(), page, "connectStatus");
    layout->addWidget(m_connectStatus);
    layout->addStretch();
    auto *back = new QPushButton(QStringLiteral("Back"), page);
    back->setObjectName(QStringLiteral("backButton"));
    // Not auto-default, so focusing Back does not make Enter go back.
    back->setAutoDefault(false);
    m_connect = new QPushButton(QStringLiteral("Connect"), page);
    m_connect->setObjectName(QStringLiteral("connectButton"));
    auto *row = new QHBoxLayout;
    row->addWidget(back);
    row->addStretch();
    row->addWidget(m_connect);
    layout->addLayout(row);
    connect(back, &QPushButton::clicked, this, [this] { m_pages->setCurrentIndex(ChoicePage); });
    connect(m_connect, &QPushButton::clicked, this, &FirstRunDialog::connectToDirectory);
    return page;
}

QWidget *FirstRunDialog::buildLocalPage()
{
    auto *page = new QWidget(m_pages);
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(wrapped(QStringLiteral("Run a directory on this computer"), page, "firstRunTitle"));
    m_localStatus = wrapped(QString(), page, "localStatus");
    layout->addWidget(m_localStatus);
    layout->addStretch();
    auto *back = new QPushButton(QStringLiteral("Back"), page);
    back->setObjectName(QStringLiteral("localBackButton"));
    m_localRetry = new QPushButton(QStringLiteral("Try again"), page);
    m_localRetry->setObjectName(QStringLiteral("localRetryButton"));
    auto *row = new QHBoxLayout;
    row->addWidget(back);
    row->addStretch();
    row->addWidget(m_localRetry);
    layout->addLayout(row);
    // Going back stops the directory that runLocalDirectory started. Any ready or failed signal it
    // still sends is then dropped by the page checks below.
    connect(back, &QPushButton::clicked, this, [this] {
        m_localDirectory.stop();
        m_pages->setCurrentIndex(ChoicePage);
    });
    connect(m_localRetry, &QPushButton::clicked, this, &FirstRunDialog::runLocalDirectory);
    // The directory's signals are heeded only while the local page is showing. The key saved is
    // the one runLocalDirectory made for this start.
    connect(&m_localDirectory, &LocalDirectory::ready, this, [this](const QUrl &url) {
        if (m_pages->currentIndex() != LocalPage)
            return;
        m_localStatus->setText(QStringLiteral("The directory runs. Saving…"));
        save(url, m_apiKey, true, m_localStatus);
    });
    connect(&m_localDirectory, &LocalDirectory::failed, this, [this](const QString &cause) {
        if (m_pages->currentIndex() != LocalPage)
            return;
        m_localStatus->setText(QStringLiteral("The directory could not be started. ") + cause);
        // Try again stays hidden from the start of an attempt until a failure, here or in save().
        m_localRetry->setVisible(true);
    });
    return page;
}

void FirstRunDialog::connectToDirectory()
{
    // An empty URL stops here with a prompt, and no probe starts. The key is trimmed, so spaces
    // around a pasted key are dropped.
    const QUrl url = AppConfig::addressFromText(m_address->text());
    const QString key = m_key->text().trimmed();
    if (url.isEmpty()) {
        m_connectStatus->setText(QStringLiteral("Enter the directory's address."));
        m_address->setFocus();
        return;
    }
    m_connectStatus->setText(QStringLiteral("Checking %1…").arg(url.toString()));
    // The Connect button is disabled and reads "Checking…" until the probe's callback runs, so it
    // cannot start a second check meanwhile.
    setBusy(m_connect, true);
    // url and key are captured by value, so the values saved are the ones checked even if the
    // fields are edited while waiting. On failure the probe's cause is shown as is and the dialog
    // stays open.
    m_probe->check(url, key, [this, url, key](const DirectoryProbe::Result &result) {
        setBusy(m_connect, false);
        if (!result.ok) {
            m_connectStatus->setText(result.cause);
            return;
        }
        save(url, key, false, m_connectStatus);
    });
}

void FirstRunDialog::runLocalDirectory()
{
    // Both the first attempt and every retry start here. Each makes a new key with makeKey and
    // keeps it in m_apiKey, because the ready handler saves it together with the URL.
    m_pages->setCurrentIndex(LocalPage);
    m_localRetry->setVisible(false);
    m_localStatus->setText(QStringLiteral("Starting Talvex's directory with the demo feeds…"));
    m_apiKey = LocalDirectory::makeKey();
    m_localDirectory.start(m_apiKey);
}

void FirstRunDialog::save(const QUrl &url, const QString &key, bool local, QLabel *status)
{
    QString error;
    // Only a successful write sets the fields the accessors read and then accepts. On failure the
    // cause goes into the status label of the page that asked, and a local attempt gets Try again
    // back.
    if (!AppConfig::saveDirectory(m_configPath, url, key, local, &error)) {
        status->setText(QStringLiteral("The choice cannot be saved: %1.").arg(error));
        if (local)
            m_localRetry->setVisible(true);
        return;
    }
    m_apiBaseUrl = url;
    m_apiKey = key;
    m_local = local;
    accept();
}

// Only the Connect button is passed in, so the idle text is always "Connect".
void FirstRunDialog::setBusy(QPushButton *button, bool busy)
{
    button->setEnabled(!busy);
    button->setText(busy ? QStringLiteral("Checking…") : QStringLiteral("Connect"));
}
