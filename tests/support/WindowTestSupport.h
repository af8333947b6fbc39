// Helpers for the widget tests that drive the real window. Header only:
// the core tests, which share tests/support, have no window.
#pragma once

#include <QAction>
#include <QString>

#include "app/MainWindow.h"
#include "settings/AccountTable.h"

namespace testing_support {

// An account on 127.0.0.1:`port` with the test servers' user and password.
inline AccountSlot LoopbackAccount(int port) {
    AccountSlot account;
    account.host = "127.0.0.1";
    account.port = port;
    account.user = "user";
    account.password = "secret";
    return account;
}

// Puts `account` in slot 0 and offers its connect item, as a host folder
// with that one account would; returns the item.
inline QAction* OfferAccount(Tmfdkestra& window, const AccountSlot& account) {
    window.Settings().accounts[0] = account;
    QAction* item = window.SlotMenuItems[0];
    item->setText(QStringLiteral("&1: test"));
    item->setVisible(true);
    item->setEnabled(true);
    return item;
}

}  // namespace testing_support
