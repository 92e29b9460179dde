/*
 * Serves the page over HTTP from a thread started by the constructor and pushes each turn to the
 * connected browsers. update() turns the tracks into one JSON text, stores it with a new turn
 * number under the mutex and wakes the streams, which compare that number with the last one they
 * sent. The page files are loaded before the thread starts and not changed afterwards, so their
 * handlers read them without the lock.
 */
#include "live/live_page.h"

#include <httplib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <thread>

namespace velmora_live {

namespace {
namespace fs = std::filesystem;

// Debian's plotly.js (python3-plotly).
const char* const plotly_paths[] = {"/usr/share/python3-plotly/plotly.js",
                                    "/usr/share/javascript/plotly/plotly.min.js"};

// A missing file and an empty one both give an empty string, which the callers take as not found.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return "";
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A page file beside the program or in ../share/velmora from it.
std::string page_file(const std::string& name) {
  std::error_code e;
  const fs::path exe = fs::read_symlink("/proc/self/exe", e);
  for (const fs::path& dir : {exe.parent_path(), exe.parent_path() / ".." / "share" / "velmora"}) {
    const std::string text = read_file(dir / name);
    if (!text.empty()) return text;
  }
  return "";
}

// Rounds to 1 m and 0.1 m/s: 12345.6 m north becomes x = 12.346 km. No address or no flight level
// is null, but no callsign is an empty string.
nlohmann::json track_json(const SystemTrack& t) {
  nlohmann::json j;
  j["id"] = t.track_number;
  j["x"] = std::round(t.north_m) / 1000.0;
  j["y"] = std::round(t.east_m) / 1000.0;
  j["vx"] = std::round(t.v_north * 10) / 10;
  j["vy"] = std::round(t.v_east * 10) / 10;
  j["coasting"] = t.coasting;
  if (t.address >= 0) {
    char b[8];
    std::snprintf(b, sizeof b, "%06x", t.address);
    j["address"] = b;
  } else {
    j["address"] = nullptr;
  }
  j["callsign"] = t.callsign;
  j["fl"] = t.has_flight_level ? nlohmann::json(t.flight_level) : nlohmann::json(nullptr);
  return j;
}
}  // namespace

struct LivePage::Impl {
  httplib::Server server;
  std::thread thread;
  std::mutex mutex;
  std::condition_variable changed;
  std::string state = "{\"tod\":null,\"turn\":0,\"library\":[],\"radar\":[]}";
  long long turn = 0;
  std::atomic<long long> events{0};
  std::atomic<bool> stopping{false};
  std::string html, js, css, plotly;
};

LivePage::LivePage(int port) : impl_(new Impl) {
  Impl& m = *impl_;
  m.html = page_file("live.html");
  m.js = page_file("live.js");
  m.css = page_file("view.css");
  for (const char* p : plotly_paths) {
    m.plotly = read_file(p);
    if (!m.plotly.empty()) break;
  }
  // Only the HTML and the script are required; without plotly.js its route answers 404.
  if (m.html.empty() || m.js.empty()) {
    throw std::runtime_error(
        "the live page's live.html and live.js are not beside the program "
        "or in ../share/velmora");
  }
  auto serve = [&m](const std::string* body, const char* type) {
    return [body, type](const httplib::Request&, httplib::Response& res) {
      res.set_content(*body, type);
    };
  };
  m.server.Get("/", serve(&m.html, "text/html; charset=utf-8"));
  m.server.Get("/live.js", serve(&m.js, "text/javascript"));
  m.server.Get("/view.css", serve(&m.css, "text/css"));
  m.server.Get("/plotly.js", [&m](const httplib::Request&, httplib::Response& res) {
    if (m.plotly.empty()) {
      res.status = 404;
      res.set_content("plotly.js not found: install Debian's python3-plotly", "text/plain");
      return;
    }
    res.set_content(m.plotly, "text/javascript");
  });
  m.server.Get("/state", [&m](const httplib::Request&, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(m.mutex);
    res.set_content(m.state, "application/json");
  });
  m.server.Get("/events", [&m](const httplib::Request&, httplib::Response& res) {
    res.set_header("Cache-Control", "no-cache");
    // The last turn sent on this stream, kept between calls of the provider. It starts at -1,
    // which differs from turn 0, so a new client gets the current state at once.
    auto seen = std::make_shared<long long>(-1);
    res.set_chunked_content_provider(
        "text/event-stream", [&m, seen](std::size_t, httplib::DataSink& sink) {
          std::string message;
          {
            std::unique_lock<std::mutex> lock(m.mutex);
            // Wakes now and then so that a stopping server ends the stream.
            m.changed.wait_for(lock, std::chrono::milliseconds(500),
                               [&] { return m.stopping || m.turn != *seen; });
            if (m.stopping) {
              sink.done();
              return true;
            }
            if (m.turn == *seen) {
              message = ": idle\n\n";
            } else {
              *seen = m.turn;
              // dump() without an indent writes no line breaks, so one data line holds the whole
              // state. A stream that falls behind skips turns: after 4 it may send 7.
              message = "event: turn\ndata: " + m.state + "\n\n";
              ++m.events;
            }
          }
          // Written after the lock is released, so a slow client does not hold up update().
          return sink.write(message.data(), message.size());
        });
  });
  // Binding here rather than in the thread lets a port already in use reach the caller as an
  // exception, before any thread exists.
  if (!m.server.bind_to_port("127.0.0.1", port)) {
    throw std::runtime_error("cannot serve the live page on 127.0.0.1:" + std::to_string(port));
  }
  m.thread = std::thread([&m] { m.server.listen_after_bind(); });
}

LivePage::~LivePage() {
  {
    // Set under the mutex so that a stream between its check and its wait cannot miss the wake-up.
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->changed.notify_all();
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

void LivePage::update(const std::vector<SystemTrack>& library,
                      const std::vector<SystemTrack>& radar,
                      double tod_s) {
  nlohmann::json j;
  j["tod"] = tod_s;
  nlohmann::json lib = nlohmann::json::array(), rad = nlohmann::json::array();
  for (const SystemTrack& t : library) lib.push_back(track_json(t));
  for (const SystemTrack& t : radar) rad.push_back(track_json(t));
  j["library"] = lib;
  j["radar"] = rad;
  {
    // The number and the text change under one lock, so no stream pairs a new turn with an old
    // state.
    std::lock_guard<std::mutex> lock(impl_->mutex);
    j["turn"] = ++impl_->turn;
    impl_->state = j.dump();
  }
  impl_->changed.notify_all();
}

// Counts turn events over all streams, so one turn seen by two clients adds 2; idle messages do
// not count.
long long LivePage::events() const { return impl_->events; }

}  // namespace velmora_live
