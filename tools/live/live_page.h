// The live page of velmora-live: served on 127.0.0.1 by Debian's cpp-httplib, updated every
// turn by server-sent events.
//
//   /           live.html: the library's tracks beside the radar's own on linked maps (x north
//               up, y east to the right, km), coloured by aircraft as the recorded page colours
//               the radar's tracks (view/view.js's hues), with hover and a panel per aircraft
//   /live.js    its code; /view.css the recorded page's style; /plotly.js Debian's plotly.js
//   /events     text/event-stream: one "turn" event per search cycle, the JSON of /state
//   /state      the last turn: {"tod", "turn", "library": [track], "radar": [track]}, a track
//               {"id", "x", "y" [km], "vx", "vy" [m/s], "coasting", "address", "callsign", "fl"}
//
// The page's files are looked for next to the program (the build tree) and in
// ../share/velmora from it (the install tree); plotly.js where python3-plotly puts it.
#ifndef VELMORA_TOOLS_LIVE_LIVE_PAGE_H
#define VELMORA_TOOLS_LIVE_LIVE_PAGE_H

#include <memory>
#include <vector>

#include "live/cat062.h"

namespace velmora_live {

class LivePage {
 public:
  // Listens on 127.0.0.1:port at once (throws std::runtime_error when it cannot).
  explicit LivePage(int port);
  ~LivePage();  // stops the server and every event stream
  LivePage(const LivePage&) = delete;
  LivePage& operator=(const LivePage&) = delete;

  void update(const std::vector<SystemTrack>& library,
              const std::vector<SystemTrack>& radar,
              double tod_s);
  long long events() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace velmora_live

#endif  // VELMORA_TOOLS_LIVE_LIVE_PAGE_H
