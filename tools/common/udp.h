// UDP sockets for the hosts that read or write a radar feed (the live tracker, the replay's
// sender): IPv4 unicast and multicast, addresses written ADDR:PORT.
#ifndef VELMORA_TOOLS_COMMON_UDP_H
#define VELMORA_TOOLS_COMMON_UDP_H

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace velmora_tools {

class UdpError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "ADDR:PORT" with a dotted IPv4 address (or "localhost"); throws UdpError naming the text.
sockaddr_in parse_udp_address(const std::string& text);
bool is_multicast(const sockaddr_in& a);

// A socket bound to an address: a unicast address of this host (0.0.0.0 for all), or a
// multicast group, joined on the interface of address `interface_address` (empty: the
// system's choice). The kernel's count of datagrams it dropped for want of buffer room is read
// with each datagram.
class UdpReceiver {
 public:
  UdpReceiver(const std::string& address,
              const std::string& interface_address,
              int buffer_bytes = 8 << 20);
  ~UdpReceiver();
  UdpReceiver(const UdpReceiver&) = delete;
  UdpReceiver& operator=(const UdpReceiver&) = delete;
  // Waits up to timeout_ms for a datagram; its size, 0 on timeout (an empty datagram too), -1
  // when interrupted by a signal.
  long receive(std::uint8_t* buffer, std::size_t size, int timeout_ms);
  // Datagrams the kernel dropped before this socket read them.
  long long dropped() const { return dropped_; }
  int port() const;

 private:
  int fd_ = -1;
  long long dropped_ = 0;
};

// A socket that sends to one address (unicast, or a multicast group through the interface of
// address `interface_address`, looped back to this host).
class UdpSender {
 public:
  UdpSender(const std::string& address, const std::string& interface_address = "");
  ~UdpSender();
  UdpSender(const UdpSender&) = delete;
  UdpSender& operator=(const UdpSender&) = delete;
  // False where the system refused the datagram (counted by the caller).
  bool send(const void* data, std::size_t size);

 private:
  int fd_ = -1;
};

}  // namespace velmora_tools

#endif  // VELMORA_TOOLS_COMMON_UDP_H
