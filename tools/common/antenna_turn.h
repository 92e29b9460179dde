// The antenna turn periods the tools accept, one range for every tool that takes a period (the
// simulator's radar and parameters, the replay's --turn-period). A period outside it is no
// antenna turn: 1e-6 s would make a replay of an hour run 3.6 billion search cycles, a tiny
// coasting step stands a coasted track still, and one of minutes leaves every track to coast
// through scans it was seen in.
#ifndef VELMORA_TOOLS_COMMON_ANTENNA_TURN_H
#define VELMORA_TOOLS_COMMON_ANTENNA_TURN_H

namespace velmora_tools {

// [s]: from a fast-rotating short-range antenna (375 rpm, the simulator's fastest) to an
// en-route antenna's slowest turn, with room.
constexpr double shortest_antenna_turn_s = 0.16;
constexpr double longest_antenna_turn_s = 60.0;

inline bool is_antenna_turn(double period_s) {
  return period_s >= shortest_antenna_turn_s && period_s <= longest_antenna_turn_s;
}

}  // namespace velmora_tools

#endif  // VELMORA_TOOLS_COMMON_ANTENNA_TURN_H
