/*
 * Checks the `ez` information helpers against faked platform state: the main bundle's info
 * dictionary and receipt URL, build flags, `uname`, an injected date source with `TZ`, locale
 * variables, and the shared application and main screen metrics. It also checks `iterateEnum` over
 * local enums whose case counts come from `EnumCaseCount`. Each case overwrites the shared state
 * it needs before reading, so earlier cases do not leak into later ones.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/utsname.h>

#include <ranges>
#include <vector>

#include "ovra_ios_sdk/core/Ez.hpp"
#include "platform/foundation/Bundle.hpp"
#include "platform/foundation/Date.hpp"
#include "platform/foundation/Testing.hpp"
#include "platform/uikit/UIScreen.hpp"

namespace ovra {
namespace {

// Small enums for the iteration tests. Their sizes are given by the `EnumCaseCount`
// specializations below, which must match these enumerator lists.
enum class Fruit { apple, pear, plum };
enum class Single { only };

}  // namespace

// The specializations sit in `ovra` itself, outside the anonymous namespace, because a template
// may only be specialized in the namespace where it is declared.
template <>
struct EnumCaseCount<Fruit> : std::integral_constant<std::size_t, 3> {};
template <>
struct EnumCaseCount<Single> : std::integral_constant<std::size_t, 1> {};

namespace {

using nlohmann::json;
using Text = std::optional<std::string>;

// A `std::nullopt` field means the helper is expected to report no value.
struct AppInfoCase {
  const char* name;
  json info;
  Text displayName;
  Text version;
  Text build;
  Text versionAndBuild;
};

// The display name falls back to `CFBundleName` when `CFBundleDisplayName` is missing or not a
// string, and any non-string value reads as absent. Version and build combine as "v2.0(17)", or
// just "v2.0" when they are equal, and give nothing when either is missing. Empty strings still
// count, so an empty version and build give "v".
TEST(EzApplication, ReadsTextValuesOfTheInfoDictionaryWithTheirFallBacks) {
  const AppInfoCase cases[] = {
      {"everything",
       {{"CFBundleDisplayName", "Ovra"},
        {"CFBundleName", "OvraHost"},
        {"CFBundleShortVersionString", "1.2"},
        {"CFBundleVersion", "45"}},
       "Ovra",
       "1.2",
       "45",
       "v1.2(45)"},
      {"equal version and build",
       {{"CFBundleShortVersionString", "2.0"}, {"CFBundleVersion", "2.0"}},
       std::nullopt,
       "2.0",
       "2.0",
       "v2.0"},
      {"build 17",
       {{"CFBundleShortVersionString", "2.0"}, {"CFBundleVersion", "17"}},
       std::nullopt,
       "2.0",
       "17",
       "v2.0(17)"},
      {"no build",
       {{"CFBundleName", "OvraHost"}, {"CFBundleShortVersionString", "2.0"}},
       "OvraHost",
       "2.0",
       std::nullopt,
       std::nullopt},
      {"no version", {{"CFBundleVersion", "17"}}, std::nullopt, std::nullopt, "17", std::nullopt},
      {"display name not a text",
       {{"CFBundleDisplayName", 7}, {"CFBundleName", "OvraHost"}},
       "OvraHost",
       std::nullopt,
       std::nullopt,
       std::nullopt},
      {"numbers are not texts",
       {{"CFBundleName", json::array({"x"})}, {"CFBundleShortVersionString", 2.0}, {"CFBundleVersion", 17}},
       std::nullopt,
       std::nullopt,
       std::nullopt,
       std::nullopt},
      {"empty texts count",
       {{"CFBundleDisplayName", ""}, {"CFBundleShortVersionString", ""}, {"CFBundleVersion", ""}},
       "",
       "",
       "",
       "v"},
      {"empty dictionary", json::object(), std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // The whole dictionary is replaced for each case, so no key from an earlier case remains.
    foundation::Bundle::main()->setInfoDictionary(c.info);
    EXPECT_EQ(ez::appDisplayName(), c.displayName) << c.name;
    EXPECT_EQ(ez::appVersion(), c.version) << c.name;
    EXPECT_EQ(ez::appBuild(), c.build) << c.name;
    EXPECT_EQ(ez::appVersionAndBuild(), c.versionAndBuild) << c.name;
  }
}

// Changing the dictionary between calls changes the answer, so the identifier is never cached.
TEST(EzApplication, BundleIdentifierIsReadAtEachCall) {
  foundation::Bundle::main()->setInfoDictionary(json::object());
  EXPECT_EQ(ez::appBundleID(), std::nullopt);
  foundation::Bundle::main()->setInfoDictionary({{"CFBundleIdentifier", "com.example.host"}});
  EXPECT_EQ(ez::appBundleID(), "com.example.host");
  foundation::Bundle::main()->setInfoDictionary({{"CFBundleIdentifier", "com.example.other"}});
  EXPECT_EQ(ez::appBundleID(), "com.example.other");
}

// Only the URL's decoded path decides. A match in the query, fragment or host does not count,
// letter case matters, and a percent-escaped path that decodes to the expected name still matches.
TEST(EzApplication, IsInTestFlightWhenTheReceiptPathNamesTheSandboxReceipt) {
  struct Case {
    Text receiptURL;
    bool expected;
  };
  const Case cases[] = {
      {std::nullopt, false},
      {"file:///var/containers/Bundle/Application/Host.app/StoreKit/sandboxReceipt", true},
      {"file:///var/containers/Bundle/Application/Host.app/StoreKit/receipt", false},
      {"file:///StoreKit/SandboxReceipt", false},          // case matters
      {"file:///StoreKit/receipt?sandboxReceipt", false},  // only the path counts
      {"file:///StoreKit/receipt#sandboxReceipt", false},
      {"file:///StoreKit/sandbox%52eceipt", true},            // the path is read decoded
      {"https://sandboxReceipt.example.com/receipt", false},  // so is not the host
  };
  for (const auto& c : cases) {
    foundation::Bundle::main()->setAppStoreReceiptURL(
        c.receiptURL ? foundation::URL::fromString(*c.receiptURL) : std::nullopt);
    EXPECT_EQ(ez::isInTestFlight(), c.expected) << c.receiptURL.value_or("(none)");
  }
}

// Debug follows `NDEBUG`, release is always its opposite, and a test binary on its own machine
// reports device, not simulator.
TEST(EzBuild, FlagsDescribeThisBuildOnAMachineOfItsOwn) {
#ifdef NDEBUG
  EXPECT_FALSE(ez::isDebug());
#else
  EXPECT_TRUE(ez::isDebug());
#endif
  EXPECT_NE(ez::isDebug(), ez::isRelease());
  EXPECT_FALSE(ez::isSimulator());
  EXPECT_TRUE(ez::isDevice());
}

// The device version must equal the `machine` field from `uname`, and it is never empty.
TEST(EzDevice, DeviceVersionIsTheMachineHardwareName) {
  utsname system{};
  ASSERT_EQ(uname(&system), 0);
  EXPECT_EQ(ez::deviceVersion(), system.machine);
  EXPECT_FALSE(ez::deviceVersion().empty());
}

// The stamp is year, month, day, hour, minute and second with the hour on a 12-hour clock and no
// AM/PM marker. For example, 15:07:09 gives "030709", and both midnight and noon give hour 12.
// "IST-5:30" is a POSIX zone five and a half hours east of UTC. The date source is reset after the
// loop.
TEST(EzTime, TimeStampIsLocalTimeOnTheTwelveHourClockWithoutMarker) {
  struct Case {
    const char* timeZone;
    double secondsSince1970;
    const char* expected;
  };
  const Case cases[] = {
      {"UTC0", 1709651229, "20240305030709"},      // 15:07:09 on 5 March 2024
      {"IST-5:30", 1709631429, "20240305030709"},  // the same local time, 09:37:09 in UTC
      {"UTC0", 1709598600, "20240305123000"},      // half past midnight is 12
      {"UTC0", 1709640000, "20240305120000"},      // noon is 12 too
      {"UTC0", 1735689599.999, "20241231115959"},  // a fraction never rounds into the next second
      {"UTC0", -14182940, "19690720081740"},       // before 1970
      {"UTC0", -0.5, "19691231115959"},            // half a second before 1970 is still in 1969
  };
  for (const auto& c : cases) {
    setenv("TZ", c.timeZone, 1);
    foundation::testing::setDateSource(
        [&] { return foundation::Date::fromTimeIntervalSince1970(c.secondsSince1970); });
    EXPECT_EQ(ez::GetCurrentTimeStamp(), c.expected) << c.timeZone << " " << c.secondsSince1970;
  }
  foundation::testing::setDateSource({});
}

// A non-empty `LC_ALL` wins over `LANG`, and an empty one falls through to `LANG`. The C and POSIX
// locales carry no country, so they give no region. `LC_MESSAGES` is unset first so it cannot take
// part.
TEST(EzRegion, CurrentRegionIsTheCountryOfTheProcessLocale) {
  struct Case {
    const char* lcAll;
    const char* lang;
    Text region;
  };
  const Case cases[] = {
      {"", "de_CH.UTF-8", "CH"},   {"en_GB.UTF-8", "de_CH.UTF-8", "GB"}, {"C", "de_CH.UTF-8", std::nullopt},
      {"", "POSIX", std::nullopt}, {"", "C.UTF-8", std::nullopt},
  };
  unsetenv("LC_MESSAGES");
  for (const auto& c : cases) {
    setenv("LC_ALL", c.lcAll, 1);
    setenv("LANG", c.lang, 1);
    EXPECT_EQ(ez::currentRegion(), c.region) << "LC_ALL=" << c.lcAll << " LANG=" << c.lang;
  }
}

// Width and height come straight from the screen bounds as given, and the status bar height is its
// frame height even when the bar is at the bottom or zero. The remaining height is the difference,
// for example 844 - 47 = 797 in portrait.
TEST(EzScreen, MetricsFollowTheApplicationAndTheMainScreenInEveryOrientation) {
  using uikit::UIInterfaceOrientation;
  struct Case {
    UIInterfaceOrientation orientation;
    foundation::CGRect bounds;
    foundation::CGRect statusBar;
  };
  const Case cases[] = {
      {UIInterfaceOrientation::portrait, {{0, 0}, {390, 844}}, {{0, 0}, {390, 47}}},
      {UIInterfaceOrientation::portraitUpsideDown, {{0, 0}, {390, 844}}, {{0, 797}, {390, 47}}},
      {UIInterfaceOrientation::landscapeLeft, {{0, 0}, {844, 390}}, {{0, 0}, {844, 0}}},
      {UIInterfaceOrientation::landscapeRight, {{0, 0}, {844, 390}}, {{0, 0}, {844, 20.5}}},
      {UIInterfaceOrientation::unknown, {{10, 20}, {375.5, 667.25}}, {{0, 0}, {0, 0}}},
  };
  for (const auto& c : cases) {
    uikit::UIApplication::shared()->setStatusBarOrientation(c.orientation);
    uikit::UIApplication::shared()->setStatusBarFrame(c.statusBar);
    uikit::UIScreen::main()->setBounds(c.bounds);
    const auto label = static_cast<int>(c.orientation);
    EXPECT_EQ(ez::screenOrientation(), c.orientation) << label;
    EXPECT_EQ(ez::screenWidth(), c.bounds.size.width) << label;
    EXPECT_EQ(ez::screenHeight(), c.bounds.size.height) << label;
    EXPECT_EQ(ez::screenStatusBarHeight(), c.statusBar.size.height) << label;
    EXPECT_EQ(ez::screenHeightWithoutStatusBar(), c.bounds.size.height - c.statusBar.size.height) << label;
  }
}

// Once the last case has been yielded, every later `next()` keeps returning `std::nullopt`.
TEST(EzEnum, YieldsEachCaseOnceInDeclarationOrderThenEndsForGood) {
  auto fruits = ez::iterateEnum<Fruit>();
  EXPECT_EQ(fruits.next(), Fruit::apple);
  EXPECT_EQ(fruits.next(), Fruit::pear);
  EXPECT_EQ(fruits.next(), Fruit::plum);
  EXPECT_EQ(fruits.next(), std::nullopt);
  EXPECT_EQ(fruits.next(), std::nullopt);

  auto single = ez::iterateEnum<Single>();
  EXPECT_EQ(single.next(), Single::only);
  EXPECT_EQ(single.next(), std::nullopt);
}

// A range-for over a partly used iterator resumes where `next()` stopped, and afterwards `begin`
// equals `end`, so the cases can be walked only once.
TEST(EzEnum, IsALazySinglePassRange) {
  static_assert(std::ranges::input_range<EnumIterator<Fruit>>);
  std::vector<Fruit> all;
  for (Fruit fruit : ez::iterateEnum<Fruit>()) all.push_back(fruit);
  EXPECT_EQ(all, (std::vector<Fruit>{Fruit::apple, Fruit::pear, Fruit::plum}));

  auto fruits = ez::iterateEnum<Fruit>();
  ASSERT_EQ(fruits.next(), Fruit::apple);
  std::vector<Fruit> rest;
  for (Fruit fruit : fruits) rest.push_back(fruit);
  EXPECT_EQ(rest, (std::vector<Fruit>{Fruit::pear, Fruit::plum}));
  EXPECT_TRUE(fruits.begin() == fruits.end());
}

}  // namespace
}  // namespace ovra
