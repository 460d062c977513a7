/*
 * Tells whether a file was already added, even under another path: files sharing an index are
 * compared by path, then by identity, which is looked up once per path and cached.
 */
#include "platform/known_files.hpp"

namespace platform {

const std::optional<FileIdentity>& KnownFiles::identity(const std::string& path) {
  auto found = identities_.find(path);
  // An empty identity is cached too, so a failed lookup is not repeated.
  if (found == identities_.end()) found = identities_.emplace(path, identity_of_(path)).first;
  return found->second;
}

bool KnownFiles::known(const std::string& path, std::uint64_t index) {
  const auto [first, last] = by_index_.equal_range(index);
  if (first == last) return false;
  const std::optional<FileIdentity>& mine = identity(path);
  if (!mine) return false;
  for (auto other = first; other != last; ++other) {
    if (other->second == path || identity(other->second) == mine) return true;
  }
  return false;
}

bool KnownFiles::add(const std::string& path) {
  const std::optional<std::uint64_t> index = index_of_(path);
  // A path without an index is not recorded, so it counts as new each time.
  if (!index) return true;
  if (known(path, *index)) return false;
  by_index_.emplace(*index, path);
  return true;
}

bool KnownFiles::contains(const std::string& path) {
  const std::optional<std::uint64_t> index = index_of_(path);
  return index && known(path, *index);
}

}  // namespace platform
