/*
 * Keeps each learning-stage result as one file in a folder, named by set name, station id and
 * stage tag. On the way in, put decodes the blob and takes the name and station from its header,
 * so the blob itself decides where it lands. On the way out, get builds the same name from its
 * arguments and returns the square matrix undecoded. A failed put reports through ErrorLine, while
 * a failed get just yields an empty matrix.
 */
#include "platform/offlinedata/ResultStore.h"

#include "platform/offlinedata/AtomicFile.h"
#include "platform/offlinedata/ErrorLine.h"
#include "platform/offlinedata/PCBOfflineDataRef.h"
#include "platform/offlinedata/StoreFolder.h"
#include "learning/results/ResultBlob.h"
#include "learning/results/StageOneResult.h"
#include "learning/results/StageThreeResult.h"
#include "learning/results/StageTwoResult.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

const char* const kTag = "ResultStore";
// Far above any real result (a blob side of 16384); guards against reading
// an unrelated huge file.
const std::uintmax_t kMaxBlobBytes = std::uintmax_t{1} << 28;

bool fail(const std::string& what, std::string* error) {
    ErrorLine::report(kTag, what, error);
    return false;
}

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// What a put killed before its rename leaves: a temporary of a stored name.
// Only the holder of the store may remove them; a put of its run is not
// under way while it takes the lock.
void removeLeftovers(const std::string& folder) {
    std::error_code ec;
    // Cleanup is best effort: a folder that cannot be listed ends the loop, while a failed removal
    // lands in `entry` and the loop goes on.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string target;
        std::error_code entry;
        if (AtomicFile::isTemporary(it->path().filename().string(), &target) && endsWith(target, ".blob") &&
            !fs::is_directory(it->symlink_status(entry)))
            fs::remove(it->path(), entry);
    }
}

// Reads the blob whole, so a malformed one is refused before anything is written.
bool readsBack(const cv::Mat& blob, int tag, PCBOfflineDataRef& head) {
    // The decoded result is dropped; what put needs afterwards is the verdict and `head`.
    switch (tag) {
        case ResultBlob::StageOne: {
            StageOneResult r;
            return ResultBlob::decode(blob, head, r);
        }
        case ResultBlob::StageTwo: {
            StageTwoResult r;
            return ResultBlob::decode(blob, head, r);
        }
        case ResultBlob::StageThree: {
            StageThreeResult r;
            return ResultBlob::decode(blob, head, r);
        }
        default:
            return false;
    }
}

}  // namespace

ResultStore::ResultStore(std::string folder) : folder_(std::move(folder)) {}

bool ResultStore::isSafeSetName(const std::string& setName) {
    // Refusing a leading dot covers "." and "..", and refusing separators below keeps the name a
    // single path component.
    if (setName.empty() || setName.size() > 200 || setName.front() == '.') return false;
    for (char c : setName)
        if (c == '/' || c == '\\' || c == '\0') return false;
    return true;
}

// put and get must agree on this name: tag 1, set "boardA", station 7 give "boardA.7.stage1.blob".
// removeLeftovers matches the ".blob" ending, so change both together.
std::string ResultStore::fileName(int tag, const std::string& setName, int stationId) const {
    return setName + "." + std::to_string(stationId) + ".stage" + std::to_string(tag) + ".blob";
}

bool ResultStore::put(const cv::Mat& blob, std::string* error) const {
    const int tag = ResultBlob::tagOf(blob);
    PCBOfflineDataRef head;
    // Runs first because `head` is filled only by decoding, and a refused blob must not even
    // create the folder.
    if (!readsBack(blob, tag, head)) return fail("not a stage result blob", error);
    if (!isSafeSetName(head.path3)) return fail("set name \"" + head.path3 + "\" would leave the result store", error);
    std::string problem;
    if (!StoreFolder::make(folder_, &problem)) return fail(problem, error);
    const fs::path target = fs::path(folder_) / fileName(tag, head.path3, head.id);
    // A view into a larger matrix has gaps between its rows; the clone packs them, since the write
    // below takes one unbroken run.
    const cv::Mat bytes = blob.isContinuous() ? blob : blob.clone();
    // The earlier blob stays until the new one is whole on the disk.
    if (!AtomicFile::replace(target.string(), bytes.data, bytes.total(), &problem))
        return fail("cannot write " + target.string() + " (" + problem + ")", error);
    return true;
}

ResultStoreLock ResultStore::lock(std::string* error) const {
    ResultStoreLock hold = ResultStoreLock::tryAcquire(folder_, error);
    // Without the lock, a temporary may belong to another holder's put that is still running.
    if (hold.held()) removeLeftovers(folder_);
    return hold;
}

cv::Mat ResultStore::get(int tag, const std::string& setName, int stationId) const {
    std::string problem;
    if (!isSafeSetName(setName) || !StoreFolder::check(folder_, &problem)) return cv::Mat();
    const fs::path file = fs::path(folder_) / fileName(tag, setName, stationId);
    std::error_code ec;
    // symlink_status does not follow links, so a link under this name counts as no result.
    if (!fs::is_regular_file(fs::symlink_status(file, ec))) return cv::Mat();
    const std::uintmax_t size = fs::file_size(file, ec);
    if (ec || size == 0 || size > kMaxBlobBytes) return cv::Mat();
    // The side is not stored but recovered from the size: 1048576 bytes give 1024, while 1000
    // bytes round to 32, whose square 1024 differs, so the file is refused.
    const int side = static_cast<int>(std::lround(std::sqrt(static_cast<double>(size))));
    if (static_cast<std::uintmax_t>(side) * static_cast<std::uintmax_t>(side) != size) return cv::Mat();
    cv::Mat blob(side, side, CV_8UC1);
    std::ifstream in(file, std::ios::binary);
    in.read(reinterpret_cast<char*>(blob.data), static_cast<std::streamsize>(size));
    // Catches a file that became shorter after its size was taken.
    if (!in || in.gcount() != static_cast<std::streamsize>(size)) return cv::Mat();
    return blob;
}
