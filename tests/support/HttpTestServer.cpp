/*
 * Runs the test server's single thread. serve waits on the listening socket and the stop eventfd
 * together and accepts one connection at a time. answer then reads the request head, picks the
 * route, writes the status line, headers and body, and records the head and a Delivery under
 * mutex_. Every wait (in serve, sendAll and waitForCloseOrStop) also watches stopSignal_, so the
 * destructor's write to it ends whichever wait the thread is in. RefusingPort shares bindLoopback
 * but never listens.
 */
#include "tests/support/HttpTestServer.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace testsupport {
namespace {

// A poll that sees nothing for two minutes ends serve, a send or a wait on the client.
constexpr int idleLimitMilliseconds = 120'000;
// A client gets ten seconds between reads of its request head before the connection is dropped
// unanswered.
constexpr int readLimitMilliseconds = 10'000;
// Reading stops without a head once at least this much has arrived with no blank line; the last
// read can carry it up to one buffer past the limit.
constexpr std::size_t headLimitBytes = 64 * 1024;

// A TCP socket bound to 127.0.0.1 on a port the system picks; gives the port through `port`.
int bindLoopback(std::uint16_t& port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("test server: socket() failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets bind choose a free port; getsockname then reads back the one chosen into the same
  // address.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(fd);
    throw std::runtime_error("test server: cannot bind 127.0.0.1");
  }
  // sin_port is in network byte order.
  port = ntohs(address.sin_port);
  return fd;
}

std::string loopbackUrl(std::uint16_t port, std::string_view path) {
  return "http://127.0.0.1:" + std::to_string(port) + std::string(path);
}

const char* reasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 302:
      return "Found";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

// Reads until the blank line that ends a request head; gives the head without it, or "" when the
// client went away, took too long or sent too much.
std::string readHead(int connection) {
  std::string received;
  char buffer[4096];
  while (received.size() < headLimitBytes) {
    pollfd ready{connection, POLLIN, 0};
    // A timeout (0) and an error (-1) both end the read as a client that went away.
    if (poll(&ready, 1, readLimitMilliseconds) <= 0) return "";
    const ssize_t count = read(connection, buffer, sizeof buffer);
    if (count <= 0) return "";
    received.append(buffer, static_cast<std::size_t>(count));
    const auto end = received.find("\r\n\r\n");
    // Anything after the blank line, such as a request body, is dropped; the server never reads
    // bodies.
    if (end != std::string::npos) return received.substr(0, end);
  }
  return "";
}

}  // namespace

HttpTestServer::HttpTestServer(std::map<std::string, CannedResponse> routes) : routes_(std::move(routes)) {
  listener_ = bindLoopback(port_);
  // Readable once the destructor writes to it, which wakes every poll that watches it.
  stopSignal_ = eventfd(0, EFD_CLOEXEC);
  // Connections that arrive while one is being answered wait in this backlog of 16.
  if (listen(listener_, 16) != 0 || stopSignal_ < 0) {
    close(listener_);
    if (stopSignal_ >= 0) close(stopSignal_);
    throw std::runtime_error("test server: cannot listen");
  }
  // Started only after every descriptor is valid, since serve uses them; a throw above leaves no
  // thread to join.
  thread_ = std::thread([this] { serve(); });
}

HttpTestServer::~HttpTestServer() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t ignored = write(stopSignal_, &one, sizeof one);
  // Joined before the descriptors are closed, so the thread never polls a closed one.
  thread_.join();
  close(listener_);
  close(stopSignal_);
}

std::string HttpTestServer::url(std::string_view path) const { return loopbackUrl(port_, path); }

std::vector<std::string> HttpTestServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<Delivery> HttpTestServer::deliveries() const {
  std::lock_guard lock(mutex_);
  return deliveries_;
}

void HttpTestServer::serve() {
  for (;;) {
    pollfd ready[2] = {{listener_, POLLIN, 0}, {stopSignal_, POLLIN, 0}};
    // A stop signal ends serving even when a connection is waiting at the same time.
    if (poll(ready, 2, idleLimitMilliseconds) <= 0 || (ready[1].revents & POLLIN) != 0) return;
    const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    // A failed accept just returns to waiting.
    if (connection < 0) continue;
    answer(connection);
    close(connection);
  }
}

void HttpTestServer::answer(int connection) {
  const std::string head = readHead(connection);
  // An unread head leaves no request and no delivery recorded.
  if (head.empty()) return;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(head);
  }
  // "GET /path?query HTTP/1.1": the path is the second word, up to its query.
  const auto pathStart = head.find(' ') + 1;
  const auto pathEnd = head.find_first_of(" ?", pathStart);
  const std::string path = head.substr(pathStart, pathEnd - pathStart);
  const auto route = routes_.find(path);
  const CannedResponse response =
      route != routes_.end() ? route->second : CannedResponse{404, "text/plain", "", {}};

  std::string message =
      "HTTP/1.1 " + std::to_string(response.status) + " " + reasonPhrase(response.status) + "\r\n";
  message += "Content-Type: " + response.contentType + "\r\n";
  if (!response.endless) {
    message +=
        "Content-Length: " + std::to_string(response.body.size() + (response.neverEnds ? 1 : 0)) + "\r\n";
  }
  message += "Connection: close\r\n";
  for (const auto& [name, value] : response.headers) message += name + ": " + value + "\r\n";
  message += "\r\n";
  std::uint64_t headSent = 0;
  Delivery delivery;
  // The body goes out only after the whole head. The head's bytes go to headSent, so bodyBytesSent
  // counts body bytes alone.
  bool sending = sendAll(connection, message, headSent, delivery.clientHungUp) &&
                 sendAll(connection, response.body, delivery.bodyBytesSent, delivery.clientHungUp);
  // The non-empty check keeps an empty body from looping forever without sending anything.
  while (sending && response.endless && !response.body.empty())
    sending = sendAll(connection, response.body, delivery.bodyBytesSent, delivery.clientHungUp);
  // The connection is held open only once the whole body went out.
  if (sending && response.neverEnds) waitForCloseOrStop(connection);
  {
    std::lock_guard lock(mutex_);
    // Recorded when the answer ends, which gives deliveries() its order.
    deliveries_.push_back(delivery);
  }
  // Ends the server's sending side; serve closes the socket right after.
  shutdown(connection, SHUT_WR);
}

// Sends the text unless the client hangs up (then sets `hungUp`) or the server stops; adds the bytes
// sent to `sent` and gives whether all went out.
bool HttpTestServer::sendAll(int connection, std::string_view text, std::uint64_t& sent, bool& hungUp) {
  std::size_t written = 0;
  while (written < text.size()) {
    pollfd ready[2] = {{connection, POLLOUT, 0}, {stopSignal_, POLLIN, 0}};
    // A stop or an idle timeout gives false without marking a hang-up.
    if (poll(ready, 2, idleLimitMilliseconds) <= 0 || (ready[1].revents & POLLIN) != 0) return false;
    const ssize_t count =
        send(connection, text.data() + written, text.size() - written, MSG_NOSIGNAL | MSG_DONTWAIT);
    // A momentarily full buffer or an interrupted call is retried through poll.
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
    // Any other error, or nothing sent, counts as the client hanging up.
    if (count <= 0) {
      hungUp = true;
      return false;
    }
    written += static_cast<std::size_t>(count);
    sent += static_cast<std::uint64_t>(count);
  }
  return true;
}

void HttpTestServer::waitForCloseOrStop(int connection) {
  char buffer[4096];
  for (;;) {
    pollfd ready[2] = {{connection, POLLIN, 0}, {stopSignal_, POLLIN, 0}};
    if (poll(ready, 2, idleLimitMilliseconds) <= 0 || (ready[1].revents & POLLIN) != 0) return;
    // read gives 0 once the client closes; whatever it sends meanwhile is read and discarded.
    if (read(connection, buffer, sizeof buffer) <= 0) return;
  }
}

// Bound but never listening, so connection attempts are refused.
RefusingPort::RefusingPort() { socket_ = bindLoopback(port_); }

RefusingPort::~RefusingPort() { close(socket_); }

std::string RefusingPort::url(std::string_view path) const { return loopbackUrl(port_, path); }

}  // namespace testsupport
