// Compile-only check of the public header as a host's compiler sees it: built as C++11 and C++17
// by g++ -m32 (32-bit Linux) and by i686-w64-mingw32-g++ (32-bit Windows), both as a host
// (dllimport) and as the library (dllexport). The header's own static_asserts pin every record
// size and field offset; this file adds what a host's declaration of the interface also relies
// on. Nothing here runs.
#include <type_traits>

#include "velmora.h"
#include "velmora_profile.h"

#if defined(QT_VERSION) || defined(EIGEN_WORLD_VERSION)
#error "the public header must not pull in Qt or Eigen: a host has neither"
#endif

// Records are copied as bytes across the boundary: no constructors, no hidden members, and only
// 4-byte fields, so the alignment (and with it the stride of a host's arrays and the layout of a
// host struct that embeds one) is the same under every 32-bit x86 ABI.
#define VELMORA_CHECK_RECORD(T)                                                     \
  static_assert(std::is_standard_layout<T>::value, #T " is standard layout");       \
  static_assert(std::is_trivially_copyable<T>::value, #T " is trivially copyable"); \
  static_assert(alignof(T) == 4, #T " alignment")

VELMORA_CHECK_RECORD(DataRev);
VELMORA_CHECK_RECORD(Track);
VELMORA_CHECK_RECORD(TrackingBeam);
VELMORA_CHECK_RECORD(Target_direct_tracking);
VELMORA_CHECK_RECORD(RadarPara);
// The profile record holds 8-byte fields, whose alignment inside a struct differs between 32-bit
// ABIs (4 on Linux, 8 on Windows); its layout is the same because no field needs padding (its size
// is pinned by the header, every offset by profile_header_check.c).
static_assert(std::is_standard_layout<VelmoraProfile>::value, "VelmoraProfile is standard layout");
static_assert(std::is_trivially_copyable<VelmoraProfile>::value,
              "VelmoraProfile is a plain record");
static_assert(std::is_same<decltype(&velmora_set_profile), int (*)(const VelmoraProfile*)>::value,
              "velmora_set_profile signature");
static_assert(std::is_same<decltype(&velmora_profile_for_radar),
                           void (*)(VelmoraProfile*, double, double, double)>::value,
              "velmora_profile_for_radar signature");

#undef VELMORA_CHECK_RECORD

// The interface is one vtable pointer and nothing else. A virtual destructor would insert slots
// (two in GCC's ABI, one in MSVC's) and shift every later operation away from where a host
// built by the other compiler calls it.
static_assert(std::is_polymorphic<Velmora>::value, "Velmora is called through its vtable");
static_assert(!std::has_virtual_destructor<Velmora>::value, "no destructor slot in the vtable");
static_assert(sizeof(Velmora) == sizeof(void*), "Velmora holds only its vtable pointer");
static_assert(sizeof(void*) == 4, "this check is meant for 32-bit targets");

// A host calls each slot with exactly these parameter types: a changed parameter changes the
// calling sequence even where the slot position stays.
#define VELMORA_CHECK_SLOT(name, type) \
  static_assert(std::is_same<decltype(&Velmora::name), type>::value, #name " signature")

using Rows = Track (*)[10];
VELMORA_CHECK_SLOT(data_preprocess, int (Velmora::*)(DataRev*));
VELMORA_CHECK_SLOT(track_process, int (Velmora::*)(Rows, int*, int*, int*, int));
VELMORA_CHECK_SLOT(Beam_Ctrl, void (Velmora::*)(TrackingBeam*, Rows, int*));
using DirectTracking =
    int (Velmora::*)(Target_direct_tracking, DataRev*, Rows, int*, int*, int*, TrackingBeam*);
VELMORA_CHECK_SLOT(direct_tracking_process, DirectTracking);
VELMORA_CHECK_SLOT(track_clear_all, int (Velmora::*)());
VELMORA_CHECK_SLOT(track_delete, int (Velmora::*)(int, int*));
VELMORA_CHECK_SLOT(tracking_start, int (Velmora::*)(int));
VELMORA_CHECK_SLOT(tracking_point, int (Velmora::*)(float));
VELMORA_CHECK_SLOT(track_process_parameters_initial, int (Velmora::*)(RadarPara));
VELMORA_CHECK_SLOT(track_process_parameters_modify, int (Velmora::*)(RadarPara));

#undef VELMORA_CHECK_SLOT

static_assert(std::is_same<decltype(Data_Process_Factory::p), Velmora*>::value, "factory p");
static_assert(std::is_same<decltype(&Data_Process_Factory::GetB), Velmora* (*)()>::value,
              "factory GetB");
static_assert(std::is_same<decltype(&Data_Process_Factory::Destroy), void (*)()>::value,
              "factory Destroy");
