#pragma once
// Whether the processes a test waits on still get on: the processor time
// they used and the size of the files they write. A wait that follows it
// runs out only once nothing moved for its stall time, however slow a busy
// machine makes them. And a process held stopped until the test has done
// what it must do at that moment.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <poll.h>
#include <signal.h>
#include <sys/types.h>

class TPeerProgress {
public:
    TPeerProgress(const std::vector<pid_t>& pids, std::vector<std::string> files = {}, int stallMs = 10000)
        : files_(std::move(files)), stall_(std::chrono::milliseconds(stallMs))
    {
        for (pid_t pid : pids)
            if (pid > 0)
                pids_.push_back(pid);
        last_ = Sample();
        moved_ = std::chrono::steady_clock::now();
    }

    // False once nothing moved for the stall time.
    bool Moving()
    {
        const std::vector<long long> now = Sample();
        const auto at = std::chrono::steady_clock::now();
        if (now != last_) {
            last_ = now;
            moved_ = at;
        }
        return at - moved_ < stall_;
    }

private:
    // Each process's user and system ticks (-1 once it is gone), then each
    // file's size (-1 while it is missing).
    std::vector<long long> Sample() const
    {
        std::vector<long long> s;
        for (pid_t pid : pids_) {
            std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
            std::string text;
            std::getline(stat, text);
            long long ticks = -1;
            const size_t close = text.rfind(')');
            if (close != std::string::npos) {
                // After the name: state, then fields 4 to 13, then utime and stime.
                std::istringstream rest(text.substr(close + 2));
                std::string field;
                long long utime = 0, stime = 0;
                for (int i = 0; i < 11 && rest >> field; ++i) {
                }
                if (rest >> utime >> stime)
                    ticks = utime + stime;
            }
            s.push_back(ticks);
        }
        for (const std::string& f : files_) {
            std::error_code ec;
            const auto size = std::filesystem::file_size(f, ec);
            s.push_back(ec ? -1 : static_cast<long long>(size));
        }
        return s;
    }

    std::vector<pid_t> pids_;
    std::vector<std::string> files_;
    std::chrono::steady_clock::duration stall_;
    std::vector<long long> last_;
    std::chrono::steady_clock::time_point moved_;
};

// Stops the process (SIGSTOP) at once and lets it go on (SIGCONT) from a
// thread of its own once the condition holds, or once the processes that
// are to make it hold stalled. Its end waits for that.
// Whether the process is stopped (by a signal, or by itself).
inline bool ProcessStopped(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    const size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'T';
}

class THeldProcess {
public:
    THeldProcess(pid_t pid, std::function<bool()> until, const std::vector<pid_t>& makers)
        : pid_(pid)
    {
        ::kill(pid_, SIGSTOP);
        thread_ = std::thread([this, until = std::move(until), progress = TPeerProgress(makers)]() mutable {
            while (!until() && progress.Moving())
                ::poll(nullptr, 0, 2);
            ::kill(pid_, SIGCONT);
        });
    }
    ~THeldProcess()
    {
        thread_.join();
        ::kill(pid_, SIGCONT);
    }
    THeldProcess(const THeldProcess&) = delete;
    THeldProcess& operator=(const THeldProcess&) = delete;

private:
    pid_t pid_;
    std::thread thread_;
};
