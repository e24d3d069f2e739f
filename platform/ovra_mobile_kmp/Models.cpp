/*
 * Implements the core's data models: the fixed-size byte array, facts, signers, attestations, data
 * objects, links and location records. Every byte array made through arrayWithSize,
 * arrayWithSizeForOverwrite or toByteArray is first reported to the core service. DataObject and
 * LocationData guard their mutable fields with their own mutex, and a data object's content is
 * never null, because both its constructor and setData put in an empty array in place of nothing.
 */
#include "platform/ovra_mobile_kmp/Models.hpp"

#include <climits>
#include <cstring>
#include <stdexcept>
#include <string>

#include "platform/ovra_mobile_kmp/Errors.hpp"
#include "platform/ovra_mobile_kmp/internal/CoreService.hpp"

namespace ovra_mobile_kmp {

std::shared_ptr<ByteArray> ByteArray::arrayWithSize(std::int32_t size) {
  // The size is reported before checkedSize runs in the constructor, so a negative size is
  // reported and then refused.
  detail::service().byteArrayMade(size);
  return std::make_shared<ByteArray>(size);
}

std::shared_ptr<ByteArray> ByteArray::arrayWithSizeForOverwrite(std::int32_t size) {
  detail::service().byteArrayMade(size);
  return std::make_shared<ByteArray>(size, ForOverwrite());
}

std::shared_ptr<ByteArray> toByteArray(const std::vector<std::uint8_t>& bytes) {
  // A byte array's size is an int32, so anything over 2,147,483,647 bytes is refused before the
  // service sees it or any memory is allocated.
  if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) {
    throw std::length_error("a byte array holds at most 2147483647 bytes");
  }
  detail::service().bytesConverted(bytes);
  auto array =
      std::make_shared<ByteArray>(static_cast<std::int32_t>(bytes.size()), ByteArray::ForOverwrite());
  // The array is made without zero-filling, because the copy overwrites all of it; an empty vector
  // skips the copy.
  if (!bytes.empty()) std::memcpy(array->elements_.get(), bytes.data(), bytes.size());
  return array;
}

// Runs in the member initializer, so a negative size throws before any allocation.
std::int32_t ByteArray::checkedSize(std::int32_t size) {
  if (size < 0) throw std::invalid_argument("byte array size is negative: " + std::to_string(size));
  return size;
}

ByteArray::ByteArray(std::int32_t size)
    : size_(checkedSize(size)), elements_(std::make_unique<Element[]>(static_cast<std::size_t>(size_))) {}

ByteArray::ByteArray(std::int32_t size, ForOverwrite)
    : size_(checkedSize(size)),
      elements_(std::make_unique_for_overwrite<Element[]>(static_cast<std::size_t>(size_))) {}

std::vector<std::uint8_t> ByteArray::toNSData() const {
  // Read through unsigned char, which may view any object: one bulk copy, no zero-fill first.
  const auto* first = reinterpret_cast<const std::uint8_t*>(elements_.get());
  return std::vector<std::uint8_t>(first, first + size_);
}

void ByteArray::outOfRange(std::int32_t index) {
  throw std::out_of_range("byte array index out of range: " + std::to_string(index));
}

Fact::Fact(std::string source, std::string name, std::string value)
    : source_(std::move(source)), name_(std::move(name)), value_(std::move(value)) {}

KeyValue::KeyValue(std::string key, std::string value, std::string mime, bool sensitive)
    : key_(std::move(key)), value_(std::move(value)), mime_(std::move(mime)), sensitive_(sensitive) {}

Signer::Signer(std::string ovraIdentifier, std::string keyIdentifier, std::int64_t signedAt)
    : ovraIdentifier_(std::move(ovraIdentifier)),
      keyIdentifier_(std::move(keyIdentifier)),
      signedAt_(signedAt) {}

Signable::Signable(std::string payload, std::string signedValue, std::shared_ptr<Signer> signer)
    : payload_(std::move(payload)), signedValue_(std::move(signedValue)), signer_(std::move(signer)) {}

Attestation::Attestation(std::string id, std::shared_ptr<Fact> fact, std::string payload,
                         std::string signedValue, std::shared_ptr<Signer> signer)
    : Signable(std::move(payload), std::move(signedValue), std::move(signer)),
      id_(std::move(id)),
      fact_(std::move(fact)) {}

// A new data object holds a zero-length array and the default content type, never null.
DataObject::DataObject() : content_(ByteArray::arrayWithSize(0)), contentType_(defaultContentType) {}

void DataObject::setContentType(std::string contentType) {
  std::lock_guard lock(mutex_);
  contentType_ = std::move(contentType);
}

void DataObject::setData(std::shared_ptr<ByteArray> data) {
  std::lock_guard lock(mutex_);
  // A null argument is replaced by a new empty array, keeping content() non-null for callers such
  // as copyDataObject.
  content_ = data ? std::move(data) : ByteArray::arrayWithSize(0);
}

// Returns the shared array itself, not a copy of its bytes, read under the lock.
std::shared_ptr<ByteArray> DataObject::content() const {
  std::lock_guard lock(mutex_);
  return content_;
}

std::string DataObject::contentType() const {
  std::lock_guard lock(mutex_);
  return contentType_;
}

Attachment::Attachment(std::shared_ptr<ByteArray> data, std::string contentType, std::string name)
    : name_(std::move(name)) {
  // Set through the locked setters after DataObject's constructor, so a null data argument still
  // ends up as an empty array.
  setData(std::move(data));
  setContentType(std::move(contentType));
}

DataObjectLink::DataObjectLink(std::string link, std::int64_t expires, std::string key)
    : link_(std::move(link)), expires_(expires), key_(std::move(key)) {}

// Each location field gets a setter and a getter that take the same mutex, so a value is never
// read half-written.
#define OVRA_LOCATION_FIELD(Setter, Getter, Type, field) \
  void LocationData::Setter(Type value) {                \
    std::lock_guard lock(mutex_);                        \
    field = value;                                       \
  }                                                      \
  Type LocationData::Getter() const {                    \
    std::lock_guard lock(mutex_);                        \
    return field;                                        \
  }

OVRA_LOCATION_FIELD(setTime, time, std::int64_t, time_)
OVRA_LOCATION_FIELD(setLongitude, longitude, double, longitude_)
OVRA_LOCATION_FIELD(setLatitude, latitude, double, latitude_)
OVRA_LOCATION_FIELD(setCoordinateAccuracy, coordinateAccuracy, double, coordinateAccuracy_)
OVRA_LOCATION_FIELD(setAltitude, altitude, double, altitude_)
OVRA_LOCATION_FIELD(setAltitudeAccuracy, altitudeAccuracy, double, altitudeAccuracy_)

#undef OVRA_LOCATION_FIELD

}  // namespace ovra_mobile_kmp
