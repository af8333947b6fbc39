// Connecting to an account, listing its messages, disconnecting, and the
// enabling of the main menu in the three connection states.
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QStatusBar>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <iterator>
#include <vector>

#include "app/BusyCursor.h"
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

// C1 and F1 are menus: their item on the menu bar is the menu's own action.
void SetEnabled(std::initializer_list<QAction*> items, bool on) {
    for (QAction* item : items) item->setEnabled(on);
}

const std::string& NotConnectedText() {
    static const std::string text = platform::Cp932("接続待機中 ...");
    return text;
}

}  // namespace

void Tmfdkestra::ResetToNotConnected() {
    const Ui::Tmfdkestra& f = *ui_;
    SetEnabled({f.C1->menuAction(), f.X1, f.F2, f.H0, f.H1, f.H2, f.H3}, true);
    SetEnabled({f.G1, f.F1->menuAction(), f.Q1}, false);
    SetTag(ConnectionState::kNotConnected);
    ListModel()->SetColouring(false);
    StatusBar1()->setToolTip(QString());
}

void Tmfdkestra::SetConnectingMenus() {
    const Ui::Tmfdkestra& f = *ui_;
    SetEnabled(
        {f.C1->menuAction(), f.G1, f.Q1, f.F1->menuAction(), f.F2, f.H0, f.H1, f.H2, f.H3, f.X1},
        false);
}

void Tmfdkestra::SetConnectedMenus() {
    const Ui::Tmfdkestra& f = *ui_;
    SetEnabled({f.C1->menuAction(), f.X1, f.F2, f.H0, f.H1, f.H2, f.H3}, false);
    SetEnabled({f.G1, f.F1->menuAction(), f.Q1}, true);
}

namespace {

// The window as the listing sees it. Rows of a list of more than 500 go in
// hidden and in one go at the end; smaller lists show each row as it comes.
class WindowListingView : public ListingView {
  public:
    WindowListingView(Tmfdkestra& window, std::string connecting, bool scrollEachRow)
        : window_(window), connecting_(std::move(connecting)), scrollEachRow_(scrollEachRow) {
        sinceProgress_.start();
    }

    void ShowProgress(int number, int count) override {
        // The progress line is redrawn at most every 25 ms (and always for
        // the first and the last message): drawing it for each of tens of
        // thousands of known messages would cost more than building their
        // rows. Events, and with them a click on Q1, are still taken
        // between any two rows.
        if (number == 1 || number == count || sinceProgress_.elapsed() >= 25) {
            window_.SetStatusText(ProgressText(connecting_, number, count));
            window_.StatusBar1()->repaint();
            sinceProgress_.restart();
        }
        QCoreApplication::processEvents();
    }
    bool StopRequested() const override { return window_.Tag() == ConnectionState::kStopAsked; }
    void TablesFetched(int count) override {
        if (count > 500) {
            window_.ListView1()->hide();
            hidden_ = true;
            scrollEachRow_ = false;
            // Room for every row at once: growing by doubling would copy
            // them all now and then, in the middle of the listing.
            pending_.reserve(static_cast<std::size_t>(count));
        }
        window_.ui()->Q1->setEnabled(true);
    }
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
        constexpr std::size_t kPart = 4096;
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
        if (hidden_) window_.ListView1()->show();
    }
    bool WasHidden() const { return hidden_; }

  private:
    Tmfdkestra& window_;
    std::string connecting_;
    bool scrollEachRow_;
    bool hidden_ = false;
    std::vector<MessageRow> pending_;
    QElapsedTimer sinceProgress_;
};

}  // namespace

void Tmfdkestra::AC01Click() {
    auto* item = qobject_cast<QAction*>(sender());
    if (!item) return;
    const int slot = item->property("tag").toInt();
    // A connect item is only reachable while not connected; a stray trigger
    // must not start a second listing inside the first one's event pump.
    if (slot < 0 || slot >= static_cast<int>(settings_.accounts.size()) ||
        Tag() != ConnectionState::kNotConnected)
        return;
    ListingRequest request;
    request.account = settings_.accounts[static_cast<std::size_t>(slot)];
    request.slot = slot;
    request.simpleDisplay = SimpleDisplay();
    request.security = SecurityOf(slot);
    request.protocolLog = ProtocolLogRecord();
    if (ui_->H1->isChecked())
        request.portion = ViewPortion::FirstHalf;
    else if (ui_->H2->isChecked())
        request.portion = ViewPortion::MiddleHalf;
    else if (ui_->H3->isChecked())
        request.portion = ViewPortion::LastHalf;
    const std::string connecting = ConnectingText(FullCaption(item));
    QTreeView* list = ListView1();
    MessageListModel* model = ListModel();

    // Busy, the connecting menus, a fresh list.
    list->setEnabled(false);
    StatusBar1()->setFocus();
    BusyCursor cursor;
    SetConnectingMenus();
    SetTag(ConnectionState::kConnected);
    model->SetColouring(settings_.debug.listDraw);
    SetStatusText(connecting);
    // A new listing shows its rows as they come, in their order.
    HideFilter();
    ShowListedOrder();
    model->Clear();
    SetListFontGrey(false);
    model->SetKnownCaption(platform::ToQString(KnownColumnCaption(slot)));
    repaint();
    Timer1()->stop();

    // Nothing of the keep-alive may still be on the socket.
    WaitForKeepAliveToEnd();
    const bool scrollEachRow = request.account.countRv == 0;
    WindowListingView view(*this, connecting, scrollEachRow);
    ListingResult result = RunListing(request, SessionSocket, view);
    if (TrustCertificate(slot, FullCaption(item), result)) {
        request.security = SecurityOf(slot);
        result = RunListing(request, SessionSocket, view);
    }
    view.Flush();
    RememberListing(result);

    if (result.end != ListingEnd::kListed) {
        // Every failure and every stop leaves through here; a stop has no
        // text.
        list->setEnabled(true);
        cursor.Restore();
        ResetToNotConnected();
        SetStatusText(NotConnectedText());
        SetListFontGrey(true);
        list->setFocus();
        const std::string text = ListingFailureText(result);
        if (text.empty()) {
            PlayCueSE1();
        } else {
            const unsigned icon =
                result.end == ListingEnd::kEmpty ? platform::MbIconWarning : platform::MbIconError;
            platform::ShowMessageBox(this, text, platform::MbOk | icon | platform::MbTopmost);
        }
        return;
    }

    // Connected. The status bar's tooltip compares the server with the host
    // product's log.
    SetConnectedMenus();
    StatusBar1()->setToolTip(platform::ToQString(ComparisonText(result)));
    ConnectedStatusText = StatusText();
    SetStatusText(ConnectedStatusText + "    " + platform::NowDateTimeText());
    // Shown first: a hidden view has no geometry to scroll by.
    if (view.WasHidden() && request.account.countRv == 0 && model->Count() > 0)
        list->scrollToBottom();
    Timer1()->start();
    cursor.Restore();
    list->setEnabled(true);
    list->setFocus();
    PlayCueSE1();
}

void Tmfdkestra::Q1Click() {
    // During a batch the disconnect asks the batch to stop: between
    // messages it ends as usual, in the middle of a reply the session is
    // closed without QUIT.
    if (batchRunning_) {
        if (batchStopRequested_) return;
        if (platform::ShowMessageBox(
                this,
                platform::Cp932("処理を中止しますか？\n受信中のメールがあれば中断し、QUIT "
                                "を送らずに切断します (サーバー上のメールは削除されません)。"),
                platform::MbOkCancel | platform::MbIconQuestion | platform::MbTopmost) !=
            platform::IdOk)
            return;
        batchStopRequested_ = true;
        if (SessionSocket) SessionSocket->RequestStop();
        return;
    }
    // While a listing runs (G1 stays off until it is done) a click asks it
    // to stop: at its next check, or at once when it waits for the server.
    // A second click meanwhile must not close the session under it.
    if (!ui_->G1->isEnabled() && Tag() != ConnectionState::kNotConnected) {
        SetTag(ConnectionState::kStopAsked);
        if (SessionSocket) SessionSocket->RequestStop();
        return;
    }
    if (platform::ShowMessageBox(this, platform::Cp932("\"切断\" を実行しても宜しいですか？"),
                                 platform::MbOkCancel | platform::MbIconQuestion |
                                     platform::MbTopmost) != platform::IdOk)
        return;
    Timer1()->stop();
    WaitForKeepAliveToEnd();
    if (SessionSocket) MailClose(SessionSocket);
    SessionSocket.reset();
    ResetToNotConnected();
    SetStatusText(NotConnectedText());
    SetListFontGrey(true);
    PlayCueSE1();
}

void Tmfdkestra::StopRequestedByKey() {
    const bool listing =
        !ui_->G1->isEnabled() && Tag() == ConnectionState::kConnected && !batchRunning_;
    if (batchRunning_ || listing) Q1Click();
}
