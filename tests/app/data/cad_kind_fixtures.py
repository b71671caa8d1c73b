#!/usr/bin/python3
"""Writes the drawings of tests/app/data/cad-kinds with python3-ezdxf: real
DXF of another producer, near Warsaw in the 1992 system (x easting, y
northing), holding every entity kind the simulated CAD program keeps.

  survey-r12.dxf   R12: lines, arcs, circles, texts, a point, a 2D polyline,
                   SOLID, 3DFACE, a DIMENSION, a block with an attribute,
                   mirrored arc, circle, solid and block (extrusion 0, 0, -1)
  plan-r2000.dxf   R2000: the same kinds and LWPOLYLINE, TRACE, MTEXT, ELLIPSE,
                   SPLINE, LEADER, MLINE, WIPEOUT, aligned and radial dimensions
  left-r2000.dxf   R2000: plan-r2000's kinds and those kept as they are (HATCH,
                   REGION, 3DSOLID, an entity in a tilted plane)
  layout-r12.dxf   R12: survey-r12's kinds, a 3D polyline whose own point is
                   (0, 0, 100), a sheet frame and title in paper space
  layout-r2018.dxf R2018: plan-r2000's kinds, MTEXT in columns (an embedded
                   object with its own group 10 (1, 0, 0)), a paper-space
                   viewport, frame and title
  attributes-r2000.dxf  R2000: attributed blocks, unrotated and rotated, their
                   attributes 1 to 2 m from the anchor (left-aligned, centred,
                   aligned), and long aligned and fitted texts

Run from the repository: /usr/bin/python3 tests/app/data/cad_kind_fixtures.py
"""
import os
import ezdxf

X0, Y0 = 637000.0, 487000.0
HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "cad-kinds")
MIRROR = (0, 0, -1)


def p(dx, dy, z=0.0):
    return (X0 + dx, Y0 + dy, z)


def block(doc):
    blk = doc.blocks.new(name="TREE")
    blk.add_circle((0, 0), radius=1.5)
    blk.add_line((-1.5, 0), (1.5, 0))
    blk.add_attdef("NR", (0, 2), dxfattribs={"height": 1.0})


def common(doc, msp, r12):
    block(doc)
    msp.add_line(p(0, 0), p(150, 260))
    msp.add_arc(p(40, 60), radius=25, start_angle=10, end_angle=200)
    msp.add_circle(p(300, 100), radius=12)
    msp.add_text("SLUP 12", dxfattribs={"height": 2.5, "rotation": 17}).set_pos(p(120, 80))
    msp.add_text("ROAD", dxfattribs={"height": 3, "halign": 1}).set_pos(p(200, 50), p(210, 50), align="CENTER")
    msp.add_point(p(123.25, -77.5, 101.5))
    if r12:
        msp.add_polyline2d([p(0, 0), p(20, 0), p(20, 30), p(5, 40)], close=True)
    else:
        msp.add_lwpolyline([p(0, 0)[:2], p(20, 0)[:2], p(20, 30)[:2], p(5, 40)[:2]], close=True)
    msp.add_solid([p(400, 0), p(410, 0), p(400, 8), p(410, 8)])
    msp.add_3dface([p(500, 0, 1), p(520, 0, 2), p(520, 15, 3), p(500, 15, 4)])
    ins = msp.add_blockref("TREE", p(350, 300), dxfattribs={"rotation": 30, "xscale": 2, "yscale": 2})
    ins.add_attrib("NR", "17", p(350, 304)).dxf.height = 1.0
    dim = msp.add_linear_dim(base=p(0, -20), p1=p(0, 0), p2=p(150, 0), dxfattribs={"layer": "DIM"})
    dim.render()
    # Mirrored entities: their own plane faces down.
    msp.add_arc((-(X0 + 600), Y0 + 50, 0), radius=8, start_angle=30, end_angle=120,
                dxfattribs={"extrusion": MIRROR})
    msp.add_circle((-(X0 + 650), Y0 + 50, 0), radius=4, dxfattribs={"extrusion": MIRROR})
    msp.add_solid([(-(X0 + 700), Y0 + 40), (-(X0 + 712), Y0 + 40), (-(X0 + 700), Y0 + 52)],
                  dxfattribs={"extrusion": MIRROR})
    msp.add_blockref("TREE", (-(X0 + 750), Y0 + 60, 0), dxfattribs={"extrusion": MIRROR, "rotation": 15})


def plan(doc, msp):
    msp.add_trace([p(430, 0), p(440, 0), p(430, 3), p(440, 3)])
    msp.add_mtext("Dzialka 12/4\\Pobreb 3", dxfattribs={"char_height": 2, "insert": p(60, 150)})
    msp.add_ellipse(p(800, 100), major_axis=(30, 10, 0), ratio=0.4, start_param=0, end_param=4)
    msp.add_spline([p(900, 0), p(920, 30), p(950, 10), p(990, 40)])
    msp.add_leader([p(1000, 0), p(1020, 20), p(1040, 20)])
    msp.add_mline([p(1100, 0), p(1160, 0), p(1160, 40)])
    msp.add_wipeout([p(1200, 0)[:2], p(1230, 0)[:2], p(1230, 20)[:2], p(1200, 20)[:2]])
    msp.add_aligned_dim(p1=p(1300, 0), p2=p(1400, 60), distance=5).render()
    msp.add_radius_dim(center=p(300, 100), radius=12, angle=45).render()
    msp.add_lwpolyline([(-(X0 + 800), Y0 + 0), (-(X0 + 820), Y0 + 5), (-(X0 + 830), Y0 + 25)],
                       dxfattribs={"extrusion": MIRROR})
    msp.add_text("LUSTRO", dxfattribs={"height": 2, "extrusion": MIRROR}).set_pos((-(X0 + 850), Y0 + 10))


def left(doc, msp):
    hatch = msp.add_hatch(color=3)
    hatch.paths.add_polyline_path([p(0, 500)[:2], p(40, 500)[:2], p(40, 530)[:2]], is_closed=True)
    msp.add_region()
    msp.add_3dsolid()
    msp.add_circle((X0, Y0, 0), radius=5, dxfattribs={"extrusion": (0.6, 0, 0.8)})


def layout(doc, msp):
    pl = msp.add_polyline3d([p(600, 300, 100), p(640, 300, 101), p(640, 340, 102.5)])
    pl.dxf.elevation = (0, 0, 100)
    if doc.dxfversion > "AC1009":
        msp.add_mtext_static_columns(["Kolumna pierwsza", "Kolumna druga"], width=20, gutter_width=2,
                                     height=30, dxfattribs={"insert": p(60, 200), "char_height": 2})
        msp.add_mtext_dynamic_manual_height_columns("Opis terenu\Pdruga linia", width=25, gutter_width=2,
                                                    heights=[10, 10], dxfattribs={"insert": p(60, 250)})
    sheet = doc.layout("Layout1")
    if doc.dxfversion > "AC1009":
        sheet.add_viewport(center=(150, 100), size=(250, 180), view_center_point=p(300, 150)[:2],
                           view_height=400)
    sheet.add_lwpolyline([(5, 5), (295, 5), (295, 205), (5, 205)], close=True) if doc.dxfversion > "AC1009" \
        else sheet.add_polyline2d([(5, 5), (295, 5), (295, 205), (5, 205)], close=True)
    sheet.add_text("ARKUSZ 1", dxfattribs={"height": 5}).set_pos((20, 20))
def attributed(doc, msp):
    blk = doc.blocks.new(name="MARK")
    blk.add_circle((0, 0), radius=0.5)
    blk.add_attdef("NR", (1.2, 0.8), dxfattribs={"height": 0.5})
    blk.add_attdef("H", (-1.0, -1.5), dxfattribs={"height": 0.4})
    for dx, rotation in ((100, 0), (130, 35)):
        ins = msp.add_blockref("MARK", p(dx, 400), dxfattribs={"rotation": rotation})
        nr = ins.add_attrib("NR", "12/4", p(dx + 1.2, 400.8), dxfattribs={"height": 0.5, "rotation": rotation})
        h = ins.add_attrib("H", "101.25", p(dx - 1.0, 398.5), dxfattribs={"height": 0.4, "rotation": rotation})
        h.set_pos(p(dx - 1.0, 398.5), p(dx - 0.2, 398.7), align="CENTER")
        if rotation == 0:
            # Aligned between its two points, 1.6 m long.
            nr.set_pos(p(dx + 0.5, 401.2), p(dx + 2.1, 401.6), align="ALIGNED")
    msp.add_text("GRANICA DZIALKI 12/4", dxfattribs={"height": 1.5}).set_pos(p(150, 400), p(168, 404), align="ALIGNED")
    msp.add_text("ROW MELIORACYJNY", dxfattribs={"height": 1.0}).set_pos(p(150, 420), p(166, 420), align="FIT")


def write(version, name, extra=None):
    doc = ezdxf.new(version)
    msp = doc.modelspace()
    r12 = version == "R12"
    common(doc, msp, r12)
    if not r12:
        plan(doc, msp)
    if extra:
        extra(doc, msp)
    doc.saveas(os.path.join(HERE, name))


if __name__ == "__main__":
    os.makedirs(HERE, exist_ok=True)
    write("R12", "survey-r12.dxf")
    write("R2000", "plan-r2000.dxf")
    write("R2000", "left-r2000.dxf", left)
    write("R12", "layout-r12.dxf", layout)
    write("R2018", "layout-r2018.dxf", layout)
    doc = ezdxf.new("R2000")
    attributed(doc, doc.modelspace())
    doc.saveas(os.path.join(HERE, "attributes-r2000.dxf"))
