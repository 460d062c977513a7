// Files known by what they are, not by how they were named (hard links,
// symbolic links, ./a/../b).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "platform/input_file.hpp"

namespace platform {

// Each file is told apart by its file index first, which is cheap, and
// only where two share one by its whole identity: on Windows that asks the
// mount manager for the volume's serial number, a round trip to another
// process under Wine, which had been most of a batch's planning.
class KnownFiles {
 public:
  using IndexOf = std::function<std::optional<std::uint64_t>(const std::string&)>;
  using IdentityOf = std::function<std::optional<FileIdentity>(const std::string&)>;

  KnownFiles() : KnownFiles(file_index, file_identity) {}
  KnownFiles(IndexOf index_of, IdentityOf identity_of)
      : index_of_(std::move(index_of)), identity_of_(std::move(identity_of)) {}

  // Adds the file `path` names: false when it is one already added. A path
  // that names nothing is not added.
  bool add(const std::string& path);
  // Whether the file `path` names is one of those added.
  bool contains(const std::string& path);

 private:
  bool known(const std::string& path, std::uint64_t index);
  const std::optional<FileIdentity>& identity(const std::string& path);

  IndexOf index_of_;
  IdentityOf identity_of_;
  std::multimap<std::uint64_t, std::string> by_index_;
  std::map<std::string, std::optional<FileIdentity>> identities_;
};

}  // namespace platform
