#include "platform/gui/MessageBox.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>

#include "platform/CodePage.h"

namespace platform {
namespace {
std::function<int(const ShownMessageBox&)>& Answerer() {
    static std::function<int(const ShownMessageBox&)> answerer;
    return answerer;
}
}  // namespace

std::string ApplicationTitle() {
    return Utf8ToCp932("デバック用メールデータ受信");
}

void SetMessageBoxAnswerer(std::function<int(const ShownMessageBox&)> answerer) {
    Answerer() = std::move(answerer);
}

int ShowMessageBox(QWidget* parent, const std::string& text, unsigned flags) {
    ShownMessageBox shown{text, ApplicationTitle(), flags};
    if (Answerer()) return Answerer()(shown);

    QMessageBox box(parent);
    box.setWindowTitle(ToQString(shown.caption));
    box.setText(ToQString(text));
    switch (flags & 0xF0) {
        case MbIconError:
            box.setIcon(QMessageBox::Critical);
            break;
        case MbIconQuestion:
            box.setIcon(QMessageBox::Question);
            break;
        case MbIconWarning:
            box.setIcon(QMessageBox::Warning);
            break;
        case MbIconInformation:
            box.setIcon(QMessageBox::Information);
            break;
        default:
            break;
    }
    QPushButton* ok = box.addButton(QMessageBox::Ok);
    if ((flags & 0xF) == MbOkCancel) {
        box.addButton(QString::fromUtf8("キャンセル"), QMessageBox::RejectRole);
    }
    box.setDefaultButton(ok);
    // Ctrl+C copies the box as the desktop's own boxes do, so that its text
    // can be pasted into a report (and read back by the end-to-end test).
    auto* copy = new QShortcut(QKeySequence::Copy, &box);
    QObject::connect(copy, &QShortcut::activated, &box, [&box] {
        const QString rule = QStringLiteral("---------------------------\n");
        QStringList buttons;
        for (QAbstractButton* button : box.buttons()) buttons << button->text();
        QGuiApplication::clipboard()->setText(rule + box.windowTitle() + "\n" + rule + box.text() +
                                              "\n" + rule + buttons.join(QStringLiteral("   ")) +
                                              "\n" + rule);
    });
    if (flags & MbTopmost) box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    box.exec();
    return box.clickedButton() == ok ? IdOk : IdCancel;
}

}  // namespace platform
