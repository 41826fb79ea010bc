// The text of a file as UTF-8, whichever of the encodings users' tools write
// it was saved in.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// UTF-8 passes through (its byte-order mark dropped); UTF-16 with a
// byte-order mark, little- or big-endian, as Windows tools save text, is
// converted. Nothing for other binary input: NUL bytes, a UTF-32 mark, or
// UTF-16 cut mid-character or with an unpaired surrogate.
std::optional<std::string> utf8_text(std::string_view bytes);

}  // namespace velmora
