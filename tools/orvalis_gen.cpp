// Generates a synthetic board: a learn set, a panel image and its ground truth.
//   orvalis_gen --seed 1 --out DIR [--units N] [--columns N] [--rows N]
//               [--scale N] [--minify N] [--defects N] [--noise SIGMA] [--blur SIGMA]
#include "tools/board/SyntheticBoard.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void usage() {
    std::fprintf(stderr,
                 "usage: orvalis_gen --out DIR [--seed N] [--units N] [--columns N] [--rows N]\n"
                 "                   [--scale N] [--minify N] [--defects N] [--noise SIGMA] [--blur SIGMA]\n"
                 "Writes DIR/learnset (learn set), DIR/panel.png, DIR/panel_gray.png, DIR/truth.json.\n"
                 "--defects -1 (default) injects one defect of each kind, 0 none, N the first N kinds.\n");
}

bool number(const char* text, double lo, double hi, double& out) {
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (end == text || *end != '\0' || !(v >= lo && v <= hi)) return false;
    out = v;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    board::BoardOptions options;
    std::string out;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        if (flag == "--help" || flag == "-h") {
            usage();
            return 0;
        }
        if (i + 1 >= argc) {
            usage();
            return 2;
        }
        const char* value = argv[++i];
        double v = 0;
        bool ok = true;
        if (flag == "--out") {
            out = value;
        } else if (flag == "--seed") {
            ok = number(value, 0, 4294967295.0, v);
            options.seed = static_cast<uint32_t>(v);
        } else if (flag == "--units") {
            ok = number(value, 1, 8, v);
            options.units = static_cast<int>(v);
        } else if (flag == "--columns") {
            ok = number(value, 1, 16, v);
            options.unitColumns = static_cast<int>(v);
        } else if (flag == "--rows") {
            ok = number(value, 1, 16, v);
            options.unitRows = static_cast<int>(v);
        } else if (flag == "--scale") {
            ok = number(value, 1, 4, v);
            options.scale = static_cast<int>(v);
        } else if (flag == "--minify") {
            ok = number(value, 1, 4, v);
            options.minification = static_cast<int>(v);
        } else if (flag == "--defects") {
            ok = number(value, -1, 100, v);
            options.defects = static_cast<int>(v);
        } else if (flag == "--noise") {
            ok = number(value, 0, 50, options.noiseSigma);
        } else if (flag == "--blur") {
            ok = number(value, 0, 5, options.blurSigma);
        } else {
            ok = false;
        }
        if (!ok) {
            std::fprintf(stderr, "orvalis_gen: bad value \"%s\" for %s\n", value, flag.c_str());
            usage();
            return 2;
        }
    }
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
