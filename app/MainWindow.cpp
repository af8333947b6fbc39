#include "app/MainWindow.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>
#include <QTreeView>

#include "app/MessageListModel.h"
#include "app/SoundCues.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/gui/DialogCentring.h"
#include "platform/gui/MessageBox.h"
#include "pop3/MailLibrary.h"
#include "ui_MainWindow.h"

namespace {

// The form's font. Where it does not exist, Japanese gothic faces stand in
// for it rather than whatever face the system would pick for Latin text.
QFont FormFont() {
    const QString family = QString::fromUtf8("ＭＳ Ｐゴシック");
    QFont::insertSubstitutions(
        family, {QStringLiteral("MS PGothic"), QStringLiteral("IPAPGothic"),
                 QStringLiteral("VL PGothic"), QStringLiteral("Noto Sans CJK JP"),
                 QStringLiteral("Noto Sans JP"), QStringLiteral("Source Han Sans JP")});
    QFont font(family);
    font.setPixelSize(12);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

}  // namespace

Tmfdkestra::Tmfdkestra(QWidget* parent) : QMainWindow(parent), ui_(new Ui::Tmfdkestra) {
    // 1. The form and its components, at the form's size and position.
    ui_->setupUi(this);
    CompleteFormDescription();
    WireFormEvents();

    // 2.
    BaseTitle = platform::FromQString(windowTitle());

    // 3. Slot items in slot order; each item's tag is its slot number.
    static const char* const names[20] = {"AC01", "AC02", "AC03", "AC04", "AC05", "AC06", "AC07",
                                          "AC08", "AC09", "AC10", "LS01", "LS02", "LS03", "LS04",
                                          "LS05", "LS06", "LS07", "LS08", "LS09", "LS10"};
    for (size_t i = 0; i < SlotMenuItems.size(); ++i) SlotMenuItems[i] = Item(names[i]);

    // 4.
    MakeWorkingFolders();

    // 5, 6: the host product's settings and the connect menu.
    LoadHostSettings();
    // 7: kestra.ini and the local mailbox items.
    LoadAddonSettings();
    // 8.
    ComposeCaption();
    // 9: only with a designed position in the host settings.
    PlaceWindow();

    // 10. Refused: the process ends here; nothing below runs, nothing is
    // played or written.
    if (!RunAdminGate()) {
        platform::ExitProcess(1);
        return;
    }

    // 11.
    StartMailLibrary();
    // 12.
    SessionSocket.reset();
    // 13. Not connected.
    SetListFontGrey(true);
    // 14. Start-up ends audibly; the cue plays to its end first.
    PlaySoundCue("SE0");
    // 15.
    platform::InstallDialogCentring(platform::ToQString(BaseTitle));

    FormCreate();
}

Tmfdkestra::~Tmfdkestra() {
    FormDestroy();
}

void Tmfdkestra::CompleteFormDescription() {
    setFont(FormFont());
    designOuterSize_ = size();

    // The menus' own items carry the menus' names, so that they are found
    // and enabled like every other item.
    for (QMenu* menu : {ui_->C1, ui_->O2, ui_->F1, ui_->PopupMenu1})
        menu->menuAction()->setObjectName(menu->objectName());
    // A disabled menu is a disabled item on the bar; the menu itself stays
    // enabled so that its items work once the item is enabled again.
    const bool extensionsEnabled = ui_->F1->isEnabled();
    ui_->F1->setEnabled(true);
    ui_->F1->menuAction()->setEnabled(extensionsEnabled);

    // H0..H3: one radio group; the other items of group 1 keep their own marks.
    viewGroup_ = new QActionGroup(this);
    viewGroup_->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
    for (QAction* item : {ui_->H0, ui_->H1, ui_->H2, ui_->H3}) viewGroup_->addAction(item);

    model_ = new MessageListModel(this);
    ui_->ListView1->setModel(model_);
    QHeaderView* header = ui_->ListView1->header();
    header->setStretchLastSection(false);
    for (int c = 0; c < MessageListModel::ColumnCount; ++c)
        header->resizeSection(c, MessageListModel::ColumnWidth(c));

    // One simple panel: a single text that menu hovering leaves alone.
    statusText_ = new QLabel(ui_->StatusBar1);
    statusText_->setObjectName(QStringLiteral("StatusBar1Text"));
    ui_->StatusBar1->addWidget(statusText_, 1);
    ui_->StatusBar1->setFixedHeight(19);
    SetStatusText(platform::Cp932("接続待機中 ..."));

    timer1_ = new QTimer(this);
    timer1_->setObjectName(QStringLiteral("Timer1"));
    timer1_->setInterval(45000);  // created stopped: it runs only while connected and idle

    if (property("position").toString() == QLatin1String("poDesktopCenter")) CentreOnDesktop();
}

void Tmfdkestra::WireFormEvents() {
    for (const char* name :
         {"AC01", "AC02", "AC03", "AC04", "AC05", "AC06", "AC07", "AC08", "AC09", "AC10",
          "LS01", "LS02", "LS03", "LS04", "LS05", "LS06", "LS07", "LS08", "LS09", "LS10"})
        connect(Item(name), &QAction::triggered, this, &Tmfdkestra::AC01Click);
    for (QAction* item : {ui_->G1, ui_->J1, ui_->D1, ui_->A1})
        connect(item, &QAction::triggered, this, &Tmfdkestra::G1Click);
    connect(ui_->Q1, &QAction::triggered, this, &Tmfdkestra::Q1Click);
    connect(ui_->X1, &QAction::triggered, this, &Tmfdkestra::X1Click);
    // F2, H0..H3, S1 and T1 are wired with the options they load
    // (LoadAddonSettings), where their check-mark handling lives.
    for (QAction* item : {ui_->O1, ui_->N1, ui_->R1})
        connect(item, &QAction::triggered, this, &Tmfdkestra::O1Click);
    connect(ui_->PopupMenu1, &QMenu::aboutToShow, this, &Tmfdkestra::PopupMenu1Popup);
    connect(ui_->ListView1, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        ui_->PopupMenu1->popup(ui_->ListView1->viewport()->mapToGlobal(at));
    });
    connect(timer1_, &QTimer::timeout, this, &Tmfdkestra::Timer1Timer);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &Tmfdkestra::StopRequestedByKey);

    // Key and mouse events of the list, the form's help key, status tips.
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
}

void Tmfdkestra::StartMailLibrary() {
    MailStartup();
}
void Tmfdkestra::StopMailLibrary() {
    MailCleanup();
}

QTreeView* Tmfdkestra::ListView1() const {
    return ui_->ListView1;
}
QStatusBar* Tmfdkestra::StatusBar1() const {
    return ui_->StatusBar1;
}

QAction* Tmfdkestra::Item(const char* name) const {
    return findChild<QAction*>(QString::fromLatin1(name));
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

// The worker lock is a member of the workers' module and lives as long as
// the process; these are the places where a form would make and free it.
void Tmfdkestra::FormCreate() {}
void Tmfdkestra::FormDestroy() {}

void Tmfdkestra::X1Click() {
    if (Tag() != 0) return;
    close();
}

// FormClose: every way of closing the window comes here.
void Tmfdkestra::closeEvent(QCloseEvent* event) {
    if (Tag() != 0) {
        event->ignore();
        // A box popping up over another program's window would be a
        // surprise; the refusal is silent then.
        const bool active = QGuiApplication::applicationState() == Qt::ApplicationActive &&
                            QApplication::activeWindow() != nullptr;
        if (active) {
            platform::ShowMessageBox(
                this, platform::Cp932("\"切断\" を実行してから \"終了\" して下さい。"),
                platform::MbOk | platform::MbIconWarning | platform::MbTopmost);
        }
        return;
    }
    hide();
    StopMailLibrary();
    SaveAddonSettings();
    platform::RemoveDialogCentring();
    event->accept();
}

bool Tmfdkestra::eventFilter(QObject* watched, QEvent* event) {
    if (watched == this) {
        switch (event->type()) {
            case QEvent::StatusTip:
                return true;  // the status bar's text is the program's alone
            case QEvent::Show:
            case QEvent::Move:
            case QEvent::Resize:
                if (!outerSizeAdjusted_ && isVisible())
                    QTimer::singleShot(0, this, &Tmfdkestra::AdjustOuterSize);
                break;
            case QEvent::KeyPress:
                // F1 that no control of the form took: the form's help event.
                if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_F1) {
                    FormHelp();
                    return true;
                }
                break;
            default:
                break;
        }
    } else if (watched == ui_->ListView1 && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (ListView1KeyDown(key)) return true;
        // The list has answered F1 itself; it must not reach the form too.
        if (key->key() == Qt::Key_F1) return true;
    } else if (watched == ui_->ListView1->viewport() &&
               event->type() == QEvent::MouseButtonDblClick) {
        ListView1DblClick();
    }
    return QMainWindow::eventFilter(watched, event);
}
