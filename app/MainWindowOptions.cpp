// The "設定(&O)" menu: simple display, view portion, emergency copy, TOP,
// and the caption that shows which of them are on.
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>

#include "app/MainWindow.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/gui/MessageBox.h"
#include "settings/AddonFlags.h"
#include "settings/Caption.h"
#include "ui_MainWindow.h"

void Tmfdkestra::ComposeCaption() {
    CaptionOptions options;
    options.simpleDisplay = SimpleDisplay();
    for (QAction* item : {ui_->H1, ui_->H2, ui_->H3}) {
        if (item->isChecked()) {
            // The caption names the view as the menu does, without the
            // item's access key.
            options.viewCaption = platform::FromQString(WithoutAccessKey(item->text()));
            break;
        }
    }
    options.emergency = ui_->S1->isChecked();
    options.top = ui_->T1->isChecked();
    setWindowTitle(platform::ToQString(::ComposeCaption(BaseTitle, options)));
}

QString Tmfdkestra::WithoutAccessKey(const QString& caption) {
    // "前半 50% 表示(&2)": the key in brackets at the end goes with its brackets.
    if (caption.size() >= 4 && caption.endsWith(u')') && caption[caption.size() - 4] == u'(' &&
        caption[caption.size() - 3] == u'&')
        return caption.left(caption.size() - 4);
    return WithoutMnemonic(caption);
}

void Tmfdkestra::CreateNoPausesOption() {
    // Beside the receive options, before the security dialog's item, which
    // stays the menu's last.
    noPausesItem_ = new QAction(QString::fromUtf8("待ち時間を省く(&W)"), this);
    ui_->O2->insertAction(securityItem_, noPausesItem_);
    noPausesItem_->setObjectName(QStringLiteral("NoPausesItem"));
    noPausesItem_->setCheckable(true);
    noPausesMark_ = new QLabel(QString::fromUtf8("待ち時間なし"), ui_->StatusBar1);
    noPausesMark_->setObjectName(QStringLiteral("StatusBar1NoPauses"));
    ui_->StatusBar1->addPermanentWidget(noPausesMark_);
    const bool on = settings_.addon.noPauses;
    noPausesItem_->setChecked(on);
    noPausesMark_->setVisible(on);
    connect(noPausesItem_, &QAction::toggled, this, [this](bool checked) {
        noPausesMark_->setVisible(checked);
        // A file that could not be read is left alone; start-up said so.
        if (AddonSettingsWritable() &&
            !WriteAddonFlag(platform::ProgramFolder(), kNoPausesFlag, checked))
            platform::ShowMessageBox(
                this,
                platform::Cp932(
                    "設定を kestra.ini に保存できませんでした。次回の起動時には元に戻ります。"),
                platform::MbOk | platform::MbIconWarning | platform::MbTopmost);
    });
}

void Tmfdkestra::F2Click() {
    ui_->F2->setChecked(!ui_->F2->isChecked());
    ComposeCaption();
}

void Tmfdkestra::H0Click() {
    if (auto* item = qobject_cast<QAction*>(sender())) item->setChecked(true);
    ComposeCaption();
}

void Tmfdkestra::S1Click() {
    ui_->S1->setChecked(!ui_->S1->isChecked());
    ComposeCaption();
}

void Tmfdkestra::T1Click() {
    ui_->T1->setChecked(!ui_->T1->isChecked());
    std::string caption = platform::FromQString(windowTitle());
    ApplyTopSuffix(caption, ui_->T1->isChecked());
    setWindowTitle(platform::ToQString(caption));
}
