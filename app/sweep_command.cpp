#include "app/sweep_command.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "app/folder_lock.h"
#include "app/headless_session.h"
#include "app/interrupt.h"
#include "app/parallel_jobs.h"
#include "app/start_time.h"
#include "app/sweep_grid.h"
#include "app/sweep_table.h"
#include "execution/file_replace.h"

namespace velmora {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

constexpr std::uintmax_t MAX_GRID_BYTES = 1 << 20;
constexpr const char* DEFINITION_FILE = "sweep.json";

struct SweepOptions {
    std::string grid;
    std::vector<std::string> symbols;
    std::string from;
    std::string to;
    std::string split;
    std::uint64_t seed = 1;
    int jobs = 0;  // 0: the default
    std::string hosts;
    std::string remote_program;
    std::string out = "sweep";
    std::string rank = "total_profit";
    bool ascending = false;
};

SweepOptions sweep_options;

std::string read_grid_file(const std::filesystem::path& file)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    if (error) throw std::invalid_argument("--grid: cannot read " + file.string());
    if (size > MAX_GRID_BYTES) throw std::invalid_argument("--grid: " + file.string() + " is larger than 1 MiB");
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in) throw std::invalid_argument("--grid: cannot read " + file.string());
    return text.str();
}

// The program the hosts start: this very file unless --remote-program names another.
std::string program_path()
{
    const std::string path = sweep_options.remote_program.empty()
                                 ? std::filesystem::read_symlink("/proc/self/exe").string()
                                 : sweep_options.remote_program;
    if (path.find_first_of("\n\r") != std::string::npos)
        throw std::invalid_argument("--remote-program: a path with a line break");
    return path;
}

bool parallel_installed()
{
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty() && access((std::filesystem::path(dir) / "parallel").c_str(), X_OK) == 0) return true;
    return false;
}

// One span, or the in-sample and out-of-sample halves of a split.
struct Period {
    std::int64_t from;
    std::int64_t to;
};

std::vector<Period> periods()
{
    const std::int64_t from = parse_start_time(sweep_options.from), to = parse_start_time(sweep_options.to);
    if (to <= from) throw std::invalid_argument("--to must come after --from");
    if (sweep_options.split.empty()) return {{from, to}};
    const std::int64_t split = parse_start_time(sweep_options.split);
    if (split <= from || split >= to) throw std::invalid_argument("--split must come after --from and before --to");
    return {{from, split}, {split, to}};
}

// What the folder's passes were run for: a folder holding another sweep's
// results is refused rather than mixed in, and one it cannot read is kept.
void claim_folder(const std::filesystem::path& folder, const ordered_json& definition)
{
    const auto file = folder / DEFINITION_FILE;
    std::error_code error;
    if (std::filesystem::exists(file, error)) {
        std::ifstream in(file);
        const ordered_json stored = ordered_json::parse(in, nullptr, false);
        if (stored.is_discarded())
            throw std::invalid_argument(fmt::format("--out: cannot read {}; give another folder", file.string()));
        if (stored != definition)
            throw std::invalid_argument(fmt::format(
                "--out: {} holds another sweep (grid, symbols, span or seed); give another folder", folder.string()));
        return;
    }
    replace_file(file, definition.dump(2) + "\n");
}

// The summary a replay printed: its JSON object, whatever else the output holds.
std::optional<ordered_json> summary_of(const std::filesystem::path& output)
{
    std::ifstream in(output);
    std::ostringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    const auto first = s.find('{'), last = s.rfind('}');
    if (first == std::string::npos || last == std::string::npos || last < first) return std::nullopt;
    ordered_json summary = ordered_json::parse(s.substr(first, last - first + 1), nullptr, false);
    if (summary.is_discarded() || !summary.is_object()) return std::nullopt;
    return summary;
}

std::string last_line(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::string line, last;
    while (std::getline(in, line)) {
        // The replay's progress line is rewritten in place with carriage returns; ssh ends its lines with one.
        while (!line.empty() && line.back() == '\r') line.pop_back();
        line.erase(0, line.find_last_of('\r') + 1);  // npos + 1 is 0
        if (!line.empty()) last = line;
    }
    return last;
}

struct Progress {
    std::size_t done = 0;
    std::size_t failed = 0;
};

class Sweep {
public:
    Sweep(Grid grid, std::vector<Period> spans, std::filesystem::path folder)
        : grid_(std::move(grid)), spans_(std::move(spans)), folder_(std::move(folder))
    {
    }

    std::size_t passes() const { return pass_count(grid_); }

    // Job `seq` (from 1) is period (seq - 1) % spans of pass (seq - 1) / spans.
    std::vector<std::string> commands(const std::string& program) const
    {
        std::vector<std::string> lines;
        for (std::size_t pass = 0; pass < passes(); ++pass) {
            const auto extra = pass_arguments(grid_, pass_values(grid_, pass));
            for (const Period& span : spans_) {
                std::vector<std::string> args = {program,     "replay",
                                                 "--symbols", fmt::format("{}", fmt::join(sweep_options.symbols, ",")),
                                                 "--from",    utc_text(span.from),
                                                 "--to",      utc_text(span.to),
                                                 "--seed",    std::to_string(sweep_options.seed)};
                args.insert(args.end(), extra.begin(), extra.end());
                lines.push_back(shell_command(args));
            }
        }
        return lines;
    }

    Progress progress() const
    {
        const auto outcomes = read_job_log(folder_);
        Progress p;
        for (std::size_t pass = 0; pass < passes(); ++pass) {
            bool done = true, failed = false;
            for (std::size_t s = 0; s < spans_.size(); ++s) {
                const auto it = outcomes.find(seq(pass, s));
                done = done && it != outcomes.end() && it->second.succeeded();
                failed = failed || (it != outcomes.end() && !it->second.succeeded());
            }
            p.done += done;
            p.failed += failed;
        }
        return p;
    }

    // The finished passes, and a line for each replay that failed.
    std::vector<SweepRow> rows(std::vector<std::string>& failures) const
    {
        const auto outcomes = read_job_log(folder_);
        std::vector<SweepRow> rows;
        for (std::size_t pass = 0; pass < passes(); ++pass) {
            SweepRow row{pass + 1, pass_values(grid_, pass), {}};
            for (std::size_t s = 0; s < spans_.size(); ++s) {
                const std::size_t n = seq(pass, s);
                const auto it = outcomes.find(n);
                if (it == outcomes.end()) break;
                const auto summary = it->second.succeeded() ? summary_of(job_output(folder_, n)) : std::nullopt;
                if (!summary) {
                    failures.push_back(
                        fmt::format("pass {} failed (exit {}{}): {}", pass + 1, it->second.exit,
                                    it->second.signal ? fmt::format(", signal {}", it->second.signal) : "",
                                    last_line(job_errors(folder_, n))));
                    break;
                }
                row.summaries.push_back(*summary);
            }
            if (row.summaries.size() == spans_.size()) rows.push_back(std::move(row));
        }
        return rows;
    }

    const Grid& grid() const { return grid_; }

private:
    std::size_t seq(std::size_t pass, std::size_t span) const { return pass * spans_.size() + span + 1; }

    Grid grid_;
    std::vector<Period> spans_;
    std::filesystem::path folder_;
};

// The progress line, written again whenever its text changes.
class ProgressLine {
public:
    explicit ProgressLine(std::size_t passes) : passes_(passes) {}

    void show(const Progress& p, bool last)
    {
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start_);
        const std::string text =
            fmt::format("Sweep: {} of {} passes done, {} failed, {} s", p.done, passes_, p.failed, seconds.count());
        if (text != shown_ || last) std::cerr << '\r' << text << (last ? "\n" : "") << std::flush;
        shown_ = text;
    }

private:
    std::size_t passes_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::string shown_;
};

// Runs parallel until it ends, showing the progress; Ctrl+C or SIGTERM ends
// it with its replays, which leave no line in the job log and so run again
// at the next start. True unless interrupted.
bool run_jobs(const Sweep& sweep, const JobRunner& runner)
{
    ProgressLine line(sweep.passes());
    const pid_t pid = start_jobs(runner);
    bool stopping = false;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (interrupt_requested() && !stopping) {
            kill(pid, SIGTERM);
            stopping = true;
        }
        line.show(sweep.progress(), false);
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    line.show(sweep.progress(), true);
    return !stopping;
}

}  // namespace

CLI::App* add_sweep_command(CLI::App& app)
{
    CLI::App* sweep =
        app.add_subcommand("sweep", "Replay every combination of a grid of values, several at a time, and rank them");
    sweep->add_option("--grid", sweep_options.grid, "JSON file: name → list of values")->required();
    sweep->add_option("--symbols", sweep_options.symbols, "Symbols to trade")->delimiter(',')->required();
    sweep->add_option("--from", sweep_options.from, "Start, \"YYYY-MM-DD HH:MM:SS\" UTC")->required();
    sweep->add_option("--to", sweep_options.to, "End, \"YYYY-MM-DD HH:MM:SS\" UTC")->required();
    sweep->add_option("--split", sweep_options.split,
                      "\"YYYY-MM-DD HH:MM:SS\": replay each pass before it (in sample) and after it (out of sample)");
    sweep->add_option("--seed", sweep_options.seed, "Seed of the simulated market");
    sweep->add_option("--jobs", sweep_options.jobs, "Replays at a time, on each host with --hosts (default: the cores)")
        ->check(CLI::Range(1, 1000));
    auto* hosts =
        sweep->add_option("--hosts", sweep_options.hosts, "GNU parallel's ssh-login file: run the replays there");
    sweep
        ->add_option("--remote-program", sweep_options.remote_program,
                     "The program's path on the hosts (default: this program's path)")
        ->needs(hosts);
    sweep->add_option("--out", sweep_options.out, "Folder for sweep.csv, sweep.html and the replays' output")
        ->capture_default_str();
    sweep->add_option("--rank", sweep_options.rank, "Figure of summary.json to rank by")->capture_default_str();
    sweep->add_flag("--ascending", sweep_options.ascending, "Rank the lowest figure first (a drawdown)");
    return sweep;
}

namespace {

// Where the replays run and how many at a time.
JobRunner job_runner()
{
    JobRunner runner{std::filesystem::absolute(sweep_options.out), {}, {}};
    if (sweep_options.jobs > 0) runner.jobs = sweep_options.jobs;
    if (!sweep_options.hosts.empty()) {
        runner.hosts = std::filesystem::absolute(sweep_options.hosts);
        if (access(runner.hosts.c_str(), R_OK) != 0)
            throw std::invalid_argument("--hosts: cannot read " + sweep_options.hosts);
    } else if (!runner.jobs) {
        runner.jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    }
    return runner;
}

ordered_json definition_of(const Grid& grid, const std::vector<Period>& spans)
{
    ordered_json definition = {{"symbols", sweep_options.symbols}, {"from", utc_text(spans.front().from)},
                               {"to", utc_text(spans.back().to)},  {"split", nullptr},
                               {"seed", sweep_options.seed},       {"grid", ordered_json::object()}};
    if (spans.size() == 2) definition["split"] = utc_text(spans.back().from);
    for (const auto& p : grid) definition["grid"][p.name] = ordered_json::parse(json(p.values).dump());
    return definition;
}

// Writes sweep.csv and sweep.html of the finished passes; returns the page's heading.
std::string write_tables(const Sweep& sweep, const std::vector<Period>& spans, const std::filesystem::path& folder,
                         std::vector<std::string>& failures)
{
    const bool split = spans.size() == 2;
    const SweepTable table =
        make_sweep_table(sweep.grid(), split, sweep.rows(failures), sweep_options.rank, sweep_options.ascending);
    replace_file(folder / "sweep.csv", sweep_csv(table));
    const std::string heading =
        fmt::format("{} of {} passes on {}, {} to {} UTC{}, seed {}; ranked by {}{}", table.rows.size(), sweep.passes(),
                    fmt::join(sweep_options.symbols, ", "), utc_text(spans.front().from), utc_text(spans.back().to),
                    split ? ", split at " + utc_text(spans.back().from) : "", sweep_options.seed, sweep_options.rank,
                    split ? " in sample" : "");
    replace_file(folder / "sweep.html", sweep_html(table, heading));
    return heading;
}

}  // namespace

int run_sweep_command()
{
    stop_on_interrupt();
    require_known_symbols(sweep_options.symbols);
    const std::vector<Period> spans = periods();
    const JobRunner runner = job_runner();
    const Sweep sweep(parse_grid(read_grid_file(sweep_options.grid)), spans, runner.folder);
    if (!parallel_installed()) throw std::runtime_error("GNU parallel is missing: install Debian's package parallel");
    const std::string program = program_path();

    std::filesystem::create_directories(runner.folder);
    std::optional<FolderLock> lock;
    try {
        lock.emplace(runner.folder);
    } catch (const FolderInUse&) {
        throw std::invalid_argument(fmt::format("--out: {} is in use by another sweep", runner.folder.string()));
    }
    claim_folder(runner.folder, definition_of(sweep.grid(), spans));
    std::string commands;
    for (const auto& line : sweep.commands(program)) commands += line + "\n";
    replace_file(runner.folder / JOB_COMMANDS_FILE, commands);

    const Progress before = sweep.progress();
    std::cerr << fmt::format(
        "Sweep: {} passes of {} replay{}, {} done before, {}\n", sweep.passes(), spans.size(),
        spans.size() > 1 ? "s" : "", before.done,
        runner.hosts.empty() ? fmt::format("{} at a time", *runner.jobs) : "on the hosts of " + sweep_options.hosts);
    const bool whole = before.done == sweep.passes() || run_jobs(sweep, runner);

    std::vector<std::string> failures;
    const std::string heading = write_tables(sweep, spans, runner.folder, failures);
    for (const auto& line : failures) std::cerr << "Sweep: " << line << '\n';
    std::cout << heading << ": sweep.csv and sweep.html in " << runner.folder.string() << std::endl;
    if (!whole) return 130;
    if (!failures.empty() || sweep.progress().done < sweep.passes()) {
        if (failures.empty())
            std::cerr << "Sweep: parallel ended early: " << last_line(runner.folder / JOB_MESSAGES_FILE) << '\n';
        return 1;
    }
    return 0;
}

}  // namespace velmora
