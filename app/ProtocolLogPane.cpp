/*
 * Mirrors a protocol log into a dock pane as a list of text lines. ProtocolLogLines keeps copies
 * of the log's entries, at most the log's capacity and the oldest dropped first, and formats a
 * row's text only when it is first drawn or copied. The pane's Refresh, run by a timer only while
 * the pane is visible, takes the entries after the last sequence it took and appends them. Ctrl+C
 * and the context menu copy the selected lines in row order. Saving asks for a path in Qt's own
 * file dialog, which has its own replace question, and then writes every entry the log still
 * holds.
 */
#include "app/ProtocolLogPane.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/gui/MessageBox.h"
#include "pop3/ProtocolLog.h"

namespace {

// A function-local static, so one hook is shared by every pane and exists before any of them;
// while it is empty the real dialog is asked.
std::function<std::string(const std::string&)>& SavePathAnswerer() {
    static std::function<std::string(const std::string&)> answerer;
    return answerer;
}

// The file, chosen in a file chooser that speaks our words: Qt's own
// chooser, since a desktop's would be in whatever language the desktop
// has, and its question before replacing a file would not be ours.
std::string AskSavePath(QWidget* parent, const std::string& suggested) {
    // With a hook set, no dialog opens and the hook's answer is returned as it is, empty meaning
    // cancel.
    if (SavePathAnswerer()) return SavePathAnswerer()(suggested);
    QFileDialog dialog(parent, QString::fromUtf8("プロトコルログの保存"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // The dialog's own replace prompt is turned off; the loop below asks the question in the
    // program's words instead.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(
        {QString::fromUtf8("ログファイル (*.log)"), QString::fromUtf8("すべてのファイル (*)")});
    // A typed name without an extension gets ".log", so "today" is saved as "today.log".
    dialog.setDefaultSuffix(QStringLiteral("log"));
    dialog.selectFile(platform::PathToQString(suggested));
    dialog.setLabelText(QFileDialog::LookIn, QString::fromUtf8("保存する場所 ："));
    dialog.setLabelText(QFileDialog::FileName, QString::fromUtf8("ファイル名 ："));
    dialog.setLabelText(QFileDialog::FileType, QString::fromUtf8("ファイルの種類 ："));
    dialog.setLabelText(QFileDialog::Accept, QString::fromUtf8("保存"));
    dialog.setLabelText(QFileDialog::Reject, QString::fromUtf8("キャンセル"));
    // Accepting an existing file asks whether to replace it, and Cancel there reopens the dialog
    // to pick another name; closing the dialog or an empty selection ends with an empty path.
    while (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
        const std::string path = platform::PathFromQString(dialog.selectedFiles().first());
        if (!platform::FileExists(path)) return path;
        const int answer = platform::ShowMessageBox(
            parent,
            platform::PathToText(path) +
                platform::Cp932("\nは既にあります。置き換えても宜しいですか？"),
            platform::MbOkCancel | platform::MbIconQuestion | platform::MbTopmost);
        if (answer == platform::IdOk) return path;
    }
    return {};
}

}  // namespace

ProtocolLogLines::ProtocolLogLines(std::size_t capacity, QObject* parent)
    : QAbstractListModel(parent), capacity_(capacity) {}

void ProtocolLogLines::Append(std::vector<pop3::LogEntry> entries) {
    if (entries.empty()) return;
    // A batch larger than the capacity keeps only its newest entries: with capacity 1000 and 1200
    // entries, the first 200 are dropped before anything else happens.
    if (entries.size() > capacity_)
        entries.erase(entries.begin(),
                      entries.begin() + static_cast<std::ptrdiff_t>(entries.size() - capacity_));
    // Rows that would push the total past capacity go first, in their own removal: 900 held plus
    // 300 new against 1000 removes the oldest 200.
    const std::size_t over =
        rows_.size() + entries.size() > capacity_ ? rows_.size() + entries.size() - capacity_ : 0;
    if (over > 0) {
        beginRemoveRows(QModelIndex(), 0, static_cast<int>(over) - 1);
        rows_.erase(rows_.begin(), rows_.begin() + static_cast<std::ptrdiff_t>(over));
        endRemoveRows();
    }
    const int first = static_cast<int>(rows_.size());
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(entries.size()) - 1);
    // The text is left null so that Line formats it only when it is first asked for.
    for (pop3::LogEntry& entry : entries) rows_.push_back(Row{std::move(entry), QString()});
    endInsertRows();
}

int ProtocolLogLines::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant ProtocolLogLines::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount()) return {};
    return Line(index.row());
}

QString ProtocolLogLines::Line(int row) const {
    const Row& shown = rows_[static_cast<std::size_t>(row)];
    // A null text marks a line not made yet; once made, it is kept on the row.
    if (shown.text.isNull())
        shown.text = platform::ToQString(pop3::ProtocolLog::FormatEntry(shown.entry));
    return shown.text;
}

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
    // Without auto-default, Enter pressed in the pane does not press Save.
    save_->setAutoDefault(false);
    bar->addWidget(save_);
    bar->addStretch(1);
    layout->addLayout(bar);

    lines_ = new ProtocolLogLines(log_->Capacity(), this);
    view_ = new QListView(body);
    view_->setObjectName(QStringLiteral("ProtocolLogView"));
    view_->setModel(lines_);
    // Uniform sizes let the view size every row from one, so a long log is not formatted line by
    // line only to be laid out.
    view_->setUniformItemSizes(true);
    view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    view_->setContextMenuPolicy(Qt::CustomContextMenu);
    // The filter catches Ctrl+C before the view handles it, so the copy goes through
    // CopySelection.
    view_->installEventFilter(this);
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
            // Refreshing at once on show catches up without waiting for the first tick.
            Refresh();
            timer_->start();
        } else {
            timer_->stop();
        }
    });
}

void ProtocolLogPane::Refresh() {
    // shown_ starts at 0, so the first call takes everything the log holds; it moves only when
    // something new arrives.
    std::vector<pop3::LogEntry> entries = log_->EntriesAfter(shown_);
    if (entries.empty()) return;
    shown_ = entries.back().sequence;
    // Follow the end only when the reader is there already: someone reading
    // further up keeps their place.
    QScrollBar* bar = view_->verticalScrollBar();
    // This is read before Append, because appending raises the maximum and a check made afterwards
    // would never find the view at the end.
    const bool atEnd = bar->value() >= bar->maximum();
    lines_->Append(std::move(entries));
    if (atEnd) view_->scrollToBottom();
}

QStringList ProtocolLogPane::Lines() const {
    QStringList lines;
    // Every row's text is made here if it was not made already.
    for (int row = 0; row < lines_->rowCount(); ++row) lines.push_back(lines_->Line(row));
    return lines;
}

void ProtocolLogPane::CopySelection() const {
    QModelIndexList selected = view_->selectionModel()->selectedRows();
    if (selected.isEmpty()) return;
    // Selected rows come in the order they were selected, so they are sorted to match the pane;
    // every line, the last included, ends with a line break.
    std::sort(selected.begin(), selected.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QString text;
    for (const QModelIndex& index : selected) {
        text += lines_->Line(index.row());
        text += u'\n';
    }
    QGuiApplication::clipboard()->setText(text);
}

bool ProtocolLogPane::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
        CopySelection();
        // True stops the view from also handling the key.
        return true;
    }
    return QDockWidget::eventFilter(watched, event);
}

bool ProtocolLogPane::SaveTo(const std::string& path) const {
    std::string bytes;
    // Reads from the log, not from the pane's rows, so lines the pane has not taken yet are saved
    // too.
    for (const pop3::LogEntry& entry : log_->EntriesAfter(0))
        bytes += pop3::ProtocolLog::FormatEntry(entry) + "\r\n";
    return platform::WriteFileAtomic(path, bytes);
}

void ProtocolLogPane::SaveClicked() {
    const std::string suggested =
        platform::ProgramFolder() + "protocol-" + platform::NowFileStampText() + ".log";
    const std::string path = AskSavePath(this, suggested);
    // An empty path means the question was cancelled: nothing is written and nothing is shown.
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
    copy->setEnabled(view_->selectionModel()->hasSelection());
    QAction* all = menu.addAction(QString::fromUtf8("すべて選択(&A)"));
    all->setShortcut(QKeySequence::SelectAll);
    QAction* save = menu.addAction(QString::fromUtf8("保存(&S)…"));
    // The requested point is in viewport coordinates, so it is mapped from the viewport.
    QAction* chosen = menu.exec(view_->viewport()->mapToGlobal(at));
    if (chosen == copy)
        CopySelection();
    else if (chosen == all)
        view_->selectAll();
    else if (chosen == save)
        SaveClicked();
}
