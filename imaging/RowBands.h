#pragma once

#include <functional>

// A picture's rows cut into bands of a fixed height, counted from the picture's top row: the cuts
// fall on the same rows whatever the number of threads, so work that starts afresh at a band's
// first row (error diffusion) gives the same pixels serial or parallel.
constexpr int kRowBandHeight = 32;

// The number of bands the rows [top, top + rows) touch.
int RowBandCount(int top, int rows);

// Calls work(band, firstRow, endRow) for each band of the rows [top, top + rows), with the band's
// rows clipped to them and `band` counted from 0 at `top`'s band. With `parallel` the bands run on
// the threads of the calling task arena, otherwise one after the other on the calling thread.
void ForEachRowBand(int top, int rows, bool parallel, const std::function<void(int band, int firstRow, int endRow)>& work);
