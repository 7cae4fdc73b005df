#!/usr/bin/python3
"""Reads a Photoshop document with psd-tools, a reader that is not ours, and prints what it
finds as JSON: the header, and per layer, bottom first, its name, kind, visibility, opacity
(0-255), blend-mode key, clipping, colour label, mask (bounds, default colour, and its 8-bit
values over the whole document, row by row) and, for curves layers, the points of each channel
as [input, output] pairs.

Usage: psd_layers.py FILE
"""
import json
import sys

from psd_tools import PSDImage
from psd_tools.constants import Tag


def curves(layer):
    extra = layer.extra
    if extra is None:
        return None
    # The reader gives each point as the file stores it: output, then input.
    return {str(item.channel_id): [[p[1], p[0]] for p in item.points] for item in extra}


def mask_values(mask, width, height):
    from PIL import Image
    canvas = Image.new("L", (width, height), mask.background_color)
    if mask.width > 0 and mask.height > 0:
        canvas.paste(mask.topil(), (mask.left, mask.top))
    return list(canvas.getdata())


def describe(layer, width, height):
    mask = layer.mask
    label = layer.tagged_blocks.get_data(Tag.SHEET_COLOR_SETTING)
    out = {
        "name": layer.name,
        "kind": layer.kind,
        "visible": layer.visible,
        "opacity": layer.opacity,
        "blend_mode": layer.blend_mode.value.decode("ascii"),
        "clipping": layer.clipping_layer,
        "label": int(label.value) if label is not None else None,
        "mask": None if mask is None else {
            "bbox": list(mask.bbox),
            "default": mask.background_color,
            "values": mask_values(mask, width, height),
        },
    }
    if layer.kind == "curves":
        out["curves"] = curves(layer)
    return out


def main():
    psd = PSDImage.open(sys.argv[1])
    print(json.dumps({
        "width": psd.width,
        "height": psd.height,
        "depth": psd.depth,
        "layers": [describe(layer, psd.width, psd.height) for layer in psd],
    }))


if __name__ == "__main__":
    main()
