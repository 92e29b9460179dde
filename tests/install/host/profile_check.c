/* The profile functions from C, through the include-root form of the installed headers. */
#include <string.h>
#include <velmora/velmora_profile.h>

/* 0 when a profile set from C reads back unchanged and a bad one is refused by its field
 * number; otherwise the number of the failed step. Leaves the defaults in force. */
int profile_check(void) {
  VelmoraProfile defaults, p, back;
  velmora_profile_defaults(&defaults);
  if (defaults.size != sizeof(VelmoraProfile) || defaults.radial_velocity_measured != 1) return 1;
  velmora_profile_for_radar(&p, 30.0, 0.002, -1.0);
  if (p.radial_velocity_measured != 0) return 2;
  p.search_miss_limit = 6;
  if (velmora_set_profile(&p) != 0) return 3;
  velmora_get_profile(&back);
  if (memcmp(&back, &p, sizeof p) != 0) return 4;
  p.search_gate_limit = 0.0; /* field 9 */
  if (velmora_set_profile(&p) != 9) return 5;
  velmora_get_profile(&back);
  if (back.search_gate_limit == 0.0) return 6; /* a refused record changes nothing */
  if (velmora_set_profile(&defaults) != 0) return 7;
  return 0;
}
