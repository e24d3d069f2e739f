/*
 * Moves data objects through the simulated network in sealed form. An upload puts the object's
 * content type and base64 content into JSON, seals it with a fresh random key, and gives the
 * network only the sealed bytes and an expiry. The key goes back to the caller inside the
 * DataObjectLink. A download looks the link up in the network, checks the network's expiry, opens
 * the bytes with the link's key and rebuilds the object.
 */
#include <chrono>
#include <nlohmann/json.hpp>

#include "platform/ovra_mobile_kmp/Attestations.hpp"
#include "platform/ovra_mobile_kmp/Network.hpp"
#include "platform/ovra_mobile_kmp/Store.hpp"
#include "platform/ovra_mobile_kmp/internal/SimulatedCore.hpp"

namespace ovra_mobile_kmp::detail {
namespace {

using nlohmann::json;

// The checks run in a fixed order: a null link, an unknown link, an expired one, a bad key and a
// damaged body each fail with their own code.
std::shared_ptr<DataObject> openUpload(AccountState& impl, const std::shared_ptr<DataObjectLink>& link) {
  if (!link) fail(Errors::UNKNOWN_LINK, "no link");
  auto upload = impl.network->upload(link->link());
  if (!upload) fail(Errors::UNKNOWN_LINK, "the network holds nothing under the link");
  // The network's own record of the expiry counts, not the one the link carries.
  if (nowMilliseconds() > upload->expires) fail(Errors::LINK_EXPIRED, "the link has expired");
  auto key = crypto::fromBase64(link->key());
  auto plain = key ? crypto::open(upload->sealed, *key) : std::nullopt;
  if (!plain) fail(Errors::DECRYPTION_FAILED, "the content does not open with the key");
  // The text is parsed without exceptions, so text that is not JSON gives no object and is
  // reported as damaged below.
  json content = json::parse(std::string(plain->begin(), plain->end()), nullptr, false);
  auto bytes =
      content.is_object() ? crypto::fromBase64(content.value("content", std::string("\x01"))) : std::nullopt;
  if (!bytes) fail(Errors::DECRYPTION_FAILED, "the content is damaged");
  auto dataObject = std::make_shared<DataObject>();
  dataObject->setContentType(content.value("contentType", DataObject::defaultContentType));
  dataObject->setData(toByteArray(*bytes));
  return dataObject;
}

std::shared_ptr<DataObjectLink> keepUpload(AccountState& impl,
                                           const std::shared_ptr<DataObject>& dataObject) {
  if (!dataObject) fail(Errors::INVALID_ARGUMENT, "no data object");
  json content{{"contentType", dataObject->contentType()},
               {"content", crypto::toBase64(bytesOf(dataObject->content()))}};
  std::string text = content.dump();
  crypto::Bytes key = crypto::randomBytes(crypto::boxKeySize);
  crypto::Bytes sealed = crypto::seal(crypto::Bytes(text.begin(), text.end()), key);
  // Example: with a ten-minute lifetime, an upload at 1,000 ms expires at 601,000 ms. It still
  // opens at exactly 601,000, since openUpload fails only when now is later.
  std::int64_t expires =
      nowMilliseconds() + std::chrono::duration_cast<std::chrono::milliseconds>(uploadLinkLifetime).count();
  std::string link = impl.network->keepUpload(std::move(sealed), expires);
  std::string keyText = crypto::toBase64(key);
  // The raw key is wiped once it is encoded, so the key survives only as the text in the returned
  // link.
  crypto::wipe(key);
  return std::make_shared<DataObjectLink>(link, expires, keyText);
}

}  // namespace

dispatch::Future<std::shared_ptr<DataObjectLink>> SimulatedCore::upload(
    const AccountPointer& account, std::shared_ptr<DataObject> dataObject) {
  return runOperation<std::shared_ptr<DataObjectLink>>(
      account, "upload",
      [dataObject = std::move(dataObject)](AccountState& impl) { return keepUpload(impl, dataObject); });
}

dispatch::Future<std::shared_ptr<DataObject>> SimulatedCore::download(
    const AccountPointer& account, std::shared_ptr<DataObjectLink> dataLink) {
  return runOperation<std::shared_ptr<DataObject>>(
      account, "download",
      [dataLink = std::move(dataLink)](AccountState& impl) { return openUpload(impl, dataLink); });
}

}  // namespace ovra_mobile_kmp::detail
