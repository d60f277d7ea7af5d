// Placeholder; replaced by the real path rules.
#include "platform/Paths.h"

namespace zantu {

std::string ExpandPathFrom(std::string_view name, std::string_view) { return std::string(name); }
std::string ExpandPath(std::string_view name) { return std::string(name); }
std::string DirectoryPart(std::string_view path) {
  std::size_t at = path.find_last_of("\\:");
  return at == std::string_view::npos ? std::string() : std::string(path.substr(0, at + 1));
}
std::string NamePart(std::string_view path) { return std::string(path.substr(DirectoryPart(path).size())); }
std::optional<std::string> HostPathOfExisting(std::string_view) { return std::nullopt; }
std::optional<std::string> HostPathForCreation(std::string_view) { return std::nullopt; }

}  // namespace zantu
