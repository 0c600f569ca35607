// The one error type of the file formats, and how a file is named in its
// messages.
#pragma once

#include <stdexcept>
#include <string>

namespace starsim::formats {

// Whatever the formats cannot do: a file that cannot be written or read, a
// snapshot that is refused, a picture that cannot be encoded. The message
// is meant for the user: it names the file where there is one and says why.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A file as a message names it: 'path' in quotes, or "standard input" or
// "standard output" for "-".
enum class FileUse { Read, Write };
std::string FileInMessage(const std::string& path, FileUse use);

}  // namespace starsim::formats
