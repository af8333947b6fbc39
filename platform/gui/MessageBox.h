// The application's message box: every box of the program goes through
// ShowMessageBox, with the caption "デバック用メールデータ受信". Flags use the
// values of the classic message-box call so that callers read like the
// program's documentation.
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

struct ShownMessageBox {
    std::string text;     // CP932
    std::string caption;  // CP932
    unsigned flags;
};
// Tests: every box is handed to `answerer` instead of being shown; its
// return value is the answer. An empty function restores real boxes.
void SetMessageBoxAnswerer(std::function<int(const ShownMessageBox&)> answerer);

}  // namespace platform
