// The one error type of the file formats, and how a file is named in its
// messages.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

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

// The bytes of a message (which may quote a file's name or contents) made
// fit to show: well-formed UTF-8 kept as it is, and every byte that is not
// part of a well-formed sequence written as an escape, "\xFF", so that the
// user sees which byte it was instead of a replacement character.
std::string ShowableText(std::string_view bytes);

}  // namespace starsim::formats
