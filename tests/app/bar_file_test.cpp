/*
 * Checks read_bar_file by writing small files to disk and reading them back. Accepted files are
 * compared column by column with a hand-built CandleSeries, refused ones by the exact message of
 * the std::runtime_error they raise. The same bars are fed in as comma-separated text and as
 * terminal exports, in UTF-8 and in both byte orders of UTF-16, so one expected series serves
 * several spellings. Messages are compared whole, so new wording in the reader has to be repeated
 * here.
 */
#include "app/bar_file.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace velmora {
namespace bar_file_test {

namespace fs = std::filesystem;

class BarFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder name joins the running test's name and the process id, so tests run in
        // parallel as separate processes don't overwrite or delete each other's files.
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::temp_directory_path() /
               (std::string("bar_file_test_") + info->name() + "_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string write(const std::string& name, const std::string& content) const
    {
        const fs::path path = dir_ / name;
        // Binary mode keeps CRLF, NUL and byte-order marks exactly as given. The temporary stream
        // is destroyed at the end of this statement, which flushes and closes the file before its
        // path goes to the reader.
        std::ofstream(path, std::ios::binary) << content;
        return path.string();
    }

    // The message read_bar_file fails with, or "" when it reads the file.
    static std::string failure(const std::string& path)
    {
        // Only std::runtime_error counts as a refusal; another kind of exception leaves this
        // function and fails the test that called it.
        try {
            read_bar_file(path);
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "";
    }

    fs::path dir_;
};

// Prices are compared exactly, without a tolerance: 1.102 and 1.10200 in a file have to become the
// same double as the literal in the expected series.
void expect_same(const CandleSeries& got, const CandleSeries& want)
{
    EXPECT_EQ(got.time, want.time);
    EXPECT_EQ(got.open, want.open);
    EXPECT_EQ(got.high, want.high);
    EXPECT_EQ(got.low, want.low);
    EXPECT_EQ(got.close, want.close);
    EXPECT_EQ(got.tick_volume, want.tick_volume);
    EXPECT_EQ(got.spread, want.spread);
    EXPECT_EQ(got.real_volume, want.real_volume);
}

// ASCII text as UTF-16 with its byte-order mark, as Windows tools save it;
// the mark takes the place of a UTF-8 one.
std::string utf16(std::string_view ascii, bool big_endian)
{
    // Left in, the three bytes of the UTF-8 mark would become three characters in front of the
    // header.
    if (ascii.starts_with("\xEF\xBB\xBF")) ascii.remove_prefix(3);
    std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
    // ASCII codes fit in the low byte of a UTF-16 unit, so the other byte is zero: t becomes 74 00
    // in little-endian order and 00 74 in big-endian.
    for (const char c : ascii) {
        out += big_endian ? '\0' : c;
        out += big_endian ? c : '\0';
    }
    return out;
}

// Two H1 bars, 2024-01-02 10:00 and 11:00 UTC.
CandleSeries two_hourly_bars()
{
    CandleSeries s;
    s.time = {1704189600, 1704193200};
    s.open = {1.10012, 1.10112};
    s.high = {1.10200, 1.10150};
    s.low = {1.09950, 1.10001};
    s.close = {1.10110, 1.10005};
    // Volumes and spread differ within each bar. The comma form puts spread before real volume and
    // the export puts it after, so columns taken by position would show up as swapped values.
    s.tick_volume = {1200, 980};
    s.spread = {7, 8};
    s.real_volume = {0, 15};
    return s;
}

TEST_F(BarFile, EveryFormGivesTheSameBars)
{
    const CandleSeries want = two_hourly_bars();
    struct Case {
        const char* why;
        std::string content;
    };
    // The second form gathers several liberties in one file: columns are found by name whatever
    // their case and order, the note column is skipped, fields may be quoted, and 8.0 is accepted
    // as a whole number for the spread.
    const Case cases[] = {
        {"comma form, epoch seconds",
         "time,open,high,low,close,tick_volume,spread,real_volume\n"
         "1704189600,1.10012,1.102,1.0995,1.1011,1200,7,0\n"
         "1704193200,1.10112,1.1015,1.10001,1.10005,980,8,15\n"},
        {"comma form, text times, own column order and case, an ignored column, CRLF, byte-order mark, blank line",
         "\xEF\xBB\xBF"
         "Close,Time,note,High,Low,Open,Spread,Tick_Volume,Real_Volume\r\n"
         "1.1011,2024-01-02 10:00:00,first,1.10200,1.09950,1.10012,7,1200,0\r\n"
         "\r\n"
         "\"1.10005\",\"2024-01-02 11:00:00\",,1.1015,1.10001,1.10112,8.0,980,15\r\n"},
        {"terminal export, HH:MM:SS",
         "<DATE>\t<TIME>\t<OPEN>\t<HIGH>\t<LOW>\t<CLOSE>\t<TICKVOL>\t<VOL>\t<SPREAD>\n"
         "2024.01.02\t10:00:00\t1.10012\t1.10200\t1.09950\t1.10110\t1200\t0\t7\n"
         "2024.01.02\t11:00:00\t1.10112\t1.10150\t1.10001\t1.10005\t980\t15\t8\n"},
        {"terminal export, HH:MM",
         "<DATE>\t<TIME>\t<OPEN>\t<HIGH>\t<LOW>\t<CLOSE>\t<TICKVOL>\t<VOL>\t<SPREAD>\r\n"
         "2024.01.02\t10:00\t1.10012\t1.10200\t1.09950\t1.10110\t1200\t0\t7\r\n"
         "2024.01.02\t11:00\t1.10112\t1.10150\t1.10001\t1.10005\t980\t15\t8\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        expect_same(read_bar_file(write("bars.txt", c.content)), want);
        for (const bool big_endian : {false, true}) {
            SCOPED_TRACE(big_endian ? "UTF-16 big-endian" : "UTF-16 little-endian");
            expect_same(read_bar_file(write("bars16.txt", utf16(c.content, big_endian))), want);
        }
    }
}

// An export without a time column puts its bars at midnight, and absent volume and spread columns
// read as zeros instead of being refused.
TEST_F(BarFile, DailyExportAndAbsentVolumes)
{
    CandleSeries want;
    want.time = {1704153600, 1704240000};  // 2024-01-02 and 2024-01-03, midnight UTC
    want.open = {2050.5, 2060};
    want.high = {2071.25, 2065};
    want.low = {2040, 2030.75};
    want.close = {2060, 2042.5};
    want.tick_volume = {0, 0};
    want.spread = {0, 0};
    want.real_volume = {0, 0};
    expect_same(read_bar_file(write("d1.txt",
                                    "<DATE>\t<OPEN>\t<HIGH>\t<LOW>\t<CLOSE>\n"
                                    "2024.01.02\t2050.5\t2071.25\t2040\t2060\n"
                                    "2024.01.03\t2060\t2065\t2030.75\t2042.5\n")),
                want);
    // The two rows write their time differently, one as text and one as epoch seconds, so the form
    // has to be recognised for each row and not once for the file.
    expect_same(read_bar_file(write("d1.csv",
                                    "time,open,high,low,close\n"
                                    "2024-01-02 00:00:00,2050.5,2071.25,2040,2060\n"
                                    "1704240000,2060,2065,2030.75,2042.5\n")),
                want);
}

TEST_F(BarFile, FaultsNameTheFileAndTheFirstBadLine)
{
    const std::string comma = "time,open,high,low,close\n";
    const std::string good = "1704189600,1.1,1.2,1.0,1.1\n";
    const std::string export_header = "<DATE>\t<TIME>\t<OPEN>\t<HIGH>\t<LOW>\t<CLOSE>\t<TICKVOL>\t<VOL>\t<SPREAD>\n";
    struct Case {
        const char* why;
        std::string content;
        std::string want;  // after "PATH:"
    };
    const Case cases[] = {
        {"empty file", "", "1: the file is empty: expected a header"},
        {"header only", comma + "\n", "1: no bars after the header"},
        {"missing column", "time,open,high,low\n1704189600,1,1,1\n", "1: missing column 'close'"},
        {"missing export column", "<DATE>\t<TIME>\t<OPEN>\t<HIGH>\t<LOW>\n2024.01.02\t10:00\t1\t1\t1\n",
         "1: missing column '<CLOSE>'"},
        {"column twice", "time,open,high,low,close,Close\n", "1: column 'close' appears twice"},
        {"non-numeric price", comma + good + "1704193200,1.1,1.2,abc,1.1\n", "3: low 'abc' is not a number"},
        {"price with trailing text", comma + "1704189600,1.1x,1.2,1.0,1.1\n", "2: open '1.1x' is not a number"},
        {"price not finite", comma + "1704189600,1.1,inf,1.0,1.1\n", "2: high 'inf' is not a finite number"},
        {"empty price", comma + "1704189600,1.1,1.2,1.0,\n", "2: close '' is not a number"},
        {"too few fields", comma + good + "1704193200,1.1,1.2,1.0\n", "3: expected 5 fields, found 4"},
        {"same time twice", comma + good + good,
         "3: time 2024-01-02 10:00:00 does not come after the previous bar's 2024-01-02 10:00:00"},
        {"time going back in an export",
         export_header + "2024.01.02\t11:00\t1\t1\t1\t1\t0\t0\t0\n" + "2024.01.02\t10:59\t1\t1\t1\t1\t0\t0\t0\n",
         "3: time 2024-01-02 10:59:00 does not come after the previous bar's 2024-01-02 11:00:00"},
        {"unreadable time", comma + "yesterday,1.1,1.2,1.0,1.1\n",
         "2: time 'yesterday' is neither epoch seconds nor YYYY-MM-DD HH:MM:SS"},
        {"time before 1970", comma + "-60,1.1,1.2,1.0,1.1\n", "2: time -60 is outside 1970 to 2099"},
        {"export date in the wrong form", export_header + "2024-01-02\t10:00\t1\t1\t1\t1\t0\t0\t0\n",
         "2: <DATE> '2024-01-02' is not YYYY.MM.DD"},
        {"export time in the wrong form", export_header + "2024.01.02\t10\t1\t1\t1\t1\t0\t0\t0\n",
         "2: <TIME> '10' is not HH:MM:SS or HH:MM"},
        {"no such day", export_header + "2024.02.30\t10:00\t1\t1\t1\t1\t0\t0\t0\n",
         "2: '2024-02-30 10:00:00' is not a valid date and time"},
        {"negative volume", export_header + "2024.01.02\t10:00\t1\t1\t1\t1\t-5\t0\t0\n",
         "2: <TICKVOL> '-5' is not a whole number of 0 or more"},
        {"fractional spread", comma.substr(0, comma.size() - 1) + ",spread\n" + "1704189600,1.1,1.2,1.0,1.1,2.5\n",
         "2: spread '2.5' is not a whole number of 0 or more"},
        {"control bytes are escaped and long fields cut",
         comma + "1704189600,\x1b[2J" + std::string(60, '9') + ",1,1,1\n",
         "2: open '\\x1b[2J" + std::string(36, '9') + "...' is not a number"},
    };
    using namespace std::string_literals;
    // An encoding fault belongs to the whole file and has no line number, so these cases bring
    // their own colon, while the loop over the other cases adds one.
    const std::string unsupported = ": unsupported text encoding";
    // The s suffix keeps the embedded NULs, where a plain literal would end at the first one. The
    // UTF-32 mark starts with the same two bytes, FF FE, as the little-endian UTF-16 one, so those
    // alone don't tell them apart. The last case is readable text with a bad row and so gets a
    // line number again.
    const Case encodings[] = {
        {"binary file", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s, unsupported},
        {"UTF-16 without a byte-order mark", "t\0i\0m\0e\0"s, unsupported},
        {"UTF-32", "\xFF\xFE\0\0t\0\0\0"s, unsupported},
        {"UTF-16 cut mid-character", utf16(comma + good, false) + "1", unsupported},
        {"UTF-16 with an unpaired surrogate", utf16(comma, false) + "\x00\xD8"s + utf16(good, false).substr(2),
         unsupported},
        {"UTF-16 with a bad row", utf16(comma + good + "1704193200,1.1,1.2,abc,1.1\n", true),
         ":3: low 'abc' is not a number"},
    };
    for (const Case& c : encodings) {
        SCOPED_TRACE(c.why);
        const std::string path = write("bad.csv", c.content);
        EXPECT_EQ(failure(path), path + c.want);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string path = write("bad.csv", c.content);
        const std::string message = failure(path);
        EXPECT_EQ(message, path + ":" + c.want);
        // The message has to stay on one line even when the field it quotes holds control bytes.
        EXPECT_EQ(message.find('\n'), std::string::npos);
    }
}

TEST_F(BarFile, UnreadableFiles)
{
    const std::string missing = (dir_ / "nope.csv").string();
    EXPECT_EQ(failure(missing), missing + ": cannot open the file");
    EXPECT_EQ(failure(dir_.string()), dir_.string() + ": is a folder, not a file of bars");
}

}  // namespace bar_file_test
}  // namespace velmora
