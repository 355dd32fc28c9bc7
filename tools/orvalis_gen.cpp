// Generates a synthetic board: a learn set, a panel image and its ground truth.
//   orvalis_gen --seed 1 --out DIR [--units N] [--columns N] [--rows N]
//               [--scale N] [--minify N] [--defects N] [--noise SIGMA] [--blur SIGMA] [--dense SIDE]
//               [--local-warp PX]
#include "tools/board/SyntheticBoard.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

void usage() {
    std::fprintf(stderr,
                 "usage: orvalis_gen --out DIR [--seed N] [--units N] [--columns N] [--rows N]\n"
                 "                   [--scale N] [--minify N] [--defects N] [--noise SIGMA] [--blur SIGMA]\n"
                 "                   [--dense SIDE] [--local-warp PX]\n"
                 "Writes DIR/learnset (learn set), DIR/panel.png, DIR/panel_gray.png, DIR/truth.json.\n"
                 "--defects -1 (default) injects one defect of each kind, 0 none, N the first N kinds.\n"
                 "--dense SIDE: a dense board of about SIDE x SIDE reference pixels, 128 px windows edge\n"
                 "to edge (SIDE rounded to whole windows, at least 512); --units/--columns/--rows unused.\n"
                 "--local-warp PX bends the panel smoothly by up to PX online pixels per axis.\n"
                 "--noise SIGMA (gray levels, default 3, up to 50) and --blur SIGMA (panel pixels,\n"
                 "default 0.7, up to 5): stage two learns a clean board without a false defect up to\n"
                 "noise 8 and blur 1.0; beyond that noise specks and widened edges are reported.\n");
}

// Accepts text only if strtod consumes all of it and the value lies in [lo, hi], both ends
// included. out is written only on success, so a failed parse leaves the caller's value alone.
bool number(const char* text, double lo, double hi, double& out) {
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    // end == text means no digits were read, and a leftover character rejects input such as "5px".
    // The range test is written as a negated "inside" check because NaN fails both comparisons and
    // is therefore refused too; "v < lo || v > hi" would let it through.
    if (end == text || *end != '\0' || !(v >= lo && v <= hi)) return false;
    out = v;
    return true;
}

// A numeric flag: its range and where its value goes.
struct Flag {
    const char* name;
    // Inclusive bounds, checked before set runs. They also keep the casts in the setters within
    // the target type's range.
    double lo, hi;
    std::function<void(board::BoardOptions&, double)> set;
};

// The table is built on the first call and shared afterwards, so the returned reference stays
// valid for the rest of the run. A new numeric flag needs one row here, plus its line in usage().
const std::vector<Flag>& flags() {
    using O = board::BoardOptions;
    // Integer options are parsed as double and then cast, which drops any fraction: "--units 2.7"
    // passes the 1 to 8 check and stores 2. The seed's upper bound is the largest uint32_t, which
    // a double holds exactly.
    static const std::vector<Flag> all = {
        {"--seed", 0, 4294967295.0, [](O& o, double v) { o.seed = static_cast<uint32_t>(v); }},
        {"--units", 1, 8, [](O& o, double v) { o.units = static_cast<int>(v); }},
        {"--columns", 1, 16, [](O& o, double v) { o.unitColumns = static_cast<int>(v); }},
        {"--rows", 1, 16, [](O& o, double v) { o.unitRows = static_cast<int>(v); }},
        {"--scale", 1, 4, [](O& o, double v) { o.scale = static_cast<int>(v); }},
        {"--minify", 1, 4, [](O& o, double v) { o.minification = static_cast<int>(v); }},
        {"--defects", -1, 100, [](O& o, double v) { o.defects = static_cast<int>(v); }},
        {"--noise", 0, 50, [](O& o, double v) { o.noiseSigma = v; }},
        {"--blur", 0, 5, [](O& o, double v) { o.blurSigma = v; }},
        {"--dense", 0, 16384, [](O& o, double v) { o.denseSide = static_cast<int>(v); }},
        {"--local-warp", 0, 10, [](O& o, double v) { o.localWarp = v; }},
    };
    return all;
}

// Applies one flag; false for an unknown flag or a bad value.
bool apply(const std::string& flag, const char* value, board::BoardOptions& options) {
    for (const Flag& f : flags()) {
        if (flag != f.name) continue;
        double v = 0;
        if (!number(value, f.lo, f.hi, v)) return false;
        f.set(options, v);
        return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    board::BoardOptions options;
    std::string out;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        // Tested before the value check below because help takes no value and may be the last
        // argument.
        if (flag == "--help" || flag == "-h") {
            usage();
            return 0;
        }
        if (i + 1 >= argc) {
            usage();
            return 2;
        }
        // Steps past the value so the loop's own ++i lands on the next flag. Whatever follows a
        // flag is taken as its value, even if it starts with dashes, which lets "--defects -1"
        // work. A repeated flag overwrites the earlier setting.
        const char* value = argv[++i];
        if (flag == "--out") {
            out = value;
        } else if (!apply(flag, value, options)) {
            std::fprintf(stderr, "orvalis_gen: bad value \"%s\" for %s\n", value, flag.c_str());
            usage();
            return 2;
        }
    }
    // --out is the one required flag, and it is checked before the board is generated. Exit code 2
    // marks a command line error, 1 a failed write.
    if (out.empty()) {
        usage();
        return 2;
    }
    const board::SyntheticBoard b = board::generateBoard(options);
    std::string error;
    if (!board::writeBoard(b, out, &error)) {
        std::fprintf(stderr, "orvalis_gen: %s\n", error.c_str());
        return 1;
    }
    std::printf("board %u: %d x %d reference, %zu windows, %zu defects -> %s\n", options.seed, b.model.size.width,
                b.model.size.height, b.model.windows.size(), b.defects.size(), out.c_str());
    return 0;
}
