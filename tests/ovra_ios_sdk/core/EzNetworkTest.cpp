#include <gtest/gtest.h>
#include <stdlib.h>
#include <zlib.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "ovra_ios_sdk/core/Ez.hpp"
#include "platform/dispatch/Testing.hpp"
#include "platform/foundation/Testing.hpp"
#include "platform/foundation/URLSession.hpp"
#include "platform/uikit/UIImage.hpp"
#include "tests/support/HttpTestServer.hpp"

namespace ovra {
namespace {

using nlohmann::json;

// A 2x1 RGBA PNG: opaque red, then blue at alpha 128.
const std::vector<std::uint8_t> redBluePng = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44,
    0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0xf4,
    0x22, 0x7f, 0x8a, 0x00, 0x00, 0x00, 0x0e, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8,
    0xcf, 0xc0, 0x00, 0x42, 0x0d, 0x00, 0x0f, 0x7a, 0x03, 0x7e, 0x77, 0xe9, 0x7f, 0x97, 0x00,
    0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

const std::string notFoundPage = "<html><body><h1>404 Not Found</h1></body></html>";

// The text in the gzip format, as a server sends it with "Content-Encoding: gzip".
std::string gzipped(const std::string& text) {
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&stream, text.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// A gzip body of at least `size` bytes that inflates a thousand times over and never ends: the
// compressed form of a MiB of zeros, repeated. After a full flush the compressor starts afresh, so
// each further MiB gives the same bytes.
std::string endlessGzipOfZeros(std::size_t size) {
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY), Z_OK);
  const std::string zeros(1 << 20, '\0');
  auto nextMiB = [&] {
    std::string out(deflateBound(&stream, zeros.size()) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    stream.avail_in = static_cast<uInt>(zeros.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FULL_FLUSH), Z_OK);
    out.resize(out.size() - stream.avail_out);
    return out;
  };
  std::string body = nextMiB();  // with the gzip header
  const std::string piece = nextMiB();
  EXPECT_EQ(nextMiB(), piece);
  deflateEnd(&stream);
  while (body.size() < size) body += piece;
  return body;
}

// Every callback call, by request name and kind ("success" or "error"), with what it received and
// whether it ran off the main thread.
class Calls {
 public:
  struct Call {
    std::string kind;
    std::optional<json> value;
    std::shared_ptr<uikit::UIImage> image;
    std::optional<foundation::Error> error;
    bool offMainThread = false;
  };

  std::function<void(std::optional<json>)> jsonSuccess(const std::string& name) {
    return [this, name](std::optional<json> value) {
      record(name, {"success", std::move(value), nullptr, std::nullopt});
    };
  }
  std::function<void(std::shared_ptr<uikit::UIImage>)> imageSuccess(const std::string& name) {
    return [this, name](std::shared_ptr<uikit::UIImage> image) {
      record(name, {"success", std::nullopt, std::move(image), std::nullopt});
    };
  }
  std::function<void(const foundation::Error&)> error(const std::string& name) {
    return [this, name](const foundation::Error& error) {
      record(name, {"error", std::nullopt, nullptr, error});
    };
  }
  std::vector<Call> of(const std::string& name) {
    std::lock_guard lock(mutex_);
    return calls_[name];
  }

 private:
  void record(const std::string& name, Call call) {
    call.offMainThread = !dispatch::isMainThread();
    std::lock_guard lock(mutex_);
    calls_[name].push_back(std::move(call));
  }

  std::mutex mutex_;
  std::map<std::string, std::vector<Call>> calls_;
};

class EzNetworkTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("no_proxy", "127.0.0.1", 1); }

  // Every request made so far has completed and its callbacks have returned; false when that takes
  // longer than `patience`.
  static bool allRequestsDone(std::chrono::milliseconds patience = std::chrono::seconds(30)) {
    return foundation::testing::waitUntilIdle(*foundation::URLSession::shared(), patience);
  }

  // Serves each case's response under its path, requests JSON from each and waits until all are done.
  template <class Cases>
  bool requestJSONOfEach(const Cases& cases) {
    std::map<std::string, testsupport::CannedResponse> routes;
    for (const auto& c : cases) routes[c.path] = c.response;
    testsupport::HttpTestServer server(routes);
    for (const auto& c : cases)
      ez::requestJSON(server.url(c.path), calls.jsonSuccess(c.path), calls.error(c.path));
    return allRequestsDone();
  }

  Calls calls;
};

TEST_F(EzNetworkTest, RequestJSONParsesAnyBodyWhateverTheStatusAndGivesAbsentWhenItIsNoJSON) {
  std::string deep(600, '[');
  deep += std::string(600, ']');
  std::string deepButAllowed(512, '[');
  deepButAllowed += std::string(512, ']');
  struct Case {
    const char* path;
    testsupport::CannedResponse response;
    std::optional<json> expected;
  };
  const Case cases[] = {
      {"/number", {200, "application/json", "42", {}}, json(42)},
      {"/null", {200, "application/json", "null", {}}, json(nullptr)},  // present, and null
      {"/text", {200, "application/json", "\"hi\"", {}}, json("hi")},
      {"/object", {200, "application/json", " {\"a\": [1, 2.5, true]}\n", {}}, json{{"a", {1, 2.5, true}}}},
      {"/bracket-in-string", {200, "application/json", "[\"]]]\\\"[[[\"]", {}}, json::array({"]]]\"[[["})},
      {"/not-json", {200, "text/plain", "not json", {}}, std::nullopt},
      {"/trailing", {200, "application/json", "42 43", {}}, std::nullopt},
      {"/empty", {200, "application/json", "", {}}, std::nullopt},
      {"/missing", {404, "text/html", notFoundPage, {}}, std::nullopt},
      {"/error-json", {500, "application/json", "{\"error\":\"down\"}", {}}, json{{"error", "down"}}},
      {"/too-deep", {200, "application/json", deep, {}}, std::nullopt},
      {"/deep", {200, "application/json", deepButAllowed, {}}, json::parse(deepButAllowed)},
  };
  ASSERT_TRUE(requestJSONOfEach(cases));

  for (const auto& c : cases) {
    const auto seen = calls.of(c.path);
    ASSERT_EQ(seen.size(), 1u) << c.path;
    EXPECT_EQ(seen[0].kind, "success") << c.path;
    EXPECT_EQ(seen[0].value, c.expected)
        << c.path << ": " << (seen[0].value ? seen[0].value->dump() : "absent");
    EXPECT_TRUE(seen[0].offMainThread) << c.path;
  }
}

// The body is bounded as received and as inflated: past the bound the transfer fails, whatever the
// bytes would have parsed to.
TEST_F(EzNetworkTest, RequestJSONTakesABodyUpToItsBoundPlainOrCompressed) {
  const std::size_t bound = ez::maximumJSONBodySize;
  const std::string atBound = "\"" + std::string(bound - 2, 'a') + "\"";
  const std::string pastBound = std::string(bound, ' ') + "1";
  const std::vector<std::pair<std::string, std::string>> gzip{{"Content-Encoding", "gzip"}};
  struct Case {
    const char* path;
    testsupport::CannedResponse response;
    std::optional<json> value;
    std::optional<long> errorCode;
  };
  const Case cases[] = {
      {"/at-bound", {200, "application/json", atBound, {}}, json(atBound.substr(1, bound - 2)), std::nullopt},
      {"/past-bound",
       {200, "application/json", pastBound, {}},
       std::nullopt,
       foundation::NSURLErrorDataLengthExceedsMaximum},
      {"/compressed",
       {200, "application/json", gzipped("{\"a\": [1, 2]}"), gzip},
       json{{"a", {1, 2}}},
       std::nullopt},
      {"/inflating-past-bound",
       {200, "application/json", gzipped(std::string(4 * bound, ' ') + "1"), gzip},
       std::nullopt,
       foundation::NSURLErrorDataLengthExceedsMaximum},
  };
  ASSERT_TRUE(requestJSONOfEach(cases));

  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto seen = calls.of(c.path);
    ASSERT_EQ(seen.size(), 1u);
    if (c.errorCode) {
      ASSERT_EQ(seen[0].kind, "error");
      EXPECT_EQ(seen[0].error->domain, foundation::NSURLErrorDomain);
      EXPECT_EQ(seen[0].error->code, *c.errorCode) << seen[0].error->localizedDescription;
    } else {
      ASSERT_EQ(seen[0].kind, "success");
      EXPECT_EQ(seen[0].value, c.value);
    }
  }
}

// A server that keeps sending, or keeps the answer open, holds the request no longer than its timeout.
TEST_F(EzNetworkTest, RequestJSONTimeoutBoundsTheWholeRequest) {
  testsupport::CannedResponse neverEnding{200, "application/json", "[1, 2, ", {}};
  neverEnding.neverEnds = true;
  testsupport::HttpTestServer server({{"/never-ends", neverEnding}});
  dispatch::testing::VirtualClock clock;
  ez::requestJSON(server.url("/never-ends"), calls.jsonSuccess("never"), calls.error("never"));
  ASSERT_TRUE(dispatch::runUntil([&] { return server.requests().size() == 1; }));
  clock.advanceBy(std::chrono::seconds(59));
  EXPECT_TRUE(calls.of("never").empty());
  clock.advanceBy(std::chrono::seconds(1));
  ASSERT_TRUE(dispatch::runUntil([&] { return !calls.of("never").empty(); }));
  ASSERT_TRUE(allRequestsDone());
  const auto seen = calls.of("never");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].kind, "error");
  ASSERT_TRUE(seen[0].error);
  EXPECT_EQ(seen[0].error->code, foundation::NSURLErrorTimedOut);
}

TEST_F(EzNetworkTest, RequestJSONGivesANetworkFailureOnlyToTheErrorCallback) {
  testsupport::RefusingPort refusing;
  ez::requestJSON(refusing.url("/"), calls.jsonSuccess("refused"), calls.error("refused"));
  ez::requestJSON(refusing.url("/"), calls.jsonSuccess("no error callback"));
  ASSERT_TRUE(allRequestsDone());

  const auto seen = calls.of("refused");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].kind, "error");
  ASSERT_TRUE(seen[0].error);
  EXPECT_EQ(seen[0].error->domain, foundation::NSURLErrorDomain);
  EXPECT_EQ(seen[0].error->code, foundation::NSURLErrorCannotConnectToHost);
  EXPECT_TRUE(seen[0].offMainThread);
  EXPECT_TRUE(calls.of("no error callback").empty());
}

TEST_F(EzNetworkTest, RequestImageDecodesTheBodyGivesNullForOtherBodiesAndStaysSilentOnFailure) {
  testsupport::HttpTestServer server({
      {"/image.png", {200, "image/png", std::string(redBluePng.begin(), redBluePng.end()), {}}},
      {"/missing.png", {404, "text/html", notFoundPage, {}}},
      {"/empty.png", {200, "image/png", "", {}}},
  });
  testsupport::RefusingPort refusing;
  ez::requestImage(server.url("/image.png"), calls.imageSuccess("image"));
  ez::requestImage(server.url("/missing.png"), calls.imageSuccess("missing"));
  ez::requestImage(server.url("/empty.png"), calls.imageSuccess("empty"));
  ez::requestImage(refusing.url("/image.png"), calls.imageSuccess("refused"));
  ASSERT_TRUE(allRequestsDone());

  const auto image = calls.of("image");
  ASSERT_EQ(image.size(), 1u);
  ASSERT_NE(image[0].image, nullptr);
  EXPECT_EQ(image[0].image->size(), (foundation::CGSize{2, 1}));
  EXPECT_EQ(image[0].image->pixelAt(0, 0), (uikit::UIImage::Pixel{255, 0, 0, 255}));
  EXPECT_EQ(image[0].image->pixelAt(1, 0), (uikit::UIImage::Pixel{0, 0, 255, 128}));
  EXPECT_TRUE(image[0].offMainThread);
  for (const char* name : {"missing", "empty"}) {
    const auto seen = calls.of(name);
    ASSERT_EQ(seen.size(), 1u) << name;
    EXPECT_EQ(seen[0].image, nullptr) << name;
  }
  EXPECT_TRUE(calls.of("refused").empty());
}

// The image body is bounded by what an image file needs, counted as inflated: a server that sends
// without end, or a small body that inflates without end, is left as soon as the bound is passed.
TEST_F(EzNetworkTest, RequestImageLeavesABodyPastTheLargestImageFile) {
  // The request's deadline on the dispatch clock stands still: under ThreadSanitizer on a busy
  // machine the transfer can outlast its 60 s, and the bound must be what ends it.
  dispatch::testing::VirtualClock clock;
  const std::uint64_t bound = uikit::UIImage::maximumFileSize;
  // More than the system's socket buffers hold: the server is still sending when the client leaves.
  const std::string bomb = endlessGzipOfZeros(64u << 20);
  testsupport::CannedResponse endless{200, "image/png", std::string(64 * 1024, 'x'), {}};
  endless.endless = true;
  struct Case {
    const char* path;
    testsupport::CannedResponse response;
  };
  const Case cases[] = {
      {"/bomb.png", {200, "image/png", bomb, {{"Content-Encoding", "gzip"}}}},
      {"/endless.png", endless},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    testsupport::HttpTestServer server({{c.path, c.response}});
    foundation::testing::URLSessionFailures failures(*foundation::URLSession::shared());
    ez::requestImage(server.url(c.path), calls.imageSuccess(c.path));
    // More than 320 MiB cross loopback and are inflated before the bound trips: seconds on a quiet
    // machine, a minute or more under ThreadSanitizer on a busy one.
    ASSERT_TRUE(allRequestsDone(std::chrono::minutes(4)));
    ASSERT_TRUE(dispatch::runUntil([&] { return server.deliveries().size() == 1; }));

    EXPECT_TRUE(calls.of(c.path).empty());
    const auto errors = failures.errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].domain, foundation::NSURLErrorDomain);
    EXPECT_EQ(errors[0].code, foundation::NSURLErrorDataLengthExceedsMaximum)
        << errors[0].localizedDescription;
    const auto delivery = server.deliveries()[0];
    EXPECT_TRUE(delivery.clientHungUp);
    EXPECT_LT(delivery.bodyBytesSent, c.response.endless ? 2 * bound : bomb.size());
  }
}

TEST_F(EzNetworkTest, TextThatIsNoURLMakesNoRequestAndCallsNothing) {
  testsupport::HttpTestServer server({{"/a b", {200, "application/json", "42", {}}}});
  const std::string invalid[] = {"", "   ", server.url("/a b"), "127.0.0.1/no-scheme", server.url("/%zz")};
  for (const auto& text : invalid) {
    ez::requestJSON(text, calls.jsonSuccess(text), calls.error(text));
    ez::requestImage(text, calls.imageSuccess(text));
  }
  // A valid request made afterwards: once it is done, anything the invalid ones had started would be too.
  ez::requestJSON(server.url("/valid"), calls.jsonSuccess("valid"), calls.error("valid"));
  ASSERT_TRUE(allRequestsDone());

  ASSERT_EQ(calls.of("valid").size(), 1u);
  for (const auto& text : invalid) EXPECT_TRUE(calls.of(text).empty()) << "'" << text << "'";
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].substr(0, requests[0].find('\r')), "GET /valid HTTP/1.1");
}

}  // namespace
}  // namespace ovra
