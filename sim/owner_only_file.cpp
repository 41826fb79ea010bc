/*
 * Draws random texts from an alphabet, and puts a secret on disk through a ".tmp" sibling that is
 * created empty, restricted, filled and only then renamed.
 */
#include "sim/owner_only_file.h"

#include <fstream>
#include <random>
#include <stdexcept>

namespace velmora::sim {

namespace fs = std::filesystem;

std::string random_text(std::string_view alphabet, int length)
{
    std::random_device device;
    // Both bounds are inclusive, hence the - 1; `alphabet` must not be empty.
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::string text;
    for (int i = 0; i < length; ++i) text += alphabet[pick(device)];
    return text;
}

void write_owner_only(const fs::path& file, const std::string& text)
{
    const auto fault = [&] { return std::runtime_error(file.string() + ": cannot be written"); };
    const fs::path temporary = file.string() + ".tmp";
    {
        std::ofstream create(temporary, std::ios::trunc);
        if (!create) throw fault();
    }
    fs::permissions(temporary, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    std::ofstream out(temporary, std::ios::trunc);
    out << text;
    if (!out.flush()) throw fault();
    out.close();
    // A failed write has thrown by now, leaving any earlier `file` as it was.
    fs::rename(temporary, file);
}

}  // namespace velmora::sim
