/*
 * Routes every message box through one place: a test answerer, when set, replies instead of a
 * window; otherwise Compose builds the QMessageBox, which ShowMessageBox runs modally and
 * OpenMessageBox opens and leaves, passing the answer to its callback when the box finishes. In
 * both, the answer is IdOk only when the OK button was clicked.
 */
#include "platform/gui/MessageBox.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>

#include "platform/CodePage.h"

namespace platform {
namespace {
// A function-local static shared by both show functions; an empty function means real boxes are
// shown.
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

namespace {

// The box with its caption, icon, buttons and Ctrl+C; the OK button.
QPushButton* Compose(QMessageBox& box, const std::string& text, unsigned flags) {
    box.setWindowTitle(ToQString(ApplicationTitle()));
    box.setText(ToQString(text));
    // The icon sits in bits 4–7: MbOkCancel | MbIconWarning is 0x31, masked to 0x30, a warning;
    // 0x00 or any other value leaves no icon, and MbTopmost lies outside the mask.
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
    // The low four bits pick the button set: 0x31 & 0xF is 1, which adds Cancel.
    if ((flags & 0xF) == MbOkCancel) {
        box.addButton(QString::fromUtf8("キャンセル"), QMessageBox::RejectRole);
    }
    // OK as the default button means Enter answers IdOk.
    box.setDefaultButton(ok);
    // Ctrl+C copies the box as the desktop's own boxes do, so that its text
    // can be pasted into a report (and read back by the end-to-end test).
    auto* copy = new QShortcut(QKeySequence::Copy, &box);
    // The shortcut is a child of the box, so it goes with the box and the captured reference never
    // outlives it.
    QObject::connect(copy, &QShortcut::activated, &box, [&box] {
        const QString rule = QStringLiteral("---------------------------\n");
        QStringList buttons;
        for (QAbstractButton* button : box.buttons()) buttons << button->text();
        // Title, text and button captions each under a dashed rule, the captions three spaces
        // apart.
        QGuiApplication::clipboard()->setText(rule + box.windowTitle() + "\n" + rule + box.text() +
                                              "\n" + rule + buttons.join(QStringLiteral("   ")) +
                                              "\n" + rule);
    });
    if (flags & MbTopmost) box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    return ok;
}

}  // namespace

int ShowMessageBox(QWidget* parent, const std::string& text, unsigned flags) {
    ShownMessageBox shown{text, ApplicationTitle(), flags};
    if (Answerer()) return Answerer()(shown);

    QMessageBox box(parent);
    QPushButton* ok = Compose(box, text, flags);
    box.exec();
    // Anything but a click on OK, Cancel included, reads as IdCancel.
    return box.clickedButton() == ok ? IdOk : IdCancel;
}

void OpenMessageBox(QWidget* parent, const std::string& text, unsigned flags,
                    std::function<void(int)> answered) {
    ShownMessageBox shown{text, ApplicationTitle(), flags};
    if (Answerer()) {
        const int answer = Answerer()(shown);
        if (answered) answered(answer);
        return;
    }
    // On the heap because open() returns at once; WA_DeleteOnClose frees the box once it is
    // closed.
    auto* box = new QMessageBox(parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* ok = Compose(*box, text, flags);
    // The lambda holds its own copy of `answered`; `ok` stays valid because the box owns its
    // buttons.
    QObject::connect(box, &QMessageBox::finished, box, [box, ok, answered] {
        if (answered) answered(box->clickedButton() == ok ? IdOk : IdCancel);
    });
    // open() shows the box window-modal to `parent` without a nested event loop.
    box->open();
}

}  // namespace platform
