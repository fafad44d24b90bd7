#!/usr/bin/env python3
"""Generates the factory data files of the materials database.

    mlist.fd          velocity of sound by internal diameter, per material
    filters.fd        three default filter bands per material (accelerometers)
    filtrhyd.fd       default filter bands for hydrophones
    PresetFilters.fd  preset filters "A".."J" per material

Usage: generate.py            write the files next to this script
       generate.py --check    regenerate in memory; exit 1 if a shipped file differs
       generate.py --table    print the per-material summary used in README.md

Velocities come from the Korteweg relation for the water-borne wave in an
elastic pipe,

    a = sqrt(K / rho) / sqrt(1 + c * (K / E) * (D / e))

with K the bulk modulus of water, rho its density, D the internal diameter, e
the wall thickness, E the wall's elastic modulus and c a restraint factor. For
the reinforced concrete cylinder pipe the wall is a composite of a steel
cylinder and concrete: its stiffness per unit length E*e is taken as
E_steel*e_steel + E_concrete*e_concrete (both layers carry hoop stress in
parallel), which replaces E*e in the relation.

Python standard library only; the output is deterministic.
"""

import argparse
import math
import os
import sys

K_WATER = 2.2e9       # Pa
RHO_WATER = 1000.0    # kg/m^3
C_RESTRAINT = 0.91    # pipe anchored against axial movement, Poisson ratio about 0.3
A_FREE = math.sqrt(K_WATER / RHO_WATER)

GPA = 1e9


def korteweg(diameter_mm, wall_stiffness):
    """Velocity in m/s; wall_stiffness is E*e in Pa*mm."""
    return A_FREE / math.sqrt(1.0 + C_RESTRAINT * K_WATER * diameter_mm / wall_stiffness)


# --- Wall thickness by size, per material -------------------------------------------
# Each returns a list of (internal diameter mm, wall stiffness E*e in Pa*mm, wall mm).

def plain(E_gpa, sizes):
    """sizes: (internal diameter, wall) pairs in mm."""
    return [(d, E_gpa * GPA * e, e) for d, e in sizes]


def from_outside(E_gpa, sizes):
    """sizes: (outside diameter, wall) pairs in mm."""
    return [(od - 2 * e, E_gpa * GPA * e, e) for od, e in sizes]


def sdr_series(E_gpa, outside, sdr_of, min_wall):
    """Plastic pipe: wall = OD / SDR (at least min_wall), rounded to 0.1 mm."""
    out = []
    for od in outside:
        e = max(round(od / sdr_of(od), 1), min_wall)
        out.append((od - 2 * e, E_gpa * GPA * e, e))
    return out


E_DUCTILE_IRON = 156.9
E_CAST_IRON = 117.7
E_STEEL = 207.0
E_COPPER = 124.5
E_LEAD = 15.2
E_ASBESTOS_CEMENT = 23.5
E_PVC = 3.04
E_HDPE = 0.696
E_MDPE = 0.804     # PE80, the medium-density pipe grade
E_LDPE = 0.2       # low-density PE (PE32); short-term modulus 0.15-0.3 GPa
E_CONCRETE = 30.0


def asbestos_cement():
    # ISO 160 class 20 pressure pipe: DN and typical wall.
    sizes = [(50, 10), (60, 10), (75, 11), (80, 11), (100, 12), (125, 13), (150, 15), (175, 16), (200, 18),
             (225, 19), (250, 21), (300, 25), (350, 28), (400, 32), (450, 35), (500, 39), (600, 46),
             (700, 53), (800, 60), (900, 67)]
    return plain(E_ASBESTOS_CEMENT, sizes)


def copper():
    # EN 1057 tube, outside diameter x wall.
    sizes = [(12, 0.6), (15, 0.7), (18, 0.8), (22, 0.9), (28, 0.9), (35, 1.2), (42, 1.2), (54, 1.2),
             (66.7, 1.2), (76.1, 1.5), (88.9, 1.5), (108, 1.5), (133, 1.5), (159, 2.0)]
    return from_outside(E_COPPER, sizes)


def ductile_iron():
    # ISO 2531 class K9: e = 9 * (0.5 + 0.001 DN) mm, at least 6 mm; D taken as DN.
    dns = [80, 100, 125, 150, 200, 250, 300, 350, 400, 450, 500, 600, 700, 800, 900, 1000, 1100, 1200,
           1400, 1600]
    return plain(E_DUCTILE_IRON, [(dn, max(6.0, round(9 * (0.5 + 0.001 * dn), 1))) for dn in dns])


def hdpe():
    # PE pressure pipe: SDR 11 up to 250 mm OD, SDR 17 above; at least 2.0 mm wall.
    outside = [20, 25, 32, 40, 50, 63, 75, 90, 110, 125, 160, 180, 200, 250, 315, 400, 500, 630, 800, 1000]
    return sdr_series(E_HDPE, outside, lambda od: 11 if od <= 250 else 17, 2.0)


def cast_iron():
    # Grey iron mains (BS 78 / AWWA C106 era): wall about 8 mm + 1.7 % of the bore.
    dns = [75, 100, 125, 150, 200, 225, 250, 300, 350, 375, 400, 450, 500, 600, 700, 750, 800, 900, 1000,
           1200]
    return plain(E_CAST_IRON, [(dn, round(8.0 + 0.017 * dn, 1)) for dn in dns])


def ldpe():
    # PE32 pipe PN10: SDR 6; at least 2.0 mm wall.
    outside = [16, 20, 25, 32, 40, 50, 63, 75, 90, 110]
    return sdr_series(E_LDPE, outside, lambda od: 6, 2.0)


def lead():
    # Lead service pipe (BS 602 medium weight): bore x wall.
    sizes = [(9.5, 4.6), (12.7, 5.0), (19.0, 5.3), (25.4, 5.8), (31.8, 6.4), (38.1, 6.8), (50.8, 7.4)]
    return plain(E_LEAD, sizes)


def mdpe():
    # PE80 pipe: SDR 11 throughout; at least 2.0 mm wall.
    outside = [20, 25, 32, 40, 50, 63, 75, 90, 110, 125, 160, 180, 200, 225, 250, 280, 315, 355, 400, 450]
    return sdr_series(E_MDPE, outside, lambda od: 11, 2.0)


def pvc():
    # PVC-U pressure pipe EN 1452 PN10: SDR 21, at least 1.6 mm wall.
    outside = [32, 40, 50, 63, 75, 90, 110, 125, 140, 160, 200, 225, 250, 280, 315, 355, 400, 450, 500, 630]
    return sdr_series(E_PVC, outside, lambda od: 21, 1.6)


def rccp():
    # AWWA C300/C303 cylinder pipe: steel cylinder (1.5 mm up to 900 mm, 2.0 mm to 1500 mm, 2.7 mm
    # above) inside concrete lining and coating of about 7 % of the bore, at least 38 mm.
    out = []
    for d in [250, 300, 350, 400, 450, 500, 600, 700, 750, 800, 900, 1000, 1050, 1200, 1350, 1500, 1650,
              1800, 2100, 2400]:
        e_steel = 1.5 if d <= 900 else (2.0 if d <= 1500 else 2.7)
        e_concrete = max(38.0, round(0.07 * d))
        stiffness = E_STEEL * GPA * e_steel + E_CONCRETE * GPA * e_concrete
        out.append((d, stiffness, e_steel + e_concrete))
    return out


def steel():
    # EN 10224 water pipe, outside diameter x wall.
    sizes = [(60.3, 2.9), (76.1, 2.9), (88.9, 3.2), (114.3, 3.6), (139.7, 4.0), (168.3, 4.5), (219.1, 5.0),
             (273.0, 5.6), (323.9, 6.3), (355.6, 6.3), (406.4, 6.3), (457.0, 6.3), (508.0, 6.3), (610.0, 7.1),
             (711.0, 8.0), (813.0, 8.8), (914.0, 10.0), (1016.0, 11.0), (1219.0, 12.5), (1422.0, 14.2)]
    return from_outside(E_STEEL, sizes)


# Index order of the factory names (string table 62080..62099).
MATERIALS = [
    # (name, table, modulus text, wall text, accelerometer bands, kind)
    ("asbestos cement", asbestos_cement, "23.5", "ISO 160 class 20, 10-67 mm", "stiff_nonmetal"),
    ("copper", copper, "124.5", "EN 1057, 0.6-2.0 mm", "metal"),
    ("ductile iron", ductile_iron, "156.9", "ISO 2531 K9, 6.0-18.9 mm", "metal"),
    ("HDPE", hdpe, "0.696", "SDR 11 to 250 mm OD, SDR 17 above", "plastic"),
    ("cast iron", cast_iron, "117.7", "8 mm + 1.7 % of bore, 9.3-28.4 mm", "metal"),
    ("LDPE", ldpe, "0.2", "PE32 SDR 6", "plastic"),
    ("lead", lead, "15.2", "BS 602 medium, 4.6-7.4 mm", "soft_metal"),
    ("MDPE", mdpe, "0.804", "SDR 11", "plastic"),
    ("PVC", pvc, "3.04", "EN 1452 PN10, SDR 21 (at least 1.6 mm)", "pvc"),
    ("RCCP", rccp, "207 (steel) + 30 (concrete)", "1.5-2.7 mm steel + 38-168 mm concrete", "concrete"),
    ("steel", steel, "207", "EN 10224, 2.9-14.2 mm", "metal"),
]

# Default bands (low, high) in Hz for pipe delays up to 0.1 s, up to 0.2 s, beyond.
DEFAULT_BANDS = {
    "metal": [(200, 1000), (100, 800), (100, 600)],
    "soft_metal": [(100, 800), (50, 600), (30, 400)],
    "stiff_nonmetal": [(100, 800), (50, 600), (30, 400)],
    "concrete": [(50, 600), (30, 400), (20, 300)],
    "pvc": [(30, 300), (20, 200), (10, 150)],
    "plastic": [(20, 250), (10, 150), (10, 100)],
}

# Hydrophones hear the pressure wave and keep lower frequencies than accelerometers.
# Rows per kind: ((min, max) diameter mm, (min, max) length m, (low, high) Hz).
HYDROPHONE_BANDS = {
    "metal": [(200, 600), (100, 400), (50, 300)],
    "soft_metal": [(100, 500), (50, 300), (30, 200)],
    "stiff_nonmetal": [(100, 500), (50, 300), (30, 200)],
    "concrete": [(50, 400), (30, 250), (20, 150)],
    "pvc": [(20, 250), (10, 150), (5, 100)],
    "plastic": [(10, 200), (5, 120), (5, 80)],
}
DIAMETER_CLASSES = [(0, 300), (300, 100000)]
LENGTH_CLASSES = [(0, 100), (100, 300), (300, 100000)]

# Presets A..J: alternatives around the default band.
PRESETS = {
    "metal": [(100, 600), (200, 800), (200, 1000), (300, 1000), (400, 1200), (100, 400), (50, 300),
              (500, 1200), (150, 700), (0, 1200)],
    "soft_metal": [(50, 400), (100, 600), (100, 800), (200, 800), (30, 300), (50, 600), (150, 1000),
                   (20, 200)],
    "stiff_nonmetal": [(50, 400), (100, 600), (100, 800), (200, 800), (30, 300), (50, 600), (150, 1000),
                       (20, 200)],
    "concrete": [(30, 300), (50, 400), (50, 600), (100, 600), (20, 200), (100, 800), (10, 150)],
    "pvc": [(10, 150), (20, 200), (30, 300), (50, 400), (10, 100), (50, 300), (100, 500), (5, 80)],
    "plastic": [(10, 100), (20, 150), (20, 250), (30, 300), (5, 80), (50, 300), (10, 200), (50, 400)],
}


def number(value):
    text = ("%.1f" % value)
    return text


def velocity_rows():
    rows = []
    for index, (_, table, *_rest) in enumerate(MATERIALS):
        entries = sorted(table())
        assert len(entries) <= 20, "at most 20 diameters per material"
        for d, stiffness, _wall in entries:
            rows.append((index, d, korteweg(d, stiffness)))
    return rows


def make_mlist():
    lines = ["%x \"%s\" \"%s\"" % (i, number(d), "%.0f" % v) for i, d, v in velocity_rows()]
    return "\n".join(lines) + "\n"


def make_filters():
    lines = []
    for index, (_n, _t, _m, _w, kind) in enumerate(MATERIALS):
        for low, high in DEFAULT_BANDS[kind]:
            lines.append("%x, %.1f, %.1f" % (index, low, high))
    return "\n".join(lines) + "\n"


def make_filtrhyd():
    lines = [
        "// Hydrophone default filters. One row per material, diameter range and pipe length range:",
        "// material, min diameter mm (inclusive), max diameter mm (exclusive),",
        "// min length m (inclusive), max length m (exclusive), low cut-off Hz, high cut-off Hz",
    ]
    for index, (name, _t, _m, _w, kind) in enumerate(MATERIALS):
        lines.append("// %d %s" % (index, name))
        for dmin, dmax in DIAMETER_CLASSES:
            large = dmin > 0
            for (lmin, lmax), (low, high) in zip(LENGTH_CLASSES, HYDROPHONE_BANDS[kind]):
                # Larger bores carry less high-frequency energy to the hydrophone.
                if large:
                    high = int(high * 0.8)
                lines.append("%d, %d, %d, %d, %d, %.1f, %.1f" % (index, dmin, dmax, lmin, lmax, low, high))
    assert sum(1 for l in lines if not l.startswith("//")) <= 178
    return "\n".join(lines) + "\n"


def make_presets():
    lines = []
    for index, (_n, _t, _m, _w, kind) in enumerate(MATERIALS):
        presets = PRESETS[kind]
        assert len(presets) <= 10
        for low, high in presets:
            lines.append("%x, %.1f, %.1f" % (index, low, high))
    return "\n".join(lines) + "\n"


FILES = {
    "mlist.fd": make_mlist,
    "filters.fd": make_filters,
    "filtrhyd.fd": make_filtrhyd,
    "PresetFilters.fd": make_presets,
}


def print_table():
    print("| Index | Material | E (GPa) | Walls | Diameters (mm) | Velocity (m/s) |")
    print("|---|---|---|---|---|---|")
    rows = velocity_rows()
    for index, (name, _t, modulus, walls, _k) in enumerate(MATERIALS):
        mine = [(d, v) for i, d, v in rows if i == index]
        ds = [d for d, _ in mine]
        vs = [round(v) for _, v in mine]
        print("| %d | %s | %s | %s | %s-%s | %d-%d |" % (index, name, modulus, walls, number(min(ds)),
                                                        number(max(ds)), min(vs), max(vs)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true", help="compare with the shipped files")
    parser.add_argument("--table", action="store_true", help="print the README summary table")
    args = parser.parse_args()
    here = os.path.dirname(os.path.abspath(__file__))
    if args.table:
        print_table()
        return 0
    differs = []
    for name, make in FILES.items():
        text = make()
        path = os.path.join(here, name)
        if args.check:
            try:
                with open(path, "r", encoding="utf-8", newline="") as f:
                    shipped = f.read()
            except OSError:
                shipped = None
            if shipped != text:
                differs.append(name)
        else:
            with open(path, "w", encoding="utf-8", newline="") as f:
                f.write(text)
    if differs:
        print("factory files differ from the generator: " + ", ".join(differs), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
