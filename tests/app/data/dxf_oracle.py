#!/usr/bin/env python3
"""Writes a sample drawing, or prints the geometry of a drawing as read
by ezdxf, one value a line: <handle> <field> <number> [<number>]."""
import sys

import ezdxf


def make(path):
    doc = ezdxf.new("R2000")
    doc.header["$EXTMIN"] = (637000.0, 486000.0, 0.0)
    doc.header["$EXTMAX"] = (638000.0, 487000.0, 0.0)
    block = doc.blocks.new(name="MARK")
    block.add_line((1.5, 2.5), (-3.25, 4.0))
    msp = doc.modelspace()
    msp.add_line((637112.45, 486734.12), (637560.33, 487012.78))
    msp.add_circle((637200.0, 486800.0), radius=12.5)
    msp.add_arc((637300.0, 486900.0), radius=7.0, start_angle=30.0, end_angle=120.0)
    msp.add_text("Dorvik", dxfattribs={"insert": (637150.0, 486750.0), "rotation": 35.0, "height": 2.0})
    msp.add_point((637400.5, 486950.25))
    msp.add_lwpolyline([(637100.0, 486700.0), (637110.0, 486720.0), (637130.0, 486710.0)])
    msp.add_ellipse((637250.0, 486850.0), major_axis=(20.0, 5.0), ratio=0.5)
    msp.add_blockref("MARK", (637350.0, 486650.0), dxfattribs={"rotation": 15.0})
    doc.saveas(path)


def dump(path):
    doc = ezdxf.readfile(path)
    out = []

    def put(handle, field, *values):
        out.append(" ".join([handle, field] + [repr(float(v)) for v in values]))

    for name in ("$EXTMIN", "$EXTMAX"):
        v = doc.header[name]
        put("header", name, v[0], v[1])
    for e in doc.blocks.get("MARK"):
        put("block", "start", e.dxf.start.x, e.dxf.start.y)
        put("block", "end", e.dxf.end.x, e.dxf.end.y)
    for e in doc.modelspace():
        h, t = e.dxf.handle, e.dxftype()
        if t == "LINE":
            put(h, "point", e.dxf.start.x, e.dxf.start.y)
            put(h, "point", e.dxf.end.x, e.dxf.end.y)
        elif t in ("CIRCLE", "ARC"):
            put(h, "point", e.dxf.center.x, e.dxf.center.y)
            put(h, "radius", e.dxf.radius)
            if t == "ARC":
                put(h, "angle", e.dxf.start_angle)
                put(h, "angle", e.dxf.end_angle)
        elif t == "TEXT":
            put(h, "point", e.dxf.insert.x, e.dxf.insert.y)
            put(h, "angle", e.dxf.rotation)
        elif t == "POINT":
            put(h, "point", e.dxf.location.x, e.dxf.location.y)
        elif t == "LWPOLYLINE":
            for x, y in e.get_points("xy"):
                put(h, "point", x, y)
        elif t == "ELLIPSE":
            put(h, "point", e.dxf.center.x, e.dxf.center.y)
            put(h, "vector", e.dxf.major_axis.x, e.dxf.major_axis.y)
            put(h, "ratio", e.dxf.ratio)
        elif t == "INSERT":
            put(h, "point", e.dxf.insert.x, e.dxf.insert.y)
            put(h, "angle", e.dxf.rotation)
        else:
            put(h, "unknown-" + t)
    print("\n".join(out))


if __name__ == "__main__":
    {"make": make, "dump": dump}[sys.argv[1]](sys.argv[2])
