/* Message catalogues are not used on this build: every call hands its text
   back as it came. */
#ifndef MFD_LIBINTL_H
#define MFD_LIBINTL_H

#include <locale.h>

/* The category of message catalogues, which the C runtime of Windows lacks:
   the value GNU gettext gives it there. */
#ifndef LC_MESSAGES
#define LC_MESSAGES 1729
#endif

/* The texts come back as given, so a format string passed through these
   is checked like a literal (GLib builds with -Werror=format-nonliteral). */
#if defined(__GNUC__)
#define MFD_INTL_FORMAT(n) __attribute__((format_arg(n)))
#else
#define MFD_INTL_FORMAT(n)
#endif

#ifdef __cplusplus
extern "C" {
#endif

char* gettext(const char* msgid) MFD_INTL_FORMAT(1);
char* dgettext(const char* domain, const char* msgid) MFD_INTL_FORMAT(2);
char* dcgettext(const char* domain, const char* msgid, int category) MFD_INTL_FORMAT(2);
char* ngettext(const char* msgid, const char* plural, unsigned long n) MFD_INTL_FORMAT(1)
    MFD_INTL_FORMAT(2);
char* dngettext(const char* domain, const char* msgid, const char* plural, unsigned long n)
    MFD_INTL_FORMAT(2) MFD_INTL_FORMAT(3);
char* dcngettext(const char* domain, const char* msgid, const char* plural, unsigned long n,
                 int category) MFD_INTL_FORMAT(2) MFD_INTL_FORMAT(3);
char* textdomain(const char* domain);
char* bindtextdomain(const char* domain, const char* dirname);
char* bind_textdomain_codeset(const char* domain, const char* codeset);

#ifdef __cplusplus
}
#endif

#endif
