// Secured connections in the real window: a self-signed certificate asked
// about once, pinned in kestra.ini and then accepted silently, a changed
// certificate refused naming both fingerprints, the padlocks on the connect
// items, and the security dialog's mode and pin renewal.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include "app/MainWindow.h"
#include "app/MessageListModel.h"
#include "app/SecurityDialogs.h"
#include "platform/CodePage.h"
#include "platform/TestSeams.h"
#include "platform/TlsChannel.h"
#include "platform/gui/MessageBox.h"
#include "support/Pop3Mailbox.h"
#include "support/ProgramFolderFixture.h"
#include "support/Screenshot.h"
#include "support/TlsTestServer.h"
#include "support/WindowTestSupport.h"
#include "ui_MainWindow.h"

using testing_support::MailboxMessage;
using testing_support::Pop3Mailbox;
using testing_support::TestCertificates;
using testing_support::TlsRelay;

namespace {

std::vector<MailboxMessage> Messages(int count) {
    std::vector<MailboxMessage> messages;
    for (int i = 1; i <= count; ++i)
        messages.push_back(Pop3Mailbox::Message(
            "uid-" + std::to_string(i), "Sender <s" + std::to_string(i) + "@example.test>",
            "Subject " + std::to_string(i), "Mon, 01 Jan 2024 10:00:00 +0000", 40 * i));
    return messages;
}

class SecurityTest : public testing_support::ProgramFolderFixture {
  protected:
    void SetUp() override {
        ProgramFolderFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(platform::CreateDirectory(folder_ + "HOST"));
        // Slot 0 is SSL/TLS; another section of the file must stay as it is.
        Write("kestra.ini", "[OPTION]\r\nF2=0\r\n[SECURITY]\r\nMODE_0=2\r\n");
        RecordBoxes();
        SetCertificateTrustAnswerer([this](const CertificateQuestion& question) {
            questions_.push_back(question);
            return trust_;
        });
        window_ = std::make_unique<Tmfdkestra>();
        window_->show();
    }
    void TearDown() override {
        if (window_ && window_->State().activity != WindowActivity::kNotConnected) Disconnect();
        window_.reset();
        SetCertificateTrustAnswerer({});
        ProgramFolderFixture::TearDown();
    }
    void Connect(int port) {
        testing_support::OfferAccount(*window_, testing_support::LoopbackAccount(port))->trigger();
    }
    void Disconnect() {
        answer_ = platform::IdOk;
        window_->Q1Click();
        boxes_.clear();
    }

    std::unique_ptr<Tmfdkestra> window_;
    std::vector<CertificateQuestion> questions_;
    bool trust_ = true;
};

}  // namespace

TEST_F(SecurityTest, SelfSignedIsAskedOncePinnedThenSilentAndAChangedOneIsRefused) {
    const TestCertificates& certs = TestCertificates::Get();
    Pop3Mailbox mailbox(Messages(3));
    {
        TlsRelay relay(certs.selfSigned, mailbox.Port());
        Connect(relay.Port());
        ASSERT_EQ(questions_.size(), 1u);
        EXPECT_EQ(questions_[0].tls.certificate.sha256, certs.selfSigned.sha256);
        EXPECT_FALSE(questions_[0].tls.verifyText.empty());
        const std::string asked = CertificateQuestionText(questions_[0]);
        for (const std::string& part :
             {certs.selfSigned.sha256, questions_[0].tls.certificate.subject,
              questions_[0].tls.certificate.notAfter})
            EXPECT_NE(asked.find(part), std::string::npos) << part;
        EXPECT_TRUE(boxes_.empty());
        EXPECT_EQ(window_->State().activity == WindowActivity::kConnected, true);
        EXPECT_EQ(window_->ListModel()->Count(), 3);
        ASSERT_TRUE(window_->SessionSocket);
        EXPECT_NE(window_->SessionSocket->TlsSummary().find(certs.selfSigned.sha256),
                  std::string::npos);
        const std::string ini = Read("kestra.ini");
        EXPECT_NE(ini.find("PIN_0=" + certs.selfSigned.sha256), std::string::npos) << ini;
        EXPECT_EQ(ini.rfind("[OPTION]\r\nF2=0\r\n", 0), 0u) << ini;
        Disconnect();

        // The next connect to the same certificate asks nothing.
        Connect(relay.Port());
        EXPECT_EQ(questions_.size(), 1u);
        EXPECT_TRUE(boxes_.empty());
        EXPECT_EQ(window_->ListModel()->Count(), 3);
        Disconnect();
        EXPECT_EQ(relay.Handshakes(), 3);
    }
    // Another certificate on the same server: refused, both fingerprints
    // named, not asked about, and the pin kept.
    TlsRelay changed(certs.renewed, mailbox.Port());
    const std::size_t loginsBefore = mailbox.Received().size();
    Connect(changed.Port());
    EXPECT_EQ(questions_.size(), 1u);
    EXPECT_EQ(window_->State().activity == WindowActivity::kNotConnected, true);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_NE(boxes_[0].text.find(certs.selfSigned.sha256), std::string::npos);
    EXPECT_NE(boxes_[0].text.find(certs.renewed.sha256), std::string::npos);
    EXPECT_EQ(window_->Security()[0].pin, certs.selfSigned.sha256);
    EXPECT_EQ(mailbox.Received().size(), loginsBefore);
}

TEST_F(SecurityTest, DeclinedCertificateConnectsNotAndPinsNothing) {
    trust_ = false;
    // Trusted CA, so that the expiry is the reason given.
    platform::SetExtraTrustFileForTesting(TestCertificates::Get().caFile);
    Pop3Mailbox mailbox(Messages(1));
    TlsRelay relay(TestCertificates::Get().expired, mailbox.Port());
    Connect(relay.Port());
    ASSERT_EQ(questions_.size(), 1u);
    EXPECT_EQ(window_->State().activity == WindowActivity::kNotConnected, true);
    EXPECT_TRUE(window_->Security()[0].pin.empty());
    EXPECT_EQ(Read("kestra.ini").find("PIN_0"), std::string::npos);
    // The box explains, and the password never left.
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_NE(boxes_[0].text.find(platform::Cp932("期限")), std::string::npos);
    EXPECT_TRUE(mailbox.Received().empty());
    platform::SetExtraTrustFileForTesting("");
}

TEST_F(SecurityTest, SecuredSlotsCarryAPadlockAndKeepTheirCaption) {
    QAction* secured = window_->SlotMenuItems[0];
    QAction* plain = window_->SlotMenuItems[1];
    const QString caption = secured->text();
    EXPECT_FALSE(secured->icon().isNull());
    EXPECT_TRUE(plain->icon().isNull());
    window_->Security()[0].mode = SlotSecurityMode::kNone;
    window_->Security()[1].mode = SlotSecurityMode::kStls;
    window_->ShowSecurityIcons();
    EXPECT_TRUE(secured->icon().isNull());
    EXPECT_FALSE(plain->icon().isNull());
    EXPECT_EQ(secured->text(), caption);
    // The dialog's item is the 設定 menu's last, with an access key of its own.
    const QList<QAction*> items = window_->ui()->O2->actions();
    ASSERT_FALSE(items.isEmpty());
    EXPECT_EQ(items.last(), window_->SecurityItem());
    EXPECT_TRUE(window_->SecurityItem()->text().contains(QStringLiteral("(&E)")));
}

TEST(SecurityDialog, ChangesTheModeAndRenewsThePinOfTheChosenAccountOnly) {
    const std::string pin = TestCertificates::Get().trusted.sha256;
    SecurityTable table;
    table[0].mode = SlotSecurityMode::kTls;
    table[0].pin = pin;
    table[3].mode = SlotSecurityMode::kTls;
    table[3].pin = pin;
    ConnectionSecurityDialog dialog(
        nullptr, {{0, QStringLiteral("one")}, {3, QStringLiteral("four")}}, table);
    dialog.AccountBox()->setCurrentIndex(1);
    EXPECT_EQ(dialog.PinLabel()->text().remove(u'\n'), QString::fromStdString(pin));
    EXPECT_TRUE(dialog.RenewButton()->isEnabled());
    dialog.RenewButton()->click();
    EXPECT_FALSE(dialog.RenewButton()->isEnabled());
    dialog.ModeBox()->setCurrentIndex(dialog.ModeBox()->findData(1));
    EXPECT_EQ(dialog.Result()[3].mode, SlotSecurityMode::kStls);
    EXPECT_EQ(dialog.Result()[3].pin, "");
    EXPECT_EQ(dialog.Result()[0].mode, SlotSecurityMode::kTls);
    EXPECT_EQ(dialog.Result()[0].pin, pin);
    // Back on the first account the dialog shows its own values.
    dialog.AccountBox()->setCurrentIndex(0);
    EXPECT_EQ(dialog.ModeBox()->currentData().toInt(), 2);
    EXPECT_EQ(dialog.PinLabel()->text().remove(u'\n'), QString::fromStdString(pin));
}

// The stored fingerprint shows whole, every character of it, above the
// button and not under it; the gui tests run this at QT_SCALE_FACTOR 1, 1.5
// and 2 (ctest's gui_scaled_* runs).
TEST(SecurityDialog, TheStoredFingerprintShowsWholeAtEveryScale) {
    const std::string pin = TestCertificates::Get().trusted.sha256;
    SecurityTable table;
    table[0].mode = SlotSecurityMode::kTls;
    table[0].pin = pin;
    ConnectionSecurityDialog dialog(nullptr, {{0, QString::fromUtf8("アカウント一")}}, table);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    const QLabel* label = dialog.PinLabel();
    const QPushButton* button = dialog.RenewButton();
    SCOPED_TRACE("scale " +
                 qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1")).toStdString());
    // Every line of the text has its whole width and height in the label.
    const QFontMetrics metrics(label->font());
    const QStringList lines = label->text().split(u'\n');
    EXPECT_EQ(lines.join(QString()), QString::fromStdString(pin));
    const QRect contents = label->contentsRect();
    for (const QString& line : lines)
        EXPECT_LE(metrics.horizontalAdvance(line), contents.width()) << line.toStdString();
    EXPECT_LE(metrics.lineSpacing() * static_cast<int>(lines.size()), contents.height() + 1);
    // Nothing lies over it: the label and the button do not meet, and both
    // lie inside the dialog.
    const QRect labelArea(label->mapTo(&dialog, QPoint(0, 0)), label->size());
    const QRect buttonArea(button->mapTo(&dialog, QPoint(0, 0)), button->size());
    EXPECT_FALSE(labelArea.intersects(buttonArea));
    EXPECT_TRUE(dialog.rect().contains(labelArea));
    EXPECT_TRUE(dialog.rect().contains(buttonArea));
    // And as painted: both lines drawn whole, their ink above the button.
    EXPECT_TRUE(testing_support::ShowsWholeText(dialog, *label));
    EXPECT_LT(testing_support::InkIn(dialog, *label).bottom(), buttonArea.top());
    testing_support::SaveScreenshot(dialog, QStringLiteral("security-dialog"));
}

// The ink check itself tells a text cut at its label's edge from a whole one.
TEST(InkCheck, TellsACutTextFromAWholeOneAtEveryScale) {
    QWidget window;
    auto* label =
        new QLabel(QString::fromUtf8("No.12 処理中 ... 12/340  (1.2 MB / 3.4 MB)"), &window);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    const int whole = QFontMetrics(label->font()).horizontalAdvance(label->text());
    window.resize(whole + 40, 40);
    label->setGeometry(0, 0, whole + 20, 30);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(testing_support::ShowsWholeText(window, *label));
    label->setGeometry(0, 0, whole / 2, 30);
    EXPECT_FALSE(testing_support::ShowsWholeText(window, *label));
}
