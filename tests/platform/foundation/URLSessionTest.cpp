/*
 * Runs the shared URLSession against local HTTP servers. Each test starts data tasks whose
 * completion handlers come from Completions, which records what each handler received and on which
 * queue or thread, keyed by a name. The test then waits for the session to go idle and reads the
 * records back. Successful requests, failures, and the rule that only resume starts a task, and
 * only once, are all checked this way.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/foundation/Testing.hpp"
#include "platform/foundation/URLSession.hpp"
#include "tests/support/HttpTestServer.hpp"

namespace foundation {
namespace {

// What a completion handler saw, and where.
struct Completion {
  std::optional<Data> data;
  std::optional<HTTPURLResponse> response;
  std::optional<Error> error;
  bool onDelegateQueue = false;
  bool onMainThread = false;
};

// Handlers run on the session's delegate queue while the test thread reads, so every access to
// byName_ goes through mutex_. Each handler captures this, so the object must outlive every task
// it handed a handler to.
class Completions {
 public:
  URLSession::CompletionHandler handlerFor(std::string name) {
    return [this, name](std::optional<Data> data, std::optional<HTTPURLResponse> response,
                        std::optional<Error> error) {
      // The delegate queue and main thread checks run inside the handler, at completion time,
      // before the lock is taken.
      Completion seen{std::move(data), response, std::move(error),
                      URLSession::shared()->delegateQueue()->isCurrent(), dispatch::isMainThread()};
      std::lock_guard lock(mutex_);
      byName_[name].push_back(std::move(seen));
    };
  }
  std::vector<Completion> of(const std::string& name) {
    std::lock_guard lock(mutex_);
    // operator[] creates an empty entry for a name that never completed, so asking for it gives an
    // empty vector. The records are returned as a copy taken under the lock.
    return byName_[name];
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::vector<Completion>> byName_;
};

class URLSessionTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("no_proxy", "127.0.0.1", 1); }

  void start(const std::string& name, const std::string& text) {
    auto url = URL::fromString(text);
    // An ASSERT inside a helper returns only from start, so the calling test keeps running and
    // fails later when no completion arrives under that name.
    ASSERT_TRUE(url) << text;
    URLSession::shared()->dataTask(URLRequest(*url), completions.handlerFor(name))->resume();
  }

  Completions completions;
};

std::string text(const std::optional<Data>& data) {
  return data ? std::string(data->begin(), data->end()) : "<none>";
}

TEST_F(URLSessionTest, CompletesEachTaskOnceOnTheDelegateQueueWithBodyAndStatusWhateverTheStatus) {
  testsupport::HttpTestServer server({
      {"/hello", {200, "text/plain", "hello", {}}},
      {"/missing", {404, "text/html", "<html><body>Not here</body></html>", {}}},
      {"/empty", {204, "text/plain", "", {}}},
      {"/moved", {302, "text/plain", "", {{"Location", "/hello"}}}},
  });
  struct Case {
    const char* path;
    long status;
    std::string body;
  };
  const Case cases[] = {
      {"/hello", 200, "hello"},
      {"/missing", 404, "<html><body>Not here</body></html>"},
      {"/empty", 204, ""},
      {"/moved", 200, "hello"},  // the redirect is followed
  };
  // Every task is started before the single wait, so they run side by side and are told apart by
  // path.
  for (const auto& c : cases) start(c.path, server.url(c.path));
  ASSERT_TRUE(testing::waitUntilIdle(*URLSession::shared()));

  for (const auto& c : cases) {
    const auto seen = completions.of(c.path);
    ASSERT_EQ(seen.size(), 1u) << c.path;
    // gtest streams the message only when the check fails, which here means an error is present,
    // so the dereference is reached only then.
    EXPECT_EQ(seen[0].error, std::nullopt) << c.path << ": " << seen[0].error->localizedDescription;
    EXPECT_EQ(text(seen[0].data), c.body) << c.path;
    ASSERT_TRUE(seen[0].response) << c.path;
    EXPECT_EQ(seen[0].response->statusCode, c.status) << c.path;
    EXPECT_TRUE(seen[0].onDelegateQueue) << c.path;
    EXPECT_FALSE(seen[0].onMainThread) << c.path;
  }
}

TEST_F(URLSessionTest, SendsAPlainGetWithoutHeadersOfItsOwn) {
  testsupport::HttpTestServer server({{"/plain", {200, "text/plain", "ok", {}}}});
  start("plain", server.url("/plain?q=1"));
  ASSERT_TRUE(testing::waitUntilIdle(*URLSession::shared()));

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  std::istringstream lines(requests[0]);
  std::string line;
  std::getline(lines, line);
  // HTTP lines end in CRLF and getline splits on LF only, so the request line keeps its '\r'. The
  // query string must pass through unchanged.
  EXPECT_EQ(line, "GET /plain?q=1 HTTP/1.1\r");
  while (std::getline(lines, line)) {
    // The header name is everything before the first colon. Any name other than the three listed
    // fails the test.
    const std::string name = line.substr(0, line.find(':'));
    EXPECT_TRUE(name == "Host" || name == "Accept" || name == "Accept-Encoding")
        << "unexpected header " << line;
  }
  const auto seen = completions.of("plain");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(text(seen[0].data), "ok");
}

TEST_F(URLSessionTest, FailuresCompleteWithAnErrorAndNoBody) {
  testsupport::RefusingPort refusing;
  testsupport::HttpTestServer server(
      {{"/to-file", {302, "text/plain", "", {{"Location", "file:///etc/hostname"}}}}});
  struct Case {
    std::string url;
    long code;
  };
  const Case cases[] = {
      {refusing.url("/"), NSURLErrorCannotConnectToHost},
      {"file:///etc/hostname", NSURLErrorUnsupportedURL},  // local files are out of reach
      {"ftp://127.0.0.1:" + std::to_string(refusing.port()) + "/", NSURLErrorUnsupportedURL},
      {server.url("/to-file"), NSURLErrorUnsupportedURL},  // so is a redirect to one
  };
  // Each URL also serves as its record's name.
  for (const auto& c : cases) start(c.url, c.url);
  ASSERT_TRUE(testing::waitUntilIdle(*URLSession::shared()));

  for (const auto& c : cases) {
    const auto seen = completions.of(c.url);
    ASSERT_EQ(seen.size(), 1u) << c.url;
    ASSERT_TRUE(seen[0].error) << c.url;
    EXPECT_EQ(seen[0].error->domain, NSURLErrorDomain) << c.url;
    EXPECT_EQ(seen[0].error->code, c.code) << c.url << ": " << seen[0].error->localizedDescription;
    // A failed task must carry a readable description besides its domain and code, and must hand
    // over neither a body nor a response.
    EXPECT_FALSE(seen[0].error->localizedDescription.empty()) << c.url;
    EXPECT_EQ(seen[0].data, std::nullopt) << c.url;
    EXPECT_EQ(seen[0].response, std::nullopt) << c.url;
    EXPECT_TRUE(seen[0].onDelegateQueue) << c.url;
  }
}

TEST_F(URLSessionTest, OnlyResumeStartsATaskAndOnlyOnce) {
  testsupport::HttpTestServer server({{"/once", {200, "text/plain", "once", {}}}});
  // This task is created but never resumed, so it must neither complete nor reach the server.
  const auto idle = URLSession::shared()->dataTask(URLRequest(*URL::fromString(server.url("/idle"))),
                                                   completions.handlerFor("idle"));
  const auto task = URLSession::shared()->dataTask(URLRequest(*URL::fromString(server.url("/once"))),
                                                   completions.handlerFor("once"));
  task->resume();
  // A second resume on a started task must not start it again. The server seeing one request in
  // all also shows that the idle task sent nothing.
  task->resume();
  ASSERT_TRUE(testing::waitUntilIdle(*URLSession::shared()));

  EXPECT_EQ(completions.of("once").size(), 1u);
  EXPECT_TRUE(completions.of("idle").empty());
  EXPECT_EQ(server.requests().size(), 1u);
}

}  // namespace
}  // namespace foundation
