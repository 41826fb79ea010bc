#include "web/png_encoder.h"

#include <zlib.h>

#include <cstring>
#include <memory>
#include <optional>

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

// Bytes left uninitialised until written: the two buffers of an image are
// each larger than the image itself, and zeroing them costs a tenth of it.
struct Buffer {
    explicit Buffer(std::size_t n) : data(std::make_unique_for_overwrite<unsigned char[]>(n)), size(n) {}
    std::unique_ptr<unsigned char[]> data;
    std::size_t size;
};

// Each row as filter type 2 ("Up": every byte less the one above it), which
// turns the plot's flat background and straight lines into zeros that
// deflate packs at its fastest.
Buffer filtered_rows(const unsigned char* pixels, int width, int height, int stride)
{
    const std::size_t row_bytes = 1 + static_cast<std::size_t>(width) * 3;
    Buffer rows(row_bytes * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        unsigned char* out = rows.data.get() + row_bytes * static_cast<std::size_t>(y);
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

// The zlib stream of `in`, or nothing when deflate fails.
std::optional<Buffer> deflate_fast(const Buffer& in)
{
    z_stream z{};
    if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return std::nullopt;
    Buffer out(deflateBound(&z, static_cast<uLong>(in.size)));
    z.next_in = in.data.get();
    z.avail_in = static_cast<uInt>(in.size);
    z.next_out = out.data.get();
    z.avail_out = static_cast<uInt>(out.size);
    const int result = deflate(&z, Z_FINISH);
    out.size = z.total_out;
    deflateEnd(&z);
    if (result != Z_STREAM_END) return std::nullopt;
    return out;
}

}  // namespace

std::string encode_png_rgb(const unsigned char* pixels, int width, int height, int stride)
{
    if (!pixels || width <= 0 || height <= 0 || stride < width * 4) return {};
    const auto compressed = deflate_fast(filtered_rows(pixels, width, height, stride));
    if (!compressed) return {};

    std::string png("\x89PNG\r\n\x1a\n", 8);
    unsigned char header[13] = {};
    for (int i = 0; i < 4; ++i) {
        header[i] = static_cast<unsigned char>(static_cast<std::uint32_t>(width) >> (24 - 8 * i));
        header[4 + i] = static_cast<unsigned char>(static_cast<std::uint32_t>(height) >> (24 - 8 * i));
    }
    header[8] = 8;  // bits per sample
    header[9] = 2;  // colour type: RGB
    put_chunk(png, "IHDR", header, sizeof header);
    put_chunk(png, "IDAT", compressed->data.get(), compressed->size);
    put_chunk(png, "IEND", nullptr, 0);
    return png;
}

}  // namespace velmora::web
