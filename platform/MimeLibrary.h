// GMime, loaded when the first header is decoded rather than when the
// program starts: it brings a dozen libraries of its own (GIO, GPGME, …),
// and loading them would hold back the window's first paint, which needs
// none of them.
//
// Only platform/HeaderDecoder.cpp uses it; it calls GMime through this table
// alone, so that nothing links the library itself.
#pragma once

// GIO's headers name a member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gmime/gmime.h>
#pragma pop_macro("signals")

namespace platform::mime {

struct Api {
    void (*init)();
    GMimeParserOptions* (*parserOptionsNew)();
    void (*parserOptionsSetFallbackCharsets)(GMimeParserOptions*, const char**);
    void (*parserOptionsSetRfc2047ComplianceMode)(GMimeParserOptions*, GMimeRfcComplianceMode);
    void (*parserOptionsSetAddressComplianceMode)(GMimeParserOptions*, GMimeRfcComplianceMode);
    char* (*headerDecodeText)(GMimeParserOptions*, const char*);
    GDateTime* (*headerDecodeDate)(const char*);
    InternetAddressList* (*addressListParse)(GMimeParserOptions*, const char*);
    int (*addressListLength)(InternetAddressList*);
    InternetAddress* (*addressListGetAddress)(InternetAddressList*, int);
    const char* (*addressGetName)(InternetAddress*);
    const char* (*mailboxGetAddr)(InternetAddressMailbox*);
    InternetAddressList* (*groupGetMembers)(InternetAddressGroup*);
    GType (*mailboxGetType)();
    GType (*groupGetType)();
    gboolean (*typeCheckInstanceIsA)(GTypeInstance*, GType);
    void (*objectUnref)(gpointer);
};

// The library, loaded and initialised (g_mime_init) at the first call;
// null when it cannot be loaded. Any thread.
const Api* Library();

}  // namespace platform::mime
