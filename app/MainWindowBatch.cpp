// G1Click: receive and/or delete the ticked messages (G1, J1, D1, A1).

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QProgressBar>
#include <QStatusBar>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <new>
#include <vector>

#include "app/MainWindow.h"
#include "app/MessageListModel.h"
#include "app/MessageListProxy.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/Text.h"
#include "platform/gui/MessageBox.h"
#include "pop3/MailLibrary.h"
#include "retrieval/Batch.h"
#include "retrieval/BatchRun.h"
#include "retrieval/SaveFiles.h"
#include "session/MessageRow.h"
#include "ui_MainWindow.h"
#include "workers/Workers.h"

namespace {

// The window as the batch sees it: its rows, its progress line, T1 and S1.
// The rows are the model's, in listed order, whatever the view's sort and
// filter: the batch visits the ticked messages by ascending number.
class WindowBatchView : public retrieval::BatchView {
  public:
    explicit WindowBatchView(Tmfdkestra& window) : window_(window), tempPath_(TempFilePath()) {
        started_.start();
        // The bytes of the message in flight, from the transfer file the
        // fetch writes as it reads: the window looks, the fetch is not
        // asked. The wait for a fetch handles events, so this runs then.
        inFlight_.setInterval(kInFlightMs);
        QObject::connect(&inFlight_, &QTimer::timeout, [this] { ShowBytesInFlight(); });
        inFlight_.start();
    }

    int RowCount() const override { return window_.ListModel()->Count(); }
    MessageRow Row(int index) const override { return window_.ListModel()->Row(index); }
    void SetDate(int index, const std::string& date) override {
        window_.ListModel()->SetDate(index, date);
    }
    void SetChecked(int index, bool checked) override {
        window_.ListModel()->SetChecked(index, checked);
    }
    void ShowProgress(int index, const std::string& text) override {
        QTreeView* list = window_.ListView1();
        const QModelIndex row =
            window_.ListProxy()->mapFromSource(window_.ListModel()->index(index, 0));
        QItemSelectionModel* selection = list->selectionModel();
        selection->clearSelection();
        // A row the filter hides is not shown; the status line still tells.
        if (row.isValid()) {
            selection->setCurrentIndex(row,
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
            list->scrollTo(row, QAbstractItemView::EnsureVisible);
        }
        progressText_ = text;
        shownText_.clear();
        listedKb_ = -1;
        long long kb = 0;
        if (index >= 0 && index < window_.ListModel()->Count() &&
            SizeKbOf(window_.ListModel()->Row(index).size, kb))
            listedKb_ = kb;
        window_.SetStatusText(text);
        window_.repaint();
        platform::SleepMs(1);
        QCoreApplication::processEvents();
    }
    bool UseTop() const override { return window_.ui()->T1->isChecked(); }
    bool EmergencyCopy() const override { return window_.ui()->S1->isChecked(); }
    bool StopRequested() const override { return window_.State().stopAsked; }
    bool NoPauses() const override { return window_.NoPausesItem()->isChecked(); }
    void Closing(bool quit) override {
        window_.EnterState(WindowActivity::kClosing);
        if (quit) window_.ShowAwaited(platform::Cp932("QUIT の応答を待っています"));
    }
    void ShowPosition(int done, int total) override {
        done_ = done;
        total_ = total;
        QProgressBar* bar = window_.BatchProgress();
        bar->setRange(0, std::max(total, 1));
        bar->setValue(std::min(done, total));
        if (!bar->isVisible()) {
            FitBar(*bar);
            bar->show();
        }
        ShowTimeLeft();
    }

    // "1.2 MB", "340 KB", "12 バイト".
    static std::string BytesText(std::uint64_t bytes) {
        char text[48];
        if (bytes >= 1024 * 1024)
            std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024 * 1024));
        else if (bytes >= 1024)
            std::snprintf(text, sizeof text, "%llu KB",
                          static_cast<unsigned long long>(bytes / 1024));
        else
            return std::to_string(bytes) + platform::Cp932(" バイト");
        return text;
    }

  private:
    static constexpr int kInFlightMs = 200;

    // The progress line with "  (1.2 MB / 3.4 MB)" after it while the
    // message's transfer file grows; the listed size is the list's KB.
    void ShowBytesInFlight() {
        ShowTimeLeft();
        if (progressText_.empty()) return;
        std::uint64_t bytes = 0;
        if (!platform::FileSizeOf(tempPath_, bytes) || bytes == 0) return;
        std::string text = progressText_ + "  (" + BytesText(bytes);
        if (listedKb_ > 0) text += " / " + BytesText(static_cast<std::uint64_t>(listedKb_) * 1024);
        text += ")";
        if (text == shownText_) return;
        shownText_ = text;
        window_.SetStatusText(text);
    }

    // The bar's text: "残り約 2 分 10 秒" once a few messages and seconds
    // tell the pace, the part done before; looked at again while a long
    // message comes. The count is the progress line's ("… 3/340").
    static QString TimeLeft(qint64 elapsedMs, int done, int total) {
        if (done < 2 || done >= total || elapsedMs < 3000) return QStringLiteral("%p%");
        return LeftText(elapsedMs / done * (total - done) / 1000 + 1);
    }
    static QString LeftText(qint64 seconds) {
        if (seconds < 60) return QString::fromUtf8("残り約 %1 秒").arg(seconds);
        return QString::fromUtf8("残り約 %1 分 %2 秒").arg(seconds / 60).arg(seconds % 60);
    }

    void ShowTimeLeft() {
        if (total_ <= 0) return;
        const QString format = TimeLeft(started_.elapsed(), done_, total_);
        QProgressBar* bar = window_.BatchProgress();
        if (bar->format() != format) bar->setFormat(format);
    }

    // The bar as wide as its longest text needs, so that the time left is
    // never cut; the progress line takes what is left. Never more than a
    // third of the status bar: the window does not grow for it.
    void FitBar(QProgressBar& bar) const {
        const int wanted = bar.fontMetrics().horizontalAdvance(LeftText(888 * 60 + 58)) + 16;
        bar.setFixedWidth(std::min(wanted, window_.StatusBar1()->width() / 3));
    }

    Tmfdkestra& window_;
    QElapsedTimer started_;
    const std::string tempPath_;
    QTimer inFlight_;
    std::string progressText_;  // the line of the message in flight
    std::string shownText_;
    long long listedKb_ = -1;
    int done_ = 0;
    int total_ = 0;
};

}  // namespace

void Tmfdkestra::G1Click() {
    // The items are grey unless connected and idle; a call that still
    // arrives (from code, or queued before the greying) must not nest
    // inside other work on the session.
    if (!ActionsIn(state_).receive) return;

    QAction* source = qobject_cast<QAction*>(sender());
    if (!source) source = ui_->G1;
    const retrieval::BatchMode mode =
        retrieval::ModeFromCaption(platform::FromQString(source->text()));

    const std::string tempPath = TempFilePath();
    retrieval::RemoveTempFile(tempPath);

    MessageListModel* model = ListModel();
    int total = 0;
    for (int i = 0; i < model->Count(); ++i)
        if (model->Row(i).checked) ++total;
    if (total == 0) {
        platform::ShowMessageBox(this, platform::Cp932("対象メールが選択されていません。"),
                                 platform::MbOk | platform::MbIconWarning | platform::MbTopmost);
        return;
    }
    std::string confirm = retrieval::ConfirmText(mode, total);
    const int hidden = HiddenTickedCount();
    if (hidden > 0)
        confirm += platform::Cp932("\n選択したメールのうち " + std::to_string(hidden) +
                                   " 件は絞り込みで表示されていません。");
    if (platform::ShowMessageBox(
            this, confirm, platform::MbOkCancel | platform::MbIconQuestion | platform::MbTopmost) !=
        platform::IdOk)
        return;
    // The session may have gone while the question was open (a keep-alive
    // that failed).
    if (!ActionsIn(state_).receive || !SessionSocket) return;
    try {
        RunTickedBatch(mode, total);
    } catch (...) {
        RecoverFromException(
            ("\"" + platform::Cp932ToUtf8(mode.name) + "\" を中止しました。").c_str(),
            std::current_exception());
    }
}

void Tmfdkestra::RunTickedBatch(const retrieval::BatchMode& mode, int total) {
    StatusBar1()->setFocus();
    // The progress line says what runs; the hint only how to stop it.
    EnterState(WindowActivity::kBatch);
    WaitForKeepAliveToEnd();

    const retrieval::BatchFolders folders{TempFilePath(), retrieval::SaveFolderPath(),
                                          retrieval::EmergencyFolderPath()};
    WindowBatchView view(*this);
    const retrieval::BatchReport report =
        retrieval::RunBatch(mode, total, SessionSocket, view, folders);

    if (report.closed || !SessionSocket || !SessionSocket->InStep()) {
        (void)DropSession();
    } else {
        // A stop that landed between two messages cut nothing: the session
        // stays as it was, and the next command must not meet the stop.
        SessionSocket->ClearStop();
        EnterState(WindowActivity::kConnected);
        SetStatusText(ConnectedStatusText + "    " + platform::NowDateTimeText());
    }

    ListView1()->setFocus();
    const unsigned icon =
        report.AnyFailure() ? platform::MbIconWarning : platform::MbIconInformation;
    platform::ShowMessageBox(this, retrieval::ReportText(mode, report),
                             platform::MbOk | icon | platform::MbTopmost);
}
