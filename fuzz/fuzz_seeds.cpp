// Writes seed inputs for fuzz_result_blob into the folder given: encoded
// stage results, an inspection result and result blobs.
#include "platform/offlinedata/PCBOfflineDataRef.h"
#include "learning/results/LearnResultSerializer.h"
#include "pipeline/records/OrvalisResult.h"
#include "learning/results/ResultBlob.h"
#include "learning/results/StageOneResult.h"
#include "learning/results/StageThreeResult.h"
#include "learning/results/StageTwoResult.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <vector>

namespace {

using S = LearnResultSerializer;

// Opening without append replaces a file of the same name, so a second run into the same folder
// renews the seeds.
void writeFile(const std::filesystem::path& file, const std::vector<unsigned char>& bytes) {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The selector byte of the harness, then the record's encoding.
template <class T>
void writeRecord(const std::filesystem::path& file, unsigned char selector, const T& value) {
    // The buffer is sized before anything is written, so serializedSize must agree with what
    // serialize writes for the same value.
    std::vector<unsigned char> bytes(1 + S::serializedSize(value));
    bytes[0] = selector;
    // serialize takes the cursor by reference and moves it, hence a named variable that starts
    // just behind the selector.
    unsigned char* cursor = bytes.data() + 1;
    S::serialize(cursor, value);
    writeFile(file, bytes);
}

// A blob's bytes after a selector that reads no record.
void writeBlob(const std::filesystem::path& file, const cv::Mat& blob) {
    // The harness takes the selector modulo 5 and has record cases for 0 to 3, so 4 goes straight
    // to the blob readers.
    std::vector<unsigned char> bytes{4};
    // total() counts elements, so this range covers the blob only when it is continuous with one
    // byte per element. The harness takes the side as the root of the byte count: a square blob of
    // side n adds n * n bytes and is read back at side n.
    bytes.insert(bytes.end(), blob.data, blob.data + blob.total());
    writeFile(file, bytes);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: fuzz_seeds FOLDER\n";
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    const PCBOfflineDataRef ref(3, "set", "set/results", "board", 4, nullptr);

    // The stage results are filled only in part, enough to put some content into lists, matrices
    // and flags; the other fields keep their defaults.
    StageOneResult one;
    one.up.members = {1, 2};
    one.down.members = {3};
    one.status = 2;
    StageTwoResult two;
    // The two histograms differ in length, 256 rows against 4, so the seed covers more than one
    // matrix size.
    two.panelStats.conHist = cv::Mat(256, 1, CV_32F, cv::Scalar(1));
    two.panelStats.lamHist = cv::Mat(4, 1, CV_32F, cv::Scalar(2));
    two.registrationPairs.has = true;
    two.registrationPairs.data = {PairedTarget(0, {1, 2}, {3, 4})};
    StageThreeResult three;
    three.boardCorner.found = true;
    OrvalisResult inspection;
    // One element at each level gives the seed nested defect records, where default lists would
    // hold none.
    inspection.windows.resize(1);
    inspection.windows[0].featureDefects.resize(1);
    inspection.windows[0].featureDefects[0].padDefects.resize(1);
    inspection.windows[0].featureDefects[0].padDefects[0].contours = {{{1, 2}}};
    inspection.placedLists.resize(1);
    inspection.placedLists[0].defects.resize(1);
    inspection.boardDefects.defects.resize(1);

    // The selectors 0 to 3 must match the cases of the harness's switch; a wrong number would hand
    // the bytes to the reader of another record type.
    writeRecord(dir / "stage1.rec", 0, one);
    writeRecord(dir / "stage2.rec", 1, two);
    writeRecord(dir / "stage3.rec", 2, three);
    writeRecord(dir / "inspection.rec", 3, inspection);
    writeBlob(dir / "stage1.blob", ResultBlob::encode(ref, one));
    writeBlob(dir / "stage2.blob", ResultBlob::encode(ref, two));
    writeBlob(dir / "stage3.blob", ResultBlob::encode(ref, three));
    return 0;
}
