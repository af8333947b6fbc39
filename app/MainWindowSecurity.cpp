// Secured connections in the window: the security of each slot read from
// "kestra.ini", the padlocks on the connect items, the security dialog of
// the 設定 menu, and the trust question after a connect that met a
// certificate that did not verify.
#include <QAction>
#include <QMenu>

#include "app/MainWindow.h"
#include "app/SecurityDialogs.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/gui/MessageBox.h"
#include "session/ListingRun.h"
#include "ui_MainWindow.h"

namespace {

void WarnNotSaved(QWidget* parent) {
    platform::ShowMessageBox(
        parent,
        platform::Cp932("接続の暗号化の設定を kestra.ini に保存できませんでした。\n"
                        "今回の設定は次回の起動に引き継がれません。"),
        platform::MbOk | platform::MbIconWarning | platform::MbTopmost);
}

}  // namespace

void Tmfdkestra::LoadSecuritySettings() {
    // Unknown when "kestra.ini" could not be read: then no slot connects
    // (AC01Click), and the table below is only what the dialog shows.
    security_ = settings_.security.value_or(SecurityTable{});
    if (!securityItem_) {
        securityItem_ = ui_->O2->addAction(QString::fromUtf8("接続の暗号化(&E)..."));
        securityItem_->setObjectName(QStringLiteral("SecurityItem"));
        connect(securityItem_, &QAction::triggered, this, &Tmfdkestra::SecurityClick);
        // The setting belongs to the next connect: not while one is open.
        ApplyState();
    }
    ShowSecurityIcons();
}

void Tmfdkestra::ShowSecurityIcons() {
    for (std::size_t slot = 0; slot < SlotMenuItems.size(); ++slot) {
        if (!SlotMenuItems[slot]) continue;
        const bool secured = security_[slot].mode != SlotSecurityMode::kNone;
        SlotMenuItems[slot]->setIcon(secured ? LockIcon() : QIcon());
    }
}

MailSecurity Tmfdkestra::SecurityOf(int slot) const {
    if (slot < 0 || slot >= static_cast<int>(security_.size())) return {};
    return MailSecurityOf(security_[static_cast<std::size_t>(slot)]);
}

bool Tmfdkestra::TrustCertificate(int slot, const std::string& caption,
                                  const ListingResult& result) {
    if (result.end != ListingEnd::kConnectFailed ||
        result.openFailure != OpenFailure::kCertificateUntrusted ||
        !result.secured.tlsEstablished || slot < 0 || slot >= static_cast<int>(security_.size()))
        return false;
    CertificateQuestion question;
    question.slot = slot;
    question.account = platform::FromQString(WithoutMnemonic(platform::ToQString(caption)));
    question.server = result.server;
    question.tls = result.secured.tls;
    if (!AskToTrustCertificate(this, question)) return false;
    SlotSecurity& entry = security_[static_cast<std::size_t>(slot)];
    entry.pin = result.secured.tls.certificate.sha256;
    // The pin holds for this connect even when it could not be kept.
    if (!WriteSlotSecurity(platform::ProgramFolder(), slot, entry)) WarnNotSaved(this);
    return true;
}

void Tmfdkestra::SecurityClick() {
    if (State().activity != WindowActivity::kNotConnected) return;
    if (!settings_.security) {
        platform::ShowMessageBox(this, AddonProblemText(settings_),
                                 platform::MbOk | platform::MbIconError | platform::MbTopmost);
        return;
    }
    std::vector<ConnectionSecurityDialog::Account> accounts;
    for (std::size_t slot = 0; slot < SlotMenuItems.size(); ++slot) {
        QAction* item = SlotMenuItems[slot];
        if (!item || !item->isVisible() || settings_.accounts[slot].host.empty()) continue;
        accounts.push_back(
            {static_cast<int>(slot), WithoutMnemonic(platform::ToQString(FullCaption(item)))});
    }
    ConnectionSecurityDialog dialog(this, std::move(accounts), security_);
    if (dialog.exec() != QDialog::Accepted) return;
    const SecurityTable& chosen = dialog.Result();
    bool saved = true;
    for (std::size_t slot = 0; slot < security_.size(); ++slot) {
        if (chosen[slot].mode == security_[slot].mode && chosen[slot].pin == security_[slot].pin)
            continue;
        security_[slot] = chosen[slot];
        saved =
            WriteSlotSecurity(platform::ProgramFolder(), static_cast<int>(slot), security_[slot]) &&
            saved;
    }
    ShowSecurityIcons();
    if (!saved) WarnNotSaved(this);
}
