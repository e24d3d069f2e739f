// Where the simulated identity network behind the core keeps what it knows: per environment, its
// service key, the keys and identities announced to it, device attestations, uploads, backup shares
// and the passport verifier's trusted country signing CAs. Like a real service, it keeps them across
// restarts: each environment in its own SQLite database ("<environment>.sqlite") in one folder,
// which is open to its owner only, as are the files. Routing (which account of this process receives
// for an identity) is never kept.
//
// A host may choose the folder, or memory only (nothing survives the process), before it makes its
// first account; otherwise the default folder is used. Every call is safe from any thread.
#pragma once

#include <optional>
#include <string>

namespace ovra_mobile_kmp {

class SimulatedNetwork {
 public:
  // The folder used when a host sets none: "$XDG_DATA_HOME/ovra/network" when XDG_DATA_HOME is an
  // absolute path, else "<home>/.local/share/ovra/network" with the home folder from HOME or the
  // user database; nothing (memory only) when there is no home folder either.
  static std::optional<std::string> defaultDirectory();

  // Keeps the state of every environment in `directory` (made when missing). An empty text, or
  // keepInMemory(), keeps it in memory only.
  // A network already in use in this process is let go: accounts made before keep working, but the
  // network knows them again only once they are made anew. A folder that cannot be used is reported
  // through the core's error log when a network first needs it, and that network is kept in memory.
  static void setDirectory(std::string directory);
  static void keepInMemory();

  // The folder in use, or nothing when the state is kept in memory only.
  static std::optional<std::string> directory();
};

}  // namespace ovra_mobile_kmp
