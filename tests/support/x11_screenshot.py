#!/usr/bin/env python3
"""Grabs a rectangle of the root window of $DISPLAY through Xlib and writes it as a PNG.

Usage: x11_screenshot.py OUT.png X Y WIDTH HEIGHT
Prints the number of distinct colours in the rectangle (1 for a blank picture)."""
import ctypes
import struct
import sys
import zlib


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


def png(width, height, rows):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    raw = b"".join(b"\x00" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


def main():
    out, x, y, width, height = sys.argv[1], *map(int, sys.argv[2:6])
    xlib = ctypes.cdll.LoadLibrary("libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XDefaultRootWindow.restype = ctypes.c_ulong
    xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    xlib.XGetImage.restype = ctypes.POINTER(XImage)
    xlib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                               ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = xlib.XOpenDisplay(None)
    if not display:
        sys.exit("cannot open the display")
    image = xlib.XGetImage(display, xlib.XDefaultRootWindow(display), x, y, width, height,
                           0xFFFFFFFF, 2)
    if not image or image.contents.bits_per_pixel != 32:
        sys.exit("cannot read the picture")
    picture = image.contents
    data = ctypes.string_at(picture.data, picture.bytes_per_line * height)
    rows, colours = [], set()
    for row in range(height):
        line = data[row * picture.bytes_per_line: row * picture.bytes_per_line + 4 * width]
        rgb = bytearray()
        for i in range(0, len(line), 4):
            blue, green, red = line[i], line[i + 1], line[i + 2]
            rgb += bytes((red, green, blue))
            colours.add((red, green, blue))
        rows.append(bytes(rgb))
    with open(out, "wb") as target:
        target.write(png(width, height, rows))
    xlib.XCloseDisplay(display)
    print(len(colours))


if __name__ == "__main__":
    main()
