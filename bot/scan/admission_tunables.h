// Constants only entry admission reads.
#pragma once

namespace velmora {

// A symbol with a position open in the other direction gets no new entry.
inline constexpr bool BLOCK_OPPOSITE_POSITIONS = true;
// A symbol with a position open in the same direction gets no second burst.
inline constexpr bool STRICT_SINGLE_DIRECTION = true;
// A trade against the dominant trend needs at least this confluence unless
// momentum is stacked or price sits at a level.
inline constexpr double COUNTERTREND_MIN_CONFLUENCE = 0.65;

}  // namespace velmora
