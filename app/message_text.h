// Text from files and the file system, made fit to show in a message.
#pragma once

#include <QString>
#include <string_view>

namespace starsim::desktop {

// The bytes of a message (which may quote a file's name or contents) as
// text: formats::ShowableText, every byte that is not part of well-formed
// UTF-8 written as an escape, "\xFF".
QString MessageText(std::string_view bytes);

}  // namespace starsim::desktop
