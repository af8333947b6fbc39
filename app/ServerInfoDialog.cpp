/*
 * Builds a non-modal window with one read-only text view, which takes all the extra height, and a
 * single close button. The button has the reject role, so the button and Escape both close the
 * window through reject().
 */
#include "app/ServerInfoDialog.h"

#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ReadOnlyText.h"
#include "platform/CodePage.h"

ServerInfoDialog::ServerInfoDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ServerInfoDialog"));
    setWindowTitle(QString::fromUtf8("サーバー情報"));
    setModal(false);
    resize(600, 420);
    auto* layout = new QVBoxLayout(this);
    view_ = NewReadOnlyText(this, QStringLiteral("ServerInfoText"));
    layout->addWidget(view_, 1);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* close =
        buttons->addButton(QString::fromUtf8("閉じる(&W)"), QDialogButtonBox::RejectRole);
    close->setAutoDefault(false);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

void ServerInfoDialog::SetText(const std::string& text) {
    // Replaces the whole text rather than appending, converting the CP932 bytes through
    // platform::ToQString.
    view_->setPlainText(platform::ToQString(text));
}
