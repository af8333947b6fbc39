// The "設定(&O)" menu: simple display, view portion, emergency copy, TOP,
// and the caption that shows which of them are on.
#include <QAction>

#include "app/MainWindow.h"
#include "platform/CodePage.h"
#include "settings/Caption.h"
#include "ui_MainWindow.h"

void Tmfdkestra::ComposeCaption() {
    CaptionOptions options;
    options.simpleDisplay = SimpleDisplay();
    for (QAction* item : {ui_->H1, ui_->H2, ui_->H3}) {
        if (item->isChecked()) {
            options.viewCaption = platform::FromQString(item->text());
            break;
        }
    }
    options.emergency = ui_->S1->isChecked();
    options.top = ui_->T1->isChecked();
    setWindowTitle(platform::ToQString(::ComposeCaption(BaseTitle, options)));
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
