/*
 * Writes learn sets to temporary folders, opens them again, and checks what LearnSetFolder accepts
 * and refuses. Single tests cover the round trip, a bare manifest and sets the writer must reject.
 * The table drives one parameterized test: it writes a good sample, lets the case's function
 * damage the folder or the parsed manifest, stores the manifest again unless the case set it to
 * null, and opens the result. Several messages rest on the sample's geometry: a 96 x 80 reference
 * image, border mask 0 of the same size and border mask 1 of 48 x 80 at (48, 0).
 */
#include "platform/offlinedata/LearnSetFolder.h"
#include "platform/offlinedata/PCBOfflineDataImpl.h"
#include "platform/zfilelog/ZFilelog.h"
#include "tests/support/LogLines.h"
#include "tests/support/DataSetCompare.h"
#include "tests/support/SampleDataSet.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Both paths are left empty because write takes its target folder as an argument; open fills them
// in, so a handle read back differs from this one in its paths.
PCBOfflineDataRef sampleRef() {
    return PCBOfflineDataRef(7, "", "", "sample", PCBOfflineDataRef::LearnSet, makeSampleDataSet());
}

// json::parse throws on malformed or empty input, so a missing file ends the test with an
// exception instead of giving a null value.
json readJson(const fs::path& file) {
    std::ifstream in(file);
    return json::parse(in);
}

// Truncation lets the same helper replace a manifest or an image that write has already made.
// Binary mode keeps the bytes as given.
void writeText(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

void writeJson(const fs::path& file, const json& j) { writeText(file, j.dump(1)); }

// In a death-test child: opens the set, which must be refused with the
// expected message before the alarm ends the child. Exits 0 when it is.
[[noreturn]] void openRefusedWithin(unsigned seconds, const fs::path& dir, const std::string& expected) {
    ::alarm(seconds);
    // The alarm's default action kills the process by signal. An open that blocks therefore ends
    // the child with no exit code, and the parent's ExitedWithCode(0) fails instead of the test
    // run hanging.
    std::string error;
    const PCBOfflineDataRef ref = LearnSetFolder::open(dir.string(), &error);
    const bool refused = !ref.valid() && error.find(expected) != std::string::npos;
    if (!refused) std::fprintf(stderr, "%s\n", error.c_str());
    // _Exit skips destructors and exit handlers, so the forked child does not tidy up objects it
    // shares by copy with the parent, such as the temporary folder.
    std::_Exit(refused ? 0 : 1);
}

}  // namespace

TEST(LearnSetFolder, WrittenSetReadsBackEqual) {
    const TempFolder temp("orvalis_learnset");
    const fs::path dir = temp / "roundtrip";
    const PCBOfflineDataRef ref = sampleRef();
    // Seeded with text so that the check below proves a successful write clears the string and
    // does not merely leave it alone.
    std::string error = "unchanged";
    ASSERT_TRUE(LearnSetFolder::write(ref, dir.string(), &error)) << error;
    EXPECT_TRUE(error.empty());

    const PCBOfflineDataRef back = LearnSetFolder::open(dir.string(), &error);
    ASSERT_TRUE(back.valid()) << error;
    EXPECT_EQ(back.kind, PCBOfflineDataRef::LearnSet);
    EXPECT_EQ(back.id, 7);
    // The handle's paths come from where the set was opened, not from what was written: the folder
    // itself, its "results" entry and the set's name, in that order.
    EXPECT_EQ(back.path1, dir.string());
    EXPECT_EQ(back.path2, (dir / "results").string());
    EXPECT_EQ(back.path3, "sample");
    expectEqualDataSets(*ref.impl, *back.impl);

    // A second trip through the reader's own output changes nothing.
    const fs::path again = temp / "roundtrip2";
    ASSERT_TRUE(LearnSetFolder::write(back, again.string(), &error)) << error;
    // Parsed values are compared, not text, so spacing and key order play no part.
    EXPECT_EQ(readJson(dir / "manifest.json"), readJson(again / "manifest.json"));
}

TEST(LearnSetFolder, MissingBlocksStayNotLoaded) {
    const TempFolder temp("orvalis_learnset");
    const fs::path dir = temp / "minimal";
    fs::create_directories(dir);
    // These four keys are enough for a set to open. Blocks that are absent must not be errors;
    // they come back with loaded false, and the reference image comes back empty.
    writeJson(dir / "manifest.json",
              json{{"format", "orvalis-learn-set"}, {"version", 1}, {"stationId", 3}, {"name", "minimal"}});
    std::string error;
    const PCBOfflineDataRef ref = LearnSetFolder::open(dir.string(), &error);
    ASSERT_TRUE(ref.valid()) << error;
    EXPECT_EQ(ref.id, 3);
    EXPECT_FALSE(ref.impl->ccdCalibration.loaded);
    EXPECT_FALSE(ref.impl->referenceTargets.loaded);
    EXPECT_FALSE(ref.impl->registrationTargets.loaded);
    EXPECT_FALSE(ref.impl->board.loaded);
    EXPECT_TRUE(ref.impl->referenceImage.image.empty());
    // The has flag tells a parameter that was never given from one whose stored value happens to
    // equal a default.
    EXPECT_FALSE(ref.impl->learnParams.grayLow.has);
}

// A default-made handle carries no data set, so write has to stop with an error line in the same
// form that open uses, with the folder in quotes.
TEST(LearnSetFolder, WritingAnEmptyHandleFails) {
    const TempFolder temp("orvalis_learnset");
    std::string error;
    EXPECT_FALSE(LearnSetFolder::write(PCBOfflineDataRef(), (temp / "nothing").string(), &error));
    EXPECT_NE(error.find("error: learn set \""), std::string::npos) << error;
    EXPECT_NE(error.find("\": no data set to write"), std::string::npos) << error;
}

// A set the reader would refuse is not written as if it were sound.
TEST(LearnSetFolder, WritingAnImageTheReaderRefusesFails) {
    const PCBOfflineDataRef ref = sampleRef();
    // Three channels break the rule that stored images are 8-bit with one channel. The error names
    // the image by its path relative to the set folder, as a manifest would refer to it.
    ref.impl->criticalImage.image = cv::Mat(4, 4, CV_8UC3, cv::Scalar(1, 2, 3));
    const TempFolder temp("orvalis_learnset");
    std::string error;
    EXPECT_FALSE(LearnSetFolder::write(ref, (temp / "colour").string(), &error));
    EXPECT_NE(error.find("image \"images/critical.png\" is not 8-bit single-channel"), std::string::npos) << error;
}

// A window may reach past its border mask (stage two filters out what lies
// beyond); only one whose centre is off the mask is refused.
TEST(LearnSetFolder, AWindowReachingPastItsMaskIsRead) {
    const TempFolder temp("orvalis_learnset");
    const fs::path dir = temp / "straddling";
    ASSERT_TRUE(LearnSetFolder::write(sampleRef(), dir.string()));
    json manifest = readJson(dir / "manifest.json");
    // The values are x, y, width and height. This window runs from x = 60 to 120, past the mask's
    // right edge at 48 + 48 = 96, but its centre is at x = 60 + 30 = 90 and y = 0.25 + 30.25 =
    // 30.5, which is on the mask.
    manifest["board"]["windows"][0]["rect"] = {60.0, 0.25, 60.0, 60.5};
    writeJson(dir / "manifest.json", manifest);
    std::string error;
    EXPECT_TRUE(LearnSetFolder::open(dir.string(), &error).valid()) << error;
}

// A FIFO in place of the manifest would hold the open until some writer
// came; it is refused before it is opened.
TEST(LearnSetFolder, AFifoInPlaceOfTheManifestIsRefusedWithoutWaiting) {
    const TempFolder temp("orvalis_learnset");
    const fs::path dir = temp / "fifo";
    ASSERT_TRUE(LearnSetFolder::write(sampleRef(), dir.string()));
    // The regular file has to go first, since mkfifo fails on a path that already exists.
    fs::remove(dir / "manifest.json");
    ASSERT_EQ(::mkfifo((dir / "manifest.json").c_str(), 0600), 0);
    // The open runs in a child process so that a blocked call can be ended from outside; ten
    // seconds is the ceiling, not the expected time.
    EXPECT_EXIT(openRefusedWithin(10, dir, "\": manifest.json: not a regular file"), ::testing::ExitedWithCode(0), "");
}

// The reader would refuse the name, so the set could never be opened again.
TEST(LearnSetFolder, WritingANameTheReaderRefusesFails) {
    // One name is empty, one starts with a dot and one holds a path separator. Each gets its own
    // temporary folder, so a manifest left by one round cannot affect the next.
    for (const char* name : {"", ".hidden", "a/b"}) {
        const PCBOfflineDataRef ref(7, "", "", name, PCBOfflineDataRef::LearnSet, makeSampleDataSet());
        const TempFolder temp("orvalis_learnset");
        const fs::path dir = temp / "bad_name";
        std::string error;
        EXPECT_FALSE(LearnSetFolder::write(ref, dir.string(), &error)) << name;
        EXPECT_NE(error.find("\": name: \"" + std::string(name) + "\" cannot name result files"), std::string::npos)
            << error;
        // The refusal must leave no manifest behind, otherwise the folder would look like a set
        // that was written.
        EXPECT_FALSE(fs::exists(dir / "manifest.json")) << name;
    }
}

// One way to damage a good set. The name becomes part of the folder name and is also the test's
// name, so it must be unique and hold only letters, digits and underscores, as GoogleTest
// requires.
struct BadSetCase {
    const char* name;
    // Gets the folder of a freshly written set and its parsed manifest, and may change either. A
    // case that touches the manifest file itself sets the JSON to null, or the test would write
    // the parsed copy over its work.
    std::function<void(const fs::path& dir, json& manifest)> spoil;
    const char* message;  // expected part of the error line
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// BadSetCase. It makes failure output show the case's name instead of the raw bytes of the struct.
void PrintTo(const BadSetCase& c, std::ostream* os) { *os << c.name; }

class LearnSetFolderBadData : public ::testing::TestWithParam<BadSetCase> {};

// The order matters: write a good set first, then spoil it, then open it. As the sample is known
// to open, the refusal can be put down to the one change the case makes.
TEST_P(LearnSetFolderBadData, GivesAnEmptyHandleAndOneErrorLine) {
    const BadSetCase& c = GetParam();
    const TempFolder temp("orvalis_learnset");
    const fs::path dir = temp / (std::string("bad_") + c.name);
    ASSERT_TRUE(LearnSetFolder::write(sampleRef(), dir.string()));
    json manifest = readJson(dir / "manifest.json");
    c.spoil(dir, manifest);
    // Two guards are needed. A case may have removed the file, which must then stay missing, or
    // may have replaced it with something that exists but must not be overwritten, which it marks
    // with a null manifest.
    if (fs::exists(dir / "manifest.json") && !manifest.is_null()) writeJson(dir / "manifest.json", manifest);

    std::string error;
    const PCBOfflineDataRef ref = LearnSetFolder::open(dir.string(), &error);
    EXPECT_FALSE(ref.valid());
    EXPECT_EQ(ref.impl, nullptr);
    // rfind with start position 0 can match only at the beginning, so this is a starts-with test.
    // The case's own message may stand anywhere after the prefix.
    EXPECT_EQ(error.rfind("error: learn set \"" + dir.string() + "\": ", 0), 0u) << error;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    // Exactly one log line; the folder name is unique to this case and process.
    size_t found = 0;
    // Each comparison adds 0 or 1. Searching for the complete error text, which holds this case's
    // folder, keeps lines logged by other cases out of the count.
    for (const std::string& line : systemLogLines()) found += line.find("[LearnSetFolder::open] " + error) != std::string::npos;
    EXPECT_EQ(found, 1u);
}

// Each message is the part of the error line that identifies the cause, mostly the key path with
// its array index. An entry that is refused for a different reason than intended therefore fails
// its test.
const BadSetCase kBadSets[] = {
    {"no_folder", [](const fs::path& dir, json& m) { fs::remove_all(dir); m = nullptr; }, "the folder does not exist"},
    {"no_manifest", [](const fs::path& dir, json& m) { fs::remove(dir / "manifest.json"); m = nullptr; },
     "manifest.json: missing or unreadable"},
    {"malformed_json", [](const fs::path& dir, json& m) { writeText(dir / "manifest.json", "{\"format\": "); m = nullptr; },
     "manifest.json: malformed JSON"},
    {"deeply_nested", [](const fs::path& dir, json& m) {
         // Half a million open brackets are far past the limit of 64 and are properly closed, so
         // depth is the sole fault. A parser that recursed once per level could run out of stack
         // before it gave an answer.
         writeText(dir / "manifest.json", "{\"calibration\": {\"station\": " + std::string(500000, '[') +
                                              std::string(500000, ']') + "}}");
         m = nullptr;
     }, "manifest.json: nested deeper than 64 levels"},
    {"not_an_object", [](const fs::path&, json& m) { m = json::array({1, 2}); }, "manifest.json: expected an object"},
    {"wrong_format", [](const fs::path&, json& m) { m["format"] = "something-else"; }, "manifest.json.format: not a learn-set manifest"},
    {"wrong_version", [](const fs::path&, json& m) { m["version"] = 2; }, "unsupported version"},
    {"missing_station", [](const fs::path&, json& m) { m.erase("stationId"); }, "manifest.json.stationId: missing"},
    {"fractional_station", [](const fs::path&, json& m) { m["stationId"] = 1.5; }, "stationId: expected an integer"},
    {"huge_integer", [](const fs::path&, json& m) { m["stationId"] = 1ll << 40; }, "stationId: integer out of range"},
    {"text_pixel_value", [](const fs::path&, json& m) { m["board"]["pixelValue"] = "50"; },
     "manifest.json.board.pixelValue: expected a number"},
    {"missing_image", [](const fs::path& dir, json&) { fs::remove(dir / "images/reference.png"); },
     "referenceImage.image: missing file \"images/reference.png\""},
    {"undecodable_image", [](const fs::path& dir, json&) { writeText(dir / "images/critical.png", "not a png"); },
     "cannot decode image \"images/critical.png\""},
    {"jpeg_image", [](const fs::path& dir, json&) {
         // OpenCV picks the encoder from the file extension, so the picture has to be saved as
         // .jpg and renamed afterwards. The content is a decodable image under a .png name, which
         // shows that the reader goes by the bytes and not by the name.
         const fs::path jpeg = dir / "images/critical.jpg";
         // A failed ASSERT returns from this lambda only; the test body that called it carries on.
         ASSERT_TRUE(cv::imwrite(jpeg.string(), cv::Mat(8, 8, CV_8UC1, cv::Scalar(200))));
         fs::rename(jpeg, dir / "images/critical.png");
     }, "cannot decode image \"images/critical.png\": not a PNG file"},
    {"truncated_png", [](const fs::path& dir, json&) {
         std::vector<uchar> png;
         cv::imencode(".png", cv::Mat(64, 64, CV_8UC1, cv::Scalar(7)), png);
         // Half of the encoded bytes still include the PNG signature, so the file gets past a
         // check of its first bytes and fails only when its contents are decoded.
         writeText(dir / "images/critical.png", std::string(png.begin(), png.begin() + png.size() / 2));
     }, "cannot decode image \"images/critical.png\""},
    {"sixteen_bit_image", [](const fs::path& dir, json&) {
         // A pixel of 1000 does not fit in 8 bits. A reader that converted on load would change
         // such values silently, so the depth itself must be refused.
         cv::imwrite((dir / "masks/border_0.png").string(), cv::Mat(4, 4, CV_16UC1, cv::Scalar(1000)));
     }, "masks/border_0.png\" is not 8-bit single-channel"},
    {"colour_image", [](const fs::path& dir, json&) {
         cv::imwrite((dir / "masks/border_0.png").string(), cv::Mat(4, 4, CV_8UC3, cv::Scalar(1, 2, 3)));
     }, "is not 8-bit single-channel"},
    {"image_not_text", [](const fs::path&, json& m) { m["criticalImage"]["image"] = 5; },
     "criticalImage.image: expected a string"},
    {"dot_dot", [](const fs::path&, json& m) { m["referenceImage"]["image"] = "images/../../outside.png"; },
     "leaves or re-enters the data-set folder"},
    {"absolute", [](const fs::path&, json& m) { m["referenceImage"]["image"] = "/etc/hostname"; },
     "absolute file reference \"/etc/hostname\" is refused"},
    {"link_out", [](const fs::path& dir, json& m) {
         // The target lies beside the set folder and is a readable 8-bit PNG, so the refusal is
         // about where the link leads and not about the picture. Its name is taken from the set
         // folder's to keep it apart from other files.
         const fs::path outside = dir.parent_path() / (dir.filename().string() + "_outside.png");
         cv::imwrite(outside.string(), cv::Mat(4, 4, CV_8UC1, cv::Scalar(9)));
         fs::create_symlink(outside, dir / "images/link.png");
         m["referenceImage"]["image"] = "images/link.png";
     }, "leads out of the data-set folder"},
    {"negative_area", [](const fs::path&, json& m) { m["registrationTargets"]["targets"][1]["areaSize"] = {4, -1}; },
     "registrationTargets.targets[1].areaSize: negative size"},
    {"negative_unique", [](const fs::path&, json& m) { m["referenceTargets"]["type1Targets"][0]["uniqueSize"] = {-3, 4}; },
     "type1Targets[0].uniqueSize: negative size"},
    {"negative_rect", [](const fs::path&, json& m) { m["board"]["windows"][0]["rect"][3] = -1.0; },
     "board.windows[0].rect: negative width or height"},
    {"short_rect", [](const fs::path&, json& m) { m["board"]["windows"][0]["rect"] = {1, 2, 3}; },
     "rect: expected an array of 4 numbers"},
    {"missing_rect", [](const fs::path&, json& m) { m["board"]["windows"][0].erase("rect"); },
     "board.windows[0].rect: missing"},
    {"region_out_of_range", [](const fs::path&, json& m) { m["board"]["windows"][1]["regionIndex"] = 2; },
     "windows[1].regionIndex: no border mask with this index (2 given)"},
    {"key_count", [](const fs::path&, json& m) { m["board"]["windows"][0]["ctrlPoints"].erase(0); },
     "holds 3 control points for 4 contour keys"},
    {"key_outside", [](const fs::path&, json& m) { m["board"]["windows"][0]["cels"]["contours"][0]["keys"][1] = {5, 0.0}; },
     "keys[1]: position outside the contour"},
    {"key_fraction", [](const fs::path&, json& m) { m["board"]["windows"][0]["cels"]["contours"][0]["keys"][0] = {1, 1.5}; },
     "keys[0]: fraction outside [0, 1]"},
    {"point_shape", [](const fs::path&, json& m) { m["board"]["windows"][0]["cels"]["contours"][1]["points"][0] = {1, 2, 3}; },
     "expected [x, y] or [x, y, dx, dy]"},
    {"short_transform", [](const fs::path&, json& m) {
         // Five numbers where six are needed; the reader must not fill in the last one.
         m["board"]["thresholdRecords"][0]["pieces"][0]["transform"] = {1, 0, 0, 0, 1};
     }, "pieces[0].transform: expected an array of 6 numbers"},
    {"windows_not_list", [](const fs::path&, json& m) { m["board"]["windows"] = json::object(); },
     "board.windows: expected an array"},
    {"loaded_not_bool", [](const fs::path&, json& m) { m["board"]["loaded"] = 1; }, "board.loaded: expected true or false"},
    {"param_type", [](const fs::path&, json& m) { m["learnParams"]["grayLow"] = "65"; },
     "learnParams.grayLow: expected a number"},
    {"param_size", [](const fs::path&, json& m) { m["learnParams"]["baseError"] = {-1, 5}; },
     "learnParams.baseError: negative size"},
    {"float_overflow", [](const fs::path&, json& m) { m["board"]["pixelValue"] = 1e300; },
     "pixelValue: number out of the float range"},
    // Links in place of the folder's own entries would read or write outside it.
    {"manifest_link", [](const fs::path& dir, json& m) {
         // The link's target is an exact copy of a good manifest, so nothing but the link can be
         // the reason for the refusal.
         const fs::path outside = dir.parent_path() / (dir.filename().string() + "_manifest.json");
         writeJson(outside, m);
         fs::remove(dir / "manifest.json");
         fs::create_symlink(outside, dir / "manifest.json");
         m = nullptr;
     }, "manifest.json: a link is refused"},
    {"results_link", [](const fs::path& dir, json&) {
         // The target is a real folder, so a check that followed the link would be satisfied.
         // Creating the link also relies on write not having made a "results" entry, as the call
         // throws when the name is taken.
         const fs::path outside = dir.parent_path() / (dir.filename().string() + "_results");
         fs::create_directories(outside);
         fs::create_directory_symlink(outside, dir / "results");
     }, "results: a link is refused"},
    {"results_dangling_link", [](const fs::path& dir, json&) {
         // Nothing exists at the target. An existence check that follows links would report
         // "results" as absent, so the reader has to look at the link itself.
         fs::create_directory_symlink(dir.parent_path() / (dir.filename().string() + "_none"), dir / "results");
     }, "results: a link is refused"},
    {"results_file", [](const fs::path& dir, json&) { writeText(dir / "results", "x"); }, "results: not a folder"},
    {"manifest_folder", [](const fs::path& dir, json& m) {
         // The null at the end is needed here: the folder counts as existing, so the test would
         // otherwise try to write the manifest to it.
         fs::remove(dir / "manifest.json");
         fs::create_directory(dir / "manifest.json");
         m = nullptr;
     }, "manifest.json: not a regular file"},
    // The name becomes part of every result file's name.
    {"no_name", [](const fs::path&, json& m) { m.erase("name"); }, "manifest.json.name: missing"},
    {"empty_name", [](const fs::path&, json& m) { m["name"] = ""; }, "manifest.json.name: \"\" cannot name result files"},
    {"dot_name", [](const fs::path&, json& m) { m["name"] = ".."; }, "manifest.json.name: \"..\" cannot name result files"},
    {"slash_name", [](const fs::path&, json& m) { m["name"] = "../x"; }, "name: \"../x\" cannot name result files"},
    {"backslash_name", [](const fs::path&, json& m) { m["name"] = "a\\b"; }, "cannot name result files"},
    {"nul_name", [](const fs::path&, json& m) { m["name"] = std::string("a\0b", 3); }, "name: \"a\\0b\" cannot name result files"},
    {"long_name", [](const fs::path&, json& m) { m["name"] = std::string(201, 'n'); }, "cannot name result files"},
    // Images in the reference frame must fit the reference image.
    {"small_critical", [](const fs::path& dir, json&) {
         cv::imwrite((dir / "images/critical.png").string(), cv::Mat(1, 1, CV_8UC1, cv::Scalar(255)));
     }, "criticalImage.image: 1 x 1 image, but the reference image is 96 x 80"},
    {"transposed_critical", [](const fs::path& dir, json&) {
         // cv::Mat takes rows before columns, so this image is 80 wide and 96 high. It has the
         // same 7680 pixels as the reference image, and comparing pixel counts alone would let it
         // through.
         cv::imwrite((dir / "images/critical.png").string(), cv::Mat(96, 80, CV_8UC1, cv::Scalar(255)));
     }, "criticalImage.image: 80 x 96 image, but the reference image is 96 x 80"},
    {"critical_without_reference", [](const fs::path&, json& m) { m["referenceImage"]["image"] = nullptr; },
     "criticalImage.image: 96 x 80 image, but the reference image is 0 x 0"},
    {"mask_past_right", [](const fs::path&, json& m) { m["board"]["borderMasks"][1]["origin"] = {49, 0}; },
     "board.borderMasks[1]: a 48 x 80 mask at (49, 0) does not lie inside the 96 x 80 reference image"},
    {"mask_past_bottom", [](const fs::path&, json& m) { m["board"]["borderMasks"][1]["origin"] = {48, 1}; },
     "board.borderMasks[1]: a 48 x 80 mask at (48, 1) does not lie inside"},
    {"mask_before_left", [](const fs::path&, json& m) { m["board"]["borderMasks"][0]["origin"] = {-1, 0}; },
     "board.borderMasks[0]: a 96 x 80 mask at (-1, 0) does not lie inside"},
    {"mask_far_origin", [](const fs::path&, json& m) { m["board"]["borderMasks"][1]["origin"] = {2147483647, 0}; },
     "board.borderMasks[1]: a 48 x 80 mask at (2147483647, 0) does not lie inside"},
    {"small_mask", [](const fs::path& dir, json&) {
         // A 1 x 1 mask at (48, 0) does lie inside the reference image, so the fit check passes
         // and the window that uses the mask is what gives it away.
         cv::imwrite((dir / "masks/border_1.png").string(), cv::Mat(1, 1, CV_8UC1, cv::Scalar(255)));
     }, "board.windows[0].rect: centre lies off border mask 1 (1 x 1 at (48, 0))"},
    {"window_centre_past_mask", [](const fs::path&, json& m) { m["board"]["windows"][0]["rect"] = {60.0, 0.25, 72.2, 60.5}; },
     "board.windows[0].rect: centre lies off border mask 1 (48 x 80 at (48, 0))"},
    {"window_centre_before_mask", [](const fs::path&, json& m) { m["board"]["windows"][0]["rect"] = {20.0, 0.25, 55.8, 60.5}; },
     "board.windows[0].rect: centre lies off border mask 1"},
    // No window lies on a null mask, not even an empty one at its origin.
    {"window_on_null_mask", [](const fs::path&, json& m) { m["board"]["borderMasks"][1]["mask"] = nullptr; },
     "board.windows[0].regionIndex: border mask 1 is null"},
    {"empty_window_on_null_mask", [](const fs::path&, json& m) { m["board"]["borderMasks"][0]["mask"] = nullptr; },
     "board.windows[1].regionIndex: border mask 0 is null"},
};

// The last argument names each test after its case, so that one entry can be picked with a filter
// instead of by an index that shifts when the table grows.
INSTANTIATE_TEST_SUITE_P(Cases, LearnSetFolderBadData, ::testing::ValuesIn(kBadSets),
                         [](const ::testing::TestParamInfo<BadSetCase>& info) { return info.param.name; });
