// Start-up and closing steps that belong to the settings: the host product's
// settings and the connect menu, the add-on's options and local mailboxes,
// the window placement, the administrator gate and the option write.
#include <QAction>
#include <array>
#include <chrono>

#include "app/MainWindow.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/Socket.h"
#include "platform/gui/MessageBox.h"
#include "settings/AddonSettings.h"
#include "settings/HostSettings.h"
#include "settings/gui/PasswordDialog.h"
#include "ui_MainWindow.h"

namespace {

// The option items in the order of the settings file.
std::array<QAction*, OptionCount> OptionItems(const Ui::Tmfdkestra& form) {
    return {form.F2, form.H0, form.H1, form.H2, form.H3, form.S1, form.T1};
}

ConnectMenu MenuOf(const std::array<QAction*, 20>& items) {
    ConnectMenu menu;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!items[i]) continue;
        menu[i].visible = items[i]->isVisible();
        // A hidden action also reports itself disabled; only a shown one
        // tells its own state.
        menu[i].enabled = !items[i]->isVisible() || items[i]->isEnabled();
        menu[i].caption = platform::FromQString(items[i]->text());
    }
    return menu;
}

void ApplyMenu(const ConnectMenu& menu, const std::array<QAction*, 20>& items) {
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!items[i]) continue;
        items[i]->setText(platform::ToQString(menu[i].caption));
        items[i]->setVisible(menu[i].visible);
        if (menu[i].visible) items[i]->setEnabled(menu[i].enabled);
    }
}

}  // namespace

void Tmfdkestra::LoadHostSettings() {
    ConnectMenu menu = MenuOf(SlotMenuItems);
    settings_ = ::LoadHostSettings(platform::ProgramFolder(), menu);
    platform::SetReplyTimeout(std::chrono::seconds(settings_.debug.timeOut));
    ApplyPlaceholder(settings_.usableAccounts, menu);
    ApplyMenu(menu, SlotMenuItems);
}

void Tmfdkestra::LoadAddonSettings() {
    const std::array<QAction*, OptionCount> items = OptionItems(*ui_);
    OptionFlags current{};
    for (int k = 0; k < OptionCount; ++k) current[k] = items[k]->isChecked();
    const AddonValues values = ReadAddonSettings(platform::ProgramFolder(), current);
    for (int k = 0; k < OptionCount; ++k) items[k]->setChecked(values.flags[k]);

    ConnectMenu menu = MenuOf(SlotMenuItems);
    CompleteMailboxes(values.mboxAddr, values.mboxPort, settings_.accounts, menu);
    ApplyMenu(menu, SlotMenuItems);
}

void Tmfdkestra::PlaceWindow() {
    int left = 0;
    int top = 0;
    if (!PlacementFor(settings_.debug, width(), height(), left, top)) return;
    // No longer centred on the desktop: the window stands where it is put.
    setProperty("position", QStringLiteral("poDesigned"));
    move(left, top);
}

bool Tmfdkestra::RunAdminGate() {
    if (!settings_.debug.adminPass) return true;
    return RunAdministratorGate(this, settings_.accounts);
}

void Tmfdkestra::SaveAddonSettings() {
    const std::array<QAction*, OptionCount> items = OptionItems(*ui_);
    OptionFlags flags{};
    for (int k = 0; k < OptionCount; ++k) flags[k] = items[k]->isChecked();
    const std::string folder = platform::ProgramFolder();
    if (WriteAddonSettings(folder, flags)) return;
    // The window is already hidden and the program ends regardless; the user
    // learns once that the options were not kept.
    platform::ShowMessageBox(nullptr,
                             platform::Cp932("設定ファイルを保存できませんでした。\n") + folder +
                                 "kestra.ini" +
                                 platform::Cp932("\n\n今回の設定は次回の起動に引き継がれません。"),
                             platform::MbOk | platform::MbIconWarning | platform::MbTopmost);
}
