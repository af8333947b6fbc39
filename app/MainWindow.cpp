#include "app/MainWindow.h"

#include <QAbstractItemDelegate>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QStyleOptionViewItem>
#include <QTimer>
#include <QTreeView>
#include <algorithm>

#include "app/MessageListModel.h"
#include "app/MessageListProxy.h"
#include "app/SoundCues.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/gui/DialogCentring.h"
#include "platform/gui/FormFont.h"
#include "platform/gui/MessageBox.h"
#include "pop3/MailLibrary.h"
#include "retrieval/SaveFiles.h"
#include "ui_MainWindow.h"

Tmfdkestra::Tmfdkestra(QWidget* parent) : QMainWindow(parent), ui_(new Ui::Tmfdkestra) {
    // The window as MainWindow.ui designs it, at the designed size and
    // position. The designed font finds its stand-ins from the start, so
    // that the first text measured loads the face the window keeps, and
    // only that one.
    platform::FormFont();
    ui_->setupUi(this);
    // The connect items in slot order, so that an item's tag indexes both
    // this array and the account table.
    SlotMenuItems = {ui_->AC01, ui_->AC02, ui_->AC03, ui_->AC04, ui_->AC05, ui_->AC06, ui_->AC07,
                     ui_->AC08, ui_->AC09, ui_->AC10, ui_->LS01, ui_->LS02, ui_->LS03, ui_->LS04,
                     ui_->LS05, ui_->LS06, ui_->LS07, ui_->LS08, ui_->LS09, ui_->LS10};
    CompleteFormDescription();
    WireFormEvents();
    CreateDiagnostics();
    CreateSortMenu();

    // Every caption the options compose starts from the designed one.
    BaseTitle = platform::FromQString(windowTitle());
    // Received messages and their copies need their folders before any connect.
    MakeWorkingFolders();
    // The host product's accounts fill the connect menu and its TIME_OUT bounds every reply.
    LoadHostSettings();
    // The add-on's options set their check marks and complete the local mailbox items.
    LoadAddonSettings();
    // The security of each slot, once the local mailboxes have their ports.
    LoadSecuritySettings();
    CreateNoPausesOption();
    // The caption shows the options just read.
    ComposeCaption();
    // A position from the host settings takes the place of the desktop centre.
    PlaceWindow();
    // The place and size the user left the window in take the place of both.
    RestoreLayout();

    // A refused administrator ends the process here, before anything is
    // played or written.
    if (!RunAdminGate()) {
        platform::ExitProcess(1);
        return;
    }

    // There is no session yet, so the list shows the grey of the not-connected state.
    SessionSocket.reset();
    SetListFontGrey(true);
    // Start-up ends audibly; the cue plays to its end first.
    PlaySoundCue("SE0");
    // Every message box from now on is centred over the window with this caption.
    platform::InstallDialogCentring(platform::ToQString(BaseTitle));

    FormCreate();
}

Tmfdkestra::~Tmfdkestra() {
    if (busyCursorShown_) QApplication::restoreOverrideCursor();
    FormDestroy();
}

void Tmfdkestra::CompleteFormDescription() {
    setFont(platform::FormFont());
    designOuterSize_ = size();

    // A disabled menu is a disabled item on the bar; the menu itself stays
    // enabled so that its items work once the item is enabled again.
    const bool extensionsEnabled = ui_->F1->isEnabled();
    ui_->F1->setEnabled(true);
    ui_->F1->menuAction()->setEnabled(extensionsEnabled);

    // A connect caption shortened for the menu shows whole as its tooltip.
    ui_->C1->setToolTipsVisible(true);

    // H0..H3: one radio group; the other items of group 1 keep their own marks.
    viewGroup_ = new QActionGroup(this);
    viewGroup_->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
    for (QAction* item : {ui_->H0, ui_->H1, ui_->H2, ui_->H3}) viewGroup_->addAction(item);

    model_ = new MessageListModel(this);
    proxy_ = new MessageListProxy(model_, this);
    ui_->ListView1->setModel(proxy_);
    QHeaderView* header = ui_->ListView1->header();
    header->setStretchLastSection(false);
    // The header sorts by our own three-step cycle, not the view's two.
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setSortIndicator(-1, Qt::AscendingOrder);
    for (int c = 0; c < MessageListModel::ColumnCount; ++c)
        header->resizeSection(c, MessageListModel::ColumnWidth(c));
    // A width changes either by the user's hand, which is kept, or by the
    // No. column's widening, which lasts only while its numbers are listed.
    connect(header, &QHeaderView::sectionResized, this, [this](int column, int, int width) {
        if (fittingColumns_ || column < 0 || column >= kListColumnCount) return;
        columnWidths_[static_cast<std::size_t>(column)] = width;
        if (column != MessageListModel::ColSubject) FitSubjectColumn();
    });
    connect(model_, &QAbstractItemModel::rowsInserted, this, &Tmfdkestra::FitNumberColumn);
    connect(model_, &QAbstractItemModel::modelReset, this, [this, header] {
        fittingColumns_ = true;
        header->resizeSection(MessageListModel::ColNumber, columnWidths_[0]);
        fittingColumns_ = false;
        FitSubjectColumn();
    });

    // One simple panel: a single text that menu hovering leaves alone.
    statusText_ = new QLabel(ui_->StatusBar1);
    statusText_->setObjectName(QStringLiteral("StatusBar1Text"));
    ui_->StatusBar1->addWidget(statusText_, 1);
    // A long text (a connect caption) is cut at the window's edge instead of
    // widening the window.
    statusText_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    ui_->StatusBar1->setFixedHeight(19);
    SetStatusText(platform::Cp932("接続待機中 ..."));
    filterCount_ = new QLabel(ui_->StatusBar1);
    filterCount_->setObjectName(QStringLiteral("StatusBar1FilterCount"));
    ui_->StatusBar1->addPermanentWidget(filterCount_);
    filterCount_->hide();
    stopHint_ = new QLabel(QString::fromUtf8("Esc で中止"), ui_->StatusBar1);
    stopHint_->setObjectName(QStringLiteral("StatusBar1StopHint"));
    ui_->StatusBar1->addPermanentWidget(stopHint_);
    stopHint_->hide();
    batchProgress_ = new QProgressBar(ui_->StatusBar1);
    batchProgress_->setObjectName(QStringLiteral("StatusBar1Progress"));
    batchProgress_->setMaximumHeight(15);
    ui_->StatusBar1->addPermanentWidget(batchProgress_);
    batchProgress_->hide();
    emptyListNote_ = new QLabel(ui_->ListView1->viewport());
    emptyListNote_->setObjectName(QStringLiteral("EmptyListNote"));
    emptyListNote_->setWordWrap(true);
    emptyListNote_->setAlignment(Qt::AlignCenter);
    emptyListNote_->setContentsMargins(16, 16, 16, 16);
    emptyListNote_->hide();
    tickCount_ = new QLabel(ui_->StatusBar1);
    tickCount_->setObjectName(QStringLiteral("StatusBar1TickCount"));
    ui_->StatusBar1->addPermanentWidget(tickCount_);
    tickCount_->hide();

    // Shown only when asked for, so that the designed layout stays as it is.
    filterField_ = new QLineEdit(ui_->centralwidget);
    filterField_->setObjectName(QStringLiteral("FilterField"));
    filterField_->setPlaceholderText(QString::fromUtf8("差出人・件名で絞り込み (Esc で閉じる)"));
    ui_->centralLayout->insertWidget(0, filterField_);
    filterField_->hide();

    timer1_ = new QTimer(this);
    timer1_->setObjectName(QStringLiteral("Timer1"));
    timer1_->setInterval(45000);  // created stopped: it runs only while connected and idle

    if (property("position").toString() == QLatin1String("poDesktopCenter")) CentreOnDesktop();
}

void Tmfdkestra::WireFormEvents() {
    for (QAction* item : SlotMenuItems)
        connect(item, &QAction::triggered, this, &Tmfdkestra::AC01Click);
    for (QAction* item : {ui_->G1, ui_->J1, ui_->D1, ui_->A1})
        connect(item, &QAction::triggered, this, &Tmfdkestra::G1Click);
    connect(ui_->Q1, &QAction::triggered, this, &Tmfdkestra::Q1Click);
    connect(ui_->X1, &QAction::triggered, this, &Tmfdkestra::X1Click);
    // F2Click, S1Click and T1Click invert the check mark themselves, while
    // a checkable action has already toggled when it triggers: the mark is
    // set back before each runs. H0Click marks the item it came from.
    for (QAction* item : {ui_->H0, ui_->H1, ui_->H2, ui_->H3})
        connect(item, &QAction::triggered, this, &Tmfdkestra::H0Click);
    auto wireInverting = [this](QAction* item, void (Tmfdkestra::*handler)()) {
        connect(item, &QAction::triggered, this, [this, item, handler](bool checked) {
            item->setChecked(!checked);
            (this->*handler)();
        });
    };
    wireInverting(ui_->F2, &Tmfdkestra::F2Click);
    wireInverting(ui_->S1, &Tmfdkestra::S1Click);
    wireInverting(ui_->T1, &Tmfdkestra::T1Click);
    for (QAction* item : {ui_->O1, ui_->N1, ui_->R1})
        connect(item, &QAction::triggered, this, &Tmfdkestra::O1Click);
    connect(ui_->PopupMenu1, &QMenu::aboutToShow, this, &Tmfdkestra::PopupMenu1Popup);
    connect(ui_->ListView1, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        popupRow_ = -1;
        const QModelIndex under = ui_->ListView1->indexAt(at);
        if (under.isValid()) popupRow_ = proxy_->SourceRow(under.row());
        ui_->PopupMenu1->popup(ui_->ListView1->viewport()->mapToGlobal(at));
    });
    for (QAction* item : {ui_->V1, ui_->U1, ui_->M1, ui_->Z1})
        connect(item, &QAction::triggered, this, &Tmfdkestra::RuleTickClick);
    connect(ui_->ListView1->header(), &QHeaderView::sectionClicked, this,
            &Tmfdkestra::ListHeaderClicked);
    connect(filterField_, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (!filterField_->isHidden()) proxy_->SetFilterText(text);
    });
    // The count follows the rows shown and the rows listed.
    for (QAbstractItemModel* rows : std::initializer_list<QAbstractItemModel*>{proxy_, model_}) {
        connect(rows, &QAbstractItemModel::rowsInserted, this, &Tmfdkestra::UpdateFilterCount);
        connect(rows, &QAbstractItemModel::rowsRemoved, this, &Tmfdkestra::UpdateFilterCount);
        connect(rows, &QAbstractItemModel::modelReset, this, &Tmfdkestra::UpdateFilterCount);
    }
    connect(model_, &QAbstractItemModel::rowsInserted, this, &Tmfdkestra::UpdateTickCount);
    connect(model_, &QAbstractItemModel::rowsInserted, emptyListNote_, &QWidget::hide);
    connect(model_, &QAbstractItemModel::modelReset, this, &Tmfdkestra::UpdateTickCount);
    connect(model_, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex&, const QModelIndex&, const QList<int>& roles) {
                if (roles.contains(Qt::CheckStateRole)) UpdateTickCount();
            });
    auto* find = new QShortcut(QKeySequence::Find, this);
    connect(find, &QShortcut::activated, this, &Tmfdkestra::ShowFilter);
    filterField_->installEventFilter(this);
    connect(timer1_, &QTimer::timeout, this, &Tmfdkestra::Timer1Timer);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &Tmfdkestra::StopRequestedByKey);

    // Key and mouse events of the list, the window's help key, status tips.
    ui_->ListView1->installEventFilter(this);
    ui_->ListView1->viewport()->installEventFilter(this);
    installEventFilter(this);
}

void Tmfdkestra::MakeWorkingFolders() {
    // One folder at a time, no parents; a folder that cannot be made is left
    // to fail later where it is used.
    const std::string folder = platform::ProgramFolder();
    for (const char* sub : {"TEMP/", "SAVE/", "LOG/", "LOG/999999/"}) {
        const std::string path = folder + sub;
        if (!platform::DirectoryExists(path)) platform::CreateDirectory(path);
    }
    SaveFolderPath = folder + "SAVE/";
    EmergencyFolderPath = folder + "LOG/999999/";
    // A transfer file left by a run that ended mid-fetch is no message.
    retrieval::RemoveLeftoverTempFiles(folder);
}

void Tmfdkestra::CentreOnDesktop() {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect desktop = screen->virtualGeometry();
    const QSize outer = frameGeometry().size();
    move(desktop.x() + (desktop.width() - outer.width()) / 2,
         desktop.y() + (desktop.height() - outer.height()) / 2);
}

void Tmfdkestra::AdjustOuterSize() {
    const QSize frame = frameGeometry().size() - geometry().size();
    if (outerSizeAdjusted_ || frame.isNull()) return;
    outerSizeAdjusted_ = true;
    const bool stillCentred = property("position").toString() == QLatin1String("poDesktopCenter");
    resize(designOuterSize_ - frame);
    if (stillCentred) CentreOnDesktop();
    placedGeometry_ =
        QRect(pos() + (geometry().topLeft() - frameGeometry().topLeft()), designOuterSize_ - frame);
}

void Tmfdkestra::FitNumberColumn() {
    const std::size_t digits = model_->LongestCaption();
    if (digits == 0) return;
    QTreeView* list = ui_->ListView1;
    // Any number of that many digits must fit, whatever the font's digits
    // look like: reserve the widest digit for each.
    const QFontMetrics metrics(list->font());
    int digit = 0;
    for (char d = '0'; d <= '9'; ++d)
        digit = std::max(digit, metrics.horizontalAdvance(QLatin1Char(d)));
    // The style's own size of the first row's cell (check box, margins and
    // its text), with that text swapped for the widest number.
    const QModelIndex first = model_->index(0, MessageListModel::ColNumber);
    QStyleOptionViewItem option;
    option.initFrom(list);
    option.widget = list;
    option.font = list->font();
    option.fontMetrics = metrics;
    const int cell = list->itemDelegateForIndex(first)->sizeHint(option, first).width();
    const int text = metrics.horizontalAdvance(first.data().toString());
    const int needed = cell - text + digit * static_cast<int>(digits);
    QHeaderView* header = list->header();
    if (header->sectionSize(MessageListModel::ColNumber) >= needed) return;
    fittingColumns_ = true;
    header->resizeSection(MessageListModel::ColNumber, needed);
    fittingColumns_ = false;
    FitSubjectColumn();
}

void Tmfdkestra::FitSubjectColumn() {
    QHeaderView* header = ui_->ListView1->header();
    constexpr int kSubject = MessageListModel::ColSubject;
    int others = 0;
    for (int c = 0; c < MessageListModel::ColumnCount; ++c)
        if (c != kSubject) others += header->sectionSize(c);
    const int room = ui_->ListView1->viewport()->width() - others;
    const int wanted = std::max(columnWidths_[kSubject], room);
    if (header->sectionSize(kSubject) == wanted) return;
    fittingColumns_ = true;
    header->resizeSection(kSubject, wanted);
    fittingColumns_ = false;
}

QTreeView* Tmfdkestra::ListView1() const {
    return ui_->ListView1;
}
QStatusBar* Tmfdkestra::StatusBar1() const {
    return ui_->StatusBar1;
}

void Tmfdkestra::SetStatusText(const std::string& text) {
    statusText_->setText(platform::ToQString(text));
}

std::string Tmfdkestra::StatusText() const {
    return platform::FromQString(statusText_->text());
}

void Tmfdkestra::SetListFontGrey(bool grey) {
    QPalette palette = ui_->ListView1->palette();
    const QColor colour = grey ? QColor(128, 128, 128) : this->palette().color(QPalette::Text);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        palette.setColor(group, QPalette::Text, colour);
    ui_->ListView1->setPalette(palette);
}

// The creation and destruction handlers have nothing to do: the worker lock
// is a member of the workers' module and lives as long as the process.
void Tmfdkestra::FormCreate() {}
void Tmfdkestra::FormDestroy() {}

bool Tmfdkestra::SimpleDisplay() const {
    return ui_->F2->isChecked();
}

void Tmfdkestra::X1Click() {
    if (!ActionsIn(State()).exit) return;
    close();
}

// FormClose: every way of closing the window comes here.
void Tmfdkestra::closeEvent(QCloseEvent* event) {
    if (!ActionsIn(State()).exit) {
        event->ignore();
        RefuseClose();
        return;
    }
    const WindowLayout layout = CurrentLayout();
    hide();
    SaveAddonSettings(layout);
    platform::RemoveDialogCentring();
    event->accept();
}

void Tmfdkestra::RefuseClose() {
    // A box popping up over another program's window would be a surprise;
    // the refusal is silent then.
    const bool active = QGuiApplication::applicationState() == Qt::ApplicationActive &&
                        QApplication::activeWindow() != nullptr;
    if (!active) return;
    // The close may come in the middle of a wait (the event pump runs in
    // there): the box must not hold it, nor tell the user to do what is
    // being done.
    const char* text = "\"切断\" を実行してから \"終了\" して下さい。";
    if (state_.activity == WindowActivity::kClosing)
        text =
            "切断の途中です。切断が終わってから \"終了\" して下さい (Esc "
            "で切断を待たずに閉じます)。";
    else if (IsBusy(state_.activity))
        text = "処理の途中です。Esc で中止するか、終わるのを待ってから \"切断\" して下さい。";
    platform::OpenMessageBox(this, platform::Cp932(text),
                             platform::MbOk | platform::MbIconWarning | platform::MbTopmost);
}

bool Tmfdkestra::eventFilter(QObject* watched, QEvent* event) {
    if (watched == this) {
        switch (event->type()) {
            case QEvent::StatusTip:
                return true;  // the status bar's text is the program's alone
            case QEvent::Show:
                // Where the window stands now is where it was put; a close
                // anywhere else keeps the place.
                if (!placedGeometry_.isValid()) placedGeometry_ = geometry();
                QTimer::singleShot(0, this, &Tmfdkestra::RestorePaneHeight);
                [[fallthrough]];
            case QEvent::Move:
            case QEvent::Resize:
                if (!outerSizeAdjusted_ && isVisible())
                    QTimer::singleShot(0, this, &Tmfdkestra::AdjustOuterSize);
                break;
            case QEvent::KeyPress:
                // F1 that no control of the window took: the window's help.
                if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_F1) {
                    FormHelp();
                    return true;
                }
                break;
            default:
                break;
        }
    } else if (watched == filterField_) {
        if (FilterFieldKey(event)) return true;
    } else if (watched == ui_->ListView1 && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (ListView1KeyDown(key)) return true;
        // The list has answered F1 itself; it must not reach the window too.
        if (key->key() == Qt::Key_F1) return true;
    } else if (watched == ui_->ListView1->viewport() && event->type() == QEvent::Resize) {
        FitSubjectColumn();
        emptyListNote_->setGeometry(ui_->ListView1->viewport()->rect());
    } else if (watched == ui_->ListView1->viewport() &&
               event->type() == QEvent::MouseButtonDblClick) {
        ListView1DblClick();
    }
    return QMainWindow::eventFilter(watched, event);
}
