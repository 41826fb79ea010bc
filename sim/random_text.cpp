#include "sim/random_text.h"

#include <random>

namespace velmora::sim {

std::string random_text(std::string_view alphabet, int length)
{
    std::random_device device;
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::string text;
    for (int i = 0; i < length; ++i) text += alphabet[pick(device)];
    return text;
}

}  // namespace velmora::sim
