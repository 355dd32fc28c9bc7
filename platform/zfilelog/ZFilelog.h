#pragma once

#include <functional>
#include <string>

#if defined(ZFILELOG_BUILDING)
#define ZFILELOG_API __attribute__((visibility("default")))
#else
#define ZFILELOG_API
#endif

#if !defined(ORV_EXPORT)
#define ORV_EXPORT __attribute__((visibility("default")))
#endif

// File logger. The three-argument put and sync live in the logging library;
// the two-argument put (fixed file "DebugMessage/Orvalis.log") and the
// assignment operators belong to the learning library.
//
// Contract of the logging library: put is safe from any number of threads,
// records of one thread stay in call order, after sync every earlier record
// is in its file, the file's folder is created when missing, and a record
// that cannot be written is dropped from the file without notice.
//
// A program that shows the records of its own process (a host echoing the
// errors of its run on standard error) sets a sink: it is handed every
// record put in this process after the file write was tried, with the errno
// why the file could not be opened or written (0 when it was). The sink runs
// under the logger's lock, in record order, from the putting thread; it must
// not log.
class ZFilelog {
public:
    using Sink = std::function<void(const std::string& file, const std::string& tag,
                                    const std::string& message, int error)>;

    // Replaces the sink; an empty one removes it.
    ZFILELOG_API static void setSink(Sink sink);

    ZFILELOG_API static void put(const std::string& file, const std::string& tag,
                                 const std::string& message);
    ZFILELOG_API static void sync();

    ORV_EXPORT static void put(const std::string& tag, const std::string& message);

    ORV_EXPORT ZFilelog& operator=(const ZFilelog& other);
    ORV_EXPORT ZFilelog& operator=(ZFilelog&& other);
};
