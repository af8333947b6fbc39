#include "settings/gui/PasswordDialog.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include "platform/CodePage.h"
#include "platform/gui/FormFont.h"
#include "platform/gui/MessageBox.h"
#include "settings/HostSettings.h"
#include "ui_PasswordDialog.h"

Tmfdpass::Tmfdpass(QWidget* owner) : QDialog(owner), ui_(new Ui::Tmfdpass) {
    ui_->setupUi(this);
    // The forms' font of this system, as the main window has it.
    setFont(platform::FormFont());
    // A fixed dialog frame without the help button, kept above other windows.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    setFixedSize(273, 85);
    // The labels size themselves to their text, whatever the font; the one
    // beside the edit stops short of it.
    ui_->Label1->adjustSize();
    ui_->Label2->adjustSize();
    const int beforeEdit = ui_->MaskEdit1->x() - ui_->Label2->x();
    if (ui_->Label2->width() > beforeEdit) ui_->Label2->resize(beforeEdit, ui_->Label2->height());
    connect(ui_->Button1, &QPushButton::clicked, this, &Tmfdpass::Button1Click);
    connect(ui_->Button2, &QPushButton::clicked, this, &Tmfdpass::Button2Click);
}

Tmfdpass::~Tmfdpass() = default;

QLabel* Tmfdpass::Label1() const {
    return ui_->Label1;
}
QLabel* Tmfdpass::Label2() const {
    return ui_->Label2;
}
QLineEdit* Tmfdpass::MaskEdit1() const {
    return ui_->MaskEdit1;
}
QPushButton* Tmfdpass::Button1() const {
    return ui_->Button1;
}
QPushButton* Tmfdpass::Button2() const {
    return ui_->Button2;
}
std::string Tmfdpass::Text() const {
    return platform::FromQString(ui_->MaskEdit1->text());
}

void Tmfdpass::Button1Click() {
    tag_ = 0;
    accept();
}

void Tmfdpass::Button2Click() {
    reject();
}

void Tmfdpass::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void Tmfdpass::CentreOver(const QRect& rect) {
    move(rect.x() + (rect.width() - width()) / 2, rect.y() + (rect.height() - height()) / 2);
}

bool RunAdministratorGate(QWidget* mainForm, const AccountTable& table) {
    Tmfdpass dialog(mainForm);
    // The main form is not shown yet: it will stand where it was placed, or
    // centred on the desktop.
    QRect over;
    if (mainForm && (mainForm->isVisible() || mainForm->testAttribute(Qt::WA_Moved))) {
        over = mainForm->frameGeometry();
    } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QSize size = mainForm ? mainForm->size() : QSize();
        over = QRect(QPoint(0, 0), size);
        over.moveCenter(screen->availableGeometry().center());
    }
    dialog.CentreOver(over);

    const std::string wrong = platform::Cp932("管理者パスワードが間違っています。");
    while (true) {
        dialog.SetTag(1);
        dialog.exec();
        if (dialog.Tag() == 1) return false;
        if (dialog.Tag() != 0) continue;
        if (AdminPasswordMatches(table, dialog.Text())) return true;
        // Before the main window exists: placed by the system, not on top.
        platform::ShowMessageBox(nullptr, wrong, platform::MbOk | platform::MbIconWarning);
    }
}
