#include "app/parallel_jobs.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>

namespace velmora {

std::string shell_command(const std::vector<std::string>& args)
{
    std::string line;
    for (const auto& arg : args) {
        if (!line.empty()) line += ' ';
        line += '\'';
        for (const char c : arg) {
            if (c == '\'')
                line += "'\\''";
            else
                line += c;
        }
        line += '\'';
    }
    return line;
}

std::filesystem::path job_output(const std::filesystem::path& folder, std::size_t seq)
{
    return folder / "runs" / std::to_string(seq) / "stdout";
}

std::filesystem::path job_errors(const std::filesystem::path& folder, std::size_t seq)
{
    return folder / "runs" / std::to_string(seq) / "stderr";
}

// Lines of "Seq Host Starttime JobRuntime Send Receive Exitval Signal Command",
// tab-separated under a heading; a job run again after a failure has a later line.
std::map<std::size_t, JobOutcome> read_job_log(const std::filesystem::path& folder)
{
    std::map<std::size_t, JobOutcome> outcomes;
    std::ifstream in(folder / JOB_LOG_FILE);
    std::string line;
    while (std::getline(in, line)) {
        if (in.eof()) break;  // no newline yet: still being written, or cut short
        std::istringstream fields(line);
        std::size_t seq = 0;
        std::string host, start, runtime, sent, received;
        JobOutcome outcome;
        if (fields >> seq >> host >> start >> runtime >> sent >> received >> outcome.exit >> outcome.signal)
            outcomes[seq] = outcome;
    }
    return outcomes;
}

pid_t start_jobs(const JobRunner& runner)
{
    std::vector<std::string> args = {"parallel", "--will-cite", "--arg-file", JOB_COMMANDS_FILE, "--joblog",
                                     JOB_LOG_FILE, "--resume-failed",
                                     // {#} is the job's line: the folder names cannot be read as replacement strings
                                     "--results", "runs/{#}/"};
    if (runner.jobs) args.insert(args.end(), {"--jobs", std::to_string(*runner.jobs)});
    if (!runner.hosts.empty()) args.insert(args.end(), {"--sshloginfile", runner.hosts.string()});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    const std::string messages = (runner.folder / JOB_MESSAGES_FILE).string();
    const std::string folder = runner.folder.string();
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) throw std::system_error(errno, std::generic_category(), "cannot start parallel");
    if (pid > 0) return pid;
    // Only calls that are safe after a fork until exec.
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(127);  // the parent died before the line above
    const int null = open("/dev/null", O_WRONLY);
    const int log = open(messages.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (null < 0 || log < 0 || chdir(folder.c_str()) != 0) _exit(127);
    dup2(null, STDOUT_FILENO);
    dup2(log, STDERR_FILENO);
    execvp("parallel", argv.data());
    _exit(127);
}

}  // namespace velmora
