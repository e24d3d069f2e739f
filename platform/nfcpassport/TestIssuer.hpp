// Internal: the test country signing CA's document signer, shared by issuing and the test controls.
#pragma once

#include <map>

#include "platform/nfcpassport/Bytes.hpp"

namespace nfcpassport {

// EF.SOD holding the SHA-256 hashes of the data groups (by number), signed by the document signer
// of the test country signing CA.
Bytes signWithTestDocumentSigner(const std::map<int, Bytes>& dataGroups);

}  // namespace nfcpassport
