#include "platform/zfilelog/ZFilelog.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// One open stream per file name; every write goes through one mutex so that
// records of concurrent callers never interleave.
class LogFiles {
public:
    void write(const std::string& file, const std::string& tag, const std::string& message,
               const std::string& line) {
        const std::string path = resolved(file);
        std::lock_guard<std::mutex> guard(mutex_);
        int error = 0;
        std::FILE* stream = open(path, error);
        if (stream != nullptr && std::fwrite(line.data(), 1, line.size(), stream) != line.size())
            error = errno != 0 ? errno : EIO;
        if (sink_) sink_(file, tag, message, error);
    }

    void setSink(ZFilelog::Sink sink) {
        std::lock_guard<std::mutex> guard(mutex_);
        sink_ = std::move(sink);
    }

    void flush() {
        std::lock_guard<std::mutex> guard(mutex_);
        for (auto& entry : files_) std::fflush(entry.second);
    }

private:
    // A relative name means the file below the current working directory,
    // also after the process changed it.
    static std::string resolved(const std::string& file) {
        if (file.empty() || file[0] == '/') return file;
        char cwd[4096];
        if (::getcwd(cwd, sizeof(cwd)) == nullptr) return file;
        return std::string(cwd) + "/" + file;
    }

    std::FILE* open(const std::string& file, int& error) {
        auto it = files_.find(file);
        if (it != files_.end()) return it->second;
        makeParents(file);
        std::FILE* stream = std::fopen(file.c_str(), "a");
        if (stream == nullptr) {
            error = errno;
            return nullptr;
        }
        files_[file] = stream;
        return stream;
    }

    static void makeParents(const std::string& file) {
        for (size_t pos = file.find('/', 1); pos != std::string::npos; pos = file.find('/', pos + 1)) {
            ::mkdir(file.substr(0, pos).c_str(), 0755);
        }
    }

    std::mutex mutex_;
    std::map<std::string, std::FILE*> files_;
    ZFilelog::Sink sink_;
};

// Never destroyed: destructors of other static objects may still log while
// the process ends. The C runtime flushes and closes the streams at exit.
LogFiles& logFiles() {
    static LogFiles* files = new LogFiles;
    return *files;
}

std::string timestamp() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    const long millis = static_cast<long>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[48];
    std::snprintf(text, sizeof(text), "%04d-%02d-%02d %02d:%02d:%02d.%03ld", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, millis);
    return text;
}

}  // namespace

void ZFilelog::put(const std::string& file, const std::string& tag, const std::string& message) {
    try {
        logFiles().write(file, tag, message, timestamp() + " [" + tag + "] " + message + "\n");
    } catch (...) {
        // A record that cannot be built or written is dropped.
    }
}

void ZFilelog::sync() { logFiles().flush(); }

void ZFilelog::setSink(Sink sink) { logFiles().setSink(std::move(sink)); }
