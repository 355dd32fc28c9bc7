/*
 * Checks that stage results put into a result store come back unchanged through the offline-data
 * sets, and that the store refuses what does not belong in it. The fixture gives each test its own
 * folder and a handle whose name and id form the stored file names. Results are encoded to blobs,
 * put into the store and read back directly or through the accessors. Further tests plant files
 * and links by hand, limit the file size, or use threads and a second process to check
 * replacement, locking and clean-up. Putting needs no lock; taking the lock also clears left-over
 * temporaries.
 */
#include "platform/offlinedata/FolderLock.h"
#include "platform/offlinedata/PCBOfflineData2.h"
#include "platform/offlinedata/PCBOfflineDataImpl.h"
#include "platform/offlinedata/PCBOfflineDataRef.h"
#include "platform/offlinedata/ResultStore.h"
#include "learning/access/PCBLearnStageThreeOfflineDataAccessor.h"
#include "learning/access/PCBLearnStageTwoOfflineDataAccessor.h"
#include "learning/results/ResultBlob.h"
#include "learning/results/StageThreeResult.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

// A learn set's handle as the loader gives it (folder, store, name) and a
// fresh store folder per test.
class ResultStoreTest : public ::testing::Test {
protected:
    // Creates the set folder but not "results" below it, so tests that put first also show that
    // the store makes its own folder. Tests that plant files by hand have to create it themselves.
    void SetUp() override {
        fs::create_directories(root / "set");
        ref = PCBOfflineDataRef(3, (root / "set").string(), (root / "set" / "results").string(), "board-A", 4,
                                nullptr);
    }

    // The constructor takes the name first, then the set folder, then the store folder, which is
    // not the order of the handle's paths. A new object per call means that what it returns was
    // not remembered from an earlier read.
    PCBOfflineData2 openStore() const {
        return PCBOfflineData2(ref.path3.c_str(), ref.path1.c_str(), ref.path2.c_str());
    }
    // Spells out the file name on disk, for example board-A.3.stage1.blob for tag 1. It is built
    // here independently, so a change to the store's naming makes tests fail.
    std::string storedFile(int tag) const {
        return ref.path2 + "/" + ref.path3 + "." + std::to_string(ref.id) + ".stage" + std::to_string(tag) + ".blob";
    }

    // Must stay above root: members are initialized in the order of declaration, and root is taken
    // from this object.
    const TempFolder temp{"orvalis_store"};
    const fs::path root = temp.path();
    PCBOfflineDataRef ref;
};

// The fractions used here, such as 0.0625 and 190.25, are exact in binary, so the tests can
// compare them with == after a round trip.
StageOneResult stageOne() {
    StageOneResult r;
    r.up.members = {3, 4};
    r.up.alignStation = 3;
    r.status = 2;
    r.imageCols = 1500;
    r.refPixelSize = 0.0625;
    r.match.ref = {100, 200};
    r.match.online = {110.5f, 190.25f};
    return r;
}

StageTwoResult stageTwo() {
    StageTwoResult r;
    r.status = 2;
    r.colorMode = 2;
    r.grayLevels = {60, 200};
    // 256 floats take 1024 bytes, which alone lifts the encoded blob past the size that the
    // failed-write test needs for its larger case.
    r.panelStats.conHist = cv::Mat(256, 1, CV_32F, cv::Scalar(0.5));
    r.panelStats.histStats.conductorGL = 210;
    r.registrationPairs.has = true;
    r.registrationPairs.data = {PairedTarget(0, {1, 2}, {3, 4}), PairedTarget(1, {50, 60}, {70, 80})};
    return r;
}

void writeBytes(const std::string& file, const std::vector<unsigned char>& bytes) {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<unsigned char> bytesOf(const cv::Mat& blob) {
    // Pointer arithmetic over the data needs rows without gaps, hence the copy for a matrix that
    // is not continuous. total() counts elements, which equals bytes as blobs hold one byte each.
    // An empty matrix gives an empty vector.
    const cv::Mat bytes = blob.isContinuous() ? blob : blob.clone();
    return std::vector<unsigned char>(bytes.data, bytes.data + bytes.total());
}

// In a death-test child: files may not grow past 64 bytes, as on a full
// disk. Exits 0 when the put fails with the expected line.
[[noreturn]] void putOnAFullDisk(const ResultStore& store, const cv::Mat& blob, const std::string& expected) {
    // By default this signal kills a process that writes past its file-size limit. Ignored, it
    // lets the write call fail with an error, which is the path under test.
    std::signal(SIGXFSZ, SIG_IGN);
    // The hard limit is lowered too, and an ordinary process cannot raise it again, so this must
    // run only in a child that is about to end.
    const rlimit small{64, 64};
    ::setrlimit(RLIMIT_FSIZE, &small);
    std::string error;
    const bool stored = store.put(blob, &error);
    std::_Exit(!stored && error.rfind(expected, 0) == 0 ? 0 : 1);
}

// Copies total() bytes from the start of the data, so the blob must be continuous. The file is
// written directly, without the checks that put makes.
void copyBlobTo(const cv::Mat& blob, const std::string& file) {
    writeBytes(file, std::vector<unsigned char>(blob.data, blob.data + blob.total()));
}

}  // namespace

// Follows one result all the way: encode, store, load as a stage-two set, read through the
// accessor. The store folder does not exist when put is called.
TEST_F(ResultStoreTest, StoredStageOneResultComesBackInTheStageTwoSet) {
    const StageOneResult stored = stageOne();
    ASSERT_TRUE(ResultStore(ref.path2).put(ResultBlob::encode(ref, stored)));
    EXPECT_TRUE(fs::is_regular_file(storedFile(1)));

    PCBOfflineData2 store = openStore();
    PCBOfflineDataRef set = store.getOfflineData4LearnStageTwo(ref.id);
    ASSERT_TRUE(set.valid());
    EXPECT_EQ(set.kind, PCBOfflineDataRef::StageTwoSet);
    EXPECT_EQ(set.id, 3);
    EXPECT_EQ(set.path1, ref.path1);
    EXPECT_EQ(set.path3, ref.path3);
    PCBLearnStageTwoOfflineDataAccessor accessor(set);
    ASSERT_TRUE(accessor.valid());
    const StageOneResult* read = accessor.getStageOneResult();
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->status, 2);
    EXPECT_EQ(read->up.members, stored.up.members);
    EXPECT_EQ(read->up.alignStation, 3);
    EXPECT_EQ(read->imageCols, 1500);
    EXPECT_EQ(read->refPixelSize, 0.0625);
    EXPECT_EQ(read->match.online, stored.match.online);
    // Encoding what came back gives the stored blob again.
    EXPECT_EQ(cv::norm(ResultBlob::encode(ref, *read), ResultBlob::encode(ref, stored), cv::NORM_INF), 0);
}

TEST_F(ResultStoreTest, StoredResultsComeBackInTheStageThreeSet) {
    const ResultStore results(ref.path2);
    ASSERT_TRUE(results.put(ResultBlob::encode(ref, stageOne())));
    // A stage-three set needs the results of both earlier stages; with stage one alone the handle
    // stays empty.
    EXPECT_FALSE(openStore().getOfflineData4LearnStageThree(ref.id).valid()) << "stage two not stored yet";
    const StageTwoResult stored = stageTwo();
    ASSERT_TRUE(results.put(ResultBlob::encode(ref, stored)));
    PCBOfflineDataRef set = openStore().getOfflineData4LearnStageThree(ref.id);
    ASSERT_TRUE(set.valid());
    EXPECT_EQ(set.kind, PCBOfflineDataRef::StageThreeSet);
    PCBLearnStageThreeOfflineDataAccessor accessor(set);
    ASSERT_TRUE(accessor.valid());
    EXPECT_EQ(accessor.getStageOneResult()->imageCols, 1500);
    const StageTwoResult* read = accessor.getStageTwoResult();
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->colorMode, 2);
    EXPECT_EQ(read->grayLevels.high, 200.0);
    EXPECT_EQ(read->panelStats.histStats.conductorGL, 210);
    EXPECT_EQ(cv::norm(read->panelStats.conHist, stored.panelStats.conHist, cv::NORM_INF), 0);
    ASSERT_TRUE(read->registrationPairs.has);
    ASSERT_EQ(read->registrationPairs.data.size(), 2u);
    EXPECT_EQ(read->registrationPairs.data[1].onlinePt, cv::Point2f(50, 60));
    // Comparing the encoded blobs covers the fields that the single checks above leave out, as far
    // as they are encoded.
    EXPECT_EQ(cv::norm(ResultBlob::encode(ref, *read), ResultBlob::encode(ref, stored), cv::NORM_INF), 0);
    // A later put replaces the kept result.
    StageTwoResult again = stored;
    again.colorMode = 1;
    ASSERT_TRUE(results.put(ResultBlob::encode(ref, again)));
    const PCBOfflineDataRef secondSet = openStore().getOfflineData4LearnStageThree(ref.id);
    PCBLearnStageThreeOfflineDataAccessor second(secondSet);
    EXPECT_EQ(second.getStageTwoResult()->colorMode, 1);
}

// The store folder itself is absent here, and that too must read as nothing stored.
TEST_F(ResultStoreTest, NothingStoredGivesAnEmptyHandle) {
    EXPECT_FALSE(openStore().getOfflineData4LearnStageTwo(ref.id).valid());
    EXPECT_FALSE(openStore().getOfflineData4LearnStageThree(ref.id).valid());
}

TEST_F(ResultStoreTest, MismatchedOrMalformedBlobsGiveAnEmptyHandle) {
    fs::create_directories(ref.path2);
    // Each variant differs from the fixture's handle in one field, so each shows that this field
    // is checked on its own. The blob is saved under the file name of the unchanged handle, so the
    // mismatch is only in its content.
    PCBOfflineDataRef otherStation = ref;
    otherStation.id = 4;
    PCBOfflineDataRef otherFolder = ref;
    otherFolder.path1 = ref.path1 + "-copy";
    PCBOfflineDataRef otherName = ref;
    otherName.path3 = "board-B";
    cv::Mat truncated = ResultBlob::encode(ref, stageOne());
    // The encoded data is padded with zeros up to a full square, and the last byte belongs to that
    // padding. A value there must make the blob unreadable.
    truncated.at<unsigned char>(truncated.rows - 1, truncated.cols - 1) = 9;  // trailing byte not zero
    const struct {
        const char* what;
        cv::Mat blob;
    } cases[] = {
        {"another station", ResultBlob::encode(otherStation, stageOne())},
        {"another folder", ResultBlob::encode(otherFolder, stageOne())},
        {"another name", ResultBlob::encode(otherName, stageOne())},
        {"another stage", ResultBlob::encode(ref, StageThreeResult())},
        {"a dirty tail", truncated},
        {"zeros", cv::Mat::zeros(12, 12, CV_8UC1)},
    };
    for (const auto& c : cases) {
        // Overwrites the same stored file in each round, so a case never sees what the one before
        // it left.
        copyBlobTo(c.blob, storedFile(1));
        EXPECT_FALSE(openStore().getOfflineData4LearnStageTwo(ref.id).valid()) << c.what;
    }
    // 170 lies between 13 x 13 = 169 and 14 x 14 = 196, so these bytes cannot be arranged as a
    // square blob.
    writeBytes(storedFile(1), std::vector<unsigned char>(170, 0));  // not a square
    EXPECT_FALSE(openStore().getOfflineData4LearnStageTwo(ref.id).valid());
    writeBytes(storedFile(1), {});
    EXPECT_FALSE(openStore().getOfflineData4LearnStageTwo(ref.id).valid());
}

TEST_F(ResultStoreTest, SetNamesThatWouldLeaveTheStoreAreRefused) {
    const ResultStore results(ref.path2);
    for (const char* name : {"../escape", "a/b", "..", ".hidden", "", "x\\y", "/abs"}) {
        PCBOfflineDataRef bad = ref;
        bad.path3 = name;
        std::string error;
        // For put the name comes from inside the blob, while get below is handed it directly; both
        // ways in have to refuse it.
        EXPECT_FALSE(results.put(ResultBlob::encode(bad, stageOne()), &error)) << name;
        EXPECT_EQ(error.rfind("error: ", 0), 0u) << name;
        EXPECT_FALSE(ResultStore::isSafeSetName(name)) << name;
        EXPECT_TRUE(results.get(1, name, ref.id).empty()) << name;
    }
    // From the store folder set/results, "../escape" would end up in the set folder. The next
    // check looks one level higher.
    EXPECT_FALSE(fs::exists(root / "set" / "escape.3.stage1.blob"));
    EXPECT_FALSE(fs::exists(root / "escape.3.stage1.blob"));
    // Spaces and inner dots are allowed; the rule is not limited to letters and digits.
    EXPECT_TRUE(ResultStore::isSafeSetName("board A.v2"));
}

TEST_F(ResultStoreTest, NonBlobsAreRefused) {
    const ResultStore results(ref.path2);
    std::string error;
    EXPECT_FALSE(results.put(cv::Mat(), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(results.put(cv::Mat::zeros(13, 13, CV_8UC1)));
    cv::Mat blob = ResultBlob::encode(ref, stageOne());
    // The first byte of a blob holds its stage. The rest is still a proper encoding, so the
    // refusal comes from this byte.
    blob.at<unsigned char>(0, 0) = 9;  // unknown stage tag
    EXPECT_FALSE(results.put(blob));
    // Passes when the store folder was never made or was made and left empty; a stray temporary
    // would fail it.
    EXPECT_FALSE(fs::exists(ref.path2) && !fs::is_empty(ref.path2));
}

TEST_F(ResultStoreTest, ALinkInPlaceOfAStoredFileIsNotFollowed) {
    const cv::Mat blob = ResultBlob::encode(ref, stageOne());
    fs::create_directories(ref.path2);
    // The link's target is a blob that would be accepted as a regular file, so the empty handle
    // below can come only from the link.
    copyBlobTo(blob, (root / "outside.blob").string());
    fs::create_symlink(root / "outside.blob", storedFile(1));
    EXPECT_FALSE(openStore().getOfflineData4LearnStageTwo(ref.id).valid());
    // Storing replaces the link itself and leaves its target alone.
    StageOneResult changed = stageOne();
    // A different value tells the new blob from the old one, so the checks below can see which
    // file was changed and which was read.
    changed.imageCols = 1;
    ASSERT_TRUE(ResultStore(ref.path2).put(ResultBlob::encode(ref, changed)));
    EXPECT_FALSE(fs::is_symlink(storedFile(1)));
    std::ifstream outside(root / "outside.blob", std::ios::binary);
    std::vector<unsigned char> kept((std::istreambuf_iterator<char>(outside)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, std::vector<unsigned char>(blob.data, blob.data + blob.total()));
    const PCBOfflineDataRef set = openStore().getOfflineData4LearnStageTwo(ref.id);
    PCBLearnStageTwoOfflineDataAccessor accessor(set);
    ASSERT_TRUE(accessor.valid());
    EXPECT_EQ(accessor.getStageOneResult()->imageCols, 1);
}

// What puts killed before their rename leave: a whole blob and a link under
// temporary names. Neither is read as a stored result, a put does not write
// through the link, and the next run's hold removes both, and nothing else.
TEST_F(ResultStoreTest, LeftOverTemporariesAreNeitherReadNorKeptOnceTheStoreIsTaken) {
    fs::create_directories(ref.path2);
    const fs::path store(ref.path2);
    const std::string one = fs::path(storedFile(1)).filename().string();
    const std::string two = fs::path(storedFile(2)).filename().string();
    // A temporary is named with a dot, the stored file's name, another dot and six characters.
    // This one holds a complete, valid blob, so it would be readable if the store looked at it.
    copyBlobTo(ResultBlob::encode(ref, stageOne()), (store / ("." + one + ".Ab3xQ9")).string());
    writeBytes((root / "outside.txt").string(), {'k', 'e', 'e', 'p'});
    fs::create_symlink(root / "outside.txt", store / ("." + two + ".Zz0aB1"));
    // Not temporaries of stored names: a host's own files stay.
    writeBytes((store / "notes.txt").string(), {'n'});
    writeBytes((store / ".hidden").string(), {'h'});
    // Has the leading dot and the six-character ending, but what lies between is not the name of a
    // stored file, so the clean-up must leave it.
    writeBytes((store / ".notes.txt.Ab3xQ9").string(), {'t'});

    const ResultStore results(ref.path2);
    EXPECT_TRUE(results.get(1, ref.path3, ref.id).empty());
    EXPECT_FALSE(openStore().getOfflineData4LearnStageTwo(ref.id).valid());
    // Stage two is stored while a link with a stage-two temporary name is in place, so put has to
    // pick a name of its own instead of writing to that one.
    ASSERT_TRUE(results.put(ResultBlob::encode(ref, stageTwo())));

    // Taking the lock is what triggers the clean-up. It also creates .lock, which is why that file
    // is in the expected list below.
    const ResultStoreLock hold = results.lock();
    ASSERT_TRUE(hold.held());
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(store)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".hidden", ".lock", ".notes.txt.Ab3xQ9", two, "notes.txt"}));
    std::ifstream outside(root / "outside.txt", std::ios::binary);
    const std::vector<unsigned char> kept((std::istreambuf_iterator<char>(outside)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, (std::vector<unsigned char>{'k', 'e', 'e', 'p'}));
}

// Stored files are made as any new file: 0666 less the umask.
TEST_F(ResultStoreTest, StoredFilesFollowTheUmask) {
    const ResultStore results(ref.path2);
    const struct {
        mode_t umask;
        fs::perms expected;
    } cases[] = {
        {022, fs::perms(0644)},
        {077, fs::perms(0600)},
        {002, fs::perms(0664)},
    };
    // The umask belongs to the whole process, and reading it means setting it, hence the value
    // passed here. It is put back in each round before the asserts, which may leave the test
    // early.
    const mode_t saved = ::umask(022);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.umask);
        ::umask(c.umask);
        // Starts over with no folder, so that both the blob and the lock file are created under
        // this round's umask. An existing lock file would keep its old permissions.
        fs::remove_all(ref.path2);
        const bool stored = results.put(ResultBlob::encode(ref, stageOne()));
        const ResultStoreLock hold = results.lock();
        ::umask(saved);
        ASSERT_TRUE(stored);
        ASSERT_TRUE(hold.held());
        // For example 0666 less 022 is 0644, and 0666 less 077 is 0600. The lock file has to
        // follow the same rule as the blob.
        EXPECT_EQ(fs::status(storedFile(1)).permissions() & fs::perms::all, c.expected);
        EXPECT_EQ(fs::status(fs::path(ref.path2) / ".lock").permissions() & fs::perms::all, c.expected);
    }
}

// A full disk: every write past a few bytes fails. The store says so and
// keeps the earlier blob whole; no temporary is left behind. A small blob
// and one past a typical write buffer, so a writer that buffers cannot hide
// the failure.
TEST_F(ResultStoreTest, AFailedWriteKeepsTheEarlierBlob) {
    const ResultStore results(ref.path2);
    StageOneResult changedOne = stageOne();
    changedOne.imageCols = 1;
    StageTwoResult changedTwo = stageTwo();
    changedTwo.colorMode = 1;
    const struct {
        int tag;
        cv::Mat earlier, later;
    } cases[] = {
        {1, ResultBlob::encode(ref, stageOne()), ResultBlob::encode(ref, changedOne)},
        {2, ResultBlob::encode(ref, stageTwo()), ResultBlob::encode(ref, changedTwo)},
    };
    // Guards the set-up: if the encoding changes size, the two cases may no longer lie on either
    // side of a small write buffer, and the test would prove less than it seems to.
    ASSERT_LT(cases[0].later.total(), 1024u);
    ASSERT_GT(cases[1].later.total(), 1024u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        ASSERT_TRUE(results.put(c.earlier));
        ASSERT_GT(c.later.total(), 64u);
        // The size limit is set in the child process only, so the parent can go on storing and
        // reading normally.
        EXPECT_EXIT(putOnAFullDisk(results, c.later, "error: cannot write " + storedFile(c.tag)),
                    ::testing::ExitedWithCode(0), "");
        // Read in the parent after the child has ended: the failed put must not have touched the
        // stored file, not even in part.
        EXPECT_EQ(bytesOf(results.get(c.tag, ref.path3, ref.id)), bytesOf(c.earlier));
    }
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(ref.path2)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    // There is no .lock in this list, because put does not take the lock.
    EXPECT_EQ(names, (std::vector<std::string>{fs::path(storedFile(1)).filename().string(),
                                               fs::path(storedFile(2)).filename().string()}));
}

// Puts of one stage from two threads at once: each writes its own
// temporary, so none fails and the kept file is always one whole blob.
TEST_F(ResultStoreTest, PutsSideBySideNeverFailOrMix) {
    const ResultStore results(ref.path2);
    StageTwoResult other = stageTwo();
    other.colorMode = 1;
    // The second blob differs in its histogram as well, so a file stitched together from both
    // would match neither.
    other.panelStats.conHist = cv::Mat(256, 1, CV_32F, cv::Scalar(0.25));
    const cv::Mat blobs[] = {ResultBlob::encode(ref, stageTwo()), ResultBlob::encode(ref, other)};
    std::atomic<int> failures{0};
    std::atomic<int> mixed{0};
    std::vector<std::thread> writers;
    for (int w = 0; w < 2; ++w) {
        writers.emplace_back([&, w] {
            for (int i = 0; i < 100; ++i) {
                failures += !results.put(blobs[w]);
                // May return the other thread's blob, which is fine. An empty result, from a
                // moment when no file was there, matches neither blob and is counted as mixed.
                const std::vector<unsigned char> kept = bytesOf(results.get(2, ref.path3, ref.id));
                mixed += kept != bytesOf(blobs[0]) && kept != bytesOf(blobs[1]);
            }
        });
    }
    for (std::thread& t : writers) t.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(mixed, 0);
    int files = 0;
    for (const auto& e : fs::directory_iterator(ref.path2)) files += e.is_regular_file();
    EXPECT_EQ(files, 1) << "a temporary was left behind";
}

// The store folder itself as a link: nothing is written through it and
// nothing is read from it.
TEST_F(ResultStoreTest, AStoreFolderThatIsALinkIsRefused) {
    const fs::path elsewhere = root / "elsewhere";
    fs::create_directories(elsewhere);
    const std::string planted = (elsewhere / fs::path(storedFile(1)).filename()).string();
    // A valid blob is waiting behind the link under the right name, so an empty result means that
    // the link was refused and not that nothing was found.
    copyBlobTo(ResultBlob::encode(ref, stageOne()), planted);
    fs::create_symlink(elsewhere, ref.path2);
    const ResultStore results(ref.path2);
    std::string error;
    StageOneResult changed = stageOne();
    changed.imageCols = 1;
    EXPECT_FALSE(results.put(ResultBlob::encode(ref, changed), &error));
    EXPECT_EQ(error, "error: result store " + ref.path2 + " is a link");
    EXPECT_TRUE(results.get(1, ref.path3, ref.id).empty());
    EXPECT_FALSE(openStore().getOfflineData4LearnStageTwo(ref.id).valid());
    const ResultStoreLock hold = results.lock(&error);
    // Not held and not in use together mean that the lock could not be taken at all, as opposed to
    // someone else having it.
    EXPECT_FALSE(hold.held());
    EXPECT_FALSE(hold.inUse());
    EXPECT_EQ(error, "error: result store " + ref.path2 + " is a link");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(elsewhere)) names.push_back(e.path().filename().string());
    // The planted file must be alone: neither a lock file, a temporary nor a second blob may have
    // passed through the link.
    EXPECT_EQ(names, std::vector<std::string>{fs::path(planted).filename().string()});
}

TEST_F(ResultStoreTest, OneHolderAtATime) {
    const ResultStore results(ref.path2);
    std::string error;
    ResultStoreLock first = results.lock(&error);
    ASSERT_TRUE(first.held()) << error;
    EXPECT_TRUE(error.empty());
    {
        // The hold is refused even within the same process and thread. The error string was empty
        // before, so the message comes from this attempt.
        const ResultStoreLock second = results.lock(&error);
        EXPECT_FALSE(second.held());
        EXPECT_TRUE(second.inUse());
        EXPECT_EQ(error, "error: result store " + ref.path2 + " is in use");
    }
    // Moving the hold keeps it; only its end frees the store.
    ResultStoreLock moved = std::move(first);
    // The moved-from object must report that it holds nothing, or its end would free a store that
    // now belongs to the other object.
    EXPECT_FALSE(first.held());
    EXPECT_TRUE(moved.held());
    EXPECT_FALSE(results.lock().held());
    // Assigning an empty hold ends the old one at once, without waiting for the end of the scope.
    moved = ResultStoreLock();
    // This hold is a temporary and ends with the statement, which is why the next lock can
    // succeed.
    EXPECT_TRUE(results.lock().held());
    // Storing needs no hold: a put beside a holder still succeeds.
    const ResultStoreLock again = results.lock();
    EXPECT_TRUE(results.put(ResultBlob::encode(ref, stageOne())));
}

// A holder that is killed frees the store: the lock ends with its process.
TEST_F(ResultStoreTest, AKilledHolderFreesTheStore) {
    const ResultStore results(ref.path2);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    // A separate process is needed because the point is what the system does when the holder gets
    // no chance to run its destructors.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const ResultStoreLock hold = results.lock();
        // The byte is sent after the lock attempt, so the parent's read doubles as the signal that
        // the child is ready; no sleep is needed.
        const char held = hold.held() ? 'y' : 'n';
        (void)!::write(ready[1], &held, 1);
        // Keeps the hold until the process is killed. The loop is there because pause returns
        // after a handled signal.
        for (;;) ::pause();
    }
    char held = 0;
    ASSERT_EQ(::read(ready[0], &held, 1), 1);
    EXPECT_EQ(held, 'y');
    EXPECT_TRUE(results.lock().inUse());
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    // The parent has waited for the child before this, so the process has surely ended; kill alone
    // only sends the signal.
    EXPECT_TRUE(results.lock().held());
}

TEST_F(ResultStoreTest, ALinkInPlaceOfTheLockFileIsNotFollowed) {
    fs::create_directories(ref.path2);
    // The target does not exist on purpose: an open that followed the link and created the file
    // would make it, and the last check would notice.
    const fs::path target = root / "not-made";
    fs::create_symlink(target, fs::path(ref.path2) / ".lock");
    std::string error;
    EXPECT_FALSE(ResultStore(ref.path2).lock(&error).held());
    // ELOOP is what the system reports when a file is opened without following links and its last
    // part is a link.
    EXPECT_EQ(error, "error: cannot open the lock file " + ref.path2 + "/.lock (" + std::strerror(ELOOP) + ")");
    EXPECT_FALSE(fs::exists(target));
}

// A store that is not a folder, or cannot be made, says why in the system's words.
TEST_F(ResultStoreTest, AStoreThatCannotBeAFolderSaysWhy) {
    // A regular file where a folder is needed serves both cases: first as the store itself, then
    // as the parent below which the store would have to be made. The system's reason is ENOTDIR
    // each time, but the message before it differs.
    writeBytes((root / "plain").string(), {'x'});
    const struct {
        std::string folder;
        std::string expected;
    } cases[] = {
        {(root / "plain").string(), "error: result store " + (root / "plain").string() + " is not a folder (" +
                                        std::strerror(ENOTDIR) + ")"},
        {(root / "plain" / "results").string(), "error: cannot create the result store " +
                                                    (root / "plain" / "results").string() + " (" +
                                                    std::strerror(ENOTDIR) + ")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        std::string error;
        EXPECT_FALSE(ResultStore(c.folder).lock(&error).held());
        EXPECT_EQ(error, c.expected);
        // Putting has to fail in the same words as locking, so a caller gets one explanation
        // whichever call comes first.
        EXPECT_FALSE(ResultStore(c.folder).put(ResultBlob::encode(ref, stageOne()), &error));
        EXPECT_EQ(error, c.expected);
    }
}

// Any folder is held as the store is: by one holder at a time, named as the
// caller calls it, and once per process.
TEST_F(ResultStoreTest, AFolderIsHeldByOneHolderAtATime) {
    const std::string folder = (root / "out").string();
    fs::create_directories(folder);
    std::string error;
    // The second argument is the caller's word for the folder and is copied into the message, as
    // the "in use" line below shows.
    FolderLock first = FolderLock::tryAcquire(folder, "output folder", &error);
    ASSERT_TRUE(first.held()) << error;
    const FolderLock second = FolderLock::tryAcquire(folder, "output folder", &error);
    EXPECT_FALSE(second.held());
    EXPECT_TRUE(second.inUse());
    EXPECT_EQ(error, "error: output folder " + folder + " is in use");
    // Replacing the holder by an empty one frees the folder, although the refused second object is
    // still alive; a refused attempt must not keep anything locked.
    first = FolderLock();
    EXPECT_TRUE(FolderLock::tryAcquire(folder, "output folder").held());
}
