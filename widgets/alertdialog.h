#pragma once

#include "core/alertpresenter.h"

// The real one: an in-window dialog (objectName "alert", buttons named by
// their titles) that stays inside the main window.
class DialogAlertPresenter final : public AlertPresenter
{
public:
    void present(QWidget *over, const Alert &alert) override;
};
