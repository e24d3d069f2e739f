/*
 * Tests the core's encrypted uploads: an upload returns a link carrying an identifier, an expiry
 * and a base64 key, and a second account can download the same bytes and content type from those
 * three parts alone. Failed downloads are compared by error code over a table of cases: an unknown
 * or missing link, a wrong or malformed key, an account of another environment, and an expired
 * link. Each test declares a VirtualClock first, so expiries are computed on time that moves only
 * when the test advances it, which lets the tests check the expiry boundary to the millisecond and
 * its unit. Accounts come from the CoreTest fixture, and await turns each asynchronous call into
 * its result.
 */
#include "platform/dispatch/Testing.hpp"
#include "tests/platform/ovra_mobile_kmp/CoreFixture.hpp"

namespace ovra_mobile_kmp::test {
namespace {

class CoreUploadTest : public CoreTest {
 protected:
  // Wraps raw bytes and a content type in a new DataObject for upload; the bytes are taken by
  // value so callers can pass a brace list such as {1, 2, 3}.
  std::shared_ptr<DataObject> document(std::vector<std::uint8_t> data, const std::string& contentType) {
    auto object = std::make_shared<DataObject>();
    object->setData(toByteArray(data));
    object->setContentType(contentType);
    return object;
  }
};

TEST_F(CoreUploadTest, AnUploadComesBackWithItsBytesAndContentType) {
  dispatch::testing::VirtualClock clock;
  auto alice = createdAccount("alice");
  auto bob = createdAccount("bob");
  std::vector<std::uint8_t> data{0x00, 0x7F, 0x80, 0xFF, 'p', 'd', 'f'};
  auto link = await(alice->upload(document(data, "application/pdf")));
  ASSERT_NE(nullptr, link);
  // The key is base64 text that must decode to exactly 32 bytes.
  EXPECT_EQ(32, SodiumManager::companion().base64ToBin(link->key())->size());
  auto before = link->expires();

  auto downloaded =
      await(bob->download(std::make_shared<DataObjectLink>(link->link(), link->expires(), link->key())));
  ASSERT_NE(nullptr, downloaded);
  EXPECT_EQ(data, downloaded->content()->toNSData());
  EXPECT_EQ("application/pdf", downloaded->contentType());

  // Empty content and the default content type travel too.
  auto empty = await(alice->download(await(alice->upload(std::make_shared<DataObject>()))));
  EXPECT_EQ(0, empty->content()->size());
  EXPECT_EQ(DataObject::defaultContentType, empty->contentType());
  // The later calls leave the first link's expiry as it was.
  EXPECT_EQ(before, link->expires());
}

TEST_F(CoreUploadTest, DownloadsFailForUnknownWrongOrExpiredLinks) {
  dispatch::testing::VirtualClock clock;
  auto alice = createdAccount("alice");
  auto link = await(alice->upload(document({1, 2, 3}, "text/plain")));
  // A random key of the genuine 32-byte length, so the refused download cannot be put down to the
  // key's size.
  auto otherKey = SodiumManager::companion().bin2base64(SodiumManager::companion().randomByteArray(32));
  auto elsewhere = createdAccount("", Environment::sandbox);

  struct Case {
    const char* name;
    std::shared_ptr<Account> account;
    std::shared_ptr<DataObjectLink> link;
    std::string failure;
  } cases[] = {
      {"unknown link", alice,
       std::make_shared<DataObjectLink>(link->link() + "0", link->expires(), link->key()),
       Errors::UNKNOWN_LINK},
      {"no link", alice, nullptr, Errors::UNKNOWN_LINK},
      {"wrong key", alice, std::make_shared<DataObjectLink>(link->link(), link->expires(), otherKey),
       Errors::DECRYPTION_FAILED},
      {"key that is not base64", alice, std::make_shared<DataObjectLink>(link->link(), link->expires(), "?"),
       Errors::DECRYPTION_FAILED},
      {"another environment", elsewhere, link, Errors::UNKNOWN_LINK},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.name);
    EXPECT_EQ(item.failure, failureOf(item.account->download(item.link)));
  }

  // Expiry follows the dispatch clock: valid up to its last millisecond, then refused, also when the
  // link claims a later expiry.
  clock.advanceBy(testing::uploadLinkLifetime);
  EXPECT_EQ("none", failureOf(alice->download(link)));
  clock.advanceBy(std::chrono::milliseconds(2));
  EXPECT_EQ(Errors::LINK_EXPIRED, failureOf(alice->download(link)));
  // A day (86'400'000 ms) beyond the real expiry is still refused, so the check does not trust the
  // expiry the link carries.
  auto extended = std::make_shared<DataObjectLink>(link->link(), link->expires() + 86'400'000, link->key());
  EXPECT_EQ(Errors::LINK_EXPIRED, failureOf(alice->download(extended)));
}

TEST_F(CoreUploadTest, TheExpiryIsOnTheDispatchClockInMillisecondsSince1970) {
  dispatch::testing::VirtualClock clock;
  auto alice = createdAccount("alice");
  auto first = await(alice->upload(document({1}, "")));
  clock.advanceBy(std::chrono::seconds(90));
  auto second = await(alice->upload(document({1}, "")));
  // 90 seconds of virtual time become exactly 90'000 ms between the two expiries, so an expiry is
  // the clock time at upload plus a fixed lifetime.
  EXPECT_EQ(90'000, second->expires() - first->expires());
  // Some time after 2020 plus a day.
  EXPECT_GT(first->expires(), 1'577'836'800'000 + 86'400'000);
}

TEST_F(CoreUploadTest, AnUploadWithoutDataObjectFails) {
  EXPECT_EQ(Errors::INVALID_ARGUMENT, failureOf(createdAccount("alice")->upload(nullptr)));
}

}  // namespace
}  // namespace ovra_mobile_kmp::test
