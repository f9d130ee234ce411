#pragma once

#include "platform/progressoverlay.h"

#include <QPointer>
#include <QTimer>

class QWidget;

// The dark progress overlay: a rounded panel (objectName "hud") with a
// spinner and a text, laid over the screen's view. The panel is made on the
// first show and belongs to that view; the hud itself belongs to the screen.
class ProgressHud final : public ProgressOverlay
{
public:
    ProgressHud();
    ~ProgressHud() override;
    ProgressHud(const ProgressHud &) = delete;
    ProgressHud &operator=(const ProgressHud &) = delete;

    void show(QWidget *view) override;
    void dismiss() override;
    void dismissAfter(int milliseconds) override;
    void setText(const QString &text) override;
    QString text() const override { return m_text; }
    bool isVisible() const override;

    // The panel, once shown (tests, layout).
    QWidget *panel() const { return m_panel; }

private:
    QPointer<QWidget> m_panel;
    QTimer m_dismissTimer;
    QString m_text;
};
