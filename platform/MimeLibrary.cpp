/*
 * Loads GMime by its file name for the platform, fills one static Api table with every function it
 * declares, and calls g_mime_init only after all of them are found. Library() runs Load() once
 * through a function-local static, so a failure stays null for the rest of the run.
 */
#include "platform/MimeLibrary.h"

#include "platform/SharedLibrary.h"

namespace platform::mime {
namespace {

#ifdef _WIN32
constexpr const char* kLibrary = "libgmime-3.0-0.dll";
#else
constexpr const char* kLibrary = "libgmime-3.0.so.0";
#endif

const Api* Load() {
    void* library = OpenSharedLibrary(kLibrary);
    if (library == nullptr) return nullptr;
    // Static, so the pointer handed out stays valid for the whole program.
    static Api api;
    // The && chain stops at the first name not found, leaving later members unset.
    const bool found =
        FindFunction(library, "g_mime_init", api.init) &&
        FindFunction(library, "g_mime_parser_options_new", api.parserOptionsNew) &&
        FindFunction(library, "g_mime_parser_options_set_fallback_charsets",
                     api.parserOptionsSetFallbackCharsets) &&
        FindFunction(library, "g_mime_parser_options_set_rfc2047_compliance_mode",
                     api.parserOptionsSetRfc2047ComplianceMode) &&
        FindFunction(library, "g_mime_parser_options_set_address_compliance_mode",
                     api.parserOptionsSetAddressComplianceMode) &&
        FindFunction(library, "g_mime_utils_header_decode_text", api.headerDecodeText) &&
        FindFunction(library, "g_mime_utils_header_decode_date", api.headerDecodeDate) &&
        FindFunction(library, "internet_address_list_parse", api.addressListParse) &&
        FindFunction(library, "internet_address_list_length", api.addressListLength) &&
        FindFunction(library, "internet_address_list_get_address", api.addressListGetAddress) &&
        FindFunction(library, "internet_address_get_name", api.addressGetName) &&
        FindFunction(library, "internet_address_mailbox_get_addr", api.mailboxGetAddr) &&
        FindFunction(library, "internet_address_group_get_members", api.groupGetMembers) &&
        FindFunction(library, "internet_address_mailbox_get_type", api.mailboxGetType) &&
        FindFunction(library, "internet_address_group_get_type", api.groupGetType) &&
        // GObject's own calls, found through GMime's dependencies.
        FindFunction(library, "g_type_check_instance_is_a", api.typeCheckInstanceIsA) &&
        FindFunction(library, "g_object_unref", api.objectUnref);
    // A partly filled table is never handed out.
    if (!found) return nullptr;
    api.init();
    return &api;
}

}  // namespace

const Api* Library() {
    // C++ runs this initialiser once, even with concurrent first callers, so g_mime_init runs at
    // most once.
    static const Api* const api = Load();
    return api;
}

}  // namespace platform::mime
