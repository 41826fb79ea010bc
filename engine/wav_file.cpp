/*
 * Encodes samples as a WAV file in memory and puts the result on disk. The encoder appends header
 * fields in file order through a small byte writer, so the order of its calls is the file layout.
 * The disk step writes those bytes under a temporary name, then renames.
 */
#include "engine/wav_file.h"

#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

namespace velmora {
namespace {

class LittleEndianWriter {
public:
    explicit LittleEndianWriter(std::vector<std::uint8_t>& out) : out_(out) {}

    // The array's fifth character is the terminating zero, which is not written.
    void tag(const char (&four)[5]) { out_.insert(out_.end(), four, four + 4); }

    void u16(std::uint16_t v)
    {
        // Low byte first by arithmetic, so the result does not depend on the machine's byte order.
        out_.push_back(static_cast<std::uint8_t>(v & 0xff));
        out_.push_back(static_cast<std::uint8_t>(v >> 8));
    }

    void u32(std::uint32_t v)
    {
        u16(static_cast<std::uint16_t>(v & 0xffff));
        u16(static_cast<std::uint16_t>(v >> 16));
    }

private:
    std::vector<std::uint8_t>& out_;
};

}  // namespace

std::vector<std::uint8_t> encode_wav_pcm16_mono(std::span<const std::int16_t> samples, int sample_rate)
{
    constexpr std::uint16_t channels = 1;
    constexpr std::uint16_t bits = 16;
    constexpr std::uint16_t block_align = channels * bits / 8;
    const auto data_bytes = static_cast<std::uint32_t>(samples.size() * block_align);

    std::vector<std::uint8_t> out;
    out.reserve(WAV_HEADER_BYTES + data_bytes);
    LittleEndianWriter w(out);
    w.tag("RIFF");
    // For 1000 samples data_bytes is 2000, this field 2036 and the whole file 2044 bytes.
    w.u32(static_cast<std::uint32_t>(WAV_HEADER_BYTES - 8) + data_bytes);  // everything after this field
    w.tag("WAVE");
    w.tag("fmt ");
    w.u32(16);  // size of the PCM format block
    w.u16(1);   // PCM
    w.u16(channels);
    w.u32(static_cast<std::uint32_t>(sample_rate));
    w.u32(static_cast<std::uint32_t>(sample_rate) * block_align);  // bytes per second
    w.u16(block_align);
    w.u16(bits);
    w.tag("data");
    w.u32(data_bytes);
    // The cast keeps the two's complement bits: -2 becomes 0xfffe and is stored as fe ff.
    for (std::int16_t s : samples) w.u16(static_cast<std::uint16_t>(s));
    return out;
}

void write_wav_file(const std::filesystem::path& file, std::span<const std::int16_t> samples, int sample_rate)
{
    const std::vector<std::uint8_t> bytes = encode_wav_pcm16_mono(samples, sample_rate);
    std::filesystem::path temporary = file;
    // Same folder as the target, so the rename need not cross file systems.
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // Closed before the check, so a failure while flushing buffered bytes is caught too.
        out.close();
        if (!out) throw std::runtime_error("cannot write " + temporary.string());
    }
    std::error_code error;
    std::filesystem::rename(temporary, file, error);
    if (error) {
        // Reuses `error` only to keep remove from throwing; the rename failure is reported either
        // way.
        std::filesystem::remove(temporary, error);
        throw std::runtime_error("cannot write " + file.string());
    }
}

}  // namespace velmora
