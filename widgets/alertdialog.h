#pragma once

#include "core/alertpresenter.h"

// The real one: a window-modal dialog of the main window (objectName
// "alert", buttons named by their titles) with only a close button in its
// title bar, wide enough for its whole title; Return presses the alert's
// default action.
class DialogAlertPresenter final : public AlertPresenter
{
public:
    void present(QWidget *over, const Alert &alert) override;
};
