/*
 * Checks that Bundle::main hands out one shared bundle holding what the host sets, an info
 * dictionary of any JSON values and a receipt URL, that a non-text identifier reads as absent, and
 * that a dictionary that is not a JSON object is refused while the earlier one is kept.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/foundation/Bundle.hpp"
#include "tests/support/FreshProcess.hpp"

namespace foundation {
namespace {

TEST(Bundle, MainKeepsWhatTheHostSetsWithValuesOfAnyType) {
  // Other tests here set the shared bundle, so the empty start state can only be seen in a fresh
  // process.
  testsupport::expectInFreshProcess([] {
    const auto bundle = Bundle::main();
    EXPECT_EQ(bundle, Bundle::main());
    EXPECT_EQ(bundle->infoDictionary(), nlohmann::json::object());
    EXPECT_EQ(bundle->bundleIdentifier(), std::nullopt);
    EXPECT_EQ(bundle->appStoreReceiptURL(), std::nullopt);

    const auto info = nlohmann::json{{"CFBundleIdentifier", "com.example.host"},
                                     {"CFBundleVersion", 17},
                                     {"UIRequiredDeviceCapabilities", {"arm64"}},
                                     {"NSAppTransportSecurity", {{"NSAllowsArbitraryLoads", false}}}};
    bundle->setInfoDictionary(info);
    bundle->setAppStoreReceiptURL(URL::fromString("file:///app/StoreKit/receipt"));
    EXPECT_EQ(Bundle::main()->infoDictionary(), info);
    EXPECT_EQ(Bundle::main()->bundleIdentifier(), "com.example.host");
    EXPECT_EQ(Bundle::main()->appStoreReceiptURL()->absoluteString(), "file:///app/StoreKit/receipt");
  });
}

TEST(Bundle, AnIdentifierThatIsNotTextIsAbsent) {
  // A number under the identifier key reads as absent rather than being converted to text.
  Bundle::main()->setInfoDictionary({{"CFBundleIdentifier", 42}});
  EXPECT_EQ(Bundle::main()->bundleIdentifier(), std::nullopt);
}

TEST(Bundle, RefusesAnInfoDictionaryThatIsNoObjectAndKeepsThePreviousOne) {
  const auto bundle = Bundle::main();
  bundle->setInfoDictionary({{"CFBundleName", "Host"}});
  // An array, a string and JSON null each throw, and none of them replaces the dictionary set just
  // before.
  for (const auto& notAnObject : {nlohmann::json::array({1, 2}), nlohmann::json("text"), nlohmann::json()}) {
    EXPECT_THROW(bundle->setInfoDictionary(notAnObject), std::invalid_argument) << notAnObject.dump();
  }
  EXPECT_EQ(bundle->infoDictionary(), (nlohmann::json{{"CFBundleName", "Host"}}));
}

}  // namespace
}  // namespace foundation
