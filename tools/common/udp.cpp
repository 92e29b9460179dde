/*
 * Opens, reads and writes IPv4 datagram sockets for a radar feed. Both constructors parse
 * ADDR:PORT first, then open a descriptor that the object owns until its destructor closes it. The
 * receiver binds and, for a multicast group, joins it; the sender connects, so that each later
 * send needs no address. Failures to parse, open, bind, join or connect throw UdpError, while
 * trouble after construction shows in return values.
 */
#include "common/udp.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace velmora_tools {

namespace {
// Reads errno, so it has to run before any other call that may change it.
std::string error_text(const std::string& what) { return what + ": " + std::strerror(errno); }

// Empty text gives INADDR_ANY, which leaves the choice of interface to the system.
in_addr interface_of(const std::string& text) {
  in_addr a{};
  a.s_addr = htonl(INADDR_ANY);
  if (!text.empty() && inet_pton(AF_INET, text.c_str(), &a) != 1) {
    throw UdpError("not an IPv4 interface address: " + text);
  }
  return a;
}
}  // namespace

sockaddr_in parse_udp_address(const std::string& text) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos) throw UdpError("not ADDR:PORT: " + text);
  std::string host = text.substr(0, colon);
  const std::string port = text.substr(colon + 1);
  if (host == "localhost") host = "127.0.0.1";
  char* end = nullptr;
  const long p = std::strtol(port.c_str(), &end, 10);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  // Empty text, trailing characters and numbers outside 0 to 65535 are refused; "80x" stops strtol
  // at the x, so end is not at the terminator. Port 0 passes, and bind then picks a free port that
  // port() reports.
  if (port.empty() || *end != '\0' || p < 0 || p > 65535) {
    throw UdpError("not a UDP port in " + text);
  }
  a.sin_port = htons(static_cast<unsigned short>(p));
  if (inet_pton(AF_INET, host.c_str(), &a.sin_addr) != 1) {
    throw UdpError("not an IPv4 address in " + text);
  }
  return a;
}

// IN_MULTICAST tests a host-order address, hence the ntohl.
bool is_multicast(const sockaddr_in& a) { return IN_MULTICAST(ntohl(a.sin_addr.s_addr)); }

UdpReceiver::UdpReceiver(const std::string& address,
                         const std::string& interface_address,
                         int buffer_bytes) {
  const sockaddr_in a = parse_udp_address(address);
  fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) throw UdpError(error_text("socket"));
  const int one = 1;
  setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // Beyond the system's rmem_max only with the privilege to (SO_RCVBUFFORCE), else as much as
  // it allows.
  if (setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &buffer_bytes, sizeof buffer_bytes) != 0) {
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &buffer_bytes, sizeof buffer_bytes);
  }
  // Asks the kernel to attach its drop count to received datagrams; receive() reads it from the
  // control data.
  setsockopt(fd_, SOL_SOCKET, SO_RXQ_OVFL, &one, sizeof one);
  if (bind(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
    // The message is built before close, which may overwrite errno. The descriptor is closed by
    // hand because a constructor that throws runs no destructor.
    const std::string e = error_text("cannot listen on " + address);
    close(fd_);
    throw UdpError(e);
  }
  if (is_multicast(a)) {
    ip_mreq m{};
    m.imr_multiaddr = a.sin_addr;
    m.imr_interface = interface_of(interface_address);
    if (setsockopt(fd_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m) != 0) {
      const std::string e = error_text("cannot join " + address);
      close(fd_);
      throw UdpError(e);
    }
  }
}

UdpReceiver::~UdpReceiver() {
  if (fd_ >= 0) close(fd_);
}

int UdpReceiver::port() const {
  sockaddr_in a{};
  socklen_t n = sizeof a;
  getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
  return ntohs(a.sin_port);
}

long UdpReceiver::receive(std::uint8_t* buffer, std::size_t size, int timeout_ms) {
  pollfd p{fd_, POLLIN, 0};
  const int ready = poll(&p, 1, timeout_ms);
  if (ready < 0) return errno == EINTR ? -1 : 0;
  if (ready == 0) return 0;
  iovec io{buffer, size};
  // Room for one control message holding the 32-bit drop count, aligned so that it can be read as
  // a cmsghdr.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(std::uint32_t))];
  msghdr m{};
  m.msg_iov = &io;
  m.msg_iovlen = 1;
  m.msg_control = control;
  m.msg_controllen = sizeof control;
  const ssize_t n = recvmsg(fd_, &m, 0);
  if (n < 0) return errno == EINTR ? -1 : 0;
  for (cmsghdr* c = CMSG_FIRSTHDR(&m); c != nullptr; c = CMSG_NXTHDR(&m, c)) {
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_RXQ_OVFL) {
      std::uint32_t total = 0;
      std::memcpy(&total, CMSG_DATA(c), sizeof total);
      // The kernel's count is a running total for the socket, so it replaces the stored value;
      // adding it would count earlier drops again.
      dropped_ = total;
    }
  }
  return static_cast<long>(n);
}

UdpSender::UdpSender(const std::string& address, const std::string& interface_address) {
  const sockaddr_in a = parse_udp_address(address);
  fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) throw UdpError(error_text("socket"));
  if (is_multicast(a)) {
    const in_addr i = interface_of(interface_address);
    setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_IF, &i, sizeof i);
    const unsigned char loop = 1;
    setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop);
  }
  // On a datagram socket connect exchanges no packets: it fixes the destination and lets the
  // system report an earlier datagram's refusal on a later send.
  if (connect(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
    const std::string e = error_text("cannot send to " + address);
    close(fd_);
    throw UdpError(e);
  }
}

UdpSender::~UdpSender() {
  if (fd_ >= 0) close(fd_);
}

bool UdpSender::send(const void* data, std::size_t size) {
  // A refused datagram (nobody listening yet: ECONNREFUSED from an earlier one) is not retried.
  return ::send(fd_, data, size, 0) == static_cast<ssize_t>(size);
}

}  // namespace velmora_tools
