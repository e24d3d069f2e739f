/*
 * Holds the files of one read, each copied once into a shared, const DataGroup keyed by its
 * identifier, along with the passive authentication result passed in. The map keeps identifier
 * order, which dataGroupsRead returns. passportMRZ and faceImage decode DG1 and DG2 again on each
 * call through the lds parsers.
 */
#include "platform/nfcpassport/NFCPassportModel.hpp"

namespace nfcpassport {

NFCPassportModel::NFCPassportModel(const std::map<DataGroupId, Bytes>& files,
                                   std::optional<bool> passiveAuthenticationPassed)
    : passiveAuthenticationPassed_(passiveAuthenticationPassed) {
  for (const auto& [id, bytes] : files) groups_.emplace(id, std::make_shared<const DataGroup>(id, bytes));
}

std::shared_ptr<const DataGroup> NFCPassportModel::getDataGroup(DataGroupId id) const {
  auto found = groups_.find(id);
  // A missing identifier gives null; callers share the stored group itself.
  return found == groups_.end() ? nullptr : found->second;
}

std::vector<DataGroupId> NFCPassportModel::dataGroupsRead() const {
  std::vector<DataGroupId> ids;
  for (const auto& entry : groups_) ids.push_back(entry.first);
  return ids;
}

std::optional<TD3> NFCPassportModel::passportMRZ() const {
  auto dg1 = getDataGroup(DataGroupId::DG1);
  if (!dg1) return std::nullopt;
  auto mrz = lds::parseDG1(dg1->data());
  return mrz ? TD3::parse(*mrz) : std::nullopt;
}

std::optional<Bytes> NFCPassportModel::faceImage() const {
  auto dg2 = getDataGroup(DataGroupId::DG2);
  return dg2 ? lds::parseDG2(dg2->data()) : std::nullopt;
}

}  // namespace nfcpassport
