#pragma once

// Runs the real host programs from tests: each child is started with
// posix_spawn, gets its own stdin, stdout and stderr, and is stopped by its
// own pid (SIGTERM, then SIGKILL if it does not go), never by name.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

inline std::string readText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct SpawnOptions {
    std::map<std::string, std::string> environment;  // added to or replacing the test's own
    bool stdinPipe = false;                           // otherwise /dev/null
    std::filesystem::path stdoutPath;                 // empty: /dev/null
    std::filesystem::path stderrPath;
    int stderrFd = -1;                                // e.g. a terminal, instead of stderrPath
};

class Process {
public:
    Process() = default;
    Process(const std::vector<std::string>& argv, const SpawnOptions& options = {}) { start(argv, options); }
    ~Process() { stop(); }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return childPid; }

    void start(const std::vector<std::string>& argv, const SpawnOptions& options)
    {
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('='));
            if (options.environment.count(name) == 0)
                env.push_back(entry);
        }
        for (const auto& [name, value] : options.environment)
            env.push_back(name + "=" + value);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        int pipeFds[2] = {-1, -1};
        if (options.stdinPipe) {
            if (pipe2(pipeFds, O_CLOEXEC) != 0)
                throw std::runtime_error("pipe failed");
            posix_spawn_file_actions_adddup2(&actions, pipeFds[0], 0);
        } else {
            posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        }
        const std::string out = options.stdoutPath.empty() ? "/dev/null" : options.stdoutPath.string();
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (options.stderrFd >= 0) {
            posix_spawn_file_actions_adddup2(&actions, options.stderrFd, 2);
        } else {
            const std::string err = options.stderrPath.empty() ? "/dev/null" : options.stderrPath.string();
            posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        }

        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);

        const int rc = posix_spawnp(&childPid, args[0], &actions, nullptr, args.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (options.stdinPipe) {
            close(pipeFds[0]);
            stdinFd = pipeFds[1];
        }
        if (rc != 0) {
            childPid = -1;
            throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
        }
    }

    // Writes to the child's standard input (when it has a pipe).
    bool send(const std::string& text)
    {
        if (stdinFd < 0)
            return false;
        // A child that has already gone must fail the test, not kill it.
        ::signal(SIGPIPE, SIG_IGN);
        return ::write(stdinFd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }
    void closeStdin()
    {
        if (stdinFd >= 0)
            close(stdinFd);
        stdinFd = -1;
    }

    bool running()
    {
        if (childPid <= 0)
            return false;
        int status = 0;
        const pid_t r = waitpid(childPid, &status, WNOHANG);
        if (r == childPid) {
            finish(status);
            return false;
        }
        return true;
    }

    // The exit status (128 + signal for a signalled child), or -1 if the
    // child is still running when the time is up.
    int wait(std::chrono::milliseconds timeout)
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (running()) {
            if (std::chrono::steady_clock::now() >= end)
                return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return exitStatus;
    }

    void signal(int sig)
    {
        if (running())
            kill(childPid, sig);
    }

    // Stops the child by its pid and reaps it.
    void stop()
    {
        closeStdin();
        if (!running())
            return;
        kill(childPid, SIGTERM);
        if (wait(std::chrono::seconds(5)) >= 0)
            return;
        kill(childPid, SIGKILL);
        int status = 0;
        if (waitpid(childPid, &status, 0) == childPid)
            finish(status);
    }

    int status() const { return exitStatus; }

private:
    pid_t childPid = -1;
    int stdinFd = -1;
    int exitStatus = -1;

    void finish(int status)
    {
        exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        childPid = -1;
    }
};

// The project's programs tell a wrong command line from work that failed
// by their exit status.
constexpr int kFailed = 1;
constexpr int kWrongCommandLine = 2;

struct RunResult {
    int status;
    std::string out;
    std::string err;
};

// Runs a program to its end (bounded by `timeout`) and returns what it said.
inline RunResult runProgram(const std::vector<std::string>& argv, const std::filesystem::path& scratch,
                            std::map<std::string, std::string> environment = {},
                            std::chrono::milliseconds timeout = std::chrono::seconds(60))
{
    static int counter = 0;
    const std::string stem = "run" + std::to_string(++counter);
    SpawnOptions options;
    options.environment = std::move(environment);
    options.stdoutPath = scratch / (stem + ".out");
    options.stderrPath = scratch / (stem + ".err");
    Process p(argv, options);
    const int status = p.wait(timeout);
    p.stop();
    RunResult result{status, readText(options.stdoutPath), readText(options.stderrPath)};
    std::filesystem::remove(options.stdoutPath);
    std::filesystem::remove(options.stderrPath);
    return result;
}

// A fresh folder for one test, removed with everything in it afterwards.
class ScratchFolder {
public:
    ScratchFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "rotary-test-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        folder = pattern;
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path& path() const { return folder; }
    std::filesystem::path operator/(const std::string& name) const { return folder / name; }

private:
    std::filesystem::path folder;
};
