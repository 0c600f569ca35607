// Base64 (RFC 4648, with padding), for the picture inside a snapshot.
#pragma once

#include <string>
#include <string_view>

namespace starsim::formats {

std::string EncodeBase64(std::string_view bytes);

// The decoder takes only what the encoder writes: no line breaks or spaces,
// padding only at the end, and unused bits zero, so one picture has exactly
// one text. Throws formats::Error, naming the value as `name`.
std::string DecodeBase64(std::string_view text, const std::string& name);

}  // namespace starsim::formats
