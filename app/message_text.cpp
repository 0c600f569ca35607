/*
 * Turns message bytes into a QString that any file name can be shown in.
 */
#include "app/message_text.h"

#include <string>

#include "formats/error.h"

namespace starsim::desktop {

QString MessageText(std::string_view bytes) { return QString::fromStdString(formats::ShowableText(bytes)); }

}  // namespace starsim::desktop
