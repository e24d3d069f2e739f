// ez: one-shot loads of an image or a JSON value from a URL.
#include <string_view>

#include "ovra_ios_sdk/core/Ez.hpp"
#include "platform/foundation/URLSession.hpp"
#include "platform/uikit/UIImage.hpp"

namespace ovra {
namespace {

using Body = std::optional<foundation::Data>;

constexpr int maximumJSONDepth = 512;

// Starts a GET of the URL on the shared session. When the text is no URL, nothing is started and
// nothing will ever be called.
void load(const std::string& text, std::size_t maximumBodySize,
          std::function<void(Body body, std::optional<foundation::Error> error)> completion) {
  auto url = foundation::URL::fromString(text);
  if (!url) return;
  foundation::URLRequest request(std::move(*url), foundation::URLRequest::CachePolicy::useProtocolCachePolicy,
                                 60.0);
  request.maximumBodySize = maximumBodySize;
  foundation::URLSession::shared()
      ->dataTask(std::move(request),
                 [completion = std::move(completion)](Body body, std::optional<foundation::HTTPURLResponse>,
                                                      std::optional<foundation::Error> error) {
                   completion(std::move(body), std::move(error));
                 })
      ->resume();
}

// Whether arrays and objects nest no deeper than the limit. Very deep input would otherwise make
// the recursive copy and comparison of the parsed value overflow the stack of whoever receives it.
bool isWithinDepthLimit(const foundation::Data& body) {
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  for (const std::uint8_t byte : body) {
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (byte == '\\') {
        escaped = true;
      } else if (byte == '"') {
        inString = false;
      }
    } else if (byte == '"') {
      inString = true;
    } else if (byte == '[' || byte == '{') {
      if (++depth > maximumJSONDepth) return false;
    } else if (byte == ']' || byte == '}') {
      --depth;
    }
  }
  return true;
}

std::optional<nlohmann::json> parseJSON(const foundation::Data& body) {
  if (!isWithinDepthLimit(body)) return std::nullopt;
  // Any value may stand at the top ("42", "null"); a parse failure gives a discarded value.
  nlohmann::json value = nlohmann::json::parse(body.begin(), body.end(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

}  // namespace

void ez::requestImage(const std::string& url, std::function<void(std::shared_ptr<uikit::UIImage>)> success) {
  load(url, static_cast<std::size_t>(uikit::UIImage::maximumFileSize),
       [success = std::move(success)](Body body, std::optional<foundation::Error> error) {
         if (error || !body || !success) return;
         success(uikit::UIImage::create(*body));
       });
}

void ez::requestJSON(const std::string& url, std::function<void(std::optional<nlohmann::json>)> success,
                     std::function<void(const foundation::Error&)> error) {
  load(url, maximumJSONBodySize,
       [success = std::move(success), error = std::move(error)](Body body,
                                                                std::optional<foundation::Error> failure) {
         if (failure) {
           if (error) error(*failure);
           return;
         }
         if (!success) return;
         success(body ? parseJSON(*body) : std::nullopt);
       });
}

}  // namespace ovra
