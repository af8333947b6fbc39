// The application's message box: every box of the program goes through
// ShowMessageBox, with the caption "デバック用メールデータ受信". The flags
// below combine one button set, one icon and MbTopmost.
//
// Interface thread only. Tests install an answerer and no window appears.
#pragma once

#include <functional>
#include <string>

class QWidget;

namespace platform {

enum MessageBoxFlags : unsigned {
    MbOk = 0x0,
    MbOkCancel = 0x1,
    MbIconError = 0x10,
    MbIconQuestion = 0x20,
    MbIconWarning = 0x30,
    MbIconInformation = 0x40,
    MbTopmost = 0x40000,
};

enum MessageBoxAnswer : int { IdOk = 1, IdCancel = 2 };

// The caption of every box, CP932.
std::string ApplicationTitle();

// Shows `text` (CP932) modally over `parent` and returns IdOk or IdCancel.
int ShowMessageBox(QWidget* parent, const std::string& text, unsigned flags);

// ShowMessageBox for a box that may come up while a wait runs the event
// pump: it opens and returns at once, so the wait goes on and keeps its
// clock (a modal loop inside the pump would hold the wait until the box
// closes). `answered`, when given, gets IdOk or IdCancel once the user
// closes the box; the box is modal to `parent`. Tests' answerer answers at
// once, before the call returns.
void OpenMessageBox(QWidget* parent, const std::string& text, unsigned flags,
                    std::function<void(int)> answered = {});

struct ShownMessageBox {
    std::string text;     // CP932
    std::string caption;  // CP932
    unsigned flags;
};
// Tests: every box is handed to `answerer` instead of being shown; its
// return value is the answer. An empty function restores real boxes.
void SetMessageBoxAnswerer(std::function<int(const ShownMessageBox&)> answerer);

}  // namespace platform
