#include "formats/error.h"

namespace starsim::formats {

std::string FileInMessage(const std::string& path, FileUse use) {
  if (path == "-") return use == FileUse::Read ? "standard input" : "standard output";
  return "'" + path + "'";
}

}  // namespace starsim::formats
