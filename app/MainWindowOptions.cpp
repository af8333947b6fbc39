// The "設定(&O)" menu: simple display, view portion, emergency copy, TOP,
// and the caption that shows which of them are on.
#include <QAction>

#include "app/MainWindow.h"
#include "platform/CodePage.h"
#include "settings/AccountTable.h"
#include "settings/Caption.h"

void Tmfdkestra::ComposeCaption() {
    CaptionOptions options;
    options.simpleDisplay = SimpleDisplay();
    for (const char* name : {"H1", "H2", "H3"}) {
        QAction* item = Item(name);
        if (item && item->isChecked()) {
            options.viewCaption = platform::FromQString(item->text());
            break;
        }
    }
    QAction* s1 = Item("S1");
    QAction* t1 = Item("T1");
    options.emergency = s1 && s1->isChecked();
    options.top = t1 && t1->isChecked();
    setWindowTitle(platform::ToQString(::ComposeCaption(BaseTitle, options)));
}

void Tmfdkestra::F2Click() {
    SimpleDisplay() = !SimpleDisplay();
    if (QAction* f2 = Item("F2")) f2->setChecked(SimpleDisplay());
    ComposeCaption();
}

void Tmfdkestra::H0Click() {
    if (auto* item = qobject_cast<QAction*>(sender())) item->setChecked(true);
    ComposeCaption();
}

void Tmfdkestra::S1Click() {
    if (QAction* s1 = Item("S1")) s1->setChecked(!s1->isChecked());
    ComposeCaption();
}

void Tmfdkestra::T1Click() {
    QAction* t1 = Item("T1");
    if (!t1) return;
    t1->setChecked(!t1->isChecked());
    std::string caption = platform::FromQString(windowTitle());
    ApplyTopSuffix(caption, t1->isChecked());
    setWindowTitle(platform::ToQString(caption));
}
