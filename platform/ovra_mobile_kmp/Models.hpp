// The core's data and credential objects.
//
// Threads: every object here may be read from any thread. Fact, KeyValue, Signer, Signable,
// Attestation and DataObjectLink never change after construction. DataObject and LocationData have
// setters; they take a lock, so concurrent reads and writes are safe (each call sees a whole value).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/ovra_mobile_kmp/ByteArray.hpp"

namespace ovra_mobile_kmp {

// A named value with its source: what attestation requests ask for and attestations carry.
class Fact {
 public:
  Fact(std::string source, std::string name, std::string value);

  const std::string& source() const { return source_; }
  const std::string& name() const { return name_; }
  const std::string& value() const { return value_; }

 private:
  std::string source_, name_, value_;
};

// A record the account stores under its key (Account::store, Account::get).
class KeyValue {
 public:
  KeyValue(std::string key, std::string value, std::string mime, bool sensitive);

  const std::string& key() const { return key_; }
  const std::string& value() const { return value_; }
  const std::string& mime() const { return mime_; }
  bool isSensitive() const { return sensitive_; }

 private:
  std::string key_, value_, mime_;
  bool sensitive_;
};

// Who signed, with which key, and when (milliseconds since 1970 on the dispatch clock).
class Signer {
 public:
  Signer(std::string ovraIdentifier, std::string keyIdentifier, std::int64_t signedAt);

  // The signer's identity identifier; empty for an account that was not registered when it signed.
  const std::string& ovraIdentifier() const { return ovraIdentifier_; }
  // Names the public key in the network's key directory.
  const std::string& keyIdentifier() const { return keyIdentifier_; }
  std::int64_t signedAt() const { return signedAt_; }

 private:
  std::string ovraIdentifier_, keyIdentifier_;
  std::int64_t signedAt_;
};

// A payload with a signature: `signedValue()` is the standard base64 text of the 64-byte Ed25519
// signature of the payload's UTF-8 bytes by the key that `signer()->keyIdentifier()` names.
class Signable {
 public:
  Signable(std::string payload, std::string signedValue, std::shared_ptr<Signer> signer);
  virtual ~Signable() = default;

  const std::string& payload() const { return payload_; }
  const std::string& signedValue() const { return signedValue_; }
  // Never null for objects the core makes.
  const std::shared_ptr<Signer>& signer() const { return signer_; }

 private:
  std::string payload_, signedValue_;
  std::shared_ptr<Signer> signer_;
};

// A signed fact. The payload is a JSON text that names the attestation's id, subject, fact and issue
// time; the signature covers it, so an attestation cannot be moved to another fact or subject.
class Attestation : public Signable {
 public:
  Attestation(std::string id, std::shared_ptr<Fact> fact, std::string payload, std::string signedValue,
              std::shared_ptr<Signer> signer);

  const std::string& id() const { return id_; }
  const std::shared_ptr<Fact>& fact() const { return fact_; }

 private:
  std::string id_;
  std::shared_ptr<Fact> fact_;
};

// Bytes with a content type. Made empty; the setters fill it.
class DataObject {
 public:
  // The content type of a data object whose type was never set.
  inline static const std::string defaultContentType{"application/octet-stream"};

  DataObject();
  virtual ~DataObject() = default;

  void setContentType(std::string contentType);
  // Keeps the given array (not a copy); null stands for no bytes.
  void setData(std::shared_ptr<ByteArray> data);

  // The array last set, or an empty array; never null.
  std::shared_ptr<ByteArray> content() const;
  std::string contentType() const;

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<ByteArray> content_;
  std::string contentType_;
};

// A data object with a name, for chat messages.
class Attachment : public DataObject {
 public:
  Attachment(std::shared_ptr<ByteArray> data, std::string contentType, std::string name);

  const std::string& name() const { return name_; }

 private:
  std::string name_;
};

// Names an upload: the network's address of the content, its expiry (milliseconds since 1970 on
// the dispatch clock) and the key that opens it (standard base64 of 32 bytes).
class DataObjectLink {
 public:
  DataObjectLink(std::string link, std::int64_t expires, std::string key);

  const std::string& link() const { return link_; }
  std::int64_t expires() const { return expires_; }
  const std::string& key() const { return key_; }

 private:
  std::string link_;
  std::int64_t expires_;
  std::string key_;
};

// One location fix, made empty and filled with the setters.
class LocationData {
 public:
  LocationData() = default;

  void setTime(std::int64_t secondsSince1970);
  void setLongitude(double degrees);
  void setLatitude(double degrees);
  void setCoordinateAccuracy(double metres);
  void setAltitude(double metres);
  void setAltitudeAccuracy(double metres);

  std::int64_t time() const;
  double longitude() const;
  double latitude() const;
  double coordinateAccuracy() const;
  double altitude() const;
  double altitudeAccuracy() const;

 private:
  mutable std::mutex mutex_;
  std::int64_t time_ = 0;
  double longitude_ = 0, latitude_ = 0, coordinateAccuracy_ = 0, altitude_ = 0, altitudeAccuracy_ = 0;
};

}  // namespace ovra_mobile_kmp
