#include "app/ProtocolLogPane.h"

#include <QAbstractButton>
#include <QAction>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeySequence>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/gui/MessageBox.h"
#include "pop3/ProtocolLog.h"

namespace {

std::function<std::string(const std::string&)>& SavePathAnswerer() {
    static std::function<std::string(const std::string&)> answerer;
    return answerer;
}

// The file name, asked for in a box of our own words.
std::string AskSavePath(QWidget* parent, const std::string& suggested) {
    if (SavePathAnswerer()) return SavePathAnswerer()(suggested);
    QInputDialog dialog(parent);
    dialog.setWindowTitle(QString::fromUtf8("プロトコルログの保存"));
    dialog.setLabelText(QString::fromUtf8("保存するファイル ："));
    dialog.setTextValue(platform::PathToQString(suggested));
    dialog.setOkButtonText(QString::fromUtf8("保存"));
    dialog.setCancelButtonText(QString::fromUtf8("キャンセル"));
    dialog.resize(520, dialog.sizeHint().height());
    if (dialog.exec() != QDialog::Accepted) return {};
    return platform::PathFromQString(dialog.textValue().trimmed());
}

}  // namespace

void ProtocolLogPane::SetSavePathAnswererForTesting(
    std::function<std::string(const std::string& suggested)> answerer) {
    SavePathAnswerer() = std::move(answerer);
}

ProtocolLogPane::ProtocolLogPane(std::shared_ptr<pop3::ProtocolLog> log, QWidget* parent)
    : QDockWidget(QString::fromUtf8("プロトコルログ"), parent), log_(std::move(log)) {
    setObjectName(QStringLiteral("ProtocolLogPane"));
    // Docked, or closed with its own button; floating would leave a second
    // window for the single-instance rule and the centring to care about.
    setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable);
    setAllowedAreas(Qt::BottomDockWidgetArea | Qt::RightDockWidgetArea);
    // The title bar's own button speaks Japanese too.
    for (auto* button :
         findChildren<QAbstractButton*>(QStringLiteral("qt_dockwidget_closebutton"))) {
        button->setToolTip(QString::fromUtf8("閉じる"));
        button->setAccessibleName(QString::fromUtf8("閉じる"));
    }

    auto* body = new QWidget(this);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    auto* bar = new QHBoxLayout();
    save_ = new QPushButton(QString::fromUtf8("保存…"), body);
    save_->setObjectName(QStringLiteral("ProtocolLogSave"));
    save_->setAutoDefault(false);
    bar->addWidget(save_);
    bar->addStretch(1);
    layout->addLayout(bar);

    view_ = new QPlainTextEdit(body);
    view_->setObjectName(QStringLiteral("ProtocolLogView"));
    view_->setReadOnly(true);
    view_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    view_->setLineWrapMode(QPlainTextEdit::NoWrap);
    view_->setUndoRedoEnabled(false);
    // The view holds no more lines than the log: the oldest go first.
    view_->setMaximumBlockCount(static_cast<int>(log_->Capacity()));
    view_->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(view_, 1);
    setWidget(body);

    connect(save_, &QPushButton::clicked, this, &ProtocolLogPane::SaveClicked);
    connect(view_, &QWidget::customContextMenuRequested, this, &ProtocolLogPane::ShowContextMenu);

    timer_ = new QTimer(this);
    timer_->setInterval(kRefreshMs);
    connect(timer_, &QTimer::timeout, this, &ProtocolLogPane::Refresh);
    // A hidden pane costs nothing: it catches up when it shows again.
    connect(this, &QDockWidget::visibilityChanged, this, [this](bool visible) {
        if (visible) {
            Refresh();
            timer_->start();
        } else {
            timer_->stop();
        }
    });
}

void ProtocolLogPane::Refresh() {
    const std::vector<pop3::LogEntry> entries = log_->EntriesAfter(shown_);
    if (entries.empty()) return;
    QString text;
    text.reserve(static_cast<qsizetype>(entries.size()) * 48);
    for (const pop3::LogEntry& entry : entries) {
        if (!text.isEmpty()) text += u'\n';
        text += platform::ToQString(pop3::ProtocolLog::FormatEntry(entry));
    }
    shown_ = entries.back().sequence;
    // Follow the end only when the reader is there already: someone reading
    // further up keeps their place.
    QScrollBar* bar = view_->verticalScrollBar();
    const bool atEnd = bar->value() >= bar->maximum();
    const QTextCursor selection = view_->textCursor();
    view_->appendPlainText(text);
    if (selection.hasSelection()) view_->setTextCursor(selection);
    if (atEnd) bar->setValue(bar->maximum());
}

bool ProtocolLogPane::SaveTo(const std::string& path) const {
    std::string bytes;
    for (const pop3::LogEntry& entry : log_->EntriesAfter(0))
        bytes += pop3::ProtocolLog::FormatEntry(entry) + "\r\n";
    return platform::WriteFileAtomic(path, bytes);
}

void ProtocolLogPane::SaveClicked() {
    const std::string suggested =
        platform::ProgramFolder() + "protocol-" + platform::NowFileStampText() + ".log";
    const std::string path = AskSavePath(this, suggested);
    if (path.empty()) return;
    if (SaveTo(path)) return;
    platform::ShowMessageBox(
        this,
        platform::Cp932("プロトコルログを保存できませんでした。\n") + platform::PathToText(path),
        platform::MbOk | platform::MbIconError | platform::MbTopmost);
}

void ProtocolLogPane::ShowContextMenu(const QPoint& at) {
    // Our own words: the editor's menu would speak English.
    QMenu menu(this);
    QAction* copy = menu.addAction(QString::fromUtf8("コピー(&C)"));
    copy->setShortcut(QKeySequence::Copy);
    copy->setEnabled(view_->textCursor().hasSelection());
    QAction* all = menu.addAction(QString::fromUtf8("すべて選択(&A)"));
    all->setShortcut(QKeySequence::SelectAll);
    QAction* save = menu.addAction(QString::fromUtf8("保存(&S)…"));
    QAction* chosen = menu.exec(view_->viewport()->mapToGlobal(at));
    if (chosen == copy)
        view_->copy();
    else if (chosen == all)
        view_->selectAll();
    else if (chosen == save)
        SaveClicked();
}
