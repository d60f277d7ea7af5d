// Path expansion on arbitrary names (and arbitrary current directories: the input's part after
// its first NUL), with the rules every expanded path keeps, and the host look-up of the result.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "platform/paths/HostPaths.h"
#include "platform/paths/PathRules.h"
#include "text/Text.h"

namespace zantu::fuzz {
namespace {

bool IsSeparator(char byte) { return byte == '\\' || byte == '/'; }

void CheckExpanded(std::string_view name, const std::string& expanded, std::string_view input) {
  Check(expanded.size() >= 3 && expanded[1] == ':' && expanded[2] == '\\',
        "an expansion without drive and root", input);
  char drive = name.size() >= 2 && name[1] == ':'
                   ? static_cast<char>(UpperCasedByte(static_cast<unsigned char>(name[0])))
                   : 'C';
  Check(expanded[0] == drive, "an expansion on another drive", input);
  for (std::size_t at = 3; at < expanded.size(); ++at) {
    Check(expanded[at] != '/', "a '/' left in an expansion", input);
    Check(expanded[at] < 'a' || expanded[at] > 'z', "a small letter left in an expansion", input);
  }
  std::string_view rest = std::string_view(expanded).substr(3);
  std::size_t start = 0;
  while (start < rest.size()) {
    std::size_t end = rest.find('\\', start);
    if (end == std::string_view::npos) end = rest.size();
    std::string_view component = rest.substr(start, end - start);
    Check(!component.empty(), "an empty component in an expansion", input);
    Check(component != "." && component != "..", "a dot component in an expansion", input);
    start = end + 1;
  }
  std::string_view afterDrive = name.size() >= 2 && name[1] == ':' ? name.substr(2) : name;
  bool trailing = afterDrive.empty() || IsSeparator(afterDrive.back());
  if (!trailing) Check(expanded.back() != '\\' || expanded.size() == 3, "a backslash added", input);
  Check(ExpandPathFrom(expanded, "/elsewhere") == expanded, "expanding twice changes it", input);
  Check(DirectoryPart(expanded) + NamePart(expanded) == expanded, "the split loses bytes", input);
}

}  // namespace
}  // namespace zantu::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zantu::fuzz::PrepareHarness();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zantu;
  using namespace zantu::fuzz;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::size_t split = bytes.find('\0');
  std::string_view name = bytes.substr(0, split);
  // A host directory whose name holds a backslash reads as two components once expanded, as
  // it must in a DOS path; such names and NULs stay out of the working directory here.
  std::string current = "/home/sysop/fido";
  if (split != std::string_view::npos) {
    current = "/";
    for (char byte : bytes.substr(split + 1)) {
      if (byte != '\\' && byte != '\0') current += byte;
    }
  }

  std::string expanded = ExpandPathFrom(name, current);
  CheckExpanded(name, expanded, bytes);
  CheckExpanded(name, ExpandPath(name), bytes);

  // Look-ups only read the file system; a file to be created is not created here.
  if (expanded.find('\0') == std::string::npos) {
    std::optional<std::string> existing = HostPathOfExisting(expanded);
    if (existing) Check(existing->starts_with("/"), "a host path that is not absolute", bytes);
    std::optional<std::string> creation = HostPathForCreation(expanded, name);
    if (creation) Check(creation->starts_with("/"), "a host path that is not absolute", bytes);
    if (existing && creation) Check(*existing == *creation, "two host paths for one file", bytes);
  }
  return 0;
}
