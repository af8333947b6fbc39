// Connecting to an account, listing its messages, disconnecting.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <iterator>
#include <vector>

#include "app/MainWindow.h"
#include "app/MessageListModel.h"
#include "app/MessageListProxy.h"
#include "app/SoundCues.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/gui/MessageBox.h"
#include "pop3/MailLibrary.h"
#include "session/HostFiles.h"
#include "session/Listing.h"
#include "session/ListingRun.h"
#include "ui_MainWindow.h"
#include "workers/Workers.h"

namespace {

void PlayCueSE1() {
    PlaySoundCue("SE1");
}

}  // namespace

namespace {

// The window as the listing sees it. Rows of a list of more than 500 go in
// hidden and in one go at the end; smaller lists show each row as it comes.
class WindowListingView : public ListingView {
  public:
    WindowListingView(Tmfdkestra& window, std::string connecting, bool scrollEachRow)
        : window_(window), connecting_(std::move(connecting)), scrollEachRow_(scrollEachRow) {
        // The progress line is redrawn on a timer, never per row: drawing
        // it for each of tens of thousands of messages would cost more than
        // building their rows. The timer fires in the event handling that
        // runs between any two rows.
        progressTimer_.setInterval(kProgressMs);
        QObject::connect(&progressTimer_, &QTimer::timeout, [this] { DrawProgress(); });
        progressTimer_.start();
    }
    // Whichever way the listing ends, the list shows again.
    ~WindowListingView() {
        if (hidden_) ShowRows(true);
    }
    WindowListingView(const WindowListingView&) = delete;
    WindowListingView& operator=(const WindowListingView&) = delete;

    void ShowProgress(int number, int count) override {
        if (number == 1) drawn_ = 0;  // a listing run again starts afresh
        number_ = number;
        count_ = count;
        // The first line at once; the last too, since it stays as the
        // connected text.
        if (number == 1 || number == count) DrawProgress();
        // Posted events are taken at every row; the window's input, timers
        // and paints once due, every 25 ms as in every wait: a whole pass
        // of the event loop at every row cost more than building the row.
        // A click on Q1 then stops the listing within that time, between
        // two rows or in a wait for the server.
        QCoreApplication::sendPostedEvents();
        pop3::PumpForegroundEventsIfDue();
    }
    bool StopRequested() const override { return window_.State().stopAsked; }
    void TablesFetched(int count) override {
        if (count > 500) {
            ShowRows(false);
            hidden_ = true;
            scrollEachRow_ = false;
            // Room for the rows at once: growing by doubling would copy them
            // all now and then, in the middle of the listing.
            pending_.reserve(RowsToReserve(count));
        }
        // From now on 切断 stops the listing.
        if (window_.State().activity == WindowActivity::kConnecting && !window_.State().stopAsked)
            window_.EnterState(WindowActivity::kListing);
    }
    void Warn(const std::string& text) override { window_.ShowSessionWarning(text); }
    void Entered(ListingStage stage) override { window_.ShowAwaited(AwaitedText(stage)); }
    void AddRow(MessageRow row) override {
        if (hidden_) {
            pending_.push_back(std::move(row));
            return;
        }
        int at = window_.ListModel()->AddRow(row);
        if (scrollEachRow_)
            window_.ListView1()->scrollTo(
                window_.ListProxy()->mapFromSource(window_.ListModel()->index(at, 0)),
                QAbstractItemView::EnsureVisible);
    }
    // The rows of a hidden list; the list shown again. They go in in parts
    // with the events handled in between: a hundred thousand rows at once
    // would hold the window for longer than it may go without.
    void Flush() {
        constexpr std::size_t kPart = 1024;
        window_.ListModel()->Reserve(static_cast<std::size_t>(window_.ListModel()->Count()) +
                                     pending_.size());
        for (std::size_t at = 0; at < pending_.size(); at += kPart) {
            const auto first = pending_.begin() + static_cast<std::ptrdiff_t>(at);
            const auto last = pending_.begin() +
                              static_cast<std::ptrdiff_t>(std::min(pending_.size(), at + kPart));
            window_.ListModel()->AddRows(std::vector<MessageRow>(std::make_move_iterator(first),
                                                                 std::make_move_iterator(last)));
            if (last != pending_.end())
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        }
        pending_ = std::vector<MessageRow>();
        if (hidden_) ShowRows(true);
        hidden_ = false;
        wasHidden_ = true;
    }
    bool WasHidden() const { return wasHidden_ || hidden_; }

  private:
    // The rows' area hidden or shown again. The header stays, whatever the
    // window does meanwhile: the user keeps the columns in sight and can
    // still drag them.
    void ShowRows(bool shown) { window_.ListView1()->viewport()->setVisible(shown); }

    static constexpr int kProgressMs = 100;

    void DrawProgress() {
        if (number_ == drawn_ || count_ == 0) return;
        window_.SetStatusText(ProgressText(connecting_, number_, count_));
        drawn_ = number_;
    }

    Tmfdkestra& window_;
    std::string connecting_;
    bool scrollEachRow_;
    QTimer progressTimer_;
    int number_ = 0;
    int count_ = 0;
    int drawn_ = 0;
    bool hidden_ = false;
    bool wasHidden_ = false;
    std::vector<MessageRow> pending_;
};

}  // namespace

void Tmfdkestra::AC01Click() {
    auto* item = qobject_cast<QAction*>(sender());
    if (!item) return;
    const int slot = item->property("tag").toInt();
    // A connect item is only reachable while not connected; a stray trigger
    // must not start a second listing inside the first one's event pump.
    if (slot < 0 || slot >= static_cast<int>(settings_.accounts.size()) ||
        state_.activity != WindowActivity::kNotConnected)
        return;
    // Without the slot's security known, a connect could send the password
    // in the clear to a server the user chose to reach over TLS.
    if (!settings_.security) {
        platform::ShowMessageBox(this, AddonProblemText(settings_),
                                 platform::MbOk | platform::MbIconError | platform::MbTopmost);
        return;
    }
    try {
        ConnectAndList(item, slot);
    } catch (...) {
        RecoverFromException("一覧の取得を中止しました。", std::current_exception());
    }
}

ListingRequest Tmfdkestra::ListingRequestFor(int slot) const {
    ListingRequest request;
    request.account = settings_.accounts[static_cast<std::size_t>(slot)];
    request.slot = slot;
    request.simpleDisplay = SimpleDisplay();
    request.security = SecurityOf(slot);
    request.protocolLog = ProtocolLogRecord();
    request.noPauses = noPausesItem_->isChecked();
    if (ui_->H1->isChecked())
        request.portion = ViewPortion::FirstHalf;
    else if (ui_->H2->isChecked())
        request.portion = ViewPortion::MiddleHalf;
    else if (ui_->H3->isChecked())
        request.portion = ViewPortion::LastHalf;
    return request;
}

void Tmfdkestra::StartListingDisplay(int slot, const std::string& connecting) {
    // Busy, the connecting menus, a fresh list.
    StatusBar1()->setFocus();
    EnterState(WindowActivity::kConnecting);
    MessageListModel* model = ListModel();
    model->SetColouring(settings_.debug.listDraw);
    SetStatusText(connecting);
    // A new listing shows its rows as they come, in their order.
    HideFilter();
    ShowListedOrder();
    model->Clear();
    model->SetKnownCaption(platform::ToQString(KnownColumnCaption(slot)));
    repaint();
}

void Tmfdkestra::ShowListingFailure(const ListingResult& result) {
    // Every failure and every stop leaves through here; a stop has no box,
    // only the status bar's word of where it stopped.
    (void)DropSession();
    ListView1()->setFocus();
    const std::string text = ListingFailureText(result);
    if (text.empty()) {
        if (result.end == ListingEnd::kStopped) SetStatusText(StoppedListingText(result));
        PlayCueSE1();
        return;
    }
    const unsigned icon =
        result.end == ListingEnd::kEmpty ? platform::MbIconWarning : platform::MbIconError;
    platform::ShowMessageBox(this, text, platform::MbOk | icon | platform::MbTopmost);
}

void Tmfdkestra::ConnectAndList(QAction* item, int slot) {
    ListingRequest request = ListingRequestFor(slot);
    // Esc reaches the connect through this before there is a session.
    stop_ = std::make_shared<pop3::StopSignal>();
    request.stop = stop_;
    const std::string connecting = ConnectingText(FullCaption(item));
    StartListingDisplay(slot, connecting);

    // Nothing of the keep-alive may still be on the socket.
    WaitForKeepAliveToEnd();
    const bool scrollEachRow = request.account.countRv == 0;
    WindowListingView view(*this, connecting, scrollEachRow);
    ListingResult result = RunListing(request, SessionSocket, view);
    if (result.end != ListingEnd::kStopped && TrustCertificate(slot, FullCaption(item), result)) {
        request.security = SecurityOf(slot);
        EnterState(WindowActivity::kConnecting);
        result = RunListing(request, SessionSocket, view);
    }
    view.Flush();
    RememberListing(result);

    if (result.end != ListingEnd::kListed || !SessionSocket || !SessionSocket->InStep()) {
        ShowListingFailure(result);
        return;
    }

    // Connected. A stop asked for after the last row changes nothing: the
    // listing is whole. The status bar's tooltip compares the server with
    // the host product's log.
    SessionSocket->ClearStop();
    EnterState(WindowActivity::kConnected);
    StatusBar1()->setToolTip(platform::ToQString(ComparisonText(result)));
    ConnectedStatusText = StatusText();
    SetStatusText(ConnectedStatusText + "    " + platform::NowDateTimeText());
    // Shown first: a hidden view has no geometry to scroll by.
    QTreeView* list = ListView1();
    if (view.WasHidden() && request.account.countRv == 0 && ListModel()->Count() > 0)
        list->scrollToBottom();
    list->setFocus();
    PlayCueSE1();
}

void Tmfdkestra::ShowSessionWarning(const std::string& text) {
    if (!sessionWarning_) {
        sessionWarning_ = new QLabel(StatusBar1());
        sessionWarning_->setObjectName(QStringLiteral("StatusBar1SessionWarning"));
        sessionWarning_->setStyleSheet(QStringLiteral("color: #b00000;"));
        StatusBar1()->addPermanentWidget(sessionWarning_);
    }
    // The whole sentence as tooltip; the bar may be narrower than it.
    sessionWarning_->setText(
        QString::fromUtf8("注意 ： 暗号化せずに接続中 (サーバーは STLS に対応)"));
    sessionWarning_->setToolTip(platform::ToQString(text));
    sessionWarning_->show();
}

void Tmfdkestra::Q1Click() {
    switch (state_.activity) {
        case WindowActivity::kConnecting:
        case WindowActivity::kListing:
        case WindowActivity::kClosing:
            // Asks the listing to stop: at its next check, or at once when it
            // waits for the server (a connect, a greeting, QUIT's answer).
            AskStop();
            return;
        case WindowActivity::kBatch:
        case WindowActivity::kExchange: {
            // Between messages the batch ends as usual; in the middle of a
            // reply the session is closed without QUIT. The question does
            // not hold the wait under way: the work goes on meanwhile.
            if (state_.stopAsked) return;
            const WindowActivity asked = state_.activity;
            platform::OpenMessageBox(
                this,
                platform::Cp932("処理を中止しますか？\n受信中のメールがあれば中断し、QUIT "
                                "を送らずに切断します (サーバー上のメールは削除されません)。"),
                platform::MbOkCancel | platform::MbIconQuestion | platform::MbTopmost,
                [this, asked](int answer) {
                    // The work may have ended while the question was open.
                    if (answer == platform::IdOk && state_.activity == asked) AskStop();
                });
            return;
        }
        case WindowActivity::kConnected:
            if (platform::ShowMessageBox(
                    this, platform::Cp932("\"切断\" を実行しても宜しいですか？"),
                    platform::MbOkCancel | platform::MbIconQuestion | platform::MbTopmost) !=
                platform::IdOk)
                return;
            // The session may have gone while the question was open.
            if (!ActionsIn(state_).disconnect || IsBusy(state_.activity)) return;
            try {
                Disconnect();
            } catch (...) {
                RecoverFromException("切断の途中でエラーが発生しました。",
                                     std::current_exception());
            }
            return;
        case WindowActivity::kNotConnected:
            return;
    }
}

void Tmfdkestra::Disconnect() {
    (void)DropSession();
    PlayCueSE1();
}

void Tmfdkestra::StopRequestedByKey() {
    // The key asks no question: the hint beside the status says what it
    // does, and the user who pressed it wants the wait over now.
    if (ActionsIn(state_).stopByKey) AskStop();
}
