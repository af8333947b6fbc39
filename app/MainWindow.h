// Tmfdkestra: the main window. Its constructor is the whole start-up; each
// menu and list event has one handler that owns its sequence from start to
// end. The handlers live in several files by concern:
//   MainWindow.cpp          construction, closing, X1
//   MainWindowSettings.cpp  host and add-on settings, placement, the gate
//   MainWindowOptions.cpp   F2, H0..H3, S1, T1 and the caption
//   MainWindowConnect.cpp   AC01Click, Q1Click, the menu states
//   MainWindowList.cpp      ticks, pop-up menu, colours, help, sorting, filter
//   MainWindowBatch.cpp     G1Click
//   MainWindowKeepAlive.cpp Timer1Timer
//   MainWindowDiagnostics.cpp the protocol log pane, the header viewer and the
//                           server information (the "診断(&D)" menu)
//
// Interface thread only.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <array>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/WindowState.h"
#include "pop3/MailLibrary.h"
#include "settings/AddonSettings.h"
#include "settings/HostSettings.h"
#include "settings/ProgramSettings.h"
#include "settings/SecuritySettings.h"

class QAction;
class QActionGroup;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QTimer;
class QTreeView;
class QStatusBar;
class MessageListModel;
class MessageListProxy;
struct ListingRequest;
struct ListingResult;
struct MailSecurity;
class HeaderViewer;
class ProtocolLogPane;
class ServerInfoDialog;
struct WindowDiagnostics;
namespace pop3 {
class ProtocolLog;
}
namespace retrieval {
struct BatchMode;
}

namespace Ui {
class Tmfdkestra;
}

class Tmfdkestra : public QMainWindow {
    Q_OBJECT
  public:
    explicit Tmfdkestra(QWidget* parent = nullptr);
    ~Tmfdkestra() override;

    // What the window is doing. EnterState is the one way it changes (a
    // stop asked for aside): it clears the stop, then enables every item,
    // the list and the hourglass as the state wants. Tests use it to put a
    // window in a state.
    const WindowState& State() const { return state_; }
    void EnterState(WindowActivity activity);

    // The host product's settings as read at start-up; a connect copies its
    // account from here. The whole of what was read, files' reports
    // included, is ProgramSettingsRead().
    const HostSettings& Settings() const { return settings_; }
    HostSettings& Settings() { return settings_; }
    const ProgramSettings& ProgramSettingsRead() const { return settings_; }
    // The simple display option: F2's check mark.
    bool SimpleDisplay() const;

    // The open POP3 session, null when none.
    MailSession SessionSocket;

    // AC01..AC10 (slots 0..9), LS01..LS10 (slots 10..19).
    std::array<QAction*, kSlotCount> SlotMenuItems{};

    // The caption as MainWindow.ui sets it; every caption
    // composition starts from it (CP932).
    std::string BaseTitle;
    // Program folder + "SAVE/" and + "LOG/999999/" (paths in the system's
    // own encoding), set at start-up.
    std::string SaveFolderPath;
    std::string EmergencyFolderPath;

    // The widgets of MainWindow.ui, by their names there; every menu item
    // is a member of ui().
    Ui::Tmfdkestra* ui() const { return ui_.get(); }
    QTreeView* ListView1() const;
    QStatusBar* StatusBar1() const;
    QTimer* Timer1() const { return timer1_; }
    MessageListModel* ListModel() const { return model_; }
    // What ListView1 shows of ListModel(): sorted and filtered. Every view
    // row maps through it to the model's row.
    MessageListProxy* ListProxy() const { return proxy_; }
    // The filter field above the list; hidden until Ctrl+F.
    QLineEdit* FilterField() const { return filterField_; }
    // The "n / total" count beside the status text while the filter field
    // shows.
    QLabel* FilterCount() const { return filterCount_; }
    // Over the empty list when no account can be connected: why, and what
    // to do.
    QLabel* EmptyListNote() const { return emptyListNote_; }
    // "チェック n / total 件" in the status bar while there are rows.
    QLabel* TickCount() const { return tickCount_; }
    // The batch's progress in the status bar, shown while a batch runs.
    QProgressBar* BatchProgress() const { return batchProgress_; }
    // While the running work can be stopped: what it waits for, and
    // "Esc で中止".
    QLabel* StopHint() const { return stopHint_; }
    // What the running work waits for (CP932), shown before "Esc で中止";
    // empty: nothing named.
    void ShowAwaited(const std::string& text);

    // A click on a list column's header: sorted ascending by it, then
    // descending, then back to the listed order.
    void ListHeaderClicked(int column);
    // The rows in the order the listing built them, no sort indicator.
    void ShowListedOrder();
    // Sorted by `column` in `order`, with the header's indicator; a column
    // outside the list: the listed order.
    void SortList(int column, Qt::SortOrder order);
    // The pop-up menu's 並べ替え submenu: the listed order, one item per
    // column, ascending and descending, the current sort checked.
    QMenu* SortMenu() const { return sortMenu_; }
    // The pop-up menu's item that sets every column back to its default.
    QAction* ResetWidthsItem() const { return resetWidthsItem_; }
    // Ctrl+F: the filter field shown with its text applied, and focused.
    void ShowFilter();
    // Esc in the filter field: the field hidden, every row shown again.
    void HideFilter();
    // Ticked messages that the filter hides now.
    int HiddenTickedCount() const;

    // The whole caption of a connect item (CP932, with its "&"); the menu
    // may show it shortened.
    static std::string FullCaption(const QAction* item);
    // A caption as plain text, for a tooltip or a list: its mnemonic marks
    // ("&") taken out.
    static QString WithoutMnemonic(const QString& caption);
    // A menu caption as the window's title names it: an access key in
    // brackets at its end ("(&2)") left out with its brackets, any other
    // mnemonic mark taken out.
    static QString WithoutAccessKey(const QString& caption);
    // Shows `caption` (CP932) on a connect item: shortened in the middle when
    // it is wider than the menu should grow, the whole text in its tooltip.
    static void SetConnectCaption(QAction* item, const std::string& caption);
    // The placeholder item's tooltip: why no account is offered, naming the
    // file and what is wrong with it.
    static QString NoAccountText(const ProgramSettings& settings);
    // How wide a connect caption may make the menu, in pixels.
    static constexpr int kConnectCaptionWidth = 480;

    // The list's column widths as the user left them (the No. column's
    // widening for long numbers is not the user's and is not kept).
    const ColumnWidths& UserColumnWidths() const { return columnWidths_; }
    // The widths a user who never dragged a column has: the designed ones, with
    // the date column as wide as a whole date and time in the list's font.
    const ColumnWidths& DefaultColumnWidths() const { return defaultWidths_; }
    // Every column back at its default width (the pop-up menu's item).
    void ResetColumnWidths();
    // The window's place, size and pane height as they would be kept now.
    WindowLayout CurrentLayout() const;

    // The status bar's single text (CP932).
    void SetStatusText(const std::string& text);
    std::string StatusText() const;

    // Not connected: the not-connected menu column and state 0.
    void ResetToNotConnected();

    // The grey font of the not-connected state, or the list's own.
    void SetListFontGrey(bool grey);

    // Rebuilds the caption from the options.
    void ComposeCaption();

    // Kept by a successful listing; shown again after a batch.
    std::string ConnectedStatusText;

    // The connection security of each slot, as "kestra.ini" holds it.
    SecurityTable& Security() { return security_; }
    // The 設定 menu's last item, which opens the security dialog.
    QAction* SecurityItem() const { return securityItem_; }
    // 設定 → "待ち時間を省く(&W)", checkable; kept in kestra.ini at once. Its
    // mark shows in the status bar too.
    QAction* NoPausesItem() const { return noPausesItem_; }
    QLabel* NoPausesMark() const { return noPausesMark_; }
    // The one-line warning of the session in the status bar (a connection
    // in the clear to a server that offers STLS); hidden when none.
    QLabel* SessionWarning() const { return sessionWarning_; }
    void ShowSessionWarning(const std::string& text);
    // A padlock on the connect item of every secured slot; captions stay.
    void ShowSecurityIcons();
    // Diagnostics. The protocol log every session of this window records
    // into; its pane (hidden until asked for); the header viewer and the
    // server information once first shown (null before); the items of the
    // "診断(&D)" menu and of the pop-up menu's end.
    std::shared_ptr<pop3::ProtocolLog> ProtocolLogRecord() const;
    ProtocolLogPane* LogPane() const;
    HeaderViewer* Viewer() const;
    ServerInfoDialog* ServerInfoWindow() const;
    QAction* LogPaneItem() const;      // "プロトコルログ(&L)", checkable
    QAction* ServerInfoItem() const;   // "サーバー情報(&I)…"
    QAction* ViewHeaderItem() const;   // "ヘッダーを表示(&V)"
    QAction* ViewMessageItem() const;  // "メッセージを表示(&B)"
    // What a listing left for the server information.
    void RememberListing(const ListingResult& result);

  public slots:
    void FormCreate();
    void FormDestroy();
    void X1Click();
    void AC01Click();
    void Q1Click();
    void G1Click();
    void F2Click();
    void H0Click();
    void S1Click();
    void T1Click();
    void Timer1Timer();
    void ListView1DblClick();
    void PopupMenu1Popup();
    void O1Click();
    // V1, U1, M1, Z1: ticks by rule (rows shown, unknown rows, rows of the
    // sender under the pop-up menu, untick every row).
    void RuleTickClick();
    void FormHelp();
    // Esc: stops a running listing or batch (the batch after a confirmation).
    void StopRequestedByKey();
    // The security dialog; its changes are written at once.
    void SecurityClick();
    // The header, or the whole message, of the list's current row in the
    // viewer; the server information.
    void ViewHeaderClick();
    void ViewMessageClick();
    void ServerInfoClick();
    void ViewHeaderOf(int number);
    void ViewMessageOf(int number);

  protected:
    void closeEvent(QCloseEvent* event) override;  // FormClose
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // The start-up and closing steps that belong to the settings.
    // "mfdmain.ini" into Settings(), the connect menu and the reply time-out.
    void LoadHostSettings();
    // "kestra.ini" into the option check marks and the local mailbox items.
    void LoadAddonSettings();
    // The placeholder's tooltip when no account is offered, and the empty
    // list's note on what the host settings lack.
    void ExplainEmptyMenu();
    // "kestra.ini" was read (or is missing): the window may write it. One
    // that is there and could not be read is never written.
    bool AddonSettingsWritable() const;
    // The window centred on DSKC_X/DSKC_Y when the host settings give them.
    void PlaceWindow();
    // The administrator gate when ADMIN_PASS asks for it; false: refused.
    bool RunAdminGate();
    // The window's place, size and pane as "kestra.ini" kept them, put on
    // a screen that is there now.
    void RestoreLayout();
    // The pane at the height kept for it, once it shows.
    void RestorePaneHeight();
    // The option check marks, the widths and the layout into "kestra.ini";
    // a failure is shown once. `layout` is taken before the window hides.
    void SaveAddonSettings(const WindowLayout& layout);
    // How wide the date column must be to show a whole date and time, its
    // marks included, in the list's font.
    int DateColumnWidth() const;

    // The form description's parts that a Qt Designer file cannot hold:
    // the font, the list's model and columns, the radio group, the status
    // text, Timer1 and the event wiring.
    void CompleteFormDescription();
    void WireFormEvents();
    void MakeWorkingFolders();
    // Centred on the desktop, by the outer size, as MainWindow.ui asks.
    void CentreOnDesktop();
    // Once the window manager has framed the window: the outer size becomes
    // the designed one.
    void AdjustOuterSize();
    // Widens the No. column when the longest message number would be cut,
    // so that every number of that many digits shows whole.
    void FitNumberColumn();
    // The subject column takes the room a wider list leaves right of the
    // columns; at the user's width again when the list narrows.
    void FitSubjectColumn();

    // "kestra.ini"'s security section, and the 設定 menu's item for it.
    void LoadSecuritySettings();
    // The option that leaves the pauses out, as kestra.ini has it.
    void CreateNoPausesOption();
    MailSecurity SecurityOf(int slot) const;
    // After a connect refused for a certificate that did not verify: asks
    // the user, and on trust stores the pin. True: connect again.
    bool TrustCertificate(int slot, const std::string& caption, const ListingResult& result);

    // Key handling of the list (F1, Space, Ctrl+A, Ctrl+C).
    bool ListView1KeyDown(class QKeyEvent* event);
    void CopySelectedRows();
    void UpdateFilterCount();
    void UpdateTickCount();
    // The filter field's own keys (Esc).
    bool FilterFieldKey(QEvent* event);

    // The diagnostics' menu, pane and viewers; their key in "kestra.ini".
    void CreateDiagnostics();
    // The pop-up menu's sort submenu and width reset, after every other item.
    void CreateSortMenu();
    // The sort submenu's marks and column captions as the list is now.
    void ShowSortInMenu();
    // The viewers' items and the viewer's message button as `actions` say.
    void ApplyStateToDiagnostics(const WindowActions& actions);
    // The log pane's key for kestra.ini at the close: shown or hidden, or
    // none to write (the pane was never shown).
    std::optional<bool> LogPaneToKeep() const;
    // The protocol log pane as "kestra.ini" left it: shown.
    void ShowLogPaneAtStart();
    // Whether a command may go to the server for the viewers now; says why
    // not in a box.
    bool CanAskServer();
    // Runs `exchange` on the idle session in the exchange state. Afterwards
    // the window is connected again with the keep-alive running, or, when
    // the session fell out of step (a stop cut the reply, say), it has
    // been closed without QUIT and the window is not connected. True when
    // the caller is to tell what the exchange brought (a failure
    // included); false when there is nothing more to tell: an exception,
    // already told, or a stop the user asked for, told on the status bar.
    bool RunExchange(const std::function<void()>& exchange);

    // The running work asked to stop: at its next check, or, in the middle
    // of a reply, at once (the session is then out of step).
    void AskStop();
    // The window's items, list and cursor as the state wants them.
    void ApplyState();
    // The session closed (without QUIT unless it is in step) and
    // forgotten; the window not connected, its rows kept in grey. How the
    // close went.
    CloseResult DropSession();
    // The way out of a handler that an exception left: the session, when
    // one is open, is out of step and closed without QUIT, the window is
    // not connected, and a box says `firstLine` (UTF-8), then the cause.
    void RecoverFromException(const char* firstLine, std::exception_ptr error);
    // The disconnect of a connected, idle session.
    void Disconnect();
    // The refusal of a close while a session is open or work runs, in a
    // box that does not hold the wait under way.
    void RefuseClose();
    // AC01Click's sequence for the account of `slot`, its connect item `item`.
    ListingRequest ListingRequestFor(int slot) const;
    // Busy, the connecting menus and a fresh, empty list.
    void StartListingDisplay(int slot, const std::string& connecting);
    // Drops the session and says why the listing ended (a stop: a cue).
    void ShowListingFailure(const ListingResult& result);
    void ConnectAndList(QAction* item, int slot);
    // G1Click's sequence after its confirmation.
    void RunTickedBatch(const retrieval::BatchMode& mode, int total);
    // A keep-alive left the session out of step: it is dropped, and the
    // status bar says why.
    void DropAfterKeepAlive();

    std::unique_ptr<Ui::Tmfdkestra> ui_;
    MessageListModel* model_ = nullptr;      // owned by this window
    MessageListProxy* proxy_ = nullptr;      // owned by this window
    QLineEdit* filterField_ = nullptr;       // owned by the central widget
    QLabel* filterCount_ = nullptr;          // owned by StatusBar1
    QLabel* emptyListNote_ = nullptr;        // owned by the list's viewport
    QLabel* tickCount_ = nullptr;            // owned by StatusBar1
    QLabel* stopHint_ = nullptr;             // owned by StatusBar1
    QProgressBar* batchProgress_ = nullptr;  // owned by StatusBar1
    int sortColumn_ = -1;                    // -1: listed order
    QMenu* sortMenu_ = nullptr;              // owned by PopupMenu1
    QAction* resetWidthsItem_ = nullptr;     // owned by PopupMenu1
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
    // The model's row under the pointer when the pop-up menu opened; -1: none.
    int popupRow_ = -1;
    QTimer* timer1_ = nullptr;           // owned by this window
    QLabel* statusText_ = nullptr;       // owned by StatusBar1
    QActionGroup* viewGroup_ = nullptr;  // H0..H3; owned by this window
    QSize designOuterSize_;
    bool outerSizeAdjusted_ = false;
    ProgramSettings settings_;
    ColumnWidths columnWidths_ = kDesignedColumnWidths;
    ColumnWidths defaultWidths_ = kDesignedColumnWidths;
    // The layout "kestra.ini" held at start; where the window stood once it
    // was placed (a close elsewhere keeps the layout); the pane's height
    // still to be applied (0: none).
    WindowLayout keptLayout_;
    QRect placedGeometry_;
    int pendingPaneHeight_ = 0;
    bool fittingColumns_ = false;
    WindowState state_;
    bool busyCursorShown_ = false;
    SecurityTable security_;
    QAction* securityItem_ = nullptr;   // owned by the 設定 menu
    QAction* noPausesItem_ = nullptr;   // owned by the 設定 menu
    QLabel* noPausesMark_ = nullptr;    // owned by StatusBar1
    QLabel* sessionWarning_ = nullptr;  // owned by StatusBar1; made at first use
    std::shared_ptr<WindowDiagnostics> diagnostics_;
    // The stop of the work on the session, from the connect on (before a
    // session exists to carry it; the session made shares it); null
    // without a session.
    std::shared_ptr<pop3::StopSignal> stop_;
    std::string awaited_;  // CP932; see ShowAwaited
};
