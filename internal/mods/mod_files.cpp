/*
 * Classifies a file as a mod by its extension alone, without touching the disk, and defines the
 * taken-name error.
 */
#include "internal/mods/mod_files.hpp"

#include "base/text.hpp"

namespace kestrune::mods {

const base::Error kErrModFileExists = base::Sentinel("mod file already exists");

FileManager::~FileManager() = default;

std::string ModFileExtension(std::string_view name) {
  const size_t separator = name.find_last_of("/\\");
  std::string_view base_name =
      separator == std::string_view::npos ? name : name.substr(separator + 1);
  // The folder part is already cut off, so "a.b/readme" has no extension, while ".zip" alone
  // counts as ".zip".
  const size_t dot = base_name.rfind('.');
  if (dot == std::string_view::npos) return {};
  return base::ToLowerAscii(base_name.substr(dot));
}

bool IsModFile(std::string_view name) {
  const std::string ext = ModFileExtension(name);
  return ext == ".zip" || ext == ".cs" || ext == ".dll";
}

}  // namespace kestrune::mods
