#pragma once
// A waveform overview: a minimum and a maximum byte per display point, for
// editors that draw a zone's sample without reading it themselves.
//
// Layout of the buffer (sizeInBytes(points) bytes): byte 0 = 1, byte 1 =
// (points * 16 + 1) mod 256, byte 2 = points / 16, then a minimum and a
// maximum byte per point (128 is zero), padded with zeros to a multiple of 4.
//
// Threads: pure computation, any thread.

namespace tarvo {

class Overview {
public:
    static int sizeInBytes(int points);
    // `data` holds `values` interleaved values of sample format `format`
    // (32 float, -32 byte-swapped float, 16/-16 and 24/-24 integers in little
    // or big byte order). `points` in, buffer size in bytes out. `scale` <= 0
    // scales to the peak. Writes into `out`, or into a new buffer (delete[])
    // when `out` is null; returns the buffer, or null when nothing fits.
    static unsigned char* calculate(void const* data, int values, int format, int& points, float scale,
                                    unsigned char* out);
};

}  // namespace tarvo
