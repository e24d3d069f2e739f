// A tiny HTTP server on 127.0.0.1 for tests: one thread answers each request with a canned response
// chosen by its path (the query is ignored), closes the connection, and records what it was sent.
//
// It stops when destroyed, and by itself after two minutes without a connection, so a broken test
// cannot leave it running. Requests are served one at a time.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

struct CannedResponse {
  int status = 200;
  std::string contentType = "text/plain";
  std::string body;
  // Further header lines, as name and value ("Location", "/elsewhere").
  std::vector<std::pair<std::string, std::string>> headers;
  // Announces one byte more than the body and, once the body is sent, keeps the connection open
  // until the client closes it or the server stops: an answer that never ends.
  bool neverEnds = false;
  // Sends no length and, after the body, the body again and again until the client hangs up or the
  // server stops: a body without end. The body must not be empty.
  bool endless = false;
};

// How an answer went out: the bytes of its body sent, and whether the client hung up before the
// server was done with it.
struct Delivery {
  std::uint64_t bodyBytesSent = 0;
  bool clientHungUp = false;
};

class HttpTestServer {
 public:
  // Answers a path in `routes` with its response, any other path with 404 and an empty body.
  explicit HttpTestServer(std::map<std::string, CannedResponse> routes);
  ~HttpTestServer();
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by the path ("/a").
  std::string url(std::string_view path) const;
  // The head of every request received so far (request line and header lines, CRLF-separated,
  // without the blank line), in arrival order.
  std::vector<std::string> requests() const;
  // How each answer went out, in the order the answers ended.
  std::vector<Delivery> deliveries() const;

 private:
  void serve();
  void answer(int connection);
  void waitForCloseOrStop(int connection);
  bool sendAll(int connection, std::string_view text, std::uint64_t& sent, bool& hungUp);

  std::map<std::string, CannedResponse> routes_;
  int listener_ = -1;
  int stopSignal_ = -1;
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::vector<Delivery> deliveries_;
  std::thread thread_;
};

// A loopback port on which every connection is refused while the object lives: the port is bound
// but never listens, so no other program can take it meanwhile.
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;

  std::uint16_t port() const { return port_; }
  std::string url(std::string_view path) const;

 private:
  int socket_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace testsupport
