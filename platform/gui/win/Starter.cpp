// Windows half of platform/gui/Starter.h. A window program has no error
// output unless its starter gave it one (a script's redirection); started
// from Explorer or a shortcut, the only place to say it is a box.
#include "platform/gui/Starter.h"

#include <windows.h>
#undef WriteConsole

#include <string>

#include "platform/CodePage.h"
#include "platform/Console.h"
#include "platform/gui/MessageBox.h"

namespace platform {

void TellStarter(const char* textUtf8) {
    const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
    if (error != nullptr && error != INVALID_HANDLE_VALUE &&
        ::GetFileType(error) != FILE_TYPE_UNKNOWN &&
        WriteConsole(ConsoleStream::kErr, std::string(textUtf8) + "\n"))
        return;
    ShowMessageBox(nullptr, Cp932(textUtf8), MbOk | MbIconInformation | MbTopmost);
}

}  // namespace platform
