/*
 * Builds the add-stream dialog and runs its single try. tryStream checks the fields and rejects a
 * name already used by a favourite, then starts the stream through the dialog's own StreamSession
 * on the shared player. The session answers through streamReadyHook, which saves the candidate and
 * accepts the dialog, or through failureReporter, which shows the cause and unlocks the form.
 * setTrying locks the fields and Add while a try runs; Cancel stays usable, and reject stops the
 * try. Every message goes to the status label, which also serves as the session's progress
 * display.
 */
#include "screens/favourites/addstreamdialog.h"

#include "core/notificationcenter.h"
#include "library/librarystore.h"
#include "platform/progressoverlay.h"
#include "platform/streamplayer.h"
#include "playback/notifications.h"
#include "playback/sharedplayer.h"
#include "playback/streamsession.h"
#include "screens/common/appservices.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// The dialog's busy state is its status line, not an overlay over its fields.
class StatusLineOverlay final : public ProgressOverlay
{
public:
    explicit StatusLineOverlay(QLabel *line)
        : m_line(line)
    {}
    // Only show() writes the label; dismiss just clears the flag, so the last text stays until
    // say() or a later show() replaces it.
    void show(QWidget *) override
    {
        m_visible = true;
        m_line->setText(m_text);
    }
    void dismiss() override { m_visible = false; }
    void dismissAfter(int) override { m_visible = false; }
    void setText(const QString &text) override { m_text = text; }
    QString text() const override { return m_text; }
    bool isVisible() const override { return m_visible; }

private:
    QLabel *m_line;
    QString m_text;
    bool m_visible = false;
};

bool isStreamAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty()
           && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

} // namespace

AddStreamDialog::AddStreamDialog(const AppServices &services, QWidget *parent)
    : QDialog(parent)
    , m_services(services)
{
    setObjectName(QStringLiteral("addStreamDialog"));
    setWindowTitle(tr("Add Stream"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setMinimumWidth(380);

    // Each field gets an object name, an accessible name, a placeholder and a clear button.
    const auto field = [this](const char *name, const QString &spoken, const QString &placeholder) {
        auto *edit = new QLineEdit(this);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setAccessibleName(spoken);
        edit->setPlaceholderText(placeholder);
        edit->setClearButtonEnabled(true);
        return edit;
    };
    nameField = field("nameField", tr("Name"), tr("Harbour Fire Dispatch"));
    urlField = field("urlField", tr("Stream address"), QStringLiteral("https://example.org/stream.mp3"));
    placeField = field("placeField", tr("Place (optional)"), tr("Optional"));

    statusLabel = new QLabel(this);
    statusLabel->setObjectName(QStringLiteral("statusLabel"));
    statusLabel->setWordWrap(true);
    statusLabel->setText(tr("The stream plays once before it is saved."));
    // A reason given for the last try goes once the user changes what it
    // was about.
    for (QLineEdit *edit : {nameField, urlField, placeField}) {
        // textEdited fires only for the user's edits, not for setText. During a try the status
        // line is left to the session.
        connect(edit, &QLineEdit::textEdited, this, [this] {
            if (!m_trying)
                say(tr("The stream plays once before it is saved."), false);
        });
    }

    auto *buttons = new QDialogButtonBox(this);
    addButton = buttons->addButton(tr("Add"), QDialogButtonBox::AcceptRole);
    addButton->setObjectName(QStringLiteral("addButton"));
    addButton->setDefault(true);
    cancelButton = buttons->addButton(QDialogButtonBox::Cancel);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    // Add does not accept the dialog directly; acceptance waits until the stream has started.
    connect(addButton, &QPushButton::clicked, this, &AddStreamDialog::tryStream);
    connect(cancelButton, &QPushButton::clicked, this, &AddStreamDialog::reject);

    auto *form = new QFormLayout;
    form->addRow(tr("&Name:"), nameField);
    form->addRow(tr("&Address:"), urlField);
    form->addRow(tr("&Place:"), placeField);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(statusLabel);
    layout->addWidget(buttons);

    // The session takes ownership of the overlay; this text is what the status line shows when the
    // session displays progress.
    auto overlay = std::make_unique<StatusLineOverlay>(statusLabel);
    overlay->setText(tr("Trying the stream\u2026"));
    m_session = std::make_unique<StreamSession>(services.player, services.alerts, this, std::move(overlay));
    // A started stream gets saved and closes the dialog; a failure only reports, so the user can
    // try again.
    m_session->streamReadyHook = [this] { streamStarted(); };
    m_session->failureReporter = [this](const QString &cause) { streamFailed(cause); };
}

AddStreamDialog::~AddStreamDialog() = default;

void AddStreamDialog::tryStream()
{
    // A second Add during a try is ignored. Add is disabled then, but tryStream is public.
    if (m_trying)
        return;
    const QString name = nameField->text().trimmed();
    const QString address = urlField->text().trimmed();
    // StrictMode makes malformed addresses invalid instead of fixing them up, so isStreamAddress
    // turns them away.
    const QUrl url(address, QUrl::StrictMode);
    if (name.isEmpty()) {
        say(tr("Give the stream a name."), true);
        nameField->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (!isStreamAddress(url)) {
        say(tr("Enter the stream's address, starting with http:// or https://."), true);
        urlField->setFocus(Qt::OtherFocusReason);
        return;
    }
    // Favourites are told apart by their names.
    const LibraryStore::FavouritesResult stored = m_services.library.loadFavourites();
    for (const Favourite &f : stored.records) {
        if (f.liveFeedName.value_or(QString()).compare(name, Qt::CaseInsensitive) == 0) {
            say(tr("A favourite called \u201c%1\u201d exists already.").arg(name), true);
            nameField->setFocus(Qt::OtherFocusReason);
            return;
        }
    }

    // A fresh Favourite drops any fields left from an earlier failed try.
    m_candidate = Favourite();
    m_candidate.liveFeedName = name;
    m_candidate.liveFeedLocation = placeField->text().trimmed();
    m_candidate.liveFeedUrl = address;

    // Locks the form before the stream starts, so the candidate cannot change during the try.
    setTrying(true);
    // Like a row's play button: the other lists forget which row played.
    m_services.notifications.post(Notifications::playAtFavourite);
    m_session->channelNameToShow = name;
    // The saved address is the trimmed text, not the parsed QUrl.
    m_session->startStream(address);
}

void AddStreamDialog::streamStarted()
{
    // Unlocks the form first; if saving fails, nothing here stops the stream, and the user can
    // still edit.
    setTrying(false);
    LibraryStore &library = m_services.library;
    // The second argument passes whether favourites are already stored.
    if (!library.addFavourite(m_candidate, library.hasStoredFavourites())) {
        say(tr("The stream plays, but it could not be saved: the settings file cannot be written."), true);
        return;
    }
    // Emitted before accept(), while the dialog is still open.
    Q_EMIT favouriteAdded(m_candidate);
    accept();
}

void AddStreamDialog::streamFailed(const QString &cause)
{
    setTrying(false);
    // An empty cause gets a generic second sentence.
    say(tr("This stream cannot be played.") + QLatin1Char(' ')
            + (cause.isEmpty() ? tr("It did not start.") : cause),
        true);
    urlField->setFocus(Qt::OtherFocusReason);
}

void AddStreamDialog::reject()
{
    // Also reached through Esc and the window's close button, since QDialog routes both through
    // reject().
    if (m_trying) {
        // Cancelled while trying: the stream being tried does not go on
        // loading or start later.
        StreamPlayer *player = m_services.player.sharedPlayer();
        // Pauses only if the player still holds this session's item, so a stream that has since
        // taken over keeps playing.
        if (player && player->currentItem() == m_session->playerItem())
            m_services.player.pause();
        // The session and its hooks are destroyed, so a late start cannot save the candidate.
        m_session.reset();
        m_trying = false;
    }
    QDialog::reject();
}

void AddStreamDialog::setTrying(bool trying)
{
    m_trying = trying;
    for (QWidget *w : {static_cast<QWidget *>(nameField), static_cast<QWidget *>(urlField),
                       static_cast<QWidget *>(placeField), static_cast<QWidget *>(addButton)})
        w->setEnabled(!trying);
    // Starting a try clears any problem colour; the session's overlay then writes the progress
    // text.
    if (trying)
        statusLabel->setStyleSheet(QString());
}

void AddStreamDialog::say(const QString &text, bool problem)
{
    statusLabel->setText(text);
    // Problems are shown in orange; other messages use the default colour.
    statusLabel->setStyleSheet(problem ? QStringLiteral("color: #ff9500;") : QString());
}
