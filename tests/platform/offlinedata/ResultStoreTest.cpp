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

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// A learn set's handle as the loader gives it (folder, store, name) and a
// fresh store folder per test.
class ResultStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(root / "set");
        ref = PCBOfflineDataRef(3, (root / "set").string(), (root / "set" / "results").string(), "board-A", 4,
                                nullptr);
    }

    PCBOfflineData2 openStore() const {
        return PCBOfflineData2(ref.path3.c_str(), ref.path1.c_str(), ref.path2.c_str());
    }
    std::string storedFile(int tag) const {
        return ref.path2 + "/" + ref.path3 + "." + std::to_string(ref.id) + ".stage" + std::to_string(tag) + ".blob";
    }

    const TempFolder temp{"orvalis_store"};
    const fs::path root = temp.path();
    PCBOfflineDataRef ref;
};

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

void copyBlobTo(const cv::Mat& blob, const std::string& file) {
    writeBytes(file, std::vector<unsigned char>(blob.data, blob.data + blob.total()));
}

}  // namespace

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
    EXPECT_EQ(cv::norm(ResultBlob::encode(ref, *read), ResultBlob::encode(ref, stored), cv::NORM_INF), 0);
    // A later put replaces the kept result.
    StageTwoResult again = stored;
    again.colorMode = 1;
    ASSERT_TRUE(results.put(ResultBlob::encode(ref, again)));
    const PCBOfflineDataRef secondSet = openStore().getOfflineData4LearnStageThree(ref.id);
    PCBLearnStageThreeOfflineDataAccessor second(secondSet);
    EXPECT_EQ(second.getStageTwoResult()->colorMode, 1);
}

TEST_F(ResultStoreTest, NothingStoredGivesAnEmptyHandle) {
    EXPECT_FALSE(openStore().getOfflineData4LearnStageTwo(ref.id).valid());
    EXPECT_FALSE(openStore().getOfflineData4LearnStageThree(ref.id).valid());
}

TEST_F(ResultStoreTest, MismatchedOrMalformedBlobsGiveAnEmptyHandle) {
    fs::create_directories(ref.path2);
    PCBOfflineDataRef otherStation = ref;
    otherStation.id = 4;
    PCBOfflineDataRef otherFolder = ref;
    otherFolder.path1 = ref.path1 + "-copy";
    PCBOfflineDataRef otherName = ref;
    otherName.path3 = "board-B";
    cv::Mat truncated = ResultBlob::encode(ref, stageOne());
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
        copyBlobTo(c.blob, storedFile(1));
        EXPECT_FALSE(openStore().getOfflineData4LearnStageTwo(ref.id).valid()) << c.what;
    }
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
        EXPECT_FALSE(results.put(ResultBlob::encode(bad, stageOne()), &error)) << name;
        EXPECT_EQ(error.rfind("error: ", 0), 0u) << name;
        EXPECT_FALSE(ResultStore::isSafeSetName(name)) << name;
        EXPECT_TRUE(results.get(1, name, ref.id).empty()) << name;
    }
    EXPECT_FALSE(fs::exists(root / "set" / "escape.3.stage1.blob"));
    EXPECT_FALSE(fs::exists(root / "escape.3.stage1.blob"));
    EXPECT_TRUE(ResultStore::isSafeSetName("board A.v2"));
}

TEST_F(ResultStoreTest, NonBlobsAreRefused) {
    const ResultStore results(ref.path2);
    std::string error;
    EXPECT_FALSE(results.put(cv::Mat(), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(results.put(cv::Mat::zeros(13, 13, CV_8UC1)));
    cv::Mat blob = ResultBlob::encode(ref, stageOne());
    blob.at<unsigned char>(0, 0) = 9;  // unknown stage tag
    EXPECT_FALSE(results.put(blob));
    EXPECT_FALSE(fs::exists(ref.path2) && !fs::is_empty(ref.path2));
}

TEST_F(ResultStoreTest, ALinkInPlaceOfAStoredFileIsNotFollowed) {
    const cv::Mat blob = ResultBlob::encode(ref, stageOne());
    fs::create_directories(ref.path2);
    copyBlobTo(blob, (root / "outside.blob").string());
    fs::create_symlink(root / "outside.blob", storedFile(1));
    EXPECT_FALSE(openStore().getOfflineData4LearnStageTwo(ref.id).valid());
    // Storing replaces the link itself and leaves its target alone.
    StageOneResult changed = stageOne();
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

TEST_F(ResultStoreTest, ALeftOverLinkOfTheTemporaryNameIsNotWrittenThrough) {
    fs::create_directories(ref.path2);
    writeBytes((root / "outside.txt").string(), {'k', 'e', 'e', 'p'});
    fs::create_symlink(root / "outside.txt", storedFile(1) + ".part");
    ASSERT_TRUE(ResultStore(ref.path2).put(ResultBlob::encode(ref, stageOne())));
    std::ifstream outside(root / "outside.txt", std::ios::binary);
    const std::vector<unsigned char> kept((std::istreambuf_iterator<char>(outside)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, (std::vector<unsigned char>{'k', 'e', 'e', 'p'}));
    EXPECT_FALSE(fs::exists(fs::symlink_status(storedFile(1) + ".part")));
    const PCBOfflineDataRef set = openStore().getOfflineData4LearnStageTwo(ref.id);
    PCBLearnStageTwoOfflineDataAccessor accessor(set);
    EXPECT_TRUE(accessor.valid());
}
