#!/usr/bin/env python3
"""Small drawings, one per DXF rule, and their geometry as ezdxf reads it.

  fixture <rule> <R12|R2000> <path>   writes the drawing of a rule
  dump <path>                          prints one record a line, in world
                                       coordinates (x easting, y northing):
    P <handle> x y            a point that moves with the transformation
    S <handle> x y            a point that stays where it is
    R <handle> cx cy r        a radius about a centre (the centre moves)
    D <handle> x y dx dy      a direction of length 10 from a point
    V <handle> v              a value that stays as it is
    H <name> x y              a header corner ($EXTMIN, $EXTMAX)
The records of a drawing and of its transformed copy come in the same
order, so the two dumps can be compared line by line."""
import math
import sys

import ezdxf
from ezdxf.math import OCS, Vec3

E0, N0 = 637100.0, 486700.0  # a place in the 1992 system (easting, northing)
MIRROR = (0, 0, -1)


def at(de, dn):
    return (E0 + de, N0 + dn)


def ocs_at(de, dn):
    """The OCS point of a mirrored entity at a world place."""
    return (-(E0 + de), N0 + dn)


def plain(doc, msp):
    msp.add_line(at(0, 0), at(120.5, 80.25))
    msp.add_point(at(10, 20))
    msp.add_circle(at(30, 40), radius=12.5)
    msp.add_text("A", dxfattribs={"insert": at(50, 60), "rotation": 35.0, "height": 2.0})
    msp.add_text("B", dxfattribs={"insert": at(55, 60), "rotation": 0.0, "height": 2.0})
    doc.blocks.new(name="MARK").add_line((1.5, 2.5), (-3.25, 4.0))
    msp.add_blockref("MARK", at(70, 10), dxfattribs={"rotation": 15.0})
    pts = [at(0, 0), at(10, 20), at(30, 10)]
    if doc.dxfversion == "AC1009":
        msp.add_polyline2d(pts)
    else:
        msp.add_lwpolyline(pts)


def mirrored(doc, msp):
    attribs = {"extrusion": MIRROR}
    msp.add_circle(ocs_at(10, 10), radius=5.0, dxfattribs=attribs)
    msp.add_arc(ocs_at(20, 20), radius=7.0, start_angle=30.0, end_angle=120.0, dxfattribs=attribs)
    msp.add_text("M", dxfattribs={"insert": ocs_at(30, 30), "rotation": 20.0, "extrusion": MIRROR})
    doc.blocks.new(name="MARK").add_line((0, 0), (2, 0))
    msp.add_blockref("MARK", ocs_at(40, 40), dxfattribs={"rotation": 10.0, "extrusion": MIRROR})
    pts = [ocs_at(0, 0) + (0.5,), ocs_at(10, 0) + (0.0,), ocs_at(10, 10) + (-0.25,)]
    if doc.dxfversion == "AC1009":
        pl = msp.add_polyline2d([ocs_at(0, 0), ocs_at(10, 0), ocs_at(10, 10)], dxfattribs=attribs)
        pl.vertices[0].dxf.bulge = 0.5
    else:
        msp.add_lwpolyline(pts, format="xyb", dxfattribs=attribs)


def other_extrusion(doc, msp):
    msp.add_circle((5.0, 6.0), radius=2.0, dxfattribs={"extrusion": (1, 0, 0)})
    msp.add_line(at(0, 0), at(1, 1))


def attrib_alignment(doc, msp):
    block = doc.blocks.new(name="PKT")
    block.add_point((0, 0))
    block.add_attdef("NR", (0.5, 0.5), dxfattribs={"height": 1.0, "halign": 1, "align_point": (1.5, 0.5)})
    ref = msp.add_blockref("PKT", at(10, 10))
    ref.add_attrib("NR", "12", insert=at(10.5, 10.5),
                   dxfattribs={"height": 1.0, "halign": 1, "align_point": at(11.5, 10.5)})
    msp.add_text("T", dxfattribs={"insert": at(20, 20), "halign": 2, "align_point": at(22, 20), "height": 1.0})


def arc_zero(doc, msp):
    msp.add_arc(at(10, 10), radius=6.0, start_angle=0.0, end_angle=90.0)
    msp.add_arc(at(30, 10), radius=4.0, start_angle=270.0, end_angle=0.0)
    msp.add_arc(at(50, 10), radius=3.0, start_angle=0.0, end_angle=360.0)


def directions(doc, msp):
    spline = msp.add_spline(fit_points=[at(0, 0), at(10, 5), at(20, 0)])
    spline.dxf.start_tangent = (1.0, 1.0, 0.0)
    spline.dxf.end_tangent = (0.0, -1.0, 0.0)
    msp.add_mtext("tekst", dxfattribs={"insert": at(30, 30), "text_direction": (0.6, 0.8, 0.0), "char_height": 1.0})
    msp.add_mline([at(40, 0), at(50, 10), at(60, 0)])
    msp.add_ellipse(at(70, 0), major_axis=(20.0, 5.0), ratio=0.5)


def dimension(doc, msp):
    dim = msp.add_linear_dim(base=at(0, 10), p1=at(0, 0), p2=at(30, 0), angle=0)
    dim.render()


def paper_space(doc, msp):
    msp.add_line(at(0, 0), at(5, 5))
    paper = doc.layout("Layout1")
    paper.add_line((10, 10), (20, 30))
    paper.add_viewport(center=(50, 50), size=(40, 40), view_center_point=at(0, 0), view_height=100)


def extents(doc, msp):
    doc.header["$EXTMIN"] = (100.0, 200.0, 0.0)
    doc.header["$EXTMAX"] = (300.0, 400.0, 0.0)
    msp.add_line(at(-20, 5), at(120, 80))
    msp.add_line(at(10, -30), at(40, 60))


def large_arcs(doc, msp):
    # No circle holds the transformed centre and ends (or quarter points)
    # of these within 2 mm: kept as they were (layer KEPT); the small arc
    # is placed.
    kept = {"layer": "KEPT"}
    msp.add_arc(at(0, 0), radius=3000.0, start_angle=20.0, end_angle=140.0, dxfattribs=kept)
    msp.add_circle(at(3000, 3000), radius=3000.0, dxfattribs=kept)
    msp.add_arc(at(40, 60), radius=25.0, start_angle=10.0, end_angle=200.0)


def kept_whole(doc, msp):
    hatch = msp.add_hatch(color=2)
    hatch.paths.add_polyline_path([at(0, 0), at(10, 0), at(10, 10)], is_closed=True)
    msp.add_line(at(0, 0), at(10, 10))


RULES = {
    "plain": plain,
    "mirrored": mirrored,
    "other_extrusion": other_extrusion,
    "attrib_alignment": attrib_alignment,
    "arc_zero": arc_zero,
    "directions": directions,
    "dimension": dimension,
    "paper_space": paper_space,
    "extents": extents,
    "large_arcs": large_arcs,
    "kept_whole": kept_whole,
}


def fixture(rule, version, path):
    doc = ezdxf.new(version)
    RULES[rule](doc, doc.modelspace())
    doc.saveas(path)


def dump(path):
    doc = ezdxf.readfile(path)
    out = []

    def put(kind, handle, *values):
        out.append(" ".join([kind, handle] + [repr(float(v)) for v in values]))

    for name in ("$EXTMIN", "$EXTMAX"):
        if name in doc.header:
            v = doc.header[name]
            put("H", name, v[0], v[1])

    def ray(h, p, angle_deg, ocs):
        a = math.radians(angle_deg)
        q = ocs.to_wcs(Vec3(p) + Vec3(math.cos(a), math.sin(a), 0) * 10)
        w = ocs.to_wcs(Vec3(p))
        put("D", h, w.x, w.y, q.x - w.x, q.y - w.y)

    def direction(h, p, d):
        d = Vec3(d).normalize(10)
        put("D", h, p[0], p[1], d.x, d.y)

    for e in doc.modelspace():
        h, t = e.dxf.handle, e.dxftype()
        ext = Vec3(e.dxf.get("extrusion", (0, 0, 1)))
        ocs = OCS(ext)
        keep = t == "HATCH" or e.dxf.layer == "KEPT" or not (ext.isclose((0, 0, 1)) or ext.isclose((0, 0, -1)))
        if keep:
            for name in ("center", "start", "insert"):
                if e.dxf.is_supported(name) and e.dxf.hasattr(name):
                    p = e.dxf.get(name)
                    put("S", h, p[0], p[1])
            if t in ("CIRCLE", "ARC"):
                put("V", h, e.dxf.radius)
            if t == "ARC":
                put("V", h, e.dxf.start_angle)
                put("V", h, e.dxf.end_angle)
            if t == "HATCH":
                for path in e.paths:
                    for v in path.vertices:
                        put("S", h, v[0], v[1])
            continue
        if t == "LINE":
            put("P", h, e.dxf.start.x, e.dxf.start.y)
            put("P", h, e.dxf.end.x, e.dxf.end.y)
        elif t == "POINT":
            put("P", h, e.dxf.location.x, e.dxf.location.y)
        elif t in ("CIRCLE", "ARC"):
            c = ocs.to_wcs(e.dxf.center)
            put("R", h, c.x, c.y, e.dxf.radius)
            if t == "ARC":
                for p in (e.start_point, e.end_point):
                    put("P", h, p.x, p.y)
        elif t in ("TEXT", "ATTRIB"):
            p = ocs.to_wcs(e.dxf.insert)
            put("P", h, p.x, p.y)
            if e.dxf.hasattr("align_point"):
                a = ocs.to_wcs(e.dxf.align_point)
                put("P", h, a.x, a.y)
            if e.dxf.rotation != 0:
                ray(h, e.dxf.insert, e.dxf.rotation, ocs)
            else:
                put("V", h, e.dxf.rotation)
        elif t == "INSERT":
            if e.dxf.rotation != 0:
                ray(h, e.dxf.insert, e.dxf.rotation, ocs)
            else:
                p = ocs.to_wcs(e.dxf.insert)
                put("P", h, p.x, p.y)
                put("V", h, e.dxf.rotation)
            for a in e.attribs:
                p = a.ocs().to_wcs(a.dxf.insert)
                put("P", a.dxf.handle, p.x, p.y)
                q = a.ocs().to_wcs(a.dxf.align_point)
                put("P", a.dxf.handle, q.x, q.y)
        elif t == "LWPOLYLINE":
            for x, y, b in e.get_points("xyb"):
                w = ocs.to_wcs(Vec3(x, y, e.dxf.elevation))
                put("P", h, w.x, w.y)
                put("V", h, b)
        elif t == "POLYLINE":
            for v in e.vertices:
                w = ocs.to_wcs(v.dxf.location)
                put("P", h, w.x, w.y)
                put("V", h, v.dxf.bulge)
        elif t == "SPLINE":
            for p in e.fit_points:
                put("P", h, p[0], p[1])
            direction(h, e.fit_points[0], e.dxf.start_tangent)
            direction(h, e.fit_points[-1], e.dxf.end_tangent)
        elif t == "MTEXT":
            direction(h, e.dxf.insert, e.dxf.text_direction)
        elif t == "MLINE":
            for v in e.vertices:
                put("P", h, v.location.x, v.location.y)
                direction(h, v.location, v.line_direction)
                direction(h, v.location, v.miter_direction)
        elif t == "ELLIPSE":
            c = e.dxf.center
            put("P", h, c.x, c.y)
            put("P", h, c.x + e.dxf.major_axis.x, c.y + e.dxf.major_axis.y)
            put("V", h, e.dxf.ratio)
        elif t == "DIMENSION":
            for name in ("defpoint", "defpoint2", "defpoint3", "text_midpoint"):
                if e.dxf.hasattr(name):
                    p = e.dxf.get(name)
                    put("P", h, p[0], p[1])
        else:
            put("V", h, 0)
    for layout in doc.layouts:
        if layout.name == "Model":
            continue
        for e in layout:
            if e.dxftype() == "LINE":
                put("S", e.dxf.handle, e.dxf.start.x, e.dxf.start.y)
            elif e.dxftype() == "VIEWPORT":
                put("S", e.dxf.handle, e.dxf.center.x, e.dxf.center.y)
                put("V", e.dxf.handle, e.dxf.width)
    print("\n".join(out))


if __name__ == "__main__":
    if sys.argv[1] == "fixture":
        fixture(sys.argv[2], sys.argv[3], sys.argv[4])
    else:
        dump(sys.argv[2])
