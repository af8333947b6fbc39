// Start-up and closing steps that belong to the settings: the host product's
// settings and the connect menu, the add-on's options and local mailboxes,
// the window placement, the administrator gate and the option write.
#include <QAction>
#include <QActionGroup>

#include "app/MainWindow.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/gui/MessageBox.h"
#include "settings/AddonSettings.h"
#include "settings/HostSettings.h"
#include "settings/gui/PasswordDialog.h"

namespace {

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
    const int usable = ::LoadHostSettings(platform::ProgramFolder(), menu);
    ApplyPlaceholder(usable, menu);
    ApplyMenu(menu, SlotMenuItems);
}

void Tmfdkestra::LoadAddonSettings() {
    // The option items are wired here, once, so that their handlers keep the
    // classic meaning: S1Click and T1Click invert the check mark themselves,
    // while a checkable action has already toggled when it triggers.
    if (!property("optionsWired").toBool()) {
        setProperty("optionsWired", true);
        QAction* h[4] = {Item("H0"), Item("H1"), Item("H2"), Item("H3")};
        QActionGroup* group = h[0] ? h[0]->actionGroup() : nullptr;
        if (!group) {
            group = new QActionGroup(this);
            group->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
            for (QAction* item : h)
                if (item) group->addAction(item);
        }
        for (QAction* item : h)
            if (item) connect(item, &QAction::triggered, this, &Tmfdkestra::H0Click);
        if (QAction* f2 = Item("F2")) connect(f2, &QAction::triggered, this, &Tmfdkestra::F2Click);
        if (QAction* s1 = Item("S1")) {
            connect(s1, &QAction::triggered, this, [this, s1](bool checked) {
                s1->setChecked(!checked);
                S1Click();
            });
        }
        if (QAction* t1 = Item("T1")) {
            connect(t1, &QAction::triggered, this, [this, t1](bool checked) {
                t1->setChecked(!checked);
                T1Click();
            });
        }
    }

    OptionFlags current{};
    for (int k = 0; k < OptionCount; ++k)
        if (QAction* item = Item(kOptionKeys[k])) current[k] = item->isChecked();
    AddonSettings() = ReadAddonSettings(platform::ProgramFolder(), current);
    const AddonValues& values = AddonSettings();
    for (int k = 0; k < OptionCount; ++k)
        if (QAction* item = Item(kOptionKeys[k])) item->setChecked(values.flags[k]);

    ConnectMenu menu = MenuOf(SlotMenuItems);
    CompleteMailboxes(values.mboxAddr, values.mboxPort, Accounts(), menu);
    ApplyMenu(menu, SlotMenuItems);

    // The simple display follows its check mark from the start.
    if (QAction* f2 = Item("F2")) SimpleDisplay() = f2->isChecked();
}

void Tmfdkestra::PlaceWindow() {
    int left = 0;
    int top = 0;
    if (!PlacementFor(DebugValues(), width(), height(), left, top)) return;
    // No longer centred on the desktop: the window stands where it is put.
    setProperty("position", QStringLiteral("poDesigned"));
    move(left, top);
}

bool Tmfdkestra::RunAdminGate() {
    if (!DebugValues().adminPass) return true;
    return RunAdministratorGate(this, Accounts());
}

void Tmfdkestra::SaveAddonSettings() {
    OptionFlags flags{};
    for (int k = 0; k < OptionCount; ++k)
        if (QAction* item = Item(kOptionKeys[k])) flags[k] = item->isChecked();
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
