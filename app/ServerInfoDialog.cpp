#include "app/ServerInfoDialog.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/CodePage.h"

ServerInfoDialog::ServerInfoDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ServerInfoDialog"));
    setWindowTitle(QString::fromUtf8("サーバー情報"));
    setModal(false);
    resize(600, 420);
    auto* layout = new QVBoxLayout(this);
    view_ = new QPlainTextEdit(this);
    view_->setObjectName(QStringLiteral("ServerInfoText"));
    view_->setReadOnly(true);
    view_->setUndoRedoEnabled(false);
    view_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    view_->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* copy = new QAction(QString::fromUtf8("コピー(&C)"), view_);
    connect(copy, &QAction::triggered, view_, &QPlainTextEdit::copy);
    auto* all = new QAction(QString::fromUtf8("すべて選択(&A)"), view_);
    connect(all, &QAction::triggered, view_, &QPlainTextEdit::selectAll);
    view_->addAction(copy);
    view_->addAction(all);
    layout->addWidget(view_, 1);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* close =
        buttons->addButton(QString::fromUtf8("閉じる(&W)"), QDialogButtonBox::RejectRole);
    close->setAutoDefault(false);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

void ServerInfoDialog::SetText(const std::string& text) {
    view_->setPlainText(platform::ToQString(text));
}
