// ez: application, build, device, time, region and screen information.
#include <sys/utsname.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>

#include "ovra_ios_sdk/core/Ez.hpp"
#include "platform/foundation/Bundle.hpp"
#include "platform/foundation/Date.hpp"
#include "platform/foundation/Locale.hpp"
#include "platform/uikit/UIScreen.hpp"

namespace ovra {
namespace {

// The main bundle's Info dictionary value under `key`, when it is a text.
std::optional<std::string> infoText(std::string_view key) {
  // The Info dictionary is read anew on each lookup, so each call of these members sees the bundle
  // as it is then.
  const nlohmann::json info = foundation::Bundle::main()->infoDictionary();
  const auto found = info.find(key);
  // A key whose value is not a string, for example a number under "CFBundleVersion", counts as
  // absent.
  if (found == info.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

}  // namespace

std::optional<std::string> ez::appDisplayName() {
  // CFBundleName is consulted only when the display name is missing or is not a string.
  if (auto displayName = infoText("CFBundleDisplayName")) return displayName;
  return infoText("CFBundleName");
}

std::optional<std::string> ez::appVersion() { return infoText("CFBundleShortVersionString"); }

std::optional<std::string> ez::appBuild() { return infoText("CFBundleVersion"); }

std::optional<std::string> ez::appBundleID() { return foundation::Bundle::main()->bundleIdentifier(); }

std::optional<std::string> ez::appVersionAndBuild() {
  const auto version = appVersion();
  const auto build = appBuild();
  if (!version || !build) return std::nullopt;
  // Version "1.4" with build "1.4" gives "v1.4". Version "1.4" with build "9" gives "v1.4(9)".
  if (*version == *build) return "v" + *version;
  return "v" + *version + "(" + *build + ")";
}

bool ez::isInTestFlight() {
  const auto receipt = foundation::Bundle::main()->appStoreReceiptURL();
  // The match is a substring anywhere in the path, not only in its last component.
  return receipt && receipt->path().find("sandboxReceipt") != std::string::npos;
}

#ifdef NDEBUG
bool ez::isDebug() { return false; }
#else
bool ez::isDebug() { return true; }
#endif

bool ez::isRelease() { return !isDebug(); }
bool ez::isSimulator() { return false; }
bool ez::isDevice() { return true; }

std::string ez::deviceVersion() {
  utsname system{};
  // A failing uname leaves no machine name to report, so the result is empty rather than the
  // zeroed field.
  if (uname(&system) != 0) return "";
  // The kernel's machine name is ASCII and ends in a zero byte within the field.
  return std::string(system.machine, strnlen(system.machine, sizeof system.machine));
}

std::string ez::GetCurrentTimeStamp() {
  // Formatters count a date by its whole seconds, so a moment just before 03:07:10 is still 03:07:09.
  const double whole = std::floor(foundation::Date::now().timeIntervalSince1970());
  // 1e15 seconds is roughly 31.7 million years. The bound keeps the cast to time_t and the year in
  // tm within range, and keeps the formatted text within the buffer.
  if (!std::isfinite(whole) || std::fabs(whole) > 1e15) return "";  // beyond any calendar year we can write
  const auto seconds = static_cast<std::time_t>(whole);
  std::tm local{};
  // localtime_r is not required to read the TZ setting itself. Calling tzset first makes a changed
  // time zone take effect.
  tzset();
  if (localtime_r(&seconds, &local) == nullptr) return "";
  // Hour 0 gives 12, hour 12 gives 12, and hour 15 gives 3.
  const int hour12 = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, hour12, local.tm_min, local.tm_sec);
  return text;
}

std::optional<std::string> ez::currentRegion() { return foundation::Locale::current().countryCode(); }

uikit::UIInterfaceOrientation ez::screenOrientation() {
  return uikit::UIApplication::shared()->statusBarOrientation();
}

double ez::screenWidth() { return uikit::UIScreen::main()->bounds().size.width; }

double ez::screenHeight() { return uikit::UIScreen::main()->bounds().size.height; }

double ez::screenStatusBarHeight() { return uikit::UIApplication::shared()->statusBarFrame().size.height; }

// The two values are read by separate calls, so each reflects the screen and status bar at the
// moment it is read.
double ez::screenHeightWithoutStatusBar() { return screenHeight() - screenStatusBarHeight(); }

}  // namespace ovra
