#!/usr/bin/env python3
"""Turns an apitrace trace of an hsim run (`apitrace trace --api egl`) into
the call list gl_replay plays: every GL ES call and the fence syncs hsim
makes, in order, their arguments decoded and the client arrays, indices and
texels they point at kept as blobs, so that the replay decodes nothing.

    make_calls.py TRACE OUT

The file (little-endian): b"HGCL", width, height (u32, the pbuffer's size);
a name table (u32 count; u16 length + bytes each); the blobs (u32 count;
u32 length + bytes each, identical ones stored once); the calls (u32 count;
u16 name, u16 argument count, i32 arguments). An argument that points is a
blob's index or -1 for NULL; an array is its elements in line.
"""
import os
import re
import struct
import subprocess
import sys
import tempfile

# Set up by gl_replay itself (the display, the pbuffer, the context) or
# asking rather than drawing: left out.
SKIPPED = re.compile(r"^(egl(?!SwapBuffers$|CreateSyncKHR$|ClientWaitSyncKHR$|DestroySyncKHR$)|glGet|glIs)")
CALL = re.compile(r"^(\d+) (\w+)\((.*)\)(?: = ([^/]*?))?\s*(?://.*)?$")


def gl_enums():
    """GL_ and EGL_ names to their values, from the installed headers."""
    values = {}
    for header in ("/usr/include/GLES/gl.h", "/usr/include/GLES/glext.h", "/usr/include/EGL/egl.h",
                   "/usr/include/EGL/eglext.h"):
        if not os.path.exists(header):
            continue
        with open(header) as f:
            for m in re.finditer(r"#define\s+((?:GL|EGL)_\w+)\s+(0x[0-9A-Fa-f]+|\d+)\b", f.read()):
                values.setdefault(m.group(1), int(m.group(2), 0))
    return values


def split_top(text):
    """`a = 1, b = {2, 3}` into its top-level comma-separated parts."""
    parts, depth, start = [], 0, 0
    for i, c in enumerate(text):
        if c in "({[":
            depth += 1
        elif c in ")}]":
            depth -= 1
        elif c == "," and depth == 0:
            parts.append(text[start:i])
            start = i + 1
    if text[start:].strip():
        parts.append(text[start:])
    return [p.strip() for p in parts]


class Converter:
    def __init__(self, blob_dir):
        self.enums = gl_enums()
        self.blob_dir = blob_dir
        self.names, self.name_index = [], {}
        self.blobs, self.blob_index = [], {}
        self.calls = []
        self.syncs = {}
        self.size = None

    def blob(self, file):
        path = os.path.join(self.blob_dir, file)
        with open(path, "rb") as f:
            data = f.read()
        os.unlink(path)
        if data not in self.blob_index:
            self.blob_index[data] = len(self.blobs)
            self.blobs.append(data)
        return self.blob_index[data]

    def value(self, text, out):
        text = text.strip()
        if "=" in text.split("(")[0] and not text.startswith("{"):
            text = text.split("=", 1)[1].strip()  # a struct member or an argument's name
        if text.startswith("blob("):
            out.append(self.blob(re.match(r'blob\("([^"]+)"\)', text).group(1)))
        elif text == "NULL":
            out.append(-1)
        elif text.startswith("{"):
            for part in split_top(text[1:-1]):
                self.value(part, out)
        elif text.startswith("&"):
            self.value(text[1:], out)
        elif "|" in text:
            v = 0
            for part in text.split("|"):
                v |= self.enum(part.strip())
            out.append(v)
        elif re.fullmatch(r"-?\d+", text):
            out.append(int(text))
        elif text.startswith("0x"):
            out.append(int(text, 16))
        elif text in ("GL_TRUE", "EGL_TRUE"):
            out.append(1)
        elif text in ("GL_FALSE", "EGL_FALSE"):
            out.append(0)
        else:
            out.append(self.enum(text))

    def enum(self, name):
        if name in self.enums:
            return self.enums[name]
        if name == "GL_ZERO":
            return 0
        raise ValueError(f"unknown value {name!r}")

    def add(self, name, args):
        if name not in self.name_index:
            self.name_index[name] = len(self.names)
            self.names.append(name)
        args = [a if a < 2 ** 31 else a - 2 ** 32 for a in args]
        self.calls.append((self.name_index[name], args))

    def line(self, line):
        m = CALL.match(line)
        if not m:
            return
        _, name, args, ret = m.groups()
        parts = split_top(args)
        if name == "eglCreatePbufferSurface":
            attribs = []
            self.value(parts[2], attribs)
            self.size = (attribs[attribs.index(self.enums["EGL_WIDTH"]) + 1],
                         attribs[attribs.index(self.enums["EGL_HEIGHT"]) + 1])
            return
        if SKIPPED.match(name):
            return
        if name == "eglCreateSyncKHR":
            self.syncs[ret.strip()] = len(self.syncs)
            return self.add(name, [self.syncs[ret.strip()]])
        if name in ("eglClientWaitSyncKHR", "eglDestroySyncKHR"):
            sync = parts[1].split("=", 1)[1].strip()
            rest = []
            for p in parts[2:3]:
                self.value(p, rest)
            return self.add(name, [self.syncs[sync]] + rest)
        if name == "eglSwapBuffers":
            return self.add(name, [])
        if name == "glGenTextures":
            values = []
            self.value(parts[0], values)
            return self.add(name, values)
        values = []
        for p in parts:
            self.value(p, values)
        self.add(name, values)

    def write(self, path):
        if not self.size:
            raise ValueError("the trace makes no pbuffer")
        with open(path, "wb") as f:
            f.write(b"HGCL" + struct.pack("<II", *self.size))
            f.write(struct.pack("<I", len(self.names)))
            for n in self.names:
                f.write(struct.pack("<H", len(n)) + n.encode())
            f.write(struct.pack("<I", len(self.blobs)))
            for b in self.blobs:
                f.write(struct.pack("<I", len(b)) + b)
            f.write(struct.pack("<I", len(self.calls)))
            for index, args in self.calls:
                f.write(struct.pack(f"<HH{len(args)}i", index, len(args), *args))


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    trace, out = os.path.abspath(sys.argv[1]), sys.argv[2]
    with tempfile.TemporaryDirectory(prefix="hgcl-") as blobs:
        conv = Converter(blobs)
        dump = subprocess.Popen(["apitrace", "dump", "--blobs", "--color=never", "--multiline=false", trace],
                                cwd=blobs, stdout=subprocess.PIPE, text=True)
        try:
            for line in dump.stdout:
                conv.line(line.rstrip("\n"))
        except (ValueError, KeyError) as e:
            dump.kill()
            sys.exit(f"make_calls: {trace}: {e}: {line.strip()[:200]}")
        if dump.wait() != 0:
            sys.exit(f"make_calls: apitrace dump {trace} failed")
        conv.write(out)
    frames = sum(1 for i, _ in conv.calls if conv.names[i] == "eglSwapBuffers")
    print(f"{out}: {len(conv.calls)} calls, {frames} frames, {len(conv.blobs)} blobs, "
          f"{conv.size[0]}x{conv.size[1]}, functions: {' '.join(sorted(conv.names))}")


if __name__ == "__main__":
    main()
