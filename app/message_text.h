// Text from files and the file system, made fit to show in a message.
#pragma once

#include <QString>
#include <string_view>

namespace starsim::desktop {

// The bytes of a message (which may quote a file's name or contents) as
// text: well-formed UTF-8 as the characters it encodes, and every byte that
// is not part of a well-formed sequence as an escape, "\xFF", so that the
// user sees which byte it was instead of a replacement character.
QString MessageText(std::string_view bytes);

}  // namespace starsim::desktop
