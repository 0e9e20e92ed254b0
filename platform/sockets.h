// The few socket calls this program makes itself (the API server's streams,
// the single-instance probe), in one form for BSD sockets and Winsock.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace platform {

#ifdef _WIN32
using socket_handle = SOCKET;
inline constexpr socket_handle no_socket = INVALID_SOCKET;
// Winsock has no SIGPIPE to suppress.
inline constexpr int send_flags = 0;
inline constexpr int shut_write = SD_SEND;
#else
using socket_handle = int;
inline constexpr socket_handle no_socket = -1;
inline constexpr int send_flags = MSG_NOSIGNAL;
inline constexpr int shut_write = SHUT_WR;
#endif

// A TCP socket for IPv4, not inherited by programs this one starts.
inline socket_handle tcp_socket(bool nonblocking) {
#ifdef _WIN32
  SOCKET s = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s != INVALID_SOCKET && nonblocking) {
    u_long on = 1;
    ::ioctlsocket(s, FIONBIO, &on);
  }
  return s;
#else
  return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (nonblocking ? SOCK_NONBLOCK : 0), 0);
#endif
}

inline void close_socket(socket_handle s) {
#ifdef _WIN32
  ::closesocket(s);
#else
  ::close(s);
#endif
}

// Waits for the events (POLLIN, POLLOUT) on one socket; true when one came.
inline bool poll_socket(socket_handle s, short events, int timeout_ms) {
  pollfd p{};
  p.fd = s;
  p.events = events;
#ifdef _WIN32
  return ::WSAPoll(&p, 1, timeout_ms) > 0;
#else
  int r;
  do r = ::poll(&p, 1, timeout_ms);
  while (r < 0 && errno == EINTR);
  return r > 0;
#endif
}

// True when the socket call that just failed was cut short by a signal and
// should simply be repeated.
inline bool interrupted() {
#ifdef _WIN32
  return ::WSAGetLastError() == WSAEINTR;
#else
  return errno == EINTR;
#endif
}

// True when a non-blocking connect that just returned an error is under way.
inline bool connect_pending() {
#ifdef _WIN32
  return ::WSAGetLastError() == WSAEWOULDBLOCK;
#else
  return errno == EINPROGRESS;
#endif
}

// Binding must fail while another socket holds the port, which the
// single-instance probe and the choice of a free port rely on. On Linux
// SO_REUSEADDR keeps that (and only lets a port in TIME_WAIT be reused); on
// Windows it would let a second server take a port in use, and
// SO_EXCLUSIVEADDRUSE is the option that guarantees it.
inline void exclusive_port(socket_handle s) {
  int yes = 1;
#ifdef _WIN32
  ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof yes);
#else
  ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
#endif
}

}  // namespace platform
