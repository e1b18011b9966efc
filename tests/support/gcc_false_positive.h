// GCC_FALSE_POSITIVE_BEGIN("-Wname") ... GCC_FALSE_POSITIVE_END: turns one of
// g++'s warnings off for the lines between, where g++ warns of something the
// code does not do (each use says which warning and why).  Other compilers
// see nothing.
#pragma once

#if defined(__GNUC__) && !defined(__clang__)
#define GCC_FALSE_POSITIVE_PRAGMA(x) _Pragma(#x)
#define GCC_FALSE_POSITIVE_BEGIN(warning) \
    _Pragma("GCC diagnostic push") GCC_FALSE_POSITIVE_PRAGMA(GCC diagnostic ignored warning)
#define GCC_FALSE_POSITIVE_END _Pragma("GCC diagnostic pop")
#else
#define GCC_FALSE_POSITIVE_BEGIN(warning)
#define GCC_FALSE_POSITIVE_END
#endif
