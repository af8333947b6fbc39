# Cross build for 64-bit Windows with Debian's MinGW-w64 (posix thread model,
# so std::thread and std::mutex are there). The libraries built by
# tools/windows/build.sh are found through MFD_WIN_PREFIXES (a list of
# install prefixes) or CMAKE_PREFIX_PATH.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(MFD_MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${MFD_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MFD_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${MFD_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${MFD_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${MFD_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

if(DEFINED ENV{MFD_WIN_PREFIXES})
    string(REPLACE ":" ";" _mfd_prefixes "$ENV{MFD_WIN_PREFIXES}")
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${MFD_MINGW_TRIPLE} ${_mfd_prefixes})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test binaries run under Wine on the build machine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
