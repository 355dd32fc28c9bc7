#include "foundation/contour/CELBase.h"

#include "foundation/geometry/LineGeometry.h"

#include <cmath>

namespace {

// On a closed polyline of total length `lap`, a walk of more than two laps
// is shortened by whole laps: it ends at the same place, and the walk stays
// bounded even where subtracting a short segment from a long distance would
// not change it in float.
float withoutExtraLaps(float remaining, double lap) {
    if (!(remaining > 2.0 * lap)) return remaining;
    const double laps = std::floor(remaining / lap) - 1.0;
    return static_cast<float>(remaining - laps * lap);
}

}  // namespace

float CELBase::pathLength(CELIndex from, CELIndex to) const {
    const int n = size();
    if (!from.isValid() || !to.isValid() || from.index > n - 1 || to.index > n - 1) return -1.0f;

    const bool closed = isClosed();
    float sum = 0.0f;
    CELIndex cur = from;
    // Every step moves to the next vertex, so n steps reach any vertex.
    for (int steps = 0; cur.index != to.index && steps <= n; ++steps) {
        if (to.index == 0 && closed && cur.index == n - 1) break;  // the last vertex is vertex 0
        const CELIndex nx = next(cur);
        if (!nx.isValid()) return sum;  // open polyline, `to` lies before `from`
        sum += pointNorm(at(nx).pos - at(cur).pos);
        cur = nx;
    }
    return sum + pointNorm(at(to).pos - at(cur).pos);
}

bool CELBase::walkStart(CELIndex p, CELIndex& cur) const {
    const int n = size();
    if (!p.isValid()) {
        cur = CELIndex(-1, -1.0f);
    } else if (n < 2) {
        cur = p;
    } else if (p.index > n - 1) {
        cur = CELIndex(-1, -1.0f);
    } else {
        cur = clampToLast(p);
        return true;
    }
    return false;
}

bool CELBase::boundToLaps(float& remaining) const {
    if (!(remaining > 0.0f) || !isClosed()) return true;
    double lap = 0.0;
    for (int i = 0; i + 1 < size(); ++i) lap += segmentLength(i);
    if (lap == 0.0) return false;  // every point is the same place
    remaining = withoutExtraLaps(remaining, lap);
    return true;
}

CELIndex CELBase::advance(CELIndex p, float d) const {
    CELIndex cur;
    if (!walkStart(p, cur)) return cur;
    if (d == 0.0f) return cur;  // l * t / l need not give t back in float
    const int n = size();
    const bool closed = isClosed();
    float remaining = d;

    if (cur.t != 0.0f) {
        const float l = segmentLength(cur.index);
        const float done = l * cur.t;
        if (done + remaining > l) {
            remaining -= l - done;
            cur = CELIndex(cur.index + 1, 0.0f);
        } else {
            if (l > 0.0f) cur.t = (done + remaining) / l;
            remaining = 0.0f;
        }
    }

    if (!boundToLaps(remaining)) return cur;

    for (int steps = 0; remaining > 0.0f && steps < 3 * n; ++steps) {
        if (cur.index + 1 >= n) {
            if (!closed) break;
            cur.index = 0;
        }
        const float l = segmentLength(cur.index);
        if (remaining > l) {
            remaining -= l;
            cur.index += 1;
        } else {
            cur.t = remaining / l;
            remaining = 0.0f;
        }
    }
    return cur;
}

CELIndex CELBase::retreat(CELIndex p, float d) const {
    CELIndex cur;
    if (!walkStart(p, cur)) return cur;
    if (d == 0.0f) return cur;  // l * t / l need not give t back in float
    const int n = size();
    const bool closed = isClosed();
    float remaining = d;

    if (cur.t != 0.0f) {
        const float l = segmentLength(cur.index);
        const float done = l * cur.t;
        if (remaining > done) {
            remaining -= done;
            cur.t = 0.0f;
        } else {
            if (l > 0.0f) cur.t = (done - remaining) / l;
            remaining = 0.0f;
        }
    }

    if (!boundToLaps(remaining)) return cur;

    for (int steps = 0; remaining > 0.0f && steps < 3 * n; ++steps) {
        if (cur.index == 0) {
            if (!closed) break;
            cur = CELIndex(n - 1, 0.0f);
        }
        cur.index -= 1;
        const float l = segmentLength(cur.index);
        if (remaining > l) {
            remaining -= l;
        } else {
            cur.t = (l - remaining) / l;
            remaining = 0.0f;
        }
    }
    return cur;
}
