/*
 * Turns a recording, either raw ASTERIX blocks or a pcap or pcapng capture, into a list of CAT048
 * and CAT001 target reports by running tshark and reading its JSON. decode_recording() picks the
 * format from the first bytes; raw data is first wrapped into a temporary pcap, one block per
 * packet, so that both kinds take the same path. run_tshark() starts the child and feeds its
 * output through a stream buffer to the JSON parser, which hands each finished packet to Parser.
 * Parser fills the shared Recording, and the truncated CAT001 times are made continuous after the
 * last packet. Bad input ends in a RecordingError, with the child reaped and the temporary folder
 * removed on the way out.
 */
#include "replay/asterix.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <istream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <streambuf>

#include "common/interrupt.h"

// Handed to posix_spawnp so that tshark runs with this process's environment.
extern char** environ;

namespace velmora_replay {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Link type USER0: a packet is whatever the reader is told it is, here one ASTERIX block.
constexpr unsigned pcap_link_user0 = 147;
constexpr int cat001_time_wrap_s = 512;  // I001/141 keeps the low 16 bits of 1/128 s

// A private folder for the temporary pcap and tshark's messages, removed on every way out.
class TempDir {
 public:
  TempDir() {
    std::string base = fs::temp_directory_path().string() + "/velmora-replay-XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs a writable buffer, and path_ is set
    // after it has succeeded. If it fails, the constructor throws and there is no folder to
    // remove.
    if (!mkdtemp(base.data())) {
      throw RecordingError(std::string("cannot create a temporary folder: ") +
                           std::strerror(errno));
    }
    path_ = base;
  }
  ~TempDir() {
    std::error_code ignored;
    // The overload with an error code does not report a failed removal by throwing, which matters
    // because this destructor also runs while another exception is on its way.
    fs::remove_all(path_, ignored);
  }
  // A copy would delete the folder while the other object still relies on it.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Reads a file descriptor as a stream, so that tshark's output is parsed while it runs.
class FdBuf : public std::streambuf {
 public:
  // The descriptor is borrowed: run_tshark() closes it on each of its paths, and this class does
  // not.
  explicit FdBuf(int fd) : fd_(fd) {}

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    ssize_t n;
    do {
      n = ::read(fd_, buf_, sizeof buf_);
      // SIGINT or SIGTERM while tshark works: the caller stops tshark and cleans up.
      if (n < 0 && errno == EINTR) velmora_tools::throw_if_interrupted();
    } while (n < 0 && errno == EINTR);
    // A read error looks like the end of the data here. run_tshark() therefore does not rely on
    // the end of the stream and also checks for an interrupt and tshark's exit status.
    if (n <= 0) return traits_type::eof();
    setg(buf_, buf_, buf_ + n);
    return traits_type::to_int_type(*gptr());
  }

 private:
  int fd_;
  char buf_[1 << 16];
};

// Lowest byte first: 0xa1b2c3d4 is written as d4 c3 b2 a1, whatever the byte order of the host.
void put_le32(std::string& out, unsigned v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
void put_le16(std::string& out, unsigned v) {
  out.push_back(static_cast<char>(v & 0xff));
  out.push_back(static_cast<char>((v >> 8) & 0xff));
}

enum class Format { raw, pcap, pcapng };

// Looks at the first four bytes only; anything unrecognised, or shorter than that, counts as raw,
// and frame_raw() then decides whether it really is ASTERIX.
Format detect(const std::string& head) {
  if (head.size() >= 4) {
    const unsigned char* b = reinterpret_cast<const unsigned char*>(head.data());
    const unsigned magic_le =
        b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<unsigned>(b[3]) << 24);
    // The pcap magic in both byte orders, with microsecond and with nanosecond time stamps. A file
    // that starts d4 c3 b2 a1 gives 0xa1b2c3d4.
    if (magic_le == 0xa1b2c3d4u || magic_le == 0xd4c3b2a1u || magic_le == 0xa1b23c4du ||
        magic_le == 0x4d3cb2a1u) {
      return Format::pcap;
    }
    // This value reads the same in either byte order, so one comparison is enough.
    if (magic_le == 0x0a0d0d0au) return Format::pcapng;
  }
  return Format::raw;
}

// Frames a raw file into its data blocks and writes them, one per packet, into a USER0 pcap.
// Every block must hold at least its 3-byte header and end within the file.
long frame_raw(const std::string& path, const std::string& data, const fs::path& pcap) {
  std::string out;
  // 24 bytes are the pcap file header. Each packet adds a 16-byte header, which the extra quarter
  // covers when blocks average 64 bytes or more; with shorter ones the string just grows.
  out.reserve(data.size() + data.size() / 4 + 24);
  // The file header: magic, version 2.4, two zero fields, the longest packet kept and the link
  // type. A block length has 16 bits, so no block exceeds 65535.
  put_le32(out, 0xa1b2c3d4u);
  put_le16(out, 2);
  put_le16(out, 4);
  put_le32(out, 0);
  put_le32(out, 0);
  put_le32(out, 65535);
  put_le32(out, pcap_link_user0);
  std::size_t at = 0;
  long block = 0;
  while (at < data.size()) {
    ++block;
    const std::string where =
        path + ": block " + std::to_string(block) + " (byte " + std::to_string(at) + ")";
    const std::size_t left = data.size() - at;
    const unsigned cat = static_cast<unsigned char>(data[at]);
    if (left < 3) {
      throw RecordingError(where + ": truncated: " + std::to_string(left) +
                           " bytes left where a block header needs 3");
    }
    // The length is big-endian and counts the header itself: the bytes 30 01 2c mean category 48
    // and 300 bytes in all.
    const std::size_t len =
        (static_cast<unsigned char>(data[at + 1]) << 8) | static_cast<unsigned char>(data[at + 2]);
    // A block of 3 bytes would be a header without content. Refusing short lengths also guarantees
    // that at advances on each pass, since a length of 0 would loop for ever.
    if (cat == 0 || len < 4) {
      throw RecordingError(where + ": not ASTERIX: category " + std::to_string(cat) + ", length " +
                           std::to_string(len));
    }
    if (len > left) {
      // A first block that overruns the file is no block at all; a later one was cut short.
      throw RecordingError(where + (block == 1 ? ": not ASTERIX: " : ": truncated: ") +
                           "the block claims " + std::to_string(len) + " bytes, " +
                           std::to_string(left) + " are left");
    }
    put_le32(out, static_cast<unsigned>(block));  // seconds: the block number, for reading
    put_le32(out, 0);
    // The captured and the original length are equal, so tshark does not take the packet for one
    // cut at capture.
    put_le32(out, static_cast<unsigned>(len));
    put_le32(out, static_cast<unsigned>(len));
    out.append(data, at, len);
    at += len;
  }
  std::ofstream f(pcap, std::ios::binary);
  f.write(out.data(), static_cast<std::streamsize>(out.size()));
  // Closing before the test makes a failure of the final flush visible, such as a full disk.
  f.close();
  if (!f) throw RecordingError("cannot write the temporary file " + pcap.string());
  return block;
}

// ---- reading tshark's JSON tree ----

const json* child(const json& obj, const std::string& key) {
  // A value that is no object gives null instead of an exception, so the readers below can probe
  // any shape of tree.
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

// An item that is present with its fields (an item cut short prints as a plain string).
const json* item(const json& rec, const std::string& prefix, const char* name) {
  const json* it = child(rec, prefix + name);
  return it && it->is_object() ? it : nullptr;
}

// Accepts a null object, so the result of item() can be passed on unchecked. On failure *out is
// left as it was, and so it is in number() and integer().
bool text(const json* obj, const std::string& key, std::string* out) {
  if (!obj) return false;
  const json* v = child(*obj, key);
  if (!v || !v->is_string()) return false;
  *out = v->get<std::string>();
  return true;
}

bool number(const json* obj, const std::string& key, double* out) {
  std::string s;
  if (!text(obj, key, &s) || s.empty()) return false;
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  // The whole string must be a finite number: "12.5" is taken, "12.5 NM", "inf" and "nan" are not.
  if (*end != '\0' || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

bool integer(const json* obj, const std::string& key, long long* out) {
  std::string s;
  if (!text(obj, key, &s) || s.empty()) return false;
  // tshark prints addresses and SAC/SIC as 0x.., every other integer in decimal.
  const bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
  char* end = nullptr;
  // The base is explicit, not 0, so a decimal with leading zeros is not read as octal: "0010" is
  // 10, and "0x1f" is 31.
  const long long v = std::strtoll(s.c_str() + (hex ? 2 : 0), &end, hex ? 16 : 10);
  if (*end != '\0') return false;
  *out = v;
  return true;
}

// The validated, ungarbled value of an item with V and G bits.
bool validated(const json* it, const std::string& prefix) {
  // Both start at 1, the value that fails, and both must be read as 0, so an item that lacks
  // either bit is not accepted.
  long long v = 1, g = 1;
  return integer(it, prefix + "_V", &v) && integer(it, prefix + "_G", &g) && v == 0 && g == 0;
}

// tshark is run with --no-duplicate-keys, which gathers repeated keys into an array, while a key
// that occurs once keeps its plain value. This hides the difference; a null pointer means no
// calls.
template <typename F>
void for_each_element(const json* v, F&& f) {
  if (!v) return;
  if (v->is_array()) {
    for (const json& e : *v) f(e);
  } else {
    f(*v);
  }
}

void read_bds(const json& rec, AsterixReport* r) {
  const json* outer = item(rec, "asterix.", "048_250");
  if (!outer) return;
  // The outer item and the registers in it have the same key, hence the second lookup.
  for_each_element(child(*outer, "asterix.048_250"), [&](const json& reg) {
    long long b1 = -1, b2 = -1;
    // Register 5,0 is the one wanted. The first that decodes is kept and later ones are skipped;
    // one that fails to decode leaves has_bds50 false, so the next is tried.
    if (r->has_bds50 || !integer(&reg, "asterix.048_250_BDS1", &b1) ||
        !integer(&reg, "asterix.048_250_BDS2", &b2) || b1 != 5 || b2 != 0) {
      return;
    }
    std::string s;
    if (!text(&reg, "asterix.048_250_MBDATA", &s)) return;
    // strtoull reports a value wider than 64 bits through errno and does not clear it on success,
    // so it is reset first.
    errno = 0;
    char* end = nullptr;
    const unsigned long long bits = std::strtoull(s.c_str(), &end, 16);
    if (*end != '\0' || errno) return;
    r->has_bds50 = decode_bds50(bits, &r->bds50_speed_mps, &r->bds50_track_deg, &r->bds50_roll_deg);
  });
}

// Each item is optional: one that is missing, cut short or unreadable leaves its field at the
// default of AsterixReport, and the others are still read.
void read_cat048(const json& rec, AsterixReport* r) {
  const std::string p = "asterix.048_";
  double v = 0;
  long long n = 0;
  if (number(item(rec, "asterix.", "048_140"), p + "140_VALUE", &v)) r->tod_s = v;
  if (integer(item(rec, "asterix.", "048_020"), p + "020_TYP", &n)) {
    r->report_type = static_cast<int>(n);
    // Type 0 is a report without a detection; 1 to 7 count as one.
    r->detection = n >= 1 && n <= 7;
  }
  const json* pos = item(rec, "asterix.", "048_040");
  double rho = 0, theta = 0;
  // Range and azimuth are taken together or not at all, so has_position means that both are set.
  if (number(pos, p + "040_RHO", &rho) && number(pos, p + "040_THETA", &theta)) {
    r->has_position = true;
    r->range_m = rho * metres_per_nm;
    r->azimuth_deg = theta;
  }
  const json* m3a = item(rec, "asterix.", "048_070");
  if (validated(m3a, p + "070") && integer(m3a, p + "070_MODE3A", &n)) {
    r->mode3a = static_cast<int>(n);
  }
  const json* fl = item(rec, "asterix.", "048_090");
  if (validated(fl, p + "090") && number(fl, p + "090_FL", &v)) {
    r->has_flight_level = true;
    // The CAT048 level arrives here without its sign, unlike the CAT001 one, so it goes through
    // signed_flight_level().
    r->flight_level = signed_flight_level(v);
  }
  if (integer(item(rec, "asterix.", "048_220"), p + "220_VALUE", &n)) {
    // Keeps the low 24 bits, the width of an aircraft address.
    r->address = static_cast<int>(n & 0xffffff);
  }
  std::string id;
  if (text(item(rec, "asterix.", "048_240"), p + "240_VALUE", &id)) {
    while (!id.empty() && id.back() == ' ') id.pop_back();
    r->callsign = id;
  }
  if (integer(item(rec, "asterix.", "048_161"), p + "161_TRN", &n)) {
    r->track_number = static_cast<int>(n);
  }
  const json* vel = item(rec, "asterix.", "048_200");
  double gsp = 0, hdg = 0;
  if (number(vel, p + "200_GSP", &gsp) && number(vel, p + "200_HDG", &hdg)) {
    r->has_track_velocity = true;
    // The printed speed is in nautical miles per second, so the factor for length alone gives
    // metres per second.
    r->track_speed_mps = gsp * metres_per_nm;
    r->track_heading_deg = hdg;
  }
  read_bds(rec, r);
}

// False for a track record, which tshark decodes with the plot layout (see the header).
bool read_cat001(const json& rec, AsterixReport* r) {
  const std::string p = "asterix.001_";
  double v = 0;
  long long n = 0;
  if (integer(item(rec, "asterix.", "001_020"), p + "020_TYP", &n)) {
    r->report_type = static_cast<int>(n);
    // The caller drops the report and the rest of its block, because fields read with the wrong
    // layout would look like real plots.
    if (n != 0) return false;
    r->detection = true;
  }
  if (number(item(rec, "asterix.", "001_141"), p + "141_VALUE", &v)) r->tod_s = v;
  const json* pos = item(rec, "asterix.", "001_040");
  double rho = 0, theta = 0;
  if (number(pos, p + "040_RHO", &rho) && number(pos, p + "040_THETA", &theta)) {
    r->has_position = true;
    r->range_m = rho * metres_per_nm;
    r->azimuth_deg = theta;
  }
  const json* m3a = item(rec, "asterix.", "001_070");
  if (validated(m3a, p + "070") && integer(m3a, p + "070_MODE3A", &n)) {
    r->mode3a = static_cast<int>(n);
  }
  const json* fl = item(rec, "asterix.", "001_090");
  if (validated(fl, p + "090") && number(fl, p + "090_HGT", &v)) {
    r->has_flight_level = true;
    r->flight_level = v;  // printed signed
  }
  return true;
}

// Takes packets one at a time from the JSON callback and adds their reports to rec. It holds
// references to decode_recording()'s path and options and a pointer to its Recording, so it must
// not outlive that call.
struct Parser {
  const std::string& path;
  const char* unit;  // "block" or "packet"
  Recording* rec;
  const DecodeOptions& options;
  long packets = 0;     // packets shown
  long last_frame = 0;  // number of the last one
  long asterix_blocks = 0;

  void packet(const json& p) {
    ++packets;
    last_frame = packets;
    const json* layers = child(p, "_source");
    layers = layers ? child(*layers, "layers") : nullptr;
    if (!layers) return;
    // Falls back on the count of packets shown if the frame number is missing. The two differ when
    // a display filter hides packets; for raw input the frame number is the block number.
    long long frame = packets;
    integer(child(*layers, "frame") ? child(*layers, "frame") : nullptr, "frame.number", &frame);
    last_frame = static_cast<long>(frame);
    const bool malformed = child(*layers, "_ws.malformed") != nullptr;
    const json* ast = child(*layers, "asterix");
    // Set when a CAT001 track record accounts for a decoding error in this packet, so that the
    // error does not end the whole reading.
    bool explained = false;
    bool any = false;
    for_each_element(ast, [&](const json& block) {
      any = true;
      ++asterix_blocks;
      long long cat = -1;
      integer(&block, "asterix.category", &cat);
      const json* msgs = child(block, "asterix.message");
      // Other categories are legitimate in a feed: their records are counted and otherwise
      // ignored.
      if (cat != 48 && cat != 1) {
        for_each_element(msgs, [&](const json&) { ++rec->other_category_records; });
        return;
      }
      // Applies to one block: the records before the track record are kept, those after it are
      // passed over, and the next block starts afresh.
      bool skipping = false;
      for_each_element(msgs, [&](const json& m) {
        if (skipping) return;
        AsterixReport r;
        r.block = static_cast<long>(frame);
        r.category = static_cast<int>(cat);
        if (cat == 48) {
          read_cat048(m, &r);
        } else if (!read_cat001(m, &r)) {
          skipping = explained = true;
          ++rec->cat001_blocks_cut;
          return;
        }
        rec->reports.push_back(std::move(r));
      });
    });
    // Checked after the blocks were read, so that explained and any are known. Reports already
    // added from this packet do not matter, since the exception abandons the Recording.
    if (malformed && !explained) {
      throw RecordingError(
          path + ": " + unit + " " + std::to_string(frame) + ": " +
          (any ? "malformed ASTERIX (tshark cannot decode it whole)" : "not ASTERIX"));
    }
    if (options.progress && packets % 2000 == 0) options.progress(packets);
  }
};

// tshark's first message that is not its warning about running as root.
std::string first_message(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line.find("Running as user") != std::string::npos) continue;
    return line;
  }
  // Also the result when the file cannot be opened; run_tshark() then writes "failed" in its
  // place.
  return "";
}

// Starts the child with its output on a pipe, parses while it runs, and reaps it on every path
// after a successful start. Errors are ranked: a bad packet or an interrupt first, then a failed
// tshark, then unreadable JSON.
void run_tshark(const std::vector<std::string>& args, const fs::path& errors, Parser* parser) {
  int fds[2];
  if (pipe(fds) != 0) throw RecordingError(std::string("pipe: ") + std::strerror(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The order counts: the pipe's write end becomes standard output first, and then both original
  // descriptors are closed in the child.
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  // Messages go to a file, so they do not mix with the JSON and cannot fill a second pipe that
  // nobody reads.
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // The pointers refer to the strings in args, which must stay unchanged until the spawn returns;
  // the list has to end with a null pointer.
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // Looks the program up in PATH and returns the error number instead of setting errno.
  const int err = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its copy of the write end, or reading would not reach the end of the data
  // after tshark exits.
  close(fds[1]);
  if (err != 0) {
    close(fds[0]);
    throw RecordingError("cannot run " + args[0] + ": " + std::strerror(err) +
                         " (Debian's tshark decodes the recording)");
  }
  std::string parse_error;
  {
    FdBuf buf(fds[0]);
    std::istream in(&buf);
    // Each packet is handed over as soon as its object closes and then dropped, so that the
    // tree of a long recording is never held whole.
    json::parser_callback_t cb = [&](int depth, json::parse_event_t event, json& parsed) {
      // The output is one array of packets, so depth 1 is a whole packet. Returning false discards
      // it from the tree; inner values return true and stay until their packet is complete.
      if (depth == 1 && event == json::parse_event_t::object_end) {
        velmora_tools::throw_if_interrupted();
        parser->packet(parsed);
        return false;
      }
      return true;
    };
    try {
      // An empty output (no packet) is no JSON at all.
      if (in.peek() != std::char_traits<char>::eof()) {
        const json rest = json::parse(in, cb);
        (void)rest;
      }
    } catch (const json::exception& e) {
      // Kept for later, because broken JSON is often the result of tshark stopping early, and its
      // own message then explains more.
      parse_error = e.what();
    } catch (...) {
      // The first bad block ends the reading: stop tshark and reap it, so that no child is
      // left behind and the rest of a long recording is not decoded for nothing.
      kill(pid, SIGKILL);
      close(fds[0]);
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      throw;
    }
    // peek() turns an exception from the buffer into a stream state, so an interrupt during the
    // first read would otherwise pass for an empty output.
    if (velmora_tools::interrupt_signal() != 0) {
      // Interrupted where the stream hid it: tshark stopped and reaped as above.
      kill(pid, SIGKILL);
      close(fds[0]);
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      velmora_tools::throw_if_interrupted();
    }
    // Reads what is left after the JSON ended or failed to parse. Otherwise tshark could block on
    // a full pipe or die writing to a closed one, and its exit status would say nothing about the
    // recording.
    char sink[4096];
    while (::read(fds[0], sink, sizeof sink) > 0) {
    }
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!ok) {
    const std::string msg = first_message(errors);
    throw RecordingError(parser->path + ": " +
                         (parser->packets > 0 ? "bad after " + std::string(parser->unit) + " " +
                                                    std::to_string(parser->last_frame)
                                              : std::string("unreadable")) +
                         ": tshark: " + (msg.empty() ? "failed" : msg));
  }
  // Reached only when tshark itself succeeded, so the fault lies in the reading of its output.
  if (!parse_error.empty()) {
    throw RecordingError(parser->path + ": tshark's output cannot be read: " + parse_error);
  }
}

}  // namespace

// The wrap is at half the range: 2047.75 stays as it is, 2048 becomes -2048 and 4095.75 becomes
// -0.25.
double signed_flight_level(double printed) {
  // 14 bits of 1/4 FL: 4096 FL is the whole range, and the top half is negative.
  return printed >= 2048.0 ? printed - 4096.0 : printed;
}

Recording decode_recording(const std::string& path, const DecodeOptions& options) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw RecordingError(path + ": cannot read: " + std::strerror(errno));
  }
  std::stringstream content;
  content << in.rdbuf();
  const std::string data = content.str();
  if (data.empty()) throw RecordingError(path + ": empty recording (0 bytes)");

  Recording rec;
  // Lives until the function returns or throws, so the pcap and the message file exist for as long
  // as tshark and first_message() need them.
  TempDir tmp;
  std::vector<std::string> args = {
      options.tshark, "-n", "-T", "json", "--no-duplicate-keys", "-J", "frame asterix _ws"};
  const Format format = detect(data);
  std::string source = path;
  const char* unit = "packet";
  if (format == Format::raw) {
    rec.format = "raw";
    unit = "block";
    source = (tmp.path() / "blocks.pcap").string();
    rec.blocks = frame_raw(path, data, source);
    // USER0 has no meaning of its own, so this preference tells tshark to dissect its packets as
    // ASTERIX.
    args.insert(args.end(),
                {"-o", "uat:user_dlts:\"User 0 (DLT=147)\",\"asterix\",\"0\",\"\",\"0\",\"\""});
  } else {
    rec.format = format == Format::pcap ? "pcap" : "pcapng";
    // Without a chosen port, every UDP port is decoded as ASTERIX.
    const std::string ports =
        options.udp_port > 0 ? std::to_string(options.udp_port) : std::string("1-65535");
    args.insert(args.end(), {"-d", "udp.port==" + ports + ",asterix"});
    // The dissector also claims its registered port (8600) whatever -d says: show only the
    // chosen one.
    if (options.udp_port > 0) args.insert(args.end(), {"-Y", "udp.port==" + ports});
  }
  args.insert(args.end(), {"-r", source});

  Parser parser{path, unit, &rec, options};
  run_tshark(args, tmp.path() / "tshark.err", &parser);
  // For a capture this is the frame number of the last packet shown, not how many were shown:
  // packets hidden before it by the port filter are included.
  if (format != Format::raw) rec.blocks = parser.last_frame;
  // With a port chosen, no packet may just mean that the filter hid them all, so that case is left
  // to the next test, whose message names the port.
  if (parser.packets == 0 && options.udp_port == 0) {
    throw RecordingError(path + ": empty recording (no packet)");
  }
  if (parser.asterix_blocks == 0) {
    throw RecordingError(path + ": not ASTERIX: no " + unit + " carries an ASTERIX block" +
                         (options.udp_port > 0 ? " on UDP port " + std::to_string(options.udp_port)
                                               : std::string()));
  }
  if (rec.reports.empty()) {
    throw RecordingError(path + ": no CAT048 or CAT001 target report in " +
                         std::to_string(rec.blocks) + " " + unit + "s");
  }

  // CAT001 time of day modulo 512 s, made continuous.
  bool first = true;
  double last_raw = 0, last = 0;
  for (AsterixReport& r : rec.reports) {
    // A negative time is left alone and does not move the reference for the next report. CAT048
    // times are not touched.
    if (r.category != 1 || r.tod_s < 0) continue;
    rec.truncated_time = true;
    if (first) {
      first = false;
      last_raw = last = r.tod_s;
      continue;
    }
    // The step between neighbours is brought into -256 to just under 256 s. From 511 to 2 the raw
    // step is -509, which becomes 3, so the time goes on to 514. From 300 to 299.5 it stays -0.5,
    // so slightly disordered reports keep their order in time. This relies on neighbouring reports
    // being less than 256 s apart.
    double step = std::fmod(r.tod_s - last_raw, cat001_time_wrap_s);
    if (step >= cat001_time_wrap_s / 2.0) step -= cat001_time_wrap_s;
    if (step < -cat001_time_wrap_s / 2.0) step += cat001_time_wrap_s;
    // The raw value must be saved before tod_s is overwritten with the continuous one, since the
    // next step is measured between raw times.
    last_raw = r.tod_s;
    last += step;
    r.tod_s = last;
  }
  return rec;
}

}  // namespace velmora_replay
