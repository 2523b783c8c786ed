// Closest point of approach between two hull outlines moving on straight
// courses at constant speeds.
//
// Both outlines are put into a plane of metres (x east, y north) around the
// own vessel, then turned so that the target moves along +y relative to the
// own vessel. When the outlines lie side by side (their x ranges do not
// overlap) the closest approach is the x gap between them; when their x
// ranges overlap they will touch, and the time is the closing gap along y.
#include <climits>
#include <cmath>

#include "s57/geometry.h"

namespace {

struct pt2 {
    double x, y;
};

// Outline in the vessel's own frame (x to starboard, y to the bow), four
// corners: a turning vessel is a square around its whole length, otherwise
// the hull rectangle enlarged by 10 %.
void outline(const cpa_vessel_st *v, pt2 *c)
{
    if (std::fabs(v->rot) > 10) {
        double s = (v->dim_bow + v->dim_stern) * 1.1;
        c[0] = {-s, -s};
        c[1] = {-s, s};
        c[2] = {s, s};
        c[3] = {s, -s};
    } else {
        double a = v->dim_bow * 1.1, b = v->dim_stern * 1.1, p = v->dim_port * 1.1, s = v->dim_stbd * 1.1;
        c[0] = {-p, -b};
        c[1] = {-p, a};
        c[2] = {s, a};
        c[3] = {s, -b};
    }
}

void apply(const trans_st *t, pt2 *c, int n)
{
    for (int i = 0; i < n; i++) TransApplyPoint(t, &c[i].x);
}

// Speeds are in km/h, distances in metres, times in seconds.
constexpr double KMH_PER_MS = 3.6;

double secondsToCover(double metres, double kmh) { return metres * KMH_PER_MS / kmh; }
double metresIn(double seconds, double kmh) { return seconds * kmh / KMH_PER_MS; }

bool lessX(const pt2 &a, const pt2 &b) { return a.x < b.x; }
bool moreX(const pt2 &a, const pt2 &b) { return a.x > b.x; }
bool lessY(const pt2 &a, const pt2 &b) { return a.y < b.y; }
bool moreY(const pt2 &a, const pt2 &b) { return a.y > b.y; }

// The first corner with the smallest (largest) x or y.
const pt2 &extreme(const pt2 *c, int n, bool (*before)(const pt2 &, const pt2 &))
{
    int k = 0;
    for (int i = 1; i < n; i++)
        if (before(c[i], c[k])) k = i;
    return c[k];
}

double pointSegDist(pt2 p, pt2 a, pt2 b)
{
    double dx = b.x - a.x, dy = b.y - a.y;
    double l2 = dx * dx + dy * dy;
    double t = l2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / l2 : 0;
    if (t < 0) t = 0;
    if (t > 1) t = 1;
    double fx = a.x + t * dx - p.x, fy = a.y + t * dy - p.y;
    return std::sqrt(fx * fx + fy * fy);
}

// Distance between two outlines that do not overlap: the nearest corner of
// one to an edge of the other.
double outlineDistance(const pt2 *a, const pt2 *b)
{
    double best = INFINITY;
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) {
            double d1 = pointSegDist(a[i], b[j], b[(j + 1) % 4]);
            double d2 = pointSegDist(b[i], a[j], a[(j + 1) % 4]);
            if (d1 < best) best = d1;
            if (d2 < best) best = d2;
        }
    return best;
}

// Value of the edge a->b at p: the y of the edge's line at p's x minus p's y;
// the line runs on beyond the edge's ends.
double edgeValue(const pt2 &a, const pt2 &b, const pt2 &p)
{
    if (a.x == b.x) return a.y - p.y;
    return a.y + (p.x - a.x) * (b.y - a.y) / (b.x - a.x) - p.y;
}

int toTcpa(double seconds)
{
    if (!(seconds > 0)) return 0;
    if (seconds >= (double)INT_MAX) return INT_MAX;
    return (int)seconds;
}

// Velocity over ground in km/h, x east and y north.
pt2 velocity(const cpa_vessel_st *v)
{
    return {v->sog * std::sin(v->cog * GEO_DEG2RAD), v->sog * std::cos(v->cog * GEO_DEG2RAD)};
}

// Both outlines in the plane around the own vessel, each turned to its
// heading, the target's moved to its bearing and distance (which are stored
// in the target's record).
void placeOutlines(const cpa_vessel_st *own, cpa_vessel_st *target, pt2 *o, pt2 *t)
{
    outline(own, o);
    outline(target, t);

    double brg = 0, dist = 0;
    LL2Rline(own->lon, own->lat, target->lon, target->lat, &brg, &dist, nullptr, nullptr);
    target->out_bearing = brg;
    target->out_distance = dist;

    trans_st rot;
    TransRotate(&rot, own->heading * GEO_DEG2RAD);
    apply(&rot, o, 4);
    TransRotate(&rot, target->heading * GEO_DEG2RAD);
    apply(&rot, t, 4);
    double bx = dist * std::sin(brg * GEO_DEG2RAD), by = dist * std::cos(brg * GEO_DEG2RAD);
    for (int i = 0; i < 4; i++) {
        t[i].x += bx;
        t[i].y += by;
    }
}

// Turns both outlines so that the target moves along +y relative to the own
// vessel; returns that relative speed (km/h), 0 when both move alike.
double alignWithRelativeMotion(const cpa_vessel_st *own, const cpa_vessel_st *target, pt2 *o, pt2 *t)
{
    pt2 vo = velocity(own), vt = velocity(target);
    double vx = vt.x - vo.x, vy = vt.y - vo.y;
    if (vx == 0 && vy == 0) return 0;
    trans_st rot;
    TransRotate(&rot, -std::atan2(vx, vy));
    apply(&rot, o, 4);
    apply(&rot, t, 4);
    return std::sqrt(vx * vx + vy * vy);
}

struct approach {
    double cpa, in_window;  // metres
    double seconds;         // until the closest approach
};

// Outlines side by side, gap metres apart across the motion; the target has
// `ahead` metres to go along it to draw level.
approach sideBySide(const pt2 *o, const pt2 *t, double gap, double ahead, double speed, int window)
{
    if (ahead <= 0 || speed == 0) {
        // Not closing along y (or not moving): the closest approach is now,
        // and it is the true distance between the outlines. (The corner pair
        // that gave the gap need not be the nearest one when an edge lies
        // parallel to the motion.)
        double d = outlineDistance(o, t);
        return {d, d, 0};
    }
    double s = secondsToCover(ahead, speed);
    double left = ahead - metresIn(window, speed);
    return {gap, s <= window ? gap : std::sqrt(gap * gap + left * left), s};
}

// An outline clipped to the band, into out (up to 8 corners); the fallback
// corner alone when nothing of it lies inside.
int clipToBand(const pt2 *c, const envelope_st &band, const pt2 &fallback, pt2 *out)
{
    double flat[8], scratch[16], clipped[16];
    for (int i = 0; i < 4; i++) {
        flat[2 * i] = c[i].x;
        flat[2 * i + 1] = c[i].y;
    }
    int n = X2PolyClip(flat, 4, &band, scratch, clipped);
    if (n < 1) {
        out[0] = fallback;
        return 1;
    }
    for (int i = 0; i < n; i++) out[i] = {clipped[2 * i], clipped[2 * i + 1]};
    return n;
}

// Outlines whose x ranges overlap: they will touch unless the target is
// already past. Compared inside their common band: closing is the gap along
// y the target has to close, passing (below 0) how far it is past already.
approach overlapping(const pt2 *o, const pt2 *t, double speed, int window)
{
    envelope_st band;
    band.min_x = std::fmax(extreme(o, 4, lessX).x, extreme(t, 4, lessX).x);
    band.max_x = std::fmin(extreme(o, 4, moreX).x, extreme(t, 4, moreX).x);
    band.min_y = std::fmin(extreme(o, 4, lessY).y, extreme(t, 4, lessY).y);
    band.max_y = std::fmax(extreme(o, 4, moreY).y, extreme(t, 4, moreY).y);

    pt2 co[8], ct[8];
    int no = clipToBand(o, band, extreme(o, 4, lessY), co);
    int nt = clipToBand(t, band, extreme(t, 4, moreY), ct);
    const pt2 &o_bot = extreme(co, no, lessY), &o_top = extreme(co, no, moreY);
    const pt2 &t_bot = extreme(ct, nt, lessY), &t_top = extreme(ct, nt, moreY);

    double closing = INFINITY, passing = -INFINITY;
    for (int i = 0; i < no; i++) {
        const pt2 &a = co[i], &b = co[(i + 1) % no];
        closing = std::fmin(closing, edgeValue(a, b, t_top));
        passing = std::fmax(passing, edgeValue(a, b, t_bot));
    }
    for (int i = 0; i < nt; i++) {
        const pt2 &a = ct[i], &b = ct[(i + 1) % nt];
        closing = std::fmin(closing, -edgeValue(a, b, o_bot));
        passing = std::fmax(passing, -edgeValue(a, b, o_top));
    }

    if (passing < 0) return {std::fabs(passing), std::fabs(passing), 0};
    if (closing <= 0) return {0, 0, 0};
    if (speed == 0) return {closing, closing, 0};
    double s = secondsToCover(closing, speed);
    return {0, s <= window ? 0 : std::fabs(closing - metresIn(window, speed)), s};
}

}  // namespace

int SGeoCalcCPA(const cpa_vessel_st *own, cpa_vessel_st *target, int window, double *cpa, int *tcpa,
                double *cpa_in_window)
{
    if (!own || !target) return -1;

    pt2 o[4], t[4];
    placeOutlines(own, target, o, t);
    double speed = alignWithRelativeMotion(own, target, o, t);

    // Side by side when the x ranges lie apart: the gap is between the facing
    // corners, and so is the distance along y still to close.
    const pt2 &o_min = extreme(o, 4, lessX), &o_max = extreme(o, 4, moreX);
    const pt2 &t_min = extreme(t, 4, lessX), &t_max = extreme(t, 4, moreX);
    approach a;
    if (t_max.x < o_min.x)
        a = sideBySide(o, t, o_min.x - t_max.x, o_min.y - t_max.y, speed, window);
    else if (t_min.x > o_max.x)
        a = sideBySide(o, t, t_min.x - o_max.x, o_max.y - t_min.y, speed, window);
    else
        a = overlapping(o, t, speed, window);

    if (cpa) *cpa = a.cpa;
    if (tcpa) *tcpa = toTcpa(a.seconds);
    if (cpa_in_window) *cpa_in_window = a.in_window;
    return 0;
}
