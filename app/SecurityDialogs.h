// The two windows of secured connections: the question whether to trust a
// certificate that did not verify (trust on first use, stored as the
// account's pin), and the per-account security dialog of the 設定 menu.
//
// Interface thread only.
#pragma once

#include <QDialog>
#include <QIcon>
#include <functional>
#include <string>
#include <vector>

#include "platform/TlsChannel.h"
#include "settings/SecuritySettings.h"

class QComboBox;
class QLabel;
class QPushButton;

// A certificate that did not verify, for the account it was met on.
struct CertificateQuestion {
    int slot = 0;
    std::string account;  // the connect item's caption, CP932
    std::string server;   // "host:port"
    platform::TlsFacts tls;
};

// The question's text: the reason, subject, issuer, validity and SHA-256
// fingerprint, and what trusting means (CP932).
std::string CertificateQuestionText(const CertificateQuestion& question);

// Shows the question modally; true when the user trusts the certificate for
// the account. Tests answer through SetCertificateTrustAnswerer instead.
bool AskToTrustCertificate(QWidget* parent, const CertificateQuestion& question);
// Tests: every question goes to `answerer` and no window appears; an empty
// function restores the real dialog.
void SetCertificateTrustAnswerer(std::function<bool(const CertificateQuestion&)> answerer);

// The small padlock the connect item of a secured account carries.
QIcon LockIcon();

// "接続の暗号化": per account the mode (なし / STLS / SSL/TLS) and the pinned
// certificate, which can be renewed (cleared, so that the next connect asks
// again). Works on a copy; Result() after an accepted exec().
class ConnectionSecurityDialog : public QDialog {
    Q_OBJECT
  public:
    struct Account {
        int slot;
        QString caption;  // as the connect menu shows it, without its "&"
    };
    ConnectionSecurityDialog(QWidget* parent, std::vector<Account> accounts,
                             const SecurityTable& table);

    const SecurityTable& Result() const { return table_; }

    // Components, for tests.
    QComboBox* AccountBox() const { return accountBox_; }
    QComboBox* ModeBox() const { return modeBox_; }
    QLabel* PinLabel() const { return pinLabel_; }
    QPushButton* RenewButton() const { return renewButton_; }

  private:
    void ShowAccount();
    int CurrentSlot() const;

    std::vector<Account> accounts_;
    SecurityTable table_;
    QComboBox* accountBox_ = nullptr;
    QComboBox* modeBox_ = nullptr;
    QLabel* pinLabel_ = nullptr;
    QPushButton* renewButton_ = nullptr;
};
