/*
 * Builds the main window: the list view with its model and column widths, a keep-alive timer, and
 * the twenty slot menu items all routed to one handler. It then creates the working folders under
 * the program folder, loads the settings, places the window and starts in the not-connected state
 * with a grey list. Closing the window is refused while Tag is nonzero.
 */
#include "app/Unit1.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QStatusBar>
#include <QTimer>
#include <QTreeView>

#include "app/MessageListModel.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "ui_Unit1.h"

Tmfdkestra::Tmfdkestra(QWidget* parent) : QMainWindow(parent), ui_(new Ui::Tmfdkestra) {
    // 1. The form and its components.
    ui_->setupUi(this);
    model_ = new MessageListModel(this);
    ui_->ListView1->setModel(model_);
    for (int c = 0; c < MessageListModel::ColumnCount; ++c)
        ui_->ListView1->header()->resizeSection(c, MessageListModel::ColumnWidth(c));
    timer1_ = new QTimer(this);
    // The timer is only configured here, to fire Timer1Timer every 45 seconds; the connect, batch
    // and disconnect code start and stop it.
    timer1_->setInterval(45000);
    connect(timer1_, &QTimer::timeout, this, &Tmfdkestra::Timer1Timer);
    SetStatusText(platform::Cp932("接続待機中 ..."));

    // 3. Slot items in slot order.
    static const char* const names[20] = {"AC01", "AC02", "AC03", "AC04", "AC05", "AC06", "AC07",
                                          "AC08", "AC09", "AC10", "LS01", "LS02", "LS03", "LS04",
                                          "LS05", "LS06", "LS07", "LS08", "LS09", "LS10"};
    // All twenty items share AC01Click, which tells slots apart by each action's "tag" property
    // rather than by its name.
    for (int i = 0; i < 20; ++i) {
        SlotMenuItems[static_cast<size_t>(i)] = Item(names[i]);
        connect(SlotMenuItems[static_cast<size_t>(i)], &QAction::triggered, this,
                &Tmfdkestra::AC01Click);
    }

    // 4. Working folders.
    const std::string folder = platform::ProgramFolder();
    // Folders are created in this order, so LOG/ exists before LOG/999999/ is made inside it.
    for (const char* sub : {"TEMP/", "SAVE/", "LOG/", "LOG/999999/"}) {
        std::string path = folder + sub;
        if (!platform::DirectoryExists(path)) platform::CreateDirectory(path);
    }

    LoadHostSettings();
    LoadAddonSettings();
    ComposeCaption();
    PlaceWindow();
    RunAdminGate();
    SessionSocket = -1;
    SetListFontGrey(true);
    FormCreate();
}

Tmfdkestra::~Tmfdkestra() { FormDestroy(); }

QTreeView* Tmfdkestra::ListView1() const { return ui_->ListView1; }
QStatusBar* Tmfdkestra::StatusBar1() const { return ui_->StatusBar1; }

QAction* Tmfdkestra::Item(const char* name) const { return findChild<QAction*>(QString::fromLatin1(name)); }

void Tmfdkestra::SetStatusText(const std::string& text) {
    ui_->StatusBar1->showMessage(platform::ToQString(text));
}

std::string Tmfdkestra::StatusText() const {
    return platform::FromQString(ui_->StatusBar1->currentMessage());
}

void Tmfdkestra::SetListFontGrey(bool grey) {
    QPalette palette = ui_->ListView1->palette();
    // True greys the list (128,128,128) to mark that no session is open; false restores the
    // window's own text colour.
    palette.setColor(QPalette::Text, grey ? QColor(128, 128, 128) : this->palette().color(QPalette::Text));
    ui_->ListView1->setPalette(palette);
}

void Tmfdkestra::FormCreate() {}
void Tmfdkestra::FormDestroy() {}

void Tmfdkestra::X1Click() {
    if (Tag() == 0) close();
}

// Tag is set when a connect starts and returns to zero only when the window goes back to the
// not-connected state, so a nonzero Tag refuses the close. Otherwise the window hides before the
// add-on settings are saved.
void Tmfdkestra::closeEvent(QCloseEvent* event) {
    if (Tag() != 0) {
        event->ignore();
        return;
    }
    hide();
    SaveAddonSettings();
    event->accept();
}

bool Tmfdkestra::eventFilter(QObject* watched, QEvent* event) {
    return QMainWindow::eventFilter(watched, event);
}
