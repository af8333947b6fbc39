// Diagnostics: the "診断(&D)" menu at the end of the menu bar (the protocol
// log pane, the server information), and at the end of the list's pop-up
// menu the header viewer and the whole message, both asked of the open
// session.
//
// A viewer's command goes to the server only when the session is idle: no
// listing, no batch, no keep-alive exchange under way (the keep-alive
// timer is stopped and its last exchange waited for, as every other command
// does), and only on a session in step; otherwise a box says why and
// nothing is sent. While the reply is read the commands that could use the
// session are greyed, so that nothing overtakes it from the event pump.
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <vector>

#include "app/HeaderViewer.h"
#include "app/MainWindow.h"
#include "app/MessageListModel.h"
#include "app/MessageListProxy.h"
#include "app/ProtocolLogPane.h"
#include "app/ServerInfoDialog.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/gui/MessageBox.h"
#include "pop3/MailLibrary.h"
#include "pop3/ProtocolLog.h"
#include "session/ListingRun.h"
#include "session/ServerInfo.h"
#include "ui_MainWindow.h"
#include "workers/Workers.h"

// The window's diagnostics parts.
struct WindowDiagnostics {
    std::shared_ptr<pop3::ProtocolLog> log = std::make_shared<pop3::ProtocolLog>();
    ProtocolLogPane* pane = nullptr;         // owned by the window
    HeaderViewer* viewer = nullptr;          // owned by the window, made when first used
    ServerInfoDialog* serverInfo = nullptr;  // owned by the window, made when first used
    QMenu* menu = nullptr;                   // owned by the menu bar
    QAction* logPaneItem = nullptr;          // the pane's own toggle
    QAction* serverInfoItem = nullptr;       // owned by the window
    QAction* viewHeaderItem = nullptr;       // owned by the window
    QAction* viewMessageItem = nullptr;      // owned by the window
    bool paneWasShown = false;               // kestra.ini said so, or the user showed it
    bool paneWanted = false;                 // shown, as the user left it
    bool haveListing = false;
    ListingResult lastListing;
};

namespace {

// A header is a few kilobytes; this keeps even a flood of a header whole
// enough to look at.
constexpr std::size_t kHeaderCapacity = 256 * 1024 + 1;
// Above this size the whole message is fetched only after a question.
constexpr std::uint64_t kMessageWarnBytes = 1024 * 1024;
// What the viewer keeps of a message; the rest is read and dropped.
constexpr std::size_t kMessageKeepBytes = 16 * 1024 * 1024;

std::string U(const char* utf8) {
    return platform::Cp932(utf8);
}

// The box after a viewer's command failed: the first line, then why.
std::string ExchangeFailureText(const char* first, int result, const pop3::Connection& session) {
    std::string text = U(first);
    const MailOutcome outcome = MailOutcomeOf(result, &session);
    if (outcome.status == MailStatus::kRefusedByServer) {
        text += "\n" + U("サーバーが拒否しました。");
        if (!outcome.cause.empty()) text += "\n" + U("サーバーの応答 ： ") + outcome.cause;
    } else if (!session.InStep()) {
        text += "\n" + U("接続が信頼できない状態になったため、QUIT を送らずに切断しました"
                         " (サーバー上のメールは削除されていません)。");
        const std::string why = session.WhyOutOfStep();
        if (!why.empty()) text += "\n" + U("理由 ： ") + why;
    }
    return text;
}

}  // namespace

std::shared_ptr<pop3::ProtocolLog> Tmfdkestra::ProtocolLogRecord() const {
    return diagnostics_->log;
}
ProtocolLogPane* Tmfdkestra::LogPane() const {
    return diagnostics_->pane;
}
HeaderViewer* Tmfdkestra::Viewer() const {
    return diagnostics_->viewer;
}
ServerInfoDialog* Tmfdkestra::ServerInfoWindow() const {
    return diagnostics_->serverInfo;
}
QAction* Tmfdkestra::LogPaneItem() const {
    return diagnostics_->logPaneItem;
}
QAction* Tmfdkestra::ServerInfoItem() const {
    return diagnostics_->serverInfoItem;
}
QAction* Tmfdkestra::ViewHeaderItem() const {
    return diagnostics_->viewHeaderItem;
}
QAction* Tmfdkestra::ViewMessageItem() const {
    return diagnostics_->viewMessageItem;
}

void Tmfdkestra::CreateDiagnostics() {
    diagnostics_ = std::make_shared<WindowDiagnostics>();
    WindowDiagnostics& parts = *diagnostics_;

    parts.pane = new ProtocolLogPane(parts.log, this);
    addDockWidget(Qt::BottomDockWidgetArea, parts.pane);
    parts.pane->hide();
    parts.logPaneItem = parts.pane->toggleViewAction();
    parts.logPaneItem->setObjectName(QStringLiteral("LogPaneItem"));
    parts.logPaneItem->setText(QString::fromUtf8("プロトコルログ(&L)"));
    // The pane's state as the user left it: the window hiding at its close
    // hides the pane too, and that is not the user's choice.
    connect(parts.logPaneItem, &QAction::toggled, this, [this](bool on) {
        if (!isVisible()) return;
        diagnostics_->paneWanted = on;
        if (on) diagnostics_->paneWasShown = true;
        // At the height kept for it, once it is laid out.
        if (on) QTimer::singleShot(0, this, &Tmfdkestra::RestorePaneHeight);
    });

    parts.serverInfoItem = new QAction(QString::fromUtf8("サーバー情報(&I)…"), this);
    parts.serverInfoItem->setObjectName(QStringLiteral("ServerInfoItem"));
    connect(parts.serverInfoItem, &QAction::triggered, this, &Tmfdkestra::ServerInfoClick);

    // At the end of the menu bar, after every item there is.
    parts.menu = ui_->MainMenu1->addMenu(QString::fromUtf8("診断(&D)"));
    parts.menu->setObjectName(QStringLiteral("DiagnosticsMenu"));
    parts.menu->addAction(parts.logPaneItem);
    parts.menu->addAction(parts.serverInfoItem);

    // At the end of the pop-up menu.
    parts.viewHeaderItem = new QAction(QString::fromUtf8("ヘッダーを表示(&V)"), this);
    parts.viewHeaderItem->setObjectName(QStringLiteral("ViewHeaderItem"));
    parts.viewMessageItem = new QAction(QString::fromUtf8("メッセージを表示(&B)"), this);
    parts.viewMessageItem->setObjectName(QStringLiteral("ViewMessageItem"));
    ui_->PopupMenu1->addSeparator();
    ui_->PopupMenu1->addAction(parts.viewHeaderItem);
    ui_->PopupMenu1->addAction(parts.viewMessageItem);
    connect(parts.viewHeaderItem, &QAction::triggered, this, &Tmfdkestra::ViewHeaderClick);
    connect(parts.viewMessageItem, &QAction::triggered, this, &Tmfdkestra::ViewMessageClick);
    connect(ui_->PopupMenu1, &QMenu::aboutToShow, this, [this] {
        const bool row = ListView1()->currentIndex().isValid();
        const bool ask = ActionsIn(State()).askServer;
        diagnostics_->viewHeaderItem->setEnabled(row && ask);
        diagnostics_->viewMessageItem->setEnabled(row && ask);
    });
}

void Tmfdkestra::ShowLogPaneAtStart() {
    WindowDiagnostics& parts = *diagnostics_;
    parts.paneWasShown = true;
    parts.paneWanted = true;
    parts.pane->show();
}

std::optional<bool> Tmfdkestra::LogPaneToKeep() const {
    // A user who never showed the pane gets no key for it.
    if (!diagnostics_ || (!diagnostics_->paneWanted && !diagnostics_->paneWasShown))
        return std::nullopt;
    return diagnostics_->paneWanted;
}

void Tmfdkestra::RememberListing(const ListingResult& result) {
    diagnostics_->haveListing = true;
    diagnostics_->lastListing = result;
}

void Tmfdkestra::ApplyStateToDiagnostics(const WindowActions& actions) {
    if (!diagnostics_) return;
    WindowDiagnostics& parts = *diagnostics_;
    parts.viewHeaderItem->setEnabled(actions.askServer);
    parts.viewMessageItem->setEnabled(actions.askServer);
    if (parts.viewer)
        parts.viewer->MessageButton()->setEnabled(actions.askServer &&
                                                  !parts.viewer->ShowsWholeMessage());
}

bool Tmfdkestra::CanAskServer() {
    std::string refusal;
    if (IsBusy(State().activity)) {
        refusal =
            U("一覧の取得中や受信・削除の処理中は、サーバーに問い合わせできません。"
              "処理が終わってから、もう一度選んでください。");
    } else if (!SessionSocket || !ActionsIn(State()).askServer) {
        refusal = U("サーバーに接続していません。接続してから選んでください。");
    } else if (!SessionSocket->InStep()) {
        refusal =
            U("接続が信頼できない状態のため、サーバーにコマンドを送りません。"
              "切断してから接続し直してください。");
        const std::string why = SessionSocket->WhyOutOfStep();
        if (!why.empty()) refusal += "\n" + U("理由 ： ") + why;
    }
    if (refusal.empty()) return true;
    platform::ShowMessageBox(this, refusal,
                             platform::MbOk | platform::MbIconWarning | platform::MbTopmost);
    return false;
}

bool Tmfdkestra::RunExchange(const std::function<void()>& exchange) {
    EnterState(WindowActivity::kExchange);
    ShowAwaited(platform::Cp932("サーバーの応答を待っています"));
    WaitForKeepAliveToEnd();
    try {
        exchange();
    } catch (...) {
        RecoverFromException("サーバーへの問い合わせを中止しました。", std::current_exception());
        return false;
    }
    if (!SessionSocket || !SessionSocket->InStep()) {
        const bool stopped = state_.stopAsked;
        (void)DropSession();
        return !stopped;
    }
    // A stop that came after the reply was in cut nothing.
    SessionSocket->ClearStop();
    EnterState(WindowActivity::kConnected);
    return true;
}

namespace {

// The message number of the list's current row; 0 when there is none.
int CurrentNumber(const Tmfdkestra& window) {
    const QModelIndex current = window.ListView1()->currentIndex();
    if (!current.isValid()) return 0;
    const int row = window.ListProxy()->SourceRow(current.row());
    if (row < 0 || row >= window.ListModel()->Count()) return 0;
    return MessageNumberOf(window.ListModel()->Row(row));
}

// The size the list shows for message `number`, in bytes; 0 when unknown.
std::uint64_t ListedBytes(const Tmfdkestra& window, int number) {
    const MessageListModel* model = window.ListModel();
    const std::string caption = std::to_string(number);
    for (int row = 0; row < model->Count(); ++row) {
        if (model->Row(row).caption != caption) continue;
        long long kb = 0;
        if (!SizeKbOf(model->Row(row).size, kb) || kb < 0) return 0;
        return static_cast<std::uint64_t>(kb) * 1024;
    }
    return 0;
}

// The header viewer, made at its first use; its message button asks the
// window for the whole message.
HeaderViewer& ViewerOf(Tmfdkestra& window, WindowDiagnostics& parts) {
    if (!parts.viewer) {
        parts.viewer = new HeaderViewer(&window);
        QObject::connect(parts.viewer, &HeaderViewer::MessageRequested, &window,
                         &Tmfdkestra::ViewMessageOf);
    }
    return *parts.viewer;
}

// A window of the diagnostics shown in front, with the focus.
void BringForward(QWidget* window) {
    window->show();
    window->raise();
    window->activateWindow();
}

}  // namespace

void Tmfdkestra::ViewHeaderClick() {
    const int number = CurrentNumber(*this);
    if (number > 0) ViewHeaderOf(number);
}

void Tmfdkestra::ViewMessageClick() {
    const int number = CurrentNumber(*this);
    if (number > 0) ViewMessageOf(number);
}

void Tmfdkestra::ViewHeaderOf(int number) {
    if (!CanAskServer()) return;
    WindowDiagnostics& parts = *diagnostics_;
    MailHeader header;
    int result = 0;
    const MailSession session = SessionSocket;
    if (!RunExchange([&] { result = MailGetHeader(session, number, header, kHeaderCapacity); }))
        return;
    if (!MailSucceeded(result)) {
        platform::ShowMessageBox(
            this, ExchangeFailureText("メールヘッダーの受信に失敗しました。", result, *session),
            platform::MbOk | platform::MbIconError | platform::MbTopmost);
        return;
    }
    HeaderViewer& viewer = ViewerOf(*this, parts);
    viewer.ShowHeader(number, header.raw);
    BringForward(&viewer);
}

void Tmfdkestra::ViewMessageOf(int number) {
    if (!CanAskServer()) return;
    WindowDiagnostics& parts = *diagnostics_;
    const std::uint64_t listed = ListedBytes(*this, number);
    if (listed > kMessageWarnBytes) {
        const std::string question =
            U("このメールは約 ") + pop3::ProtocolLog::GroupedNumber(listed / 1024) +
            U(" KB あります。全体を受信して表示しますか？\n(保存も削除もしません)");
        if (platform::ShowMessageBox(this, question,
                                     platform::MbOkCancel | platform::MbIconWarning |
                                         platform::MbTopmost) != platform::IdOk)
            return;
    }
    // The question may have been open while the session went.
    if (!CanAskServer()) return;
    std::string message;
    bool cut = false;
    int result = 0;
    const MailSession session = SessionSocket;
    if (!RunExchange([&] {
            result = MailGetMessage(session, number, listed, kMessageKeepBytes, message, cut);
        }))
        return;
    if (!MailSucceeded(result)) {
        platform::ShowMessageBox(
            this, ExchangeFailureText("メールの受信に失敗しました。", result, *session),
            platform::MbOk | platform::MbIconError | platform::MbTopmost);
        return;
    }
    HeaderViewer& viewer = ViewerOf(*this, parts);
    viewer.ShowMessage(number, message, cut);
    BringForward(&viewer);
}

void Tmfdkestra::ServerInfoClick() {
    WindowDiagnostics& parts = *diagnostics_;
    if (!parts.haveListing) {
        platform::ShowMessageBox(
            this, U("サーバー情報はまだありません。接続すると表示できます。"),
            platform::MbOk | platform::MbIconInformation | platform::MbTopmost);
        return;
    }
    const ListingResult& last = parts.lastListing;
    const bool idle = SessionSocket && ActionsIn(State()).askServer;
    // A listing that asked for no header did not ask CAPA after the login:
    // the idle session is asked now. Busy or out of step, the information
    // shows what is known.
    if (idle && SessionSocket->InStep() && SessionSocket->Words().capaAfterLogin.reply.empty()) {
        const MailSession session = SessionSocket;
        RunExchange([&] { (void)MailCanPipeline(session); });
    }
    const ServerFacts facts = SessionSocket ? FactsOf(*SessionSocket, last.server) : last.facts;
    const std::string comparison =
        last.end == ListingEnd::kListed ? ComparisonText(last) : std::string();
    if (!parts.serverInfo) parts.serverInfo = new ServerInfoDialog(this);
    parts.serverInfo->SetText(
        ServerInfoText(facts, last.timings, comparison, SessionSocket != nullptr));
    BringForward(parts.serverInfo);
}
