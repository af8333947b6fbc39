#include "platform/MimeLibrary.h"

#include <dlfcn.h>

#include <mutex>

namespace platform::mime {
namespace {

template <class Function>
bool Find(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

const Api* Load() {
    // Kept for the life of the process, like a library linked at start.
    void* library = dlopen("libgmime-3.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return nullptr;
    static Api api;
    const bool found =
        Find(library, "g_mime_init", api.init) &&
        Find(library, "g_mime_parser_options_new", api.parserOptionsNew) &&
        Find(library, "g_mime_parser_options_set_fallback_charsets",
             api.parserOptionsSetFallbackCharsets) &&
        Find(library, "g_mime_parser_options_set_rfc2047_compliance_mode",
             api.parserOptionsSetRfc2047ComplianceMode) &&
        Find(library, "g_mime_parser_options_set_address_compliance_mode",
             api.parserOptionsSetAddressComplianceMode) &&
        Find(library, "g_mime_utils_header_decode_text", api.headerDecodeText) &&
        Find(library, "g_mime_utils_header_decode_date", api.headerDecodeDate) &&
        Find(library, "internet_address_list_parse", api.addressListParse) &&
        Find(library, "internet_address_list_length", api.addressListLength) &&
        Find(library, "internet_address_list_get_address", api.addressListGetAddress) &&
        Find(library, "internet_address_get_name", api.addressGetName) &&
        Find(library, "internet_address_mailbox_get_addr", api.mailboxGetAddr) &&
        Find(library, "internet_address_group_get_members", api.groupGetMembers) &&
        Find(library, "internet_address_mailbox_get_type", api.mailboxGetType) &&
        Find(library, "internet_address_group_get_type", api.groupGetType) &&
        // GObject's own calls, found through GMime's dependencies.
        Find(library, "g_type_check_instance_is_a", api.typeCheckInstanceIsA) &&
        Find(library, "g_object_unref", api.objectUnref);
    if (!found) return nullptr;
    api.init();
    return &api;
}

}  // namespace

const Api* Library() {
    static std::once_flag once;
    static const Api* api = nullptr;
    std::call_once(once, [] { api = Load(); });
    return api;
}

}  // namespace platform::mime
