/* The interface of glib/win_iconv.c, built as iconv.dll for GMime. */
#ifndef MFD_ICONV_H
#define MFD_ICONV_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A conversion handle is an untyped pointer, so callers never see what it holds. */
typedef void* iconv_t;

#if defined(MAKE_DLL)
/* Building the DLL itself, with MAKE_DLL defined, exports these functions, and every other user
   imports them from iconv.dll. */
#define MFD_ICONV_API __declspec(dllexport)
#else
#define MFD_ICONV_API __declspec(dllimport)
#endif

MFD_ICONV_API iconv_t iconv_open(const char* tocode, const char* fromcode);
MFD_ICONV_API int iconv_close(iconv_t cd);
MFD_ICONV_API size_t iconv(iconv_t cd, char** inbuf, size_t* inbytesleft, char** outbuf,
                           size_t* outbytesleft);

#ifdef __cplusplus
}
#endif

#endif
