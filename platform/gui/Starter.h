// Telling whoever started this copy of the program why it ends at once.
//
// Interface thread only; needs the application object.
#pragma once

namespace platform {

// Says `textUtf8` (one sentence, no line end) to the one who started the
// program: on the terminal or into the file or pipe that a script gave it
// as its error output; where there is none, as Windows' window programs
// started from Explorer have none, in an information box.
void TellStarter(const char* textUtf8);

}  // namespace platform
