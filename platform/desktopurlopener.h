/*
 * Declares a final UrlOpener subclass that overrides checking a URL, opening it with a completion
 * callback, and opening network settings.
 */
#pragma once

#include "core/urlopener.h"

class DesktopUrlOpener final : public UrlOpener
{
public:
    bool canOpen(const QUrl &url) const override;
    void open(const QUrl &url, std::function<void(bool opened)> done) override;
    void openNetworkSettings() override;
};
