#!/usr/bin/python3
"""Makes resources/data/Res/UI_TALVERIN_NET/TAHOMABD.TTF: Wine's Tahoma Bold with
the Vietnamese letters it lacks (the horned letters and those with a dot below,
a hook above or two stacked marks).

Both fonts descend from Bitstream Vera and share its proportions, so each new
letter is built as a composite: Tahoma's own base letter (a, â, o, U, ...) with
the marks of the same letter in DejaVu Sans Bold, narrowed a little to Tahoma's
width and placed where DejaVu places them relative to its base letter. The
embedded bitmaps (and the vertical metrics table that goes with them) are
dropped, since they would draw the old letters at small sizes as pixel strikes
beside outline-drawn new ones.

Inputs are Debian packages (fonts-wine, fonts-dejavu-core, python3-fonttools);
the output is the same file on every run. Usage:

    /usr/bin/python3 tools/fonts/extend-tahoma-bold.py [OUTPUT.TTF]
"""

import os
import sys
import unicodedata

from fontTools.pens.boundsPen import BoundsPen
from fontTools.pens.recordingPen import DecomposingRecordingPen
from fontTools.pens.transformPen import TransformPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont

TAHOMA_BOLD = "/usr/share/wine/fonts/tahomabd.ttf"
DEJAVU_SANS_BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
DEFAULT_OUTPUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources", "data", "Res",
                              "UI_TALVERIN_NET", "TAHOMABD.TTF")

# Tahoma's marks are a little narrower than DejaVu's.
MARK_WIDTH = 0.9

# Every precomposed letter of Vietnamese.
VIETNAMESE = ("ĂăÂâĐđÊêÔôƠơƯư"
              + "".join(chr(c) for c in range(0x1EA0, 0x1EFA))
              + "ÀÁÃÈÉÌÍÒÓÕÙÚÝàáãèéìíòóõùúýĨĩŨũ")


def bounds(glyph_set, name):
    pen = BoundsPen(glyph_set)
    glyph_set[name].draw(pen)
    return pen.bounds


class Extender:
    def __init__(self, tahoma, dejavu):
        self.tahoma = tahoma
        self.dejavu = dejavu
        self.t_cmap = tahoma.getBestCmap()
        self.d_cmap = dejavu.getBestCmap()
        self.d_unicode = {}
        for code, name in sorted(self.d_cmap.items()):
            self.d_unicode.setdefault(name, code)
        self.d_glyphs = dejavu.getGlyphSet()
        self.marks = {}
        self.added = []

    def t_glyphs(self):
        return self.tahoma.getGlyphSet()

    def add_glyph(self, name, glyph, advance):
        glyf = self.tahoma["glyf"]
        order = self.tahoma.getGlyphOrder() + [name]
        self.tahoma.setGlyphOrder(order)
        glyf.glyphOrder = order
        glyf[name] = glyph
        glyph.recalcBounds(glyf)
        self.tahoma["hmtx"][name] = (advance, getattr(glyph, "xMin", 0))

    def mark(self, d_name):
        """Tahoma's copy of a DejaVu mark: outlines only, narrowed."""
        if d_name not in self.marks:
            recording = DecomposingRecordingPen(self.d_glyphs)
            self.d_glyphs[d_name].draw(recording)
            pen = TTGlyphPen(None)
            recording.replay(TransformPen(pen, (MARK_WIDTH, 0, 0, 1, 0, 0)))
            name = "vi." + d_name
            self.add_glyph(name, pen.glyph(), 0)
            self.marks[d_name] = name
        return self.marks[d_name]

    def ensure(self, code):
        """The Tahoma glyph for a character, built when Tahoma lacks it."""
        if code in self.t_cmap:
            return self.t_cmap[code]
        d_name = self.d_cmap[code]
        d_glyph = self.dejavu["glyf"][d_name]
        if not d_glyph.isComposite():
            raise SystemExit("DejaVu Sans Bold draws %s in one piece" % unicodedata.name(chr(code)))

        base = [c for c in d_glyph.components if self.d_unicode.get(c.glyphName) is not None
                and unicodedata.category(chr(self.d_unicode[c.glyphName])).startswith("L")]
        if len(base) != 1:
            raise SystemExit("no single base letter in %s" % unicodedata.name(chr(code)))
        base = base[0]
        t_base = self.ensure(self.d_unicode[base.glyphName])

        t_glyphs = self.t_glyphs()
        tb = bounds(t_glyphs, t_base)
        db = bounds(self.d_glyphs, base.glyphName)
        pen = TTGlyphPen(t_glyphs)
        pen.addComponent(t_base, (1, 0, 0, 1, 0, 0))
        for component in d_glyph.components:
            if component is base:
                continue
            mb = bounds(self.d_glyphs, component.glyphName)
            rx = component.x - base.x
            ry = component.y - base.y
            if mb[1] + ry >= db[3] * 0.6:
                # Above the letter: keep it centred over the letter and clear of its top.
                dx = (tb[0] + tb[2]) / 2 - (db[0] + db[2]) / 2 + (mb[0] + mb[2]) / 2 * (1 - MARK_WIDTH)
                dy = tb[3] - db[3]
            elif mb[3] + ry <= 0:
                dx = (tb[0] + tb[2]) / 2 - (db[0] + db[2]) / 2 + (mb[0] + mb[2]) / 2 * (1 - MARK_WIDTH)
                dy = tb[1] - db[1] if tb[1] < -100 else 0
            else:
                # The horn grows out of the letter's right shoulder.
                dx = tb[2] - db[2] + mb[0] * (1 - MARK_WIDTH)
                dy = 0
            pen.addComponent(self.mark(component.glyphName), (1, 0, 0, 1, round(rx + dx), round(ry + dy)))

        d_advance = self.dejavu["hmtx"][d_name][0] - self.dejavu["hmtx"][base.glyphName][0]
        advance = self.tahoma["hmtx"][t_base][0] + max(0, round(d_advance * MARK_WIDTH))
        name = "uni%04X" % code
        self.add_glyph(name, pen.glyph(), advance)
        for table in self.tahoma["cmap"].tables:
            if table.isUnicode():
                table.cmap[code] = name
        self.t_cmap[code] = name
        self.added.append(chr(code))
        return name


def main():
    output = sys.argv[1] if len(sys.argv) > 1 else DEFAULT_OUTPUT
    tahoma = TTFont(TAHOMA_BOLD, recalcTimestamp=False)
    dejavu = TTFont(DEJAVU_SANS_BOLD)

    extender = Extender(tahoma, dejavu)
    for letter in VIETNAMESE:
        extender.ensure(ord(letter))

    for table in ("BDF ", "EBDT", "EBLC", "VDMX"):
        if table in tahoma:
            del tahoma[table]

    os2 = tahoma["OS/2"]
    os2.ulCodePageRange1 |= 1 << 8  # Vietnamese
    os2.ulUnicodeRange1 |= 1 << 29  # Latin Extended Additional

    name = tahoma["name"]
    version = name.getDebugName(5)
    name.setName(version + "; Vietnamese letters from DejaVu Sans Bold", 5, 3, 1, 0x409)
    name.setName(version + "; Vietnamese letters from DejaVu Sans Bold", 5, 1, 0, 0)

    tahoma.save(output)
    print("%s: %d letters added: %s" % (output, len(extender.added), "".join(extender.added)))


if __name__ == "__main__":
    main()
