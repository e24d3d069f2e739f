// A passport as read from its chip: the files that were delivered, as read (raw bytes, tag and
// length included). Immutable once made, so safe to share between threads.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/nfcpassport/Bytes.hpp"
#include "platform/nfcpassport/LogicalDataStructure.hpp"
#include "platform/nfcpassport/Mrz.hpp"

namespace nfcpassport {

class DataGroup {
 public:
  DataGroup(DataGroupId id, Bytes data) : id_(id), data_(std::move(data)) {}

  DataGroupId datagroupType() const { return id_; }
  // The file's bytes as read; never empty.
  const std::vector<std::uint8_t>& data() const { return data_; }

 private:
  DataGroupId id_;
  Bytes data_;
};

class NFCPassportModel {
 public:
  explicit NFCPassportModel(const std::map<DataGroupId, Bytes>& files,
                            std::optional<bool> passiveAuthenticationPassed = std::nullopt);

  // The data group with the identifier, or null when the chip did not deliver it.
  std::shared_ptr<const DataGroup> getDataGroup(DataGroupId id) const;
  // The identifiers of the delivered groups, in identifier order.
  std::vector<DataGroupId> dataGroupsRead() const;

  // DG1's machine-readable zone; nullopt without DG1 or when it holds no TD3 MRZ.
  std::optional<TD3> passportMRZ() const;
  // DG2's first face image; nullopt without DG2 or when it holds none.
  std::optional<Bytes> faceImage() const;

  // The check of EF.SOD against the reader's master list: nullopt when the reader had none; else
  // whether the signature, the chain to a listed certificate and the hash of every data group read
  // passed (false without EF.SOD).
  std::optional<bool> passiveAuthenticationPassed() const { return passiveAuthenticationPassed_; }

 private:
  std::map<DataGroupId, std::shared_ptr<const DataGroup>> groups_;
  std::optional<bool> passiveAuthenticationPassed_;
};

}  // namespace nfcpassport
