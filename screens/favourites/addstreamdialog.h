#pragma once

#include "library/favourite.h"

#include <QDialog>

#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class StreamSession;
struct AppServices;

// "Add stream…" of the favourites screen: a name, a stream address and an
// optional place. Adding first plays the stream on the shared player; only
// a stream that starts is saved as a favourite (and keeps playing), and one
// that cannot start says why in plain words while the dialog stays open.
class AddStreamDialog final : public QDialog
{
    Q_OBJECT
public:
    explicit AddStreamDialog(const AppServices &services, QWidget *parent = nullptr);
    ~AddStreamDialog() override;

    // --- Outlets (objectName = the member name) ------------------------------
    QLineEdit *nameField = nullptr;
    QLineEdit *urlField = nullptr;
    QLineEdit *placeField = nullptr;
    // What is happening or what went wrong.
    QLabel *statusLabel = nullptr;
    QPushButton *addButton = nullptr;
    QPushButton *cancelButton = nullptr;

    // Checks the fields and tries the stream ("Add").
    void tryStream();
    // Whether a stream is being tried.
    bool isTrying() const { return m_trying; }

Q_SIGNALS:
    // The stream played and was saved as this favourite.
    void favouriteAdded(const Favourite &favourite);

public Q_SLOTS:
    void reject() override;

private:
    void streamStarted();
    void streamFailed(const QString &cause);
    void setTrying(bool trying);
    void say(const QString &text, bool problem);

    const AppServices &m_services;
    std::unique_ptr<StreamSession> m_session;
    Favourite m_candidate;
    bool m_trying = false;
};
