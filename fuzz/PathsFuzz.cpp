// Path expansion on arbitrary names (and arbitrary current directories: the input's part after
// its first NUL), with the rules every expanded path keeps, and the host look-up of the result.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "platform/paths/HostPaths.h"
#include "platform/paths/PathRules.h"
#include "text/Text.h"

namespace zantu::fuzz {
namespace {

bool IsSeparator(char byte) { return byte == '\\' || byte == '/'; }

void CheckExpanded(std::string_view name, const ExpandedName& expanded, std::string_view input) {
  bool drive = name.size() >= 2 && name[1] == ':' && !IsSeparator(name[0]);
  bool otherDrive = drive && UpperCasedByte(static_cast<unsigned char>(name[0])) != 'C';
  Check(expanded.OnHost == !otherDrive, "an expansion on the wrong drive", input);
  const std::string& path = expanded.Path;
  std::size_t rootAt = expanded.OnHost ? 0 : 2;
  char separator = expanded.OnHost ? '/' : '\\';
  Check(path.size() > rootAt && path[rootAt] == separator, "an expansion without its root", input);
  if (!expanded.OnHost) {
    Check(path[0] == UpperCasedByte(name[0]) && path[1] == ':',
          "another drive's expansion without its letter", input);
  }
  std::string_view rest = std::string_view(path).substr(rootAt + 1);
  std::size_t start = 0;
  while (start < rest.size()) {
    std::size_t end = rest.find(separator, start);
    if (end == std::string_view::npos) end = rest.size();
    std::string_view component = rest.substr(start, end - start);
    Check(!component.empty() || end == rest.size(), "an empty component in an expansion", input);
    Check(component != "." && component != "..", "a dot component in an expansion", input);
    Check(component.find_first_of("\\/") == std::string_view::npos, "a separator left", input);
    start = end + 1;
  }
  std::string_view afterDrive = drive ? name.substr(2) : name;
  bool trailing = afterDrive.empty() || IsSeparator(afterDrive.back());
  if (!trailing) {
    Check(path.back() != separator || path.size() == rootAt + 1, "a separator added", input);
  }
  if (expanded.OnHost) {
    Check(ExpandNameFrom(path, "/elsewhere").Path == path, "expanding twice changes it", input);
  }
  Check(DirectoryPart(path) + NamePart(path) == path, "the split loses bytes", input);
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

  ExpandedName expanded = ExpandNameFrom(name, current);
  CheckExpanded(name, expanded, bytes);
  CheckExpanded(name, ExpandName(name), bytes);

  // Look-ups only read the file system.
  if (name.find('\0') == std::string_view::npos) {
    HostPath found = FindHostPath(name);
    Check(found.State == HostPathState::OffHost || found.Path.starts_with("/"),
          "a host path that is not absolute", bytes);
    if (found.State != HostPathState::OffHost) {
      Check(SameWithoutCase(found.Path, ExpandName(name).Path),
            "a host path that is not the name typed", bytes);
      HostPath again = FindHostPath(found.Path);
      Check(again.Path == found.Path, "a host path that leads elsewhere", bytes);
    }
  }
  return 0;
}
