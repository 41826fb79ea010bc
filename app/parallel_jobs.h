// GNU parallel runs a sweep's replays, here or over ssh on the machines of an
// ssh-login file: one command per line of a file, each job's output kept in
// a folder of its own, and a job log that lets a later start skip the jobs
// that finished.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

// The file names inside the folder the jobs run from.
inline constexpr const char* JOB_COMMANDS_FILE = "commands";
inline constexpr const char* JOB_LOG_FILE = "joblog";
inline constexpr const char* JOB_MESSAGES_FILE = "parallel.log";

// The arguments as one line of a POSIX shell, each in single quotes, so that
// no character of theirs is read by the shell.
std::string shell_command(const std::vector<std::string>& args);

// Where job `seq` (from 1, its line in the commands file) leaves its standard output and error.
std::filesystem::path job_output(const std::filesystem::path& folder, std::size_t seq);
std::filesystem::path job_errors(const std::filesystem::path& folder, std::size_t seq);

struct JobOutcome {
    int exit = 0;
    int signal = 0;
    bool succeeded() const { return exit == 0 && signal == 0; }
};

// The outcome of each job's latest run, by sequence number; a missing file
// has none, a line cut short by a kill is left out.
std::map<std::size_t, JobOutcome> read_job_log(const std::filesystem::path& folder);

struct JobRunner {
    std::filesystem::path folder;  // holds the commands file; the job log and outputs go here too
    std::optional<int> jobs;       // at a time (per machine with hosts); none: parallel's default
    std::filesystem::path hosts;   // ssh-login file; empty: this machine
};

// Starts parallel in a process group of its own (so that Ctrl+C reaches only
// this program, which ends it), ended by SIGTERM should this program die
// first. It runs the commands whose job log says they have not succeeded.
pid_t start_jobs(const JobRunner& runner);

}  // namespace velmora
