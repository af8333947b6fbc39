// Connecting to an account, listing its messages, disconnecting, and the
// enabling of the main menu in the three connection states.
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QStatusBar>
#include <QTimer>
#include <QTreeView>
#include <vector>

#include "app/MessageListModel.h"
#include "app/SoundCues.h"
#include "app/Unit1.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/gui/MessageBox.h"
#include "session/HostFiles.h"
#include "session/Listing.h"
#include "session/MailLibrary.h"
#include "settings/AccountTable.h"
#include "workers/Workers.h"

namespace {

void PlayCueSE1() {
    PlaySoundCue("SE1");
}

// The hourglass for the length of a listing, restored exactly once on
// whichever way the handler leaves.
class BusyCursor {
  public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { Restore(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
    void Restore() {
        if (!active_) return;
        active_ = false;
        QApplication::restoreOverrideCursor();
    }

  private:
    bool active_ = true;
};

// C1, F1 and O2 are menus; their menu-bar item is the menu's own action,
// and the menu widget follows it so that a disabled menu cannot be opened.
void SetItemEnabled(const Tmfdkestra& window, const char* name, bool on) {
    if (QAction* action = window.Item(name)) {
        action->setEnabled(on);
        return;
    }
    if (auto* menu = window.findChild<QMenu*>(QString::fromLatin1(name))) {
        menu->menuAction()->setEnabled(on);
        menu->setEnabled(on);
    }
}

void SetItemsEnabled(const Tmfdkestra& window, std::initializer_list<const char*> names, bool on) {
    for (const char* name : names) SetItemEnabled(window, name, on);
}

bool IsChecked(const Tmfdkestra& window, const char* name) {
    QAction* action = window.Item(name);
    return action && action->isChecked();
}

const std::string& NotConnectedText() {
    static const std::string text = platform::Cp932("接続待機中 ...");
    return text;
}

}  // namespace

void Tmfdkestra::ResetToNotConnected() {
    SetItemsEnabled(*this, {"C1", "X1", "F2", "H0", "H1", "H2", "H3"}, true);
    SetItemsEnabled(*this, {"G1", "F1", "Q1"}, false);
    SetTag(0);
    ListModel()->SetColouring(false);
}

void Tmfdkestra::SetConnectingMenus() {
    SetItemsEnabled(*this, {"C1", "G1", "Q1", "F1", "F2", "H0", "H1", "H2", "H3", "X1"}, false);
}

void Tmfdkestra::SetConnectedMenus() {
    SetItemsEnabled(*this, {"C1", "X1", "F2", "H0", "H1", "H2", "H3"}, false);
    SetItemsEnabled(*this, {"G1", "F1", "Q1"}, true);
}

void Tmfdkestra::AC01Click() {
    auto* item = qobject_cast<QAction*>(sender());
    if (!item) return;
    const int slot = item->property("tag").toInt();
    // A connect item is only reachable while not connected; a stray trigger
    // must not start a second listing inside the first one's event pump.
    if (slot < 0 || slot >= static_cast<int>(Accounts().size()) || Tag() != 0) return;
    const AccountSlot account = Accounts()[static_cast<std::size_t>(slot)];
    const std::string connecting = ConnectingText(platform::FromQString(item->text()));
    QTreeView* list = ListView1();
    MessageListModel* model = ListModel();

    // Busy, the connecting menus, a fresh list.
    list->setEnabled(false);
    StatusBar1()->setFocus();
    BusyCursor cursor;
    SetConnectingMenus();
    SetTag(1);
    model->SetColouring(DebugValues().listDraw);
    SetStatusText(connecting);
    model->Clear();
    SetListFontGrey(false);
    model->SetKnownCaption(platform::ToQString(KnownColumnCaption(slot)));
    repaint();
    Timer1()->stop();

    // Nothing of the keep-alive may still be on the socket.
    WaitForKeepAliveToEnd();
    const int fileNumber = FileNumberOfSlot(slot);
    ListingData listing;
    listing.errorMark = ReadErrorMarkFile(fileNumber);

    bool listHidden = false;
    std::vector<MessageRow> pendingRows;  // rows of a hidden list, added in one go
    auto flushRows = [&] {
        model->AddRows(std::move(pendingRows));
        pendingRows.clear();
    };

    // Every failure and every cancel leaves through here; no text is a
    // cancel.
    auto abort = [&](const char* messageUtf8, unsigned icon) {
        flushRows();
        if (SessionSocket != -1) MailClose(SessionSocket);
        SessionSocket = -1;
        list->setEnabled(true);
        cursor.Restore();
        ResetToNotConnected();
        listing = ListingData{};
        SetStatusText(NotConnectedText());
        SetListFontGrey(true);
        if (listHidden) list->show();
        list->setFocus();
        if (messageUtf8)
            platform::ShowMessageBox(this, platform::Cp932(messageUtf8),
                                     platform::MbOk | icon | platform::MbTopmost);
        else
            PlayCueSE1();
    };

    // Session and login; plain login once more when APOP is refused.
    SessionSocket = MailOpen(account.host, account.port);
    if (SessionSocket == -1) return abort("接続に失敗しました。", platform::MbIconError);
    int count = MailLogin(SessionSocket, account.user, account.password, account.apop);
    if (count < 0 && account.apop)
        count = MailLogin(SessionSocket, account.user, account.password, 0);
    if (count < 0) return abort("メール数の確認に失敗しました。", platform::MbIconError);
    if (count == 0) return abort("サーバー上にメールが存在しません。", platform::MbIconWarning);
    listing.count = count;

    listing.log = KnownLogIndex(ReadKnownLog(fileNumber));
    listing.idMode = account.uidlNon != 1;
    ViewPortion portion = ViewPortion::All;
    if (IsChecked(*this, "H1"))
        portion = ViewPortion::FirstHalf;
    else if (IsChecked(*this, "H2"))
        portion = ViewPortion::MiddleHalf;
    else if (IsChecked(*this, "H3"))
        portion = ViewPortion::LastHalf;
    const ViewRange range = ComputeViewRange(portion, count);

    // The size and ID tables, 256 bytes planned per message.
    const std::size_t planned = static_cast<std::size_t>(count) * 256;
    std::string body;
    if (RunSizeList(SessionSocket, body, planned) < 0)
        return abort("メールサイズの確認に失敗しました。", platform::MbIconError);
    listing.sizes = ListingTable(body);
    if (listing.idMode) {
        IdListCommand = slot < 10 ? "UIDL" : "OIDL";
        body.clear();
        if (RunIdList(SessionSocket, body, planned) < 0)
            listing.idMode = false;
        else
            listing.ids = ListingTable(body);
    }
    body = std::string();
    listing.simpleDisplay = SimpleDisplay();

    const bool scrollEachRow = account.countRv == 0 && count <= 500;
    if (count > 500) {
        list->hide();
        listHidden = true;
    }
    SetItemEnabled(*this, "Q1", true);

    MailOperations mail;
    mail.getSize = [this](int n) { return MailGetSize(SessionSocket, n); };
    mail.getUid = [this](int n, std::string& uid) {
        return MailGetUid(SessionSocket, n, uid, kUniqueIdMax + 1);
    };
    mail.getHeader = [this](int n, MailHeader& header, std::size_t capacity) {
        return MailGetHeader(SessionSocket, n, header, capacity, 0);
    };
    mail.pauseAfterHeader = [] { platform::SleepMs(1); };

    // One row per message of the view range; Q1 may ask to stop between
    // rows.
    // The progress line is redrawn at most every 25 ms (and always for the
    // first and the last message): drawing it for each of tens of thousands
    // of known messages would cost more than building their rows. Events,
    // and with them a click on Q1, are still taken between any two rows.
    QElapsedTimer sinceProgress;
    sinceProgress.start();
    for (int i = 1; i <= count; ++i) {
        if (i == 1 || i == count || sinceProgress.elapsed() >= 25) {
            SetStatusText(ProgressText(connecting, i, count));
            StatusBar1()->repaint();
            sinceProgress.restart();
        }
        QCoreApplication::processEvents();
        if (Tag() == 2) return abort(nullptr, 0);
        if (!range.Contains(i)) continue;
        MessageRow row;
        switch (BuildRow(listing, i, mail, row)) {
            case RowStepResult::SizeFailed:
                return abort("メールサイズの確認に失敗しました。", platform::MbIconError);
            case RowStepResult::HeaderFailed:
                return abort("メールヘッダーの受信に失敗しました。", platform::MbIconError);
            case RowStepResult::Added:
                break;
        }
        if (listHidden) {
            pendingRows.push_back(std::move(row));
        } else {
            int at = model->AddRow(row);
            if (scrollEachRow)
                list->scrollTo(model->index(at, 0), QAbstractItemView::EnsureVisible);
        }
    }
    if (Tag() == 2) return abort(nullptr, 0);

    // Connected.
    flushRows();
    listing = ListingData{};
    SetConnectedMenus();
    ConnectedStatusText = StatusText();
    SetStatusText(ConnectedStatusText + "    " + platform::NowDateTimeText());
    if (listHidden) {
        // Shown first: a hidden view has no geometry to scroll by.
        list->show();
        if (account.countRv == 0 && model->Count() > 0) list->scrollToBottom();
    }
    Timer1()->start();
    cursor.Restore();
    list->setEnabled(true);
    list->setFocus();
    PlayCueSE1();
}

void Tmfdkestra::Q1Click() {
    // A batch greys Q1, but a click that reaches us anyway must neither stop
    // a listing that is not running nor close the socket under a fetch.
    if (batchRunning_) return;
    // While a listing runs (G1 stays off until it is done) a click only asks
    // it to stop at its next check. A second click meanwhile must not close
    // the session under the running listing.
    QAction* receive = Item("G1");
    if (receive && !receive->isEnabled() && Tag() != 0) {
        SetTag(2);
        return;
    }
    if (platform::ShowMessageBox(this, platform::Cp932("\"切断\" を実行しても宜しいですか？"),
                                 platform::MbOkCancel | platform::MbIconQuestion |
                                     platform::MbTopmost) != platform::IdOk)
        return;
    Timer1()->stop();
    WaitForKeepAliveToEnd();
    if (SessionSocket != -1) MailClose(SessionSocket);
    SessionSocket = -1;
    ResetToNotConnected();
    SetStatusText(NotConnectedText());
    SetListFontGrey(true);
    PlayCueSE1();
}
