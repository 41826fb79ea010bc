#include "web/png_encoder.h"

#include <zlib.h>

#include <cstring>
#include <vector>

namespace velmora::web {
namespace {

void put_u32(std::string& out, std::uint32_t v)
{
    const char bytes[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    out.append(bytes, 4);
}

// One chunk: length, type, data and the CRC of type and data.
void put_chunk(std::string& out, const char* type, const unsigned char* data, std::size_t size)
{
    put_u32(out, static_cast<std::uint32_t>(size));
    const std::size_t start = out.size();
    out.append(type, 4);
    if (size) out.append(reinterpret_cast<const char*>(data), size);
    const auto* typed = reinterpret_cast<const Bytef*>(out.data() + start);
    put_u32(out, static_cast<std::uint32_t>(crc32(crc32(0, nullptr, 0), typed, static_cast<uInt>(4 + size))));
}

// Each row as filter type 2 ("Up": every byte less the one above it), which
// turns the plot's flat background and straight lines into zeros that
// deflate packs at its fastest.
std::vector<unsigned char> filtered_rows(const unsigned char* pixels, int width, int height, int stride)
{
    const std::size_t row_bytes = 1 + static_cast<std::size_t>(width) * 3;
    std::vector<unsigned char> rows(row_bytes * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        unsigned char* out = rows.data() + row_bytes * static_cast<std::size_t>(y);
        const unsigned char* row = pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
        const unsigned char* above = y > 0 ? row - stride : nullptr;
        *out++ = 2;
        for (int x = 0; x < width; ++x) {
            std::uint32_t p;
            std::uint32_t q = 0;
            std::memcpy(&p, row + 4u * x, 4);
            if (above) std::memcpy(&q, above + 4u * x, 4);
            *out++ = static_cast<unsigned char>((p >> 16) - (q >> 16));
            *out++ = static_cast<unsigned char>((p >> 8) - (q >> 8));
            *out++ = static_cast<unsigned char>(p - q);
        }
    }
    return rows;
}

bool deflate_fast(const std::vector<unsigned char>& in, std::vector<unsigned char>& out)
{
    z_stream z{};
    if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
    out.resize(deflateBound(&z, static_cast<uLong>(in.size())));
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return result == Z_STREAM_END;
}

}  // namespace

std::string encode_png_rgb(const unsigned char* pixels, int width, int height, int stride)
{
    if (!pixels || width <= 0 || height <= 0 || stride < width * 4) return {};
    std::vector<unsigned char> compressed;
    if (!deflate_fast(filtered_rows(pixels, width, height, stride), compressed)) return {};

    std::string png("\x89PNG\r\n\x1a\n", 8);
    unsigned char header[13] = {};
    for (int i = 0; i < 4; ++i) {
        header[i] = static_cast<unsigned char>(static_cast<std::uint32_t>(width) >> (24 - 8 * i));
        header[4 + i] = static_cast<unsigned char>(static_cast<std::uint32_t>(height) >> (24 - 8 * i));
    }
    header[8] = 8;  // bits per sample
    header[9] = 2;  // colour type: RGB
    put_chunk(png, "IHDR", header, sizeof header);
    put_chunk(png, "IDAT", compressed.data(), compressed.size());
    put_chunk(png, "IEND", nullptr, 0);
    return png;
}

}  // namespace velmora::web
