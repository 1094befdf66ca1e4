#!/usr/bin/env python3
"""Generate the head model shown by PinnavoxApp: src/resources/Character_Head_Model.obj

The head is written as Wavefront OBJ text with quad faces only ("f v/vt/vn" with
four corners, 1-based indices), one object ("o Head") and four material groups
(Skin, Lips, Ears, Neck).  The material library line names
Character_Head_Model.mtl, which is not shipped; viewers fall back to their
default material.

Axes (right-handed):
    +y  up
    +z  the direction the face looks (the nose tip has the largest z)
    +x  the head's own left side, which is the viewer's right when looking
        at the face
The model is about 2 units tall and roughly centred on the origin: the neck
stump starts at y = -1.0 and the crown is at about y = +1.01.  The bounding box
is about x -0.65..0.65 (ear to ear), y -1.00..1.01, z -0.76..0.78 (back of the
skull to the nose tip); the exact box is computed while writing and recorded
in the file's header.

How it is built (standard library only, no randomness, so every run writes the
same bytes):
  * The skull, face and jaw form one implicit surface: a smooth union of
    ellipsoids and capsules (cranium, face mass, cheekbones, jaw, chin, nose,
    brow ridge, lips, eyeballs) with smoothly subtracted eye sockets and a
    mouth groove.  It is sampled along rays from a point inside the head on a
    latitude/longitude grid whose rows and columns are packed more densely
    over the face.  Each pole is closed by a fan of quads around one vertex.
  * Each ear is a separate closed "pillow": an egg-shaped outline with a
    raised rim and a hollow (concha) on its outer side, set upright beside the
    head at +x and -x, leaning back and standing slightly out from the skull.
  * The neck stump is a closed, slightly tapered elliptical cylinder entering
    the underside of the head.
  * Vertex normals are the normalised sums of the adjacent face normals, so
    they point outwards; texture coordinates lie in [0, 1].

Usage:
    python3 tools/make_head_model.py            # write the OBJ, then check it
    python3 tools/make_head_model.py --check    # only check the existing OBJ
    python3 tools/make_head_model.py --output PATH
"""

import argparse
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_OUTPUT = os.path.join(HERE, "..", "src", "resources", "Character_Head_Model.obj")

# ---------------------------------------------------------------------------
# small vector helpers
# ---------------------------------------------------------------------------


def add(a, b):
    return (a[0] + b[0], a[1] + b[1], a[2] + b[2])


def sub(a, b):
    return (a[0] - b[0], a[1] - b[1], a[2] - b[2])


def mul(a, s):
    return (a[0] * s, a[1] * s, a[2] * s)


def dot(a, b):
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def length(a):
    return math.sqrt(dot(a, a))


def normalise(a):
    n = length(a)
    if n == 0.0:
        return (0.0, 0.0, 0.0)
    return (a[0] / n, a[1] / n, a[2] / n)


# ---------------------------------------------------------------------------
# signed-distance style primitives
# ---------------------------------------------------------------------------


def sd_ellipsoid(p, c, r):
    """Approximate signed distance to an axis-aligned ellipsoid (bound, not exact)."""
    x = (p[0] - c[0], p[1] - c[1], p[2] - c[2])
    k0 = math.sqrt((x[0] / r[0]) ** 2 + (x[1] / r[1]) ** 2 + (x[2] / r[2]) ** 2)
    k1 = math.sqrt((x[0] / (r[0] * r[0])) ** 2 + (x[1] / (r[1] * r[1])) ** 2 + (x[2] / (r[2] * r[2])) ** 2)
    if k1 == 0.0:
        return -min(r)
    return k0 * (k0 - 1.0) / k1


def sd_capsule(p, a, b, ra, rb):
    """Distance to a segment a-b whose radius goes linearly from ra to rb."""
    pa = sub(p, a)
    ba = sub(b, a)
    h = max(0.0, min(1.0, dot(pa, ba) / dot(ba, ba)))
    return length(sub(pa, mul(ba, h))) - (ra + (rb - ra) * h)


def smin(a, b, k):
    """Polynomial smooth minimum (smooth union) with blend width k."""
    h = max(k - abs(a - b), 0.0) / k
    return min(a, b) - h * h * k * 0.25


def smax(a, b, k):
    return -smin(-a, -b, k)


# Feature placement, shared by the field and the material assignment.
UPPER_LIP = ((0.0, -0.215, 0.600), (0.150, 0.042, 0.060))
LOWER_LIP = ((0.0, -0.300, 0.585), (0.130, 0.046, 0.060))
EYE_Y = 0.175
EYE_X = 0.205


def head_field(p):
    """Negative inside the head (without ears and neck), positive outside."""
    x, y, z = p
    ax = abs(x)  # the face is symmetric; features use |x|
    q = (ax, y, z)

    # cranium: a long ellipsoid, a little fuller at the back
    d = sd_ellipsoid(q, (0.0, 0.28, -0.07), (0.545, 0.720, 0.660))
    # occipital fullness
    d = smin(d, sd_ellipsoid(q, (0.0, 0.20, -0.30), (0.44, 0.46, 0.42)), 0.15)
    # parietal fullness: squares off the top of the skull
    d = smin(d, sd_ellipsoid(q, (0.170, 0.530, -0.120), (0.380, 0.400, 0.520)), 0.20)
    # forehead
    d = smin(d, sd_ellipsoid(q, (0.0, 0.45, 0.18), (0.46, 0.42, 0.40)), 0.15)
    # face mass (maxilla / mid face)
    d = smin(d, sd_ellipsoid(q, (0.0, -0.02, 0.18), (0.40, 0.42, 0.40)), 0.20)
    # cheekbones
    d = smin(d, sd_ellipsoid(q, (0.285, 0.060, 0.330), (0.150, 0.100, 0.150)), 0.12)
    # cheeks below the cheekbones
    d = smin(d, sd_ellipsoid(q, (0.250, -0.140, 0.320), (0.150, 0.170, 0.160)), 0.12)
    # jaw: the angles of the mandible and the body running to the chin
    d = smin(d, sd_capsule(q, (0.330, -0.200, -0.030), (0.140, -0.470, 0.400), 0.100, 0.090), 0.16)
    # chin
    d = smin(d, sd_ellipsoid(q, (0.0, -0.490, 0.465), (0.150, 0.110, 0.120)), 0.12)
    # floor of the jaw, running back from the chin to the neck
    d = smin(d, sd_ellipsoid(q, (0.0, -0.430, 0.170), (0.330, 0.140, 0.330)), 0.15)
    # muzzle under the nose (upper jaw / teeth arch)
    d = smin(d, sd_ellipsoid(q, (0.0, -0.230, 0.440), (0.210, 0.150, 0.160)), 0.12)

    # brow ridge: a curved bar above the eyes
    d = smin(d, sd_capsule(q, (0.0, 0.300, 0.585), (0.200, 0.310, 0.560), 0.055, 0.050), 0.09)
    d = smin(d, sd_capsule(q, (0.200, 0.310, 0.560), (0.350, 0.270, 0.420), 0.050, 0.045), 0.09)

    # eye sockets (subtracted), then the eyeballs and lids inside them
    socket = sd_ellipsoid(q, (EYE_X, EYE_Y, 0.630), (0.125, 0.090, 0.125))
    d = smax(d, -socket, 0.06)
    eye = sd_ellipsoid(q, (EYE_X, EYE_Y, 0.480), (0.095, 0.082, 0.095))
    d = smin(d, eye, 0.02)
    upper_lid = sd_ellipsoid(q, (EYE_X, EYE_Y + 0.038, 0.500), (0.100, 0.048, 0.080))
    d = smin(d, upper_lid, 0.015)
    lower_lid = sd_ellipsoid(q, (EYE_X, EYE_Y - 0.048, 0.495), (0.095, 0.034, 0.072))
    d = smin(d, lower_lid, 0.015)

    # nose: bridge, tip and the two wings (alae)
    d = smin(d, sd_capsule(q, (0.0, 0.250, 0.575), (0.0, 0.020, 0.720), 0.038, 0.050), 0.06)
    d = smin(d, sd_ellipsoid(q, (0.0, -0.010, 0.710), (0.066, 0.062, 0.066)), 0.04)
    d = smin(d, sd_ellipsoid(q, (0.062, -0.040, 0.660), (0.050, 0.045, 0.055)), 0.06)
    # columella / nostril base tucked under the tip
    d = smin(d, sd_ellipsoid(q, (0.0, -0.060, 0.670), (0.050, 0.030, 0.070)), 0.05)
    # philtrum groove is implied by the two upper lip halves
    # lips
    d = smin(d, sd_ellipsoid(q, UPPER_LIP[0], UPPER_LIP[1]), 0.04)
    d = smin(d, sd_ellipsoid(q, LOWER_LIP[0], LOWER_LIP[1]), 0.04)
    # mouth line
    groove = sd_ellipsoid(q, (0.0, -0.257, 0.660), (0.135, 0.011, 0.080))
    d = smax(d, -groove, 0.015)
    # dimple under the lower lip (mentolabial sulcus)
    d = smax(d, -sd_ellipsoid(q, (0.0, -0.375, 0.620), (0.110, 0.030, 0.060)), 0.04)

    # flatten the underside behind the jaw a little where the neck enters
    d = smax(d, -sd_ellipsoid(q, (0.0, -0.78, -0.05), (0.50, 0.28, 0.55)), 0.12)
    return d


RAY_ORIGIN = (0.0, 0.05, 0.05)


def ray_surface(direction):
    """Outermost crossing of the head surface along a ray from RAY_ORIGIN."""
    r = 1.6
    # march inwards from outside; the field is a conservative distance bound
    for _ in range(400):
        d = head_field(add(RAY_ORIGIN, mul(direction, r)))
        if d < 1e-4:
            break
        r -= max(d * 0.8, 5e-4)
    # refine by bisection around the crossing
    lo, hi = max(r - 0.01, 0.0), r + 0.01
    while head_field(add(RAY_ORIGIN, mul(direction, lo))) > 0.0:
        lo = max(lo - 0.02, 0.0)
        if lo == 0.0:
            break
    while head_field(add(RAY_ORIGIN, mul(direction, hi))) < 0.0:
        hi += 0.02
    for _ in range(40):
        mid = 0.5 * (lo + hi)
        if head_field(add(RAY_ORIGIN, mul(direction, mid))) < 0.0:
            lo = mid
        else:
            hi = mid
    return add(RAY_ORIGIN, mul(direction, 0.5 * (lo + hi)))


# ---------------------------------------------------------------------------
# mesh assembly
# ---------------------------------------------------------------------------


class Mesh:
    def __init__(self):
        self.positions = []
        self.uvs = []
        self.faces = []  # (material, [(vi, ti), ...4])

    def vertex(self, p):
        self.positions.append(p)
        return len(self.positions) - 1

    def uv(self, u, v):
        self.uvs.append((min(1.0, max(0.0, u)), min(1.0, max(0.0, v))))
        return len(self.uvs) - 1

    def quad(self, material, corners):
        self.faces.append((material, corners))


def ray_direction(e, a):
    """Unit direction at elevation e (up from the horizontal) and azimuth a
    (from +z, the face, turning towards +x)."""
    return (math.cos(e) * math.sin(a), math.sin(e), math.cos(e) * math.cos(a))


def sample_density(p):
    """How densely the surface near p is sampled: finest over the eyes, nose
    and mouth, coarse over the back of the skull."""
    x, y, z = p
    front = min(1.0, max(0.0, (z - 0.15) / 0.25))
    face = front * math.exp(-((y + 0.10) / 0.45) ** 4) * math.exp(-((x / 0.36) ** 4))
    mouth = math.exp(-((y + 0.257) / 0.075) ** 2 - (x / 0.22) ** 4) * front
    eyes = math.exp(-((y - EYE_Y) / 0.11) ** 2 - ((abs(x) - EYE_X) / 0.16) ** 2) * front
    return 1.0 + 2.6 * face + 2.0 * mouth + 1.2 * eyes


def spread(params, lines, count):
    """Choose count + 1 parameters (including both ends) so that the density
    weighted arc length between neighbours, summed over the sampled lines
    lines[m][k] = point at params[k], is the same everywhere."""
    cum = [0.0]
    for k in range(1, len(params)):
        step = 0.0
        for points in lines:
            seg = length(sub(points[k], points[k - 1]))
            step += seg * sample_density(mul(add(points[k], points[k - 1]), 0.5))
        cum.append(cum[-1] + step)
    out = [params[0]]
    k = 1
    for n in range(1, count):
        target = cum[-1] * n / count
        while cum[k] < target:
            k += 1
        f = (target - cum[k - 1]) / (cum[k] - cum[k - 1])
        out.append(params[k - 1] + f * (params[k] - params[k - 1]))
    out.append(params[-1])
    return out


def head_grid(n_lon, n_lat, fine=720):
    """Elevations of the rings and azimuths of the meridians, spaced evenly
    along the face's own surface with extra density where details are."""
    # elevations: along the front meridian (through nose and mouth) and one through an eye
    es = [-math.pi / 2 + math.pi * k / fine for k in range(fine + 1)]
    mid_line = [ray_surface(ray_direction(e, 0.0)) for e in es]
    eye_line = [ray_surface(ray_direction(e, 0.30)) for e in es]
    elevations = spread(es, [mid_line, eye_line], n_lat + 1)[1:-1]
    # azimuths: half of the way round at eye and mouth height, mirrored
    half = n_lon // 2
    az = [math.pi * k / fine for k in range(fine + 1)]
    eye_e = math.atan2(EYE_Y - RAY_ORIGIN[1], 0.55)
    mouth_e = math.atan2(-0.257 - RAY_ORIGIN[1], 0.55)
    ring_eye = [ray_surface(ray_direction(eye_e, a)) for a in az]
    ring_mouth = [ray_surface(ray_direction(mouth_e, a)) for a in az]
    right = spread(az, [ring_eye, ring_mouth], half)
    azimuths = [-a for a in reversed(right[1:])] + right[:-1]  # -pi .. pi (exclusive), 0 included
    return elevations, azimuths


def build_head(mesh, n_lon=96, n_lat=52):
    """Latitude/longitude grid: n_lat interior rings of n_lon vertices plus two poles."""
    elevations, azimuths = head_grid(n_lon, n_lat)
    assert len(elevations) == n_lat and len(azimuths) == n_lon
    rings = []
    ring_v = []
    for j, e in enumerate(elevations):
        rings.append([mesh.vertex(ray_surface(ray_direction(e, a))) for a in azimuths])
        ring_v.append(0.5 + e / math.pi)
    south = mesh.vertex(ray_surface((0.0, -1.0, 0.0)))
    north = mesh.vertex(ray_surface((0.0, 1.0, 0.0)))

    # texture coordinates: u around (seam at the back of the head), v up
    uv_rows = []
    for j in range(n_lat):
        uv_rows.append([mesh.uv(0.5 + (azimuths[i] if i < n_lon else math.pi) / (2.0 * math.pi), ring_v[j])
                        for i in range(n_lon + 1)])
    south_uv = mesh.uv(0.5, 0.0)
    north_uv = mesh.uv(0.5, 1.0)

    def corner(j, i):
        return (rings[j][i % n_lon], uv_rows[j][i])

    # quads between rings: counter-clockwise seen from outside.  Walking i
    # turns from -x towards +x around the front (east), j goes up (north):
    # east x north points outwards, so the order is (j,i) (j,i+1) (j+1,i+1) (j+1,i).
    for j in range(n_lat - 1):
        for i in range(n_lon):
            mesh.quad("Skin", [corner(j, i), corner(j, i + 1), corner(j + 1, i + 1), corner(j + 1, i)])

    # poles: fans of quads (pole, r[k], r[k+1], r[k+2]) with an even ring
    assert n_lon % 2 == 0
    top = n_lat - 1
    for k in range(0, n_lon, 2):
        mesh.quad("Skin", [(north, north_uv), corner(top, k), corner(top, k + 1), corner(top, k + 2)])
        mesh.quad("Skin", [(south, south_uv), corner(0, k + 2), corner(0, k + 1), corner(0, k)])


EAR_CENTRE = (0.110, -0.095)  # (y, z) of the middle of the ear on the skull
EAR_CONCHA = (0.015, -0.035)  # (back, up) of the hollow, relative to the middle


def ear_outline(theta):
    """Egg-shaped ear outline in the ear plane as (back, up): wider at the top, lobe below."""
    s = math.sin(theta)
    c = math.cos(theta)
    half_w = 0.118 * (1.0 + 0.18 * s)
    half_h = 0.225 if s > 0 else 0.200
    return (half_w * c, half_h * s)


def ear_outer_height(rho, u, w):
    """Thickness of the outer side at ring rho (0 hollow, 1 rim edge) and ear point (u, w)."""
    edge = math.sqrt(max(0.0, 1.0 - rho ** 4))
    base = 0.010 * edge
    rim = 0.034 * math.exp(-(((rho - 0.80) / 0.14) ** 2)) * edge  # the helix
    # the bowl of the concha, deepest at the centre of the rings
    concha = 0.012 * math.exp(-((rho / 0.45) ** 2))
    lobe = 0.012 * math.exp(-(u * u + (w + 0.150) ** 2) / (0.05 ** 2)) * edge
    return 0.006 + base + rim + lobe - concha


def ear_inner_height(rho):
    return -0.008 - 0.012 * math.sqrt(max(0.0, 1.0 - rho ** 4))


def head_surface_x(y, z):
    """x of the head surface on the +x side at height y and depth z."""
    lo, hi = 0.0, 1.0
    for _ in range(50):
        mid = 0.5 * (lo + hi)
        if head_field((mid, y, z)) < 0.0:
            lo = mid
        else:
            hi = mid
    return lo


def build_ear(mesh, side, n_around=24, n_rings=6):
    """A closed ear at side = +1 (head's left, +x) or -1 (head's right, -x).

    The ear lies against the skull: its plane follows the skull surface, the
    front edge (by the cheek) is sunk slightly into it, and the back rim stands
    out from it, as real ears do.  The top leans backwards."""
    lean = math.radians(12.0)

    def place(u, w, n):
        # (u, w) = (backwards, up) in the ear plane before leaning
        ul = u * math.cos(lean) + w * math.sin(lean)
        wl = -u * math.sin(lean) + w * math.cos(lean)
        y = EAR_CENTRE[0] + wl
        z = EAR_CENTRE[1] - ul
        # stand-off from the skull: sunk at the front edge, out at the back and top
        stand = -0.012 + 0.34 * max(0.0, ul + 0.10) + 0.05 * max(0.0, wl) * max(0.0, ul + 0.05) / 0.1
        x = head_surface_x(y, z) + stand + n
        return (x * side, y, z)

    thetas = [2.0 * math.pi * i / n_around for i in range(n_around)]
    cu, cw = EAR_CONCHA
    # rings from the hollow outwards; rho = 1 is the rim shared by both sides
    rhos = [((k + 1) / n_rings) ** 0.8 for k in range(n_rings)]
    outer, inner, outer_uv, inner_uv = [], [], [], []
    for k, rho in enumerate(rhos):
        orow, irow = [], []
        for th in thetas:
            u0, w0 = ear_outline(th)
            u, w = cu + rho * (u0 - cu), cw + rho * (w0 - cw)
            if k == n_rings - 1:
                vi = mesh.vertex(place(u, w, 0.0))
                orow.append(vi)
                irow.append(vi)
            else:
                orow.append(mesh.vertex(place(u, w, ear_outer_height(rho, u, w))))
                irow.append(mesh.vertex(place(u, w, ear_inner_height(rho))))
        outer.append(orow)
        inner.append(irow)
        # texture: outer side in the left half, inner side in the right half
        outer_uv.append([mesh.uv(0.25 + 0.24 * rho * math.cos(2.0 * math.pi * i / n_around),
                                 0.5 + 0.48 * rho * math.sin(2.0 * math.pi * i / n_around)) for i in range(n_around + 1)])
        inner_uv.append([mesh.uv(0.75 + 0.24 * rho * math.cos(2.0 * math.pi * i / n_around),
                                 0.5 + 0.48 * rho * math.sin(2.0 * math.pi * i / n_around)) for i in range(n_around + 1)])
    oc = mesh.vertex(place(cu, cw, ear_outer_height(0.0, cu, cw)))
    ic = mesh.vertex(place(cu, cw, ear_inner_height(0.0)))
    oc_uv = mesh.uv(0.25, 0.5)
    ic_uv = mesh.uv(0.75, 0.5)

    def ring_quads(rows, uvrows, centre, centre_uv):
        quads = []
        for k in range(n_rings - 1):
            for i in range(n_around):
                i1 = (i + 1) % n_around
                quads.append([(rows[k][i], uvrows[k][i]), (rows[k][i1], uvrows[k][i + 1]),
                              (rows[k + 1][i1], uvrows[k + 1][i + 1]), (rows[k + 1][i], uvrows[k + 1][i])])
        for i in range(0, n_around, 2):
            quads.append([(centre, centre_uv), (rows[0][(i + 2) % n_around], uvrows[0][i + 2]),
                          (rows[0][(i + 1) % n_around], uvrows[0][i + 1]), (rows[0][i], uvrows[0][i])])
        return quads

    # Both sides are built with the same ring order; the outer side must face
    # away from the skull (sign of x = side) and the inner side towards it.
    # Mirroring for the right ear flips handedness, so decide each side's
    # winding from its summed face normal rather than by hand.
    for quads, facing in ((ring_quads(outer, outer_uv, oc, oc_uv), 1.0), (ring_quads(inner, inner_uv, ic, ic_uv), -1.0)):
        total = (0.0, 0.0, 0.0)
        for q in quads:
            total = add(total, quad_normal(mesh, q))
        flip = total[0] * side * facing < 0.0
        for q in quads:
            mesh.quad("Ears", list(reversed(q)) if flip else q)


def quad_normal(mesh, q):
    p = [mesh.positions[c[0]] for c in q]
    return cross(sub(p[2], p[0]), sub(p[3], p[1]))


def build_neck(mesh, n_around=24, n_rows=7):
    """A closed, slightly tapered elliptical cylinder from y = -1 into the head."""
    y_bottom, y_top = -1.0, -0.20
    rows, uvrows = [], []
    for k in range(n_rows):
        f = k / (n_rows - 1)
        y = y_bottom + (y_top - y_bottom) * f
        # wider at the base (trapezius), narrowest under the head
        rx = 0.300 + 0.050 * (1.0 - f) ** 2
        rz = 0.285 + 0.020 * (1.0 - f) ** 2
        cz = -0.150 + 0.090 * f  # the neck leans forward into the head
        row = []
        for i in range(n_around):
            a = 2.0 * math.pi * i / n_around  # azimuth from +z towards +x
            row.append(mesh.vertex((rx * math.sin(a), y, cz + rz * math.cos(a))))
        rows.append(row)
        uvrows.append([mesh.uv(i / n_around, 0.1 + 0.8 * f) for i in range(n_around + 1)])
    # the base is flat: its rim is a separate copy so it keeps a sharp edge
    base_ring = [mesh.vertex(mesh.positions[vi]) for vi in rows[0]]
    bottom = mesh.vertex((0.0, y_bottom, -0.150))
    top = mesh.vertex((0.0, y_top, -0.060))
    bottom_uv = mesh.uv(0.5, 0.0)
    top_uv = mesh.uv(0.5, 1.0)

    def c(k, i):
        return (rows[k][i % n_around], uvrows[k][i])

    for k in range(n_rows - 1):
        for i in range(n_around):
            mesh.quad("Neck", [c(k, i), c(k, i + 1), c(k + 1, i + 1), c(k + 1, i)])
    last = n_rows - 1
    for i in range(0, n_around, 2):
        mesh.quad("Neck", [(bottom, bottom_uv), (base_ring[(i + 2) % n_around], uvrows[0][i + 2]),
                           (base_ring[i + 1], uvrows[0][i + 1]), (base_ring[i], uvrows[0][i])])
        mesh.quad("Neck", [(top, top_uv), c(last, i), c(last, i + 1), c(last, i + 2)])


MOUTH_Y = -0.257  # the line between the lips
MOUTH_HALF_WIDTH = 0.150


def in_lips(p):
    """True for points on the red of the lips: an upper lip above the mouth line
    and a fuller lower lip below it, both tapering to the corners."""
    x, y, z = abs(p[0]), p[1], p[2]
    if z < 0.52 or x >= MOUTH_HALF_WIDTH:
        return False
    f = math.sqrt(1.0 - (x / MOUTH_HALF_WIDTH) ** 2)
    top = MOUTH_Y + 0.074 * f ** 0.6
    bottom = MOUTH_Y - 0.075 * f ** 0.8
    return bottom < y < top


def assign_lips(mesh):
    out = []
    for material, q in mesh.faces:
        if material == "Skin":
            c = (0.0, 0.0, 0.0)
            for vi, _ in q:
                c = add(c, mesh.positions[vi])
            c = mul(c, 0.25)
            if in_lips(c):
                material = "Lips"
        out.append((material, q))
    mesh.faces = out


def vertex_normals(mesh):
    acc = [(0.0, 0.0, 0.0)] * len(mesh.positions)
    for _, q in mesh.faces:
        n = quad_normal(mesh, q)  # length ~ twice the area: area weighting
        for vi, _ in q:
            acc[vi] = add(acc[vi], n)
    return [normalise(n) for n in acc]


def fmt(v):
    s = "%.5f" % v
    if s == "-0.00000":
        s = "0.00000"
    return s


def write_obj(mesh, path):
    normals = vertex_normals(mesh)
    xs = [p[0] for p in mesh.positions]
    ys = [p[1] for p in mesh.positions]
    zs = [p[2] for p in mesh.positions]
    lines = [
        "# PinnavoxApp head model, written by tools/make_head_model.py (do not edit by hand)",
        "# Axes: right-handed; +y up; +z is the direction the face looks (the nose tip",
        "#       has the largest z); +x is the head's left side (the viewer's right when",
        "#       looking at the face).",
        "# Bounding box: x %s .. %s, y %s .. %s, z %s .. %s (about 2 units tall)"
        % (fmt(min(xs)), fmt(max(xs)), fmt(min(ys)), fmt(max(ys)), fmt(min(zs)), fmt(max(zs))),
        "# Parts: skull and face (Skin, Lips), two ears (Ears), neck stump (Neck).",
        "# Faces are quads v/vt/vn; normals point outwards; texture coordinates in [0, 1].",
        "# %d vertices, %d texture coordinates, %d normals, %d faces"
        % (len(mesh.positions), len(mesh.uvs), len(normals), len(mesh.faces)),
        "mtllib Character_Head_Model.mtl",
        "o Head",
    ]
    for p in mesh.positions:
        lines.append("v %s %s %s" % (fmt(p[0]), fmt(p[1]), fmt(p[2])))
    for u, v in mesh.uvs:
        lines.append("vt %.4f %.4f" % (u, v))
    for n in normals:
        lines.append("vn %.4f %.4f %.4f" % n)
    for material in ("Skin", "Lips", "Ears", "Neck"):
        lines.append("usemtl %s" % material)
        for m, q in mesh.faces:
            if m != material:
                continue
            lines.append("f " + " ".join("%d/%d/%d" % (vi + 1, ti + 1, vi + 1) for vi, ti in q))
    text = "\n".join(lines) + "\n"
    with open(path, "w", newline="\n") as f:
        f.write(text)


def generate(path):
    mesh = Mesh()
    build_head(mesh)
    build_ear(mesh, +1)
    build_ear(mesh, -1)
    build_neck(mesh)
    assign_lips(mesh)
    write_obj(mesh, path)


# ---------------------------------------------------------------------------
# independent check of the written file
# ---------------------------------------------------------------------------


def check(path):
    """Parse the OBJ from scratch and test the properties the app relies on."""
    vs, vts, vns, faces = [], [], [], []
    objects, materials, mtllibs = [], [], []
    current = None
    with open(path) as f:
        for line_no, line in enumerate(f, 1):
            parts = line.split()
            if not parts or parts[0].startswith("#"):
                continue
            key = parts[0]
            if key == "v":
                vs.append(tuple(float(x) for x in parts[1:4]))
            elif key == "vt":
                vts.append(tuple(float(x) for x in parts[1:3]))
            elif key == "vn":
                vns.append(tuple(float(x) for x in parts[1:4]))
            elif key == "f":
                corners = []
                for c in parts[1:]:
                    a, b, n = c.split("/")
                    corners.append((int(a), int(b), int(n)))
                faces.append((current, corners, line_no))
            elif key == "usemtl":
                current = parts[1]
                materials.append(parts[1])
            elif key == "o":
                objects.append(parts[1])
            elif key == "mtllib":
                mtllibs.append(parts[1])
            else:
                raise AssertionError("line %d: unexpected statement %r" % (line_no, key))

    problems = []

    def need(cond, msg):
        if not cond:
            problems.append(msg)

    need(objects == ["Head"], "exactly one object 'Head' expected, got %r" % objects)
    need(mtllibs == ["Character_Head_Model.mtl"], "mtllib line missing or wrong: %r" % mtllibs)
    need(3 <= len(materials) <= 4, "3-4 usemtl switches expected, got %d" % len(materials))
    for material, corners, line_no in faces:
        if len(corners) != 4:
            problems.append("line %d: face is not a quad" % line_no)
            continue
        for a, b, n in corners:
            if not (1 <= a <= len(vs) and 1 <= b <= len(vts) and 1 <= n <= len(vns)):
                problems.append("line %d: index out of range" % line_no)
        if material is None:
            problems.append("line %d: face before any usemtl" % line_no)
    used = set(a for _, cs, _ in faces for a, _, _ in cs)
    need(len(used) == len(vs), "%d vertices are not used by any face" % (len(vs) - len(used)))
    for n in vns:
        need(abs(length(n) - 1.0) < 2e-3, "normal %r is not unit length" % (n,))
    for t in vts:
        need(0.0 <= t[0] <= 1.0 and 0.0 <= t[1] <= 1.0, "texture coordinate %r outside [0, 1]" % (t,))

    # normals agree with the winding (faces counter-clockwise seen from outside)
    disagree = 0
    for _, cs, _ in faces:
        p = [vs[a - 1] for a, _, _ in cs]
        fn = cross(sub(p[2], p[0]), sub(p[3], p[1]))
        avg = (0.0, 0.0, 0.0)
        for _, _, n in cs:
            avg = add(avg, vns[n - 1])
        if length(fn) > 1e-12 and dot(fn, avg) <= 0.0:
            disagree += 1
    need(disagree == 0, "%d faces whose winding disagrees with their normals" % disagree)

    # each part encloses positive volume (outward orientation)
    volumes = {}
    for material, cs, _ in faces:
        p = [vs[a - 1] for a, _, _ in cs]
        vol = (dot(p[0], cross(p[1], p[2])) + dot(p[0], cross(p[2], p[3]))) / 6.0
        key = "Skin+Lips" if material in ("Skin", "Lips") else material
        volumes[key] = volumes.get(key, 0.0) + vol
    for key, vol in sorted(volumes.items()):
        need(vol > 0.0, "%s encloses negative volume %.4f (faces point inwards)" % (key, vol))

    # orientation of the face and the placement of the parts
    by_material = {}
    for material, cs, _ in faces:
        for a, _, _ in cs:
            by_material.setdefault(material, set()).add(a - 1)
    tip = max(range(len(vs)), key=lambda i: vs[i][2])
    need(abs(vs[tip][0]) < 0.02, "nose tip is not on the mid line: x = %.3f" % vs[tip][0])
    need(-0.2 < vs[tip][1] < 0.2, "nose tip at unexpected height y = %.3f" % vs[tip][1])
    need(tip in by_material.get("Skin", set()), "largest z is not on the face")
    right = max(range(len(vs)), key=lambda i: vs[i][0])
    left = min(range(len(vs)), key=lambda i: vs[i][0])
    need(right in by_material.get("Ears", set()), "largest x is not on an ear")
    need(left in by_material.get("Ears", set()), "smallest x is not on an ear")
    lowest = min(range(len(vs)), key=lambda i: vs[i][1])
    need(lowest in by_material.get("Neck", set()), "lowest point is not on the neck")
    highest = max(range(len(vs)), key=lambda i: vs[i][1])
    need(highest in by_material.get("Skin", set()), "highest point is not on the skull")
    # the face is in front: the lips are forward of the ears
    lip_z = max(vs[i][2] for i in by_material.get("Lips", {0}))
    ear_z = max(vs[i][2] for i in by_material.get("Ears", {0}))
    need(lip_z > ear_z + 0.3, "lips are not in front of the ears")

    xs = [p[0] for p in vs]
    ys = [p[1] for p in vs]
    zs = [p[2] for p in vs]
    size = os.path.getsize(path)
    print("%s: %d bytes" % (path, size))
    print("  vertices %d, texcoords %d, normals %d, faces %d (all quads)" % (len(vs), len(vts), len(vns), len(faces)))
    for material in materials:
        print("  %-5s %5d faces" % (material, sum(1 for m, _, _ in faces if m == material)))
    print("  bounding box x %.3f..%.3f  y %.3f..%.3f  z %.3f..%.3f" % (min(xs), max(xs), min(ys), max(ys), min(zs), max(zs)))
    print("  nose tip (%.3f, %.3f, %.3f); ears at x %.3f / %.3f; neck bottom y %.3f"
          % (vs[tip] + (vs[left][0], vs[right][0], vs[lowest][1])))
    print("  enclosed volumes: " + ", ".join("%s %.3f" % kv for kv in sorted(volumes.items())))
    need(size < 1_000_000, "file is larger than 1 MB")
    if problems:
        for p in problems[:20]:
            print("PROBLEM: " + p)
        if len(problems) > 20:
            print("... and %d more" % (len(problems) - 20))
        return False
    print("  check passed")
    return True


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--output", default=DEFAULT_OUTPUT, help="where to write the OBJ")
    parser.add_argument("--check", action="store_true", help="only check the existing file")
    args = parser.parse_args()
    path = os.path.normpath(args.output)
    if not args.check:
        generate(path)
    return 0 if check(path) else 1


if __name__ == "__main__":
    sys.exit(main())
