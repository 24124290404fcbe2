// Platform bitmaps in memory: 24-bit RGB, rows padded to four bytes and stored
// bottom-up, described to the applet by a device-independent view with a
// negative pitch (the layout a GL upload reads upright).
#pragma once

#include <cstddef>
#include <cstdint>

#include "objects/object.h"
#include "platform/platform.h"

namespace hsim {

// A new bitmap with one reference of `holder` (the applet's, for one handed
// to it), every pixel black.
Bitmap* CreateBitmap(uint16_t width, uint16_t height, Holder holder = Holder::kApplet);

// Host-side access to a bitmap made by CreateBitmap.
uint16_t BitmapWidth(Bitmap* bitmap);
uint16_t BitmapHeight(Bitmap* bitmap);
// Bytes from one stored row to the next: width * 3 rounded up to four.
int BitmapStride(Bitmap* bitmap);
// Every stored byte of the bitmap (its rows and their padding).
const uint8_t* BitmapBytes(Bitmap* bitmap);
uint8_t* BitmapMutableBytes(Bitmap* bitmap);
size_t BitmapByteCount(Bitmap* bitmap);
// Row y as displayed (0 is the top row): width RGB triples.
uint8_t* BitmapRow(Bitmap* bitmap, int y);
// The bitmap's next request for its view is refused (fault injection).
void RefuseNextView(Bitmap* bitmap);
bool RefusesNextView(Bitmap* bitmap);
// Whether the applet holds the bitmap or a view of it: only then can it read
// or write its pixels without calling hsim.
bool AppletReachesPixels(Bitmap* bitmap);
// The bitmap a view shows. Only for a view of hsim's (found in the registry).
Bitmap* ViewBitmap(const DibView* view);

}  // namespace hsim
