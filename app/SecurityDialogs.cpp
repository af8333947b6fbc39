/*
 * Asks the user whether to trust a server certificate and edits each account's connection
 * security. AskToTrustCertificate shows the text of CertificateQuestionText in a box where
 * refusing is both the default and the Escape answer, unless a hook answers instead.
 * ConnectionSecurityDialog works on its table_ by slot. The account box carries slots as item
 * data; a change of mode is written at once to the current slot's entry; and ShowAccount reads the
 * entry again after each account change or pin removal.
 */
#include "app/SecurityDialogs.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/CodePage.h"
#include "platform/gui/MessageBox.h"
#include "session/ServerInfo.h"

namespace {

// A function-local static shared by every call; while it is empty the real box is shown.
std::function<bool(const CertificateQuestion&)>& TrustAnswerer() {
    static std::function<bool(const CertificateQuestion&)> answerer;
    return answerer;
}

QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

}  // namespace

std::string CertificateQuestionText(const CertificateQuestion& question) {
    // Only the label is converted to CP932; the value is appended without conversion.
    auto line = [](const char* labelUtf8, const std::string& value) {
        return platform::Cp932(labelUtf8) + value + "\n";
    };
    std::string text = platform::Cp932("サーバーの証明書を確認できませんでした。\n") +
                       line("アカウント ： ", question.account) +
                       line("サーバー ： ", question.server) + "\n" +
                       CertificateRefusalText(question.tls) + "\n\n" +
                       platform::Cp932(
                           "この証明書をこのアカウントで信頼しますか？\n"
                           "信頼すると指紋を登録し、次回からは確認せずに接続します。"
                           "指紋の違う証明書が示されたときは接続しません。\n"
                           "指紋をサーバーの管理者に確かめてから信頼してください。");
    return text;
}

bool AskToTrustCertificate(QWidget* parent, const CertificateQuestion& question) {
    if (TrustAnswerer()) return TrustAnswerer()(question);
    QMessageBox box(parent);
    box.setWindowTitle(platform::ToQString(platform::ApplicationTitle()));
    box.setIcon(QMessageBox::Warning);
    box.setText(platform::ToQString(CertificateQuestionText(question)));
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPushButton* trust = box.addButton(U("信頼して接続(&T)"), QMessageBox::AcceptRole);
    QPushButton* refuse = box.addButton(U("接続しない(&N)"), QMessageBox::RejectRole);
    // Trust is a decision, never the key that happens to be pressed.
    box.setDefaultButton(refuse);
    box.setEscapeButton(refuse);
    box.exec();
    // Escape or closing the box leaves no trust click, so only a press of the trust button returns
    // true.
    return box.clickedButton() == trust;
}

void SetCertificateTrustAnswerer(std::function<bool(const CertificateQuestion&)> answerer) {
    TrustAnswerer() = std::move(answerer);
}

QIcon LockIcon() {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The shackle, then the body.
    painter.setPen(QPen(QColor(90, 90, 90), 2));
    painter.setBrush(Qt::NoBrush);
    // Angles are in sixteenths of a degree: 0 to 180*16 draws the upper half of the ellipse, the
    // top of the shackle.
    painter.drawArc(QRectF(4.5, 1.5, 7, 9), 0, 180 * 16);
    painter.drawLine(QPointF(4.5, 6), QPointF(4.5, 8));
    painter.drawLine(QPointF(11.5, 6), QPointF(11.5, 8));
    painter.setPen(QPen(QColor(120, 90, 0), 1));
    painter.setBrush(QColor(230, 180, 40));
    // The body is drawn last, over the lower ends of the shackle's legs, which reach y 8 while the
    // body starts at 7.5.
    painter.drawRoundedRect(QRectF(2.5, 7.5, 11, 7.5), 1.5, 1.5);
    painter.end();
    return QIcon(pixmap);
}

ConnectionSecurityDialog::ConnectionSecurityDialog(QWidget* parent, std::vector<Account> accounts,
                                                   const SecurityTable& table)
    : QDialog(parent), accounts_(std::move(accounts)), table_(table) {
    setObjectName(QStringLiteral("ConnectionSecurityDialog"));
    setWindowTitle(U("接続の暗号化"));
    accountBox_ = new QComboBox(this);
    // The slot is stored as item data because a box index need not equal the account's slot.
    for (const Account& account : accounts_) accountBox_->addItem(account.caption, account.slot);
    modeBox_ = new QComboBox(this);
    for (SlotSecurityMode mode :
         {SlotSecurityMode::kNone, SlotSecurityMode::kStls, SlotSecurityMode::kTls})
        modeBox_->addItem(platform::ToQString(SecurityModeText(mode)), static_cast<int>(mode));
    pinLabel_ = new QLabel(this);
    pinLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A fingerprint has no place a line may break at: it goes in two lines
    // of its own, and the label asks for their whole width and height, so
    // that the layout makes the dialog large enough at any scale.
    pinLabel_->setWordWrap(false);
    pinLabel_->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    renewButton_ = new QPushButton(U("証明書の登録を解除(&R)"), this);

    auto* form = new QFormLayout;
    form->addRow(U("アカウント(&A)"), accountBox_);
    form->addRow(U("暗号化(&E)"), modeBox_);
    form->addRow(U("登録済みの証明書"), pinLabel_);
    form->addRow(QString(), renewButton_);
    auto* note = new QLabel(
        U("SSL/TLS はポート 995 などの暗号化専用ポートで、STLS は通常のポート (110) "
          "で接続してから暗号化します。暗号化できないときは接続せず、パスワードは送りません。"),
        this);
    note->setWordWrap(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Cancel)->setText(U("キャンセル"));
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(note);
    layout->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // ShowAccount sets the mode box too, which runs the mode handler below; that handler writes
    // the same mode back to the entry.
    connect(accountBox_, &QComboBox::currentIndexChanged, this, [this] { ShowAccount(); });
    connect(modeBox_, &QComboBox::currentIndexChanged, this, [this](int index) {
        const int slot = CurrentSlot();
        // The slot is -1 when there is no account and the index is -1 when the box has no
        // selection; neither writes anything.
        if (slot < 0 || index < 0) return;
        // Each slot carried by the account box must index table_.
        table_[static_cast<std::size_t>(slot)].mode =
            static_cast<SlotSecurityMode>(modeBox_->itemData(index).toInt());
    });
    connect(renewButton_, &QPushButton::clicked, this, [this] {
        const int slot = CurrentSlot();
        if (slot < 0) return;
        // After the pin is cleared, ShowAccount shows なし and disables this button.
        table_[static_cast<std::size_t>(slot)].pin.clear();
        ShowAccount();
    });
    ShowAccount();
}

int ConnectionSecurityDialog::CurrentSlot() const {
    const int index = accountBox_->currentIndex();
    // The slot comes from the item data, not the box position; -1 when the box is empty.
    return index < 0 ? -1 : accountBox_->itemData(index).toInt();
}

void ConnectionSecurityDialog::ShowAccount() {
    const int slot = CurrentSlot();
    const bool any = slot >= 0;
    modeBox_->setEnabled(any);
    if (!any) {
        pinLabel_->setText(U("(接続できるアカウントがありません)"));
        renewButton_->setEnabled(false);
        return;
    }
    const SlotSecurity& entry = table_[static_cast<std::size_t>(slot)];
    // findData gives -1 for a mode not in the box, which leaves the box with no selection.
    modeBox_->setCurrentIndex(modeBox_->findData(static_cast<int>(entry.mode)));
    QString pin = QString::fromStdString(entry.pin);
    // "AB:…:EF" of 32 bytes: 16 on each line, the colon ending the first.
    if (pin.size() == 32 * 3 - 1) pin.insert(16 * 3, u'\n');
    pinLabel_->setText(entry.pin.empty() ? U("なし") : pin);
    renewButton_->setEnabled(!entry.pin.empty());
}
