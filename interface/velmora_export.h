// Symbol export for the velmora library. Only the host-facing interface is exported;
// everything else in the library is built with hidden visibility.
#ifndef VELMORA_EXPORT_H
#define VELMORA_EXPORT_H

// The nesting of the directives is easier to read indented.
// clang-format off
#if defined(_WIN32) || defined(__CYGWIN__)
#  if defined(VELMORA_BUILDING_LIBRARY)
#    define VELMORA_EXPORT __declspec(dllexport)
#  else
#    define VELMORA_EXPORT __declspec(dllimport)
#  endif
#elif defined(__GNUC__)
#  define VELMORA_EXPORT __attribute__((visibility("default")))
#else
#  define VELMORA_EXPORT
#endif

// The calling convention of the C functions (velmora_profile.h), stated so that a Windows host
// compiled with another default (/Gz, /Gr) still calls them as the library defines them.
// Elsewhere there is only one convention.
#if defined(_WIN32)
#  define VELMORA_CDECL __cdecl
#else
#  define VELMORA_CDECL
#endif
// clang-format on

#endif  // VELMORA_EXPORT_H
