/*
 * Checks the bounds on sizes, margins and paddings in a learn-set manifest, with one test for each
 * mix of key, reference image and boundary value. allCases builds the mixes from two tables,
 * valueOf turns a mix into a number, and the test puts that number into a freshly written sample
 * set and opens it. The upper limit is the larger side of the reference image but at least 4096,
 * so the images on disk are replaced before the manifest is changed. Values on a bound must be
 * read; those just past it must be refused with the key and the value in the error line.
 */
#include "platform/offlinedata/LearnSetFolder.h"
#include "platform/offlinedata/PCBOfflineDataImpl.h"
#include "tests/support/SampleDataSet.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <functional>
#include <limits>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// One size, margin or padding of the manifest: where it goes and, for the
// integer keys, the value below which it is refused (a negative side of a
// size is refused as such already).
struct LimitKey {
    const char* name;
    const char* where;  // the key as the error line names it
    int least;          // -1: a size, no lower bound tested here
    std::function<void(json& manifest, int value)> set;
};

// The sample's reference image is 96 x 80, below the floor; the wide one
// sets the limit by its own larger side.
struct Reference {
    // The limit is max(4096, width, height): 96 x 80 gives 4096, and 5000 x 80 gives 5000. It is
    // written out here instead of computed, so the test does not repeat the reader's own sum.
    const char* name;
    cv::Size size;
    int limit;
};

const Reference kReferences[] = {{"small", {96, 80}, 4096}, {"wide", {5000, 80}, 5000}};

// Where a size has two sides, the setters vary which one gets the value, and the other stays
// small. The error names the key and not the side.
const LimitKey kKeys[] = {
    {"windowPadding", "learnParams.windowPadding", 0, [](json& m, int v) { m["learnParams"]["windowPadding"] = v; }},
    {"contourMargin", "learnParams.contourMargin", 0, [](json& m, int v) { m["learnParams"]["contourMargin"] = v; }},
    {"sizeSlack", "learnParams.sizeSlack", 0, [](json& m, int v) { m["learnParams"]["sizeSlack"] = v; }},
    {"coarseDownscale", "learnParams.coarseDownscale", 1,
     [](json& m, int v) { m["learnParams"]["coarseDownscale"] = v; }},
    {"baseErrorWidth", "learnParams.baseError", -1, [](json& m, int v) { m["learnParams"]["baseError"] = {v, 5}; }},
    {"baseErrorHeight", "learnParams.baseError", -1, [](json& m, int v) { m["learnParams"]["baseError"] = {5, v}; }},
    {"erosionSize", "learnParams.erosionSize", -1, [](json& m, int v) { m["learnParams"]["erosionSize"] = {v, v}; }},
    {"type0UniqueSize", "referenceTargets.type0Targets[0].uniqueSize", -1,
     [](json& m, int v) { m["referenceTargets"]["type0Targets"][0]["uniqueSize"] = {v, 4}; }},
    {"type1UniqueSize", "referenceTargets.type1Targets[0].uniqueSize", -1,
     [](json& m, int v) { m["referenceTargets"]["type1Targets"][0]["uniqueSize"] = {4, v}; }},
    {"type2UniqueSize", "referenceTargets.type2Targets[1].uniqueSize", -1,
     [](json& m, int v) { m["referenceTargets"]["type2Targets"][1]["uniqueSize"] = {v, v}; }},
    {"registrationAreaSize", "registrationTargets.targets[0].areaSize", -1,
     [](json& m, int v) { m["registrationTargets"]["targets"][0]["areaSize"] = {v, 4}; }},
    {"complementAreaSize", "complementTargets.targets[0].areaSize", -1,
     [](json& m, int v) { m["complementTargets"]["targets"][0]["areaSize"] = {4, v}; }},
};

enum class At { Least, Limit, BelowLeast, PastLimit, IntMax };

// Points into the two tables above, which live as long as the program, so copies of a case stay
// valid.
struct LimitCase {
    const LimitKey* key;
    const Reference* reference;
    At at;
};

const char* atName(At at) {
    switch (at) {
        case At::Least: return "least";
        case At::Limit: return "limit";
        case At::BelowLeast: return "belowLeast";
        case At::PastLimit: return "pastLimit";
        case At::IntMax: return "intMax";
    }
    // Reached only by a value outside the enumeration; the switch has no default.
    return "";
}

// For coarseDownscale with the small image the five values are 1, 4096, 0, 4097 and 2147483647. A
// size key has least -1, so its smallest accepted value is raised to 0 here.
int valueOf(const LimitCase& c) {
    switch (c.at) {
        case At::Least: return std::max(c.key->least, 0);
        case At::Limit: return c.reference->limit;
        case At::BelowLeast: return c.key->least - 1;
        case At::PastLimit: return c.reference->limit + 1;
        case At::IntMax: return std::numeric_limits<int>::max();
    }
    return 0;
}

std::string caseName(const LimitCase& c) {
    return std::string(c.key->name) + "_" + c.reference->name + "_" + atName(c.at);
}

void PrintTo(const LimitCase& c, std::ostream* os) { *os << caseName(c); }

// Four keys have a lower bound and get five values each, eight are sizes and get four. With two
// reference images that makes 4 x 2 x 5 + 8 x 2 x 4 = 104 cases.
std::vector<LimitCase> allCases() {
    std::vector<LimitCase> cases;
    for (const LimitKey& k : kKeys) {
        for (const Reference& r : kReferences) {
            for (At at : {At::Least, At::Limit, At::BelowLeast, At::PastLimit, At::IntMax}) {
                // One below -1 would be a negative side, which is refused with a different
                // message.
                if (at == At::BelowLeast && k.least < 0) continue;
                // The loops must run by reference: the addresses stored here have to be those of
                // the table entries, not of loop copies.
                cases.push_back({&k, &r, at});
            }
        }
    }
    return cases;
}

json readJson(const fs::path& file) {
    std::ifstream in(file);
    return json::parse(in);
}

}  // namespace

class ManifestLimits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(ManifestLimits, RefusesOnlyValuesPastTheLimitNamingTheKey) {
    const LimitCase& c = GetParam();
    const TempFolder folder("orvalis_limits");
    const fs::path dir = folder / "set";
    ASSERT_TRUE(LearnSetFolder::write(
        PCBOfflineDataRef(2, "", "", "limits", PCBOfflineDataRef::LearnSet, makeSampleDataSet()), dir.string()));
    // The critical image follows the reference image; the sample's masks fit both.
    const cv::Mat image(c.reference->size, CV_8UC1, cv::Scalar(255));
    // Both images change together, since a critical image that differs in size from the reference
    // image is refused before this test could say anything about limits.
    ASSERT_TRUE(cv::imwrite((dir / "images/reference.png").string(), image));
    ASSERT_TRUE(cv::imwrite((dir / "images/critical.png").string(), image));
    json manifest = readJson(dir / "manifest.json");
    const int value = valueOf(c);
    c.key->set(manifest, value);
    // The temporary stream is closed at the end of this statement, so the whole text is on disk
    // before open reads it.
    std::ofstream(dir / "manifest.json", std::ios::trunc) << manifest.dump(1);

    std::string error;
    const PCBOfflineDataRef ref = LearnSetFolder::open(dir.string(), &error);
    // Both bounds are inclusive: the least value and the limit itself are accepted.
    const bool valid = c.at == At::Least || c.at == At::Limit;
    if (valid) {
        EXPECT_TRUE(ref.valid()) << error;
        return;
    }
    EXPECT_FALSE(ref.valid());
    // The value is part of the expected prefix, so a number that was clamped or wrapped on the way
    // in would show, above all for the largest int.
    const std::string prefix =
        "error: learn set \"" + dir.string() + "\": manifest.json." + c.key->where + ": " + std::to_string(value);
    EXPECT_EQ(error.rfind(prefix, 0), 0u) << error;
    if (c.at == At::BelowLeast) {
        EXPECT_NE(error.find(" is below " + std::to_string(c.key->least)), std::string::npos) << error;
    } else {
        EXPECT_NE(error.find(" is beyond the limit " + std::to_string(c.reference->limit)), std::string::npos)
            << error;
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, ManifestLimits, ::testing::ValuesIn(allCases()),
                         [](const ::testing::TestParamInfo<LimitCase>& info) { return caseName(info.param); });
