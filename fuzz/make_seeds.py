import struct, os
def bmp(w, h, depth=24, top_down=False, info=40):
    row = (w*3 + 3) & ~3
    px = bytearray()
    for y in range(abs(h)):
        r = bytearray()
        for x in range(w): r += bytes([(x*40+y)&255, (y*60)&255, (x*y*7+1)&255])
        r += bytes(row - len(r)); px += r
    off = 14 + info
    hdr = b'BM' + struct.pack('<IHHI', off+len(px), 0, 0, off)
    inf = struct.pack('<IiiHHIIiiII', info, w, -h if top_down else h, 1, depth, 0, len(px), 2835, 2835, 0, 0)
    inf += bytes(info - 40)
    return hdr + inf + bytes(px)
def bar(items):
    n = len(items); pos = 8 + 16*n
    table = b''; data = b''
    for (i, t, d) in items:
        pad = (-(pos+len(data))) % 4; data += bytes(pad)
        table += struct.pack('<HHIII', i, 0, t, pos+len(data), len(d)); data += d
    return b'HBAR' + struct.pack('<HH', 1, n) + table + data
B = 0x01001021
c = 'corpus/'
open(c+'fuzz_bmp/1x1.bmp','wb').write(bmp(1,1))
open(c+'fuzz_bmp/2x2.bmp','wb').write(bmp(2,2))
open(c+'fuzz_bmp/4x2-topdown.bmp','wb').write(bmp(4,2,top_down=True))
open(c+'fuzz_bmp/8x1-v5header.bmp','wb').write(bmp(8,1,info=124))
open(c+'fuzz_bmp/3x3-npot.bmp','wb').write(bmp(3,3))
open(c+'fuzz_bar/two-bitmaps.bar','wb').write(bar([(5001,B,bmp(2,2)),(5002,B,bmp(4,4))]))
open(c+'fuzz_bar/one-bitmap-one-other.bar','wb').write(bar([(5001,B,bmp(1,2,top_down=True)),(7,0x1234,b'abc')]))
open(c+'fuzz_bar/empty.bar','wb').write(bar([]))
open(c+'fuzz_bar/textures-like.bar','wb').write(bar([(5000+i,B,bmp(2<<(i%3),2)) for i in range(6)]))
def wide(size, nulls, fmt): return bytes([size & 255]) + struct.pack('<H', nulls) + fmt.encode('utf-16-le')
W = c+'fuzz_wide_format/'
for name, args in {
  'score': (64, 0, 'Score %d'), 'padded': (32, 0, '[%05d|%-4u|%4x]'), 'strings': (40, 2, '%s, %s! %c%%'),
  'truncate': (5, 0, 'Level %3d of %d'), 'unknown': (64, 0, '%q %5 %-0z %'), 'widths': (80, 0, '%-10s|%10s|%012x'),
  'zero-size': (0, 0, '%d'), 'unicode': (24, 0, '\u263a %s \u00e9'),
}.items(): open(W+name,'wb').write(wide(*args))
