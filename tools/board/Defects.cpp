/*
 * Plans a set of defects on a board model and returns the fills of the board drawn with them,
 * leaving the model itself unchanged. defectiveFills feeds kind names from defectKinds to a
 * DefectPlanner, whose inject picks a free motif and either redraws it at another size (resize) or
 * lays an ellipse over its edge (local). Both paths end in record, which stores the defect and
 * marks the motif as taken, so later kinds choose from what is left. fills() merges the results
 * with the untouched motifs and therefore has to run after the last inject.
 */
#include "tools/board/Defects.h"

#include "pipeline/records/FeatureCodes.h"
#include "tools/board/Random.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

namespace board {

namespace {

constexpr double kPi = 3.14159265358979323846;

// A motif of the board by window and position.
struct MotifRef {
    int window;
    int motif;
};

// An ellipse across the outline at s: half of it outside the conductor,
// half inside, its axis `length` along the outline and `2 depth` across.
Outline bump(const Outline& o, double s, double length, double depth) {
    const cv::Point2d c = o.pointAt(s);
    const cv::Point2d t = o.tangentAt(s);
    // The normal points to the conductor side, since outlines keep the conductor on their left
    // with y down. Going from t towards n, the ellipse itself runs as an outer border, with
    // negative signed area.
    const cv::Point2d n(t.y, -t.x);
    Outline e;
    const int steps = 72;
    for (int i = 0; i <= steps; ++i) {
        const double a = 2 * kPi * i / steps;
        const cv::Point2d p = c + t * (length / 2 * std::cos(a)) + n * (depth * std::sin(a));
        if (i == 0) {
            e.moveTo(p);
        } else {
            e.lineTo(p);
        }
    }
    e.close();
    return e;
}

// A window numbers its features through all its motifs in order, so the features of the earlier
// motifs are added up first. With motifs of 7 and 1 features, feature 0 of motif 2 becomes 8.
int featureIndex(const WindowModel& w, const MotifRef& ref, int within) {
    int index = 0;
    for (int m = 0; m < ref.motif; ++m) index += static_cast<int>(w.motifs[m].features.size());
    return index + within;
}

// The position depends on how the motif was built: a dog-bone appends its line feature last, a
// plain line puts it first. Without a match the result is 0, the same as a match at the front.
int firstFeatureOfType(const Motif& m, int type) {
    for (size_t i = 0; i < m.features.size(); ++i) {
        if (m.features[i].type == type) return static_cast<int>(i);
    }
    return 0;
}

// Arc-length middle of the first edge of a line-like motif (its line
// feature's first two control points).
double lineEdgeMiddle(const Motif& m) {
    const MotifFeature& f = m.features[firstFeatureOfType(m, feature::kLineType)];
    const std::vector<double>& keys = m.contours[0].keys;
    // Both keys sit equally far inside the ends of the edge, so their mean is its middle: an edge
    // from 0 to 100 has keys 2 and 98, giving 50.
    return (keys[f.ctrl[0].second] + keys[f.ctrl[1].second]) / 2;
}

// Arc-length middle of a full edge of a polygon pad (piece 1 starts at its
// first corner).
double polygonEdgeMiddle(const Motif& m, Random& rng) {
    const Outline& o = m.contours[0].outline;
    // The outline starts in the middle of an edge, so the first and last pieces are halves and are
    // left out. A square has 5 pieces, and the draw of 0 to 2 selects piece 1, 2 or 3.
    const size_t piece = 1 + static_cast<size_t>(rng.integer(0, static_cast<int>(o.pieceCount()) - 3));
    return (o.pieceStart(piece) + o.pieceEnd(piece)) / 2;
}

class DefectPlanner {
public:
    // The planner keeps a reference to the board, which must outlive it.
    DefectPlanner(const BoardModel& board, uint32_t seed) : board_(board), rng_(seed ^ 0x9e3779b9u) {}

    // The names must match defectKinds() exactly; an unknown one does nothing. Candidates are
    // gathered at the call, so motifs used by earlier kinds are already excluded and the order of
    // calls affects the choice.
    void inject(const std::string& kind) {
        if (kind == "line nick") return local(kind, defect::kLineNick, lineMotifs(), true, 4.0, 10);
        if (kind == "line protrusion") return local(kind, defect::kLineProtrusion, lineMotifs(), false, 5.0, 10);
        if (kind == "line too wide") return resize(kind, defect::kLineTooWide, lineMotifs(), 1.45);
        // The width check tolerates a narrowing of at least 3 px, and the
        // online contours lie about a pixel out into the laminate on each
        // side of a blurred edge, so a line must lose well over half its
        // width to read too narrow.
        if (kind == "line too narrow") return resize(kind, defect::kLineTooNarrow, lineMotifs(), 0.35);
        // The circle fit starts from the expected radius and keeps centre
        // proposals within half of it, so it measures pads up to about 1.5
        // times their size; 1.4 stays inside that with the online contours
        // lying about a pixel out into the laminate.
        if (kind == "pad too large") return resize(kind, defect::kPadTooLarge, pads(35.0), 1.4);
        if (kind == "pad too small") return resize(kind, defect::kPadTooSmall, pads(100.0), 0.55);
        if (kind == "pad nick") return local(kind, defect::kPadNick, pads(100.0), true, 5.0, 10);
        if (kind == "pad protrusion") return local(kind, defect::kPadProtrusion, pads(100.0), false, 5.0, 10);
        if (kind == "polygon nick") return local(kind, defect::kPolygonNick, polygons(false), true, 4.0, 10);
        if (kind == "polygon protrusion")
            return local(kind, defect::kPolygonProtrusion, polygons(false), false, 4.0, 12);
        if (kind == "polygon long protrusion")
            return local(kind, defect::kPolygonLongProtrusion, polygons(true), false, 6.0, 40);
    }

    std::vector<Fill> fills() const {
        // The fixed fills, then every motif as drawn online, then the bumps.
        std::vector<Fill> out = fixedFills(board_);
        for (size_t w = 0; w < board_.windows.size(); ++w) {
            for (size_t m = 0; m < board_.windows[w].motifs.size(); ++m) {
                // A resized motif is rebuilt from its changed parameters in place of its reference
                // contours, so it is never drawn at both sizes.
                auto it = resized_.find({static_cast<int>(w), static_cast<int>(m)});
                if (it != resized_.end()) {
                    appendMotifFills(motifOutlines(it->second), out);
                } else {
                    appendMotifFills(board_.windows[w].motifs[m].contours, out);
                }
            }
        }
        out.insert(out.end(), bumps_.begin(), bumps_.end());
        return out;
    }

    const std::vector<InjectedDefect>& defects() const { return defects_; }

private:
    using Filter = std::function<bool(const Motif&)>;

    std::vector<MotifRef> motifs(const Filter& keep) const {
        std::vector<MotifRef> out;
        for (size_t w = 0; w < board_.windows.size(); ++w) {
            for (size_t m = 0; m < board_.windows[w].motifs.size(); ++m) {
                const MotifRef ref{static_cast<int>(w), static_cast<int>(m)};
                // Candidates come out in window order, then motif order, which fixes what a drawn
                // index means in pick.
                if (!used(ref) && keep(board_.windows[w].motifs[m])) out.push_back(ref);
            }
        }
        return out;
    }

    std::vector<MotifRef> lineMotifs() const {
        return motifs([](const Motif& m) {
            return m.params.kind == MotifKind::DogBone || m.params.kind == MotifKind::Line;
        });
    }

    std::vector<MotifRef> pads(double maxRadius) const {
        return motifs([maxRadius](const Motif& m) {
            return m.params.kind == MotifKind::RoundPad && m.params.ra <= maxRadius;
        });
    }

    std::vector<MotifRef> polygons(bool longEdge) const {
        return motifs([longEdge](const Motif& m) {
            // The long protrusion accepts square pads only; the other polygon kinds take both
            // shapes.
            return m.params.kind == MotifKind::SquarePad || (!longEdge && m.params.kind == MotifKind::PolygonPad);
        });
    }

    // At most one defect per motif.
    bool used(const MotifRef& r) const {
        // This also keeps bumps valid: they are placed on the reference outline, which a resized
        // motif would no longer follow.
        return std::any_of(used_.begin(), used_.end(),
                           [&](const MotifRef& u) { return u.window == r.window && u.motif == r.motif; });
    }

    bool pick(const std::vector<MotifRef>& candidates, MotifRef& out) {
        // With no candidate left the kind is skipped without a random draw, so fewer defects than
        // requested may come back.
        if (candidates.empty()) return false;
        out = candidates[static_cast<size_t>(rng_.integer(0, static_cast<int>(candidates.size()) - 1))];
        return true;
    }

    void record(InjectedDefect d, const MotifRef& ref) {
        d.window = ref.window;
        used_.push_back(ref);
        defects_.push_back(d);
    }

    void local(const std::string& kind, int code, const std::vector<MotifRef>& candidates, bool nick,
               double depth, double length) {
        MotifRef ref{};
        if (!pick(candidates, ref)) return;
        const Motif& m = board_.windows[ref.window].motifs[ref.motif];
        const Outline& o = m.contours[0].outline;
        double s = 0.0;
        int within = 0;
        switch (m.params.kind) {
            case MotifKind::DogBone:
            case MotifKind::Line:
                s = lineEdgeMiddle(m);
                within = firstFeatureOfType(m, feature::kLineType);
                // The passed depth is replaced by half the trace width, at least 4 but leaving 3
                // px of copper. A width of 12 gives 6; a width of 6 gives min(4, 3) = 3.
                if (nick) depth = std::min(std::max(4.0, 0.5 * m.params.width), m.params.width - 3.0);
                break;
            case MotifKind::RoundPad:
                // Stays a tenth of the circumference away from arc length 0, where the pad has its
                // only key.
                s = rng_.uniform(0.1, 0.9) * o.length();
                break;
            default:
                s = polygonEdgeMiddle(m, rng_);
                // A long bump takes the first full edge instead of the drawn one; the draw above
                // has still advanced the generator.
                if (length > 20) s = (o.pieceStart(1) + o.pieceEnd(1)) / 2;
                break;
        }
        // The same ellipse serves both cases, and the flag is false for a nick, true for a
        // protrusion. Only the half on the relevant side of the edge changes the shape.
        bumps_.push_back({bump(o, s, length, depth), !nick});
        InjectedDefect d;
        d.kind = kind;
        d.code = code;
        d.feature = featureIndex(board_.windows[ref.window], ref, within);
        d.ref = o.pointAt(s);
        d.depth = depth;
        d.length = length;
        record(d, ref);
    }

    void resize(const std::string& kind, int code, const std::vector<MotifRef>& candidates, double factor) {
        MotifRef ref{};
        if (!pick(candidates, ref)) return;
        const Motif& m = board_.windows[ref.window].motifs[ref.motif];
        // Works on a copy, so the board keeps the reference size.
        MotifParams p = m.params;
        InjectedDefect d;
        d.kind = kind;
        d.code = code;
        if (p.kind == MotifKind::RoundPad) {
            d.refSize = p.ra;
            p.ra *= factor;
            d.size = p.ra;
            d.ref = p.a;
            d.feature = featureIndex(board_.windows[ref.window], ref, 0);
        } else {
            d.refSize = p.width;
            // The floor of 3 px applies to thin traces: 8 * 0.35 = 2.8 becomes 3. On a dog-bone
            // the new width must not exceed either pad's diameter, because rebuilding it takes the
            // root of ra * ra - h * h, h being half the width.
            p.width = std::max(3.0, p.width * factor);
            d.size = p.width;
            d.ref = (p.a + p.b) * 0.5;
            d.feature = featureIndex(board_.windows[ref.window], ref, firstFeatureOfType(m, feature::kLineType));
        }
        resized_[{ref.window, ref.motif}] = p;
        record(d, ref);
    }

    const BoardModel& board_;
    Random rng_;
    std::vector<InjectedDefect> defects_;
    std::vector<MotifRef> used_;
    std::map<std::pair<int, int>, MotifParams> resized_;
    std::vector<Fill> bumps_;
};

}  // namespace

const std::vector<std::string>& defectKinds() {
    static const std::vector<std::string> kinds = {
        "line nick",     "line protrusion", "line too wide",  "line too narrow",
        "pad too large", "pad too small",   "pad nick",       "pad protrusion",
        "polygon nick",  "polygon protrusion", "polygon long protrusion"};
    return kinds;
}

std::vector<Fill> defectiveFills(const BoardModel& board, int count, uint32_t seed,
                                 std::vector<InjectedDefect>& defects) {
    DefectPlanner planner(board, seed);
    const std::vector<std::string>& kinds = defectKinds();
    // A negative count means all kinds and a larger one is capped: -1 and 20 both give 11, while 0
    // gives the board without defects.
    const size_t n = count < 0 ? kinds.size() : std::min(kinds.size(), static_cast<size_t>(count));
    for (size_t i = 0; i < n; ++i) planner.inject(kinds[i]);
    defects = planner.defects();
    return planner.fills();
}

}  // namespace board
